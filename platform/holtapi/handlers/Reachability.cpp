/*
 * Serves a fixed page that shows the server is up, and holds the key check that other handlers run
 * before their work.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
void reachability (Exchange& x)
{
    x.replyText ("<html><body>Holtmark web API (local stand-in)</body></html>", "text/html");
}

const Account* requireAccount (Exchange& x, const juce::var& body)
{
    auto key = body.getProperty ("ApiKey", {}).toString();
    // A non-empty "ApiKey" wins over "apiKey".
    if (key.isEmpty())
        key = body.getProperty ("apiKey", {}).toString();
    if (auto* account = x.account (key))
        return account;
    x.unauthorized();
    return nullptr;
}
} // namespace holtapi::handlers
