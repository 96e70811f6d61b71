/*
 * Stores, reads and deletes one secret through libsecret's synchronous calls. The three functions
 * use the same schema and account attribute, which is how they reach the same item. Errors are
 * freed and reduced to false or an empty key.
 */
#include "CredentialStore.h"

#include <libsecret/secret.h>

namespace CredentialStore
{
namespace
{
    const SecretSchema* schema()
    {
        // The entry with a null name ends the attribute list.
        static const SecretSchema s = {
            "com.holtmark.Harkwell.ApiKey",
            SECRET_SCHEMA_NONE,
            { { "account", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
            0,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr,
            nullptr
        };
        return &s;
    }

    constexpr const char* accountName = "signed-in";

    void dropError (GError*& error)
    {
        // The message may quote the service's answer but never the secret.
        if (error != nullptr)
            g_error_free (error);
        error = nullptr;
    }
} // namespace

bool storeApiKey (const juce::String& key)
{
    // An empty key is refused because loadApiKey uses empty for "none".
    if (key.isEmpty())
        return false;
    GError* error = nullptr;
    // The last nullptr ends the variable attribute list; without it libsecret would read past the
    // arguments.
    const gboolean ok = secret_password_store_sync (schema(), SECRET_COLLECTION_DEFAULT, "Harkwell API key", key.toRawUTF8(),
                                                    nullptr, &error, "account", accountName, nullptr);
    const bool stored = ok && error == nullptr;
    dropError (error);
    return stored;
}

juce::String loadApiKey()
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync (schema(), nullptr, &error, "account", accountName, nullptr);
    dropError (error);
    if (secret == nullptr)
        return {};
    // Copied before the secret's memory is released.
    juce::String key = juce::String::fromUTF8 (secret);
    secret_password_free (secret);
    return key;
}

bool removeApiKey()
{
    GError* error = nullptr;
    secret_password_clear_sync (schema(), nullptr, &error, "account", accountName, nullptr);
    // The error decides, not the returned value, which is also false when there was nothing to
    // delete.
    const bool ok = error == nullptr;
    dropError (error);
    return ok && loadApiKey().isEmpty();
}
} // namespace CredentialStore
