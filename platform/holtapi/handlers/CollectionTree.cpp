/*
 * Saves one account's nesting of collections by walking the posted tree and noting a parent for
 * each collection it can read. Only that account's map in parents changes, so other users' trees
 * stay as they are. Collections that the body doesn't mention keep their earlier parent.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
// Stores the shape of the account's own collection tree: each user keeps
// their own nesting of the collections they can read.
void collectionTree (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;
    if (! body.hasProperty ("id"))
        return x.badRequest ("id");

    auto& mine = x.state.parents[account->userId];
    std::function<void (const juce::var&, const juce::String&, int)> walk = [&] (const juce::var& node, const juce::String& parent, int depth) {
        // Bounds the recursion, whatever nesting the request has.
        if (depth > 256)
            return;
        const auto id = node["id"].toString();
        // A parent that is no known collection is stored as "", the top level; a node directly
        // under "myc" gets "" when no collection has that id. Unreadable nodes are skipped, but
        // their children are still walked.
        if (auto c = x.state.collections.find (id); c != x.state.collections.end() && x.state.canRead (*account, c->second))
            mine[id] = x.state.collections.count (parent) != 0 ? parent : juce::String();
        for (const char* key : { "Tree", "nodes" })
            if (auto* children = node[key].getArray())
                for (const auto& child : *children)
                    walk (child, id, depth + 1);
    };
    walk (body, {}, 0);
    x.reply (makeObject ({ { "status", "success" } }));
}
} // namespace holtapi::handlers
