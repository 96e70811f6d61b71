#pragma once

#include "HoltApiServer.h"
#include "HoltApiState.h"
#include "sound/MarlSound.h"

/** The web API stand-in as the export tests and the export benchmark use it:
    the account signed in and the catalogue's sounds, without any request. */
namespace standin
{
/** Signs the account object in as a seed account of the stand-in ("active",
    "credits0", ...), as a finished sign-in would leave it. */
void signInAs (holtapi::Server& api, const juce::String& accountName);

/** A sound of the stand-in's cloud catalogue as the search gives it. */
MarlSound cloudSound (holtapi::Server& api, const juce::String& id);
} // namespace standin
