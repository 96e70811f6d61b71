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
    x.state.collections.erase (found);
    x.reply (makeObject ({ { "status", "success" } }));
}
} // namespace holtapi::handlers
