/*
 * Lets a test steer and inspect the running server over HTTP. The verb from the path selects one
 * branch, which reads or changes the shared state under its lock and replies at once; an unmatched
 * verb falls through to not found. Overrides and the release counter are only set here and take
 * effect on requests handled elsewhere.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
// /test-control/<verb>: override the next reply of a path, read back the
// requests (keys redacted) and the analytics, set the published version,
// release held replies (with a "path", that path's override goes first, so
// its later requests are answered at once).
void testControl (Exchange& x)
{
    const juce::String verb (x.request.matches[1].str());
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);

    if (verb == "override")
    {
        // Absent fields give a reply of status 200 with an empty JSON-typed body, used once,
        // without delay or hold.
        Override o;
        o.status = (int) body.getProperty ("status", 200);
        o.body = body["body"].toString().toStdString();
        o.contentType = body.getProperty ("contentType", "application/json").toString().toStdString();
        o.mode = body["mode"].toString().toStdString();
        o.count = (int) body.getProperty ("count", 1);
        o.apply = (bool) body.getProperty ("apply", false);
        o.delayMs = (int) body.getProperty ("delayMs", 0);
        o.hold = (bool) body.getProperty ("hold", false);
        // A path has one override at a time, so a second one replaces the first along with its
        // remaining count.
        x.state.overrides[body["path"].toString().toStdString()] = o;
        return x.reply (makeObject ({ { "status", "success" } }));
    }
    if (verb == "requests")
    {
        juce::Array<juce::var> list;
        for (const auto& r : x.state.requests)
            list.add (makeObject ({ { "method", juce::String (r.method) }, { "path", juce::String (r.path) }, { "query", juce::String (r.query) }, { "body", juce::String (r.body) } }));
        return x.reply (list);
    }
    if (verb == "release")
    {
        // The override is erased before the counter goes up, both under the lock, so no request
        // that takes the lock can see the release with the old hold still set.
        if (const auto path = body["path"].toString(); path.isNotEmpty())
            x.state.overrides.erase (path.toStdString());
        ++x.state.releaseGeneration;
        return x.reply (makeObject ({ { "status", "success" } }));
    }
    if (verb == "analytics")
        return x.reply (x.state.analytics);
    if (verb == "version")
    {
        x.state.versionText = body["text"].toString();
        return x.reply (makeObject ({ { "status", "success" } }));
    }
    if (verb == "clear")
    {
        // Accounts, collections, purchases and the version text keep their values, so this is not
        // a full reset.
        x.state.requests.clear();
        x.state.analytics.clear();
        x.state.overrides.clear();
        return x.reply (makeObject ({ { "status", "success" } }));
    }
    if (verb == "keys")
    {
        // The var built in the return statement takes over this reference-counted object, so it
        // needs no delete.
        auto* keys = new juce::DynamicObject();
        for (const auto& a : x.state.accounts)
            keys->setProperty (a.name, a.apiKey);
        return x.reply (juce::var (keys));
    }
    x.notFound();
}
} // namespace holtapi::handlers
