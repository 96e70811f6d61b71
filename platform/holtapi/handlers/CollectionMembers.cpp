/*
 * Records a batch of member changes as history entries and raises the collection's version.
 * Nothing is written to a member list here: the entries are what collectionHistory later replays
 * to clients, so both must agree on "soundId", "version" and "action".
 */
#include "Handlers.h"

namespace holtapi::handlers
{
// Adds, removes or edits member sounds; answers the new version as a bare number.
void collectionMembers (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;
    const auto id = body["CollectionId"].toString();
    auto found = x.state.collections.find (id);
    if (found == x.state.collections.end() || ! x.state.canWrite (*account, found->second))
        return x.refuse();
    const auto* members = body["Members"].getArray();
    if (members == nullptr)
        return x.badRequest ("Members");

    // The whole batch shares one new version: at version 7, three members give three entries with
    // version 8, and a client that holds 7 receives them together.
    const auto version = (juce::int64) found->second["version"] + 1;
    found->second.getDynamicObject()->setProperty ("version", version);
    for (const auto& m : *members)
    {
        auto soundId = m["soundId"].toString();
        // A member without its own "soundId" may carry it inside "LocalSound".
        if (soundId.isEmpty() && m.hasProperty ("LocalSound"))
            soundId = m["LocalSound"]["id"].toString();
        x.state.history[id].add (makeObject ({ { "soundId", soundId }, { "version", version }, { "action", m["action"].toString() } }));
    }
    x.replyText (juce::String (version).toStdString(), "application/json");
}
} // namespace holtapi::handlers
