#pragma once

#include <juce_core/juce_core.h>

/** The user's API key in the desktop's secret service (libsecret): one
    item, schema "com.holtmark.Harkwell.ApiKey", attribute "account" =
    "signed-in", label "Harkwell API key". Without a secret service every
    read gives an empty key and every write fails; nothing is ever written
    anywhere else. Blocking; any thread. */
namespace CredentialStore
{
/** Stores the key, replacing an earlier one; true when the store accepted it. */
bool storeApiKey (const juce::String& key);

/** The stored key, or empty (none stored, or no secret service). */
juce::String loadApiKey();

/** Removes the stored key; true when nothing is stored afterwards. */
bool removeApiKey();
} // namespace CredentialStore
