/*
 * Answers what changed in a collection after the version the client names, in pages. The stored
 * history is first filtered by version, then the page is cut from that filtered list and split
 * into sound objects and removed ids. The continuation token is an offset into the filtered list,
 * so follow-up requests must send the same "Version" for their pages to join up.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
// The collection's changes after "Version", a page at a time: the sounds
// added, the ids removed ("degens") and a token for the next page.
void collectionHistory (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;
    const auto id = body["CollectionId"].toString();
    // Section ids are answered before the lookup in collections, with no changes to report. With
    // sections off, such an id is looked up like any other.
    if (x.state.sections && State::isSectionId (id))
        return x.reply (makeObject ({ { "collection", x.state.sectionFor (*account, id) },
                                      { "sounds", juce::Array<juce::var>() },
                                      { "degens", juce::Array<juce::var>() } }));
    auto found = x.state.collections.find (id);
    if (found == x.state.collections.end() || ! x.state.canRead (*account, found->second))
        return x.refuse();

    const auto since = (juce::int64) body.getProperty ("Version", 0);
    juce::Array<juce::var> changes;
    for (const auto& entry : x.state.history[id])
        if ((juce::int64) entry["version"] > since)
            changes.add (entry);

    // The size is held to 1 to 1000, so a page always advances; a missing token reads as 0, the
    // first page.
    const int pageSize = juce::jlimit (1, 1000, (int) body.getProperty ("PageSize", 500));
    const int offset = juce::jmax (0, body["ContinuationToken"].toString().getIntValue());
    juce::Array<juce::var> sounds, degens;
    for (int i = offset; i < juce::jmin (changes.size(), offset + pageSize); ++i)
    {
        // Whatever is not "rem" counts as an addition. An added id without a catalogue entry is
        // left out but still uses up its place in the page.
        const auto soundId = changes[i]["soundId"].toString();
        if (changes[i]["action"].toString() == "rem")
            degens.add (soundId);
        else if (auto s = x.state.soundIndex.find (soundId); s != x.state.soundIndex.end())
            sounds.add (x.state.sounds[s->second]);
    }

    auto reply = makeObject ({ { "collection", x.state.viewFor (*account, found->second) }, { "sounds", sounds }, { "degens", degens } });
    // With 1200 changes and a page size of 500 the tokens are "500" and "1000"; the third page
    // gets none, as 1500 is past the end.
    if (offset + pageSize < changes.size())
        reply.getDynamicObject()->setProperty ("continuationToken", juce::String (offset + pageSize));
    x.reply (reply);
}
} // namespace holtapi::handlers
