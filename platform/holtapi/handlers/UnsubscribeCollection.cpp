/*
 * Takes the account's user id out of the collection's reader, writer and admin lists. The team
 * lists are left as they are.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
// Leaves a collection that somebody else shares with the account.
void unsubscribeCollection (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;
    auto found = x.state.collections.find (body["CollectionId"].toString());
    // An unknown id and a collection the account can't read get the same refusal.
    if (found == x.state.collections.end() || ! x.state.canRead (*account, found->second))
        return x.refuse();
    // getArray points into the stored record, so the removal lasts.
    for (const char* key : { "readers", "writers", "admins" })
        if (auto* list = found->second[key].getArray())
            list->removeAllInstancesOf (account->userId);
    x.reply (makeObject ({ { "status", "success" } }));
}
} // namespace holtapi::handlers
