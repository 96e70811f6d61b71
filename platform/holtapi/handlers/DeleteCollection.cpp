/*
 * Removes a collection for its owner, together with its history and its place in each user's tree.
 * The three maps refer to the same id, so they are cleaned under one lock and no other handler
 * that takes it sees a half-removed collection.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
void deleteCollection (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;
    auto found = x.state.collections.find (body["CollectionId"].toString());
    if (found == x.state.collections.end())
        return x.badRequest ("CollectionId");
    if (found->second["ownerId"].toString() != account->userId)
        return x.refuse();
    // A copy, because erasing the entry destroys the key that is still needed below.
    const auto id = found->first;
    x.state.collections.erase (found);
    x.state.history.erase (id);
    for (auto& [user, tree] : x.state.parents)
    {
        tree.erase (id);
        // Direct children move to the top level; deeper ones keep their parents and move along
        // with them.
        for (auto& [child, parent] : tree)
            if (parent == id)
                parent = {};
    }
    x.reply (makeObject ({ { "status", "success" } }));
}
} // namespace holtapi::handlers
