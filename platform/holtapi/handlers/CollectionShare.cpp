#include "Handlers.h"

namespace holtapi::handlers
{
namespace
{
juce::var sharingOf (const juce::var& collection)
{
    auto reply = collection.clone();
    reply.getDynamicObject()->setProperty ("collectionId", collection["id"]);
    return reply;
}
} // namespace

// Writes who may read, write and administer a collection (owner or admins only).
void setCollectionShare (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;
    auto found = x.state.collections.find (body["collectionId"].toString());
    if (found == x.state.collections.end())
        return x.refuse();
    auto& collection = found->second;
    const bool admin = collection["ownerId"].toString() == account->userId
                       || (collection["admins"].getArray() != nullptr && collection["admins"].getArray()->contains (account->userId));
    if (! admin)
        return x.refuse();

    for (const char* key : { "readers", "writers", "admins", "teamReaders", "teamWriters", "teamAdmins", "teamAccess" })
        if (body.hasProperty (key))
            collection.getDynamicObject()->setProperty (key, body[key]);
    const auto* r = collection["readers"].getArray();
    const auto* w = collection["writers"].getArray();
    collection.getDynamicObject()->setProperty ("isShared", (r != nullptr && ! r->isEmpty()) || (w != nullptr && ! w->isEmpty()));
    x.reply (sharingOf (collection));
}

// GET ?collectionId=…&apiKey=…: the collection's sharing.
void getCollectionShare (Exchange& x)
{
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = x.account (juce::String (x.request.get_param_value ("apiKey")));
    if (account == nullptr)
        return x.unauthorized();
    auto found = x.state.collections.find (juce::String (x.request.get_param_value ("collectionId")));
    if (found == x.state.collections.end() || ! x.state.canRead (*account, found->second))
        return x.refuse();
    x.reply (sharingOf (found->second));
}

// Hands a collection to another owner ("highlander": there can be only one).
void collectionOwner (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;
    auto found = x.state.collections.find (body["CollectionId"].toString());
    if (found == x.state.collections.end() || found->second["ownerId"].toString() != account->userId)
        return x.refuse();
    found->second.getDynamicObject()->setProperty ("ownerId", body["Owner"].toString());
    x.reply (sharingOf (found->second));
}
} // namespace holtapi::handlers
