/*
 * Stores a collection record and answers with the account's view of it. After the key check, a
 * lookup by CollectionId picks the path: a miss builds a record owned by the account, a hit needs
 * write access and raises the version. Both paths then share the code that sets name, description
 * and look, under one hold of the state lock.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
// Creates a collection (unknown or empty id) or renames and restyles one the
// account may write. Replies with the stored collection.
void manageCollection (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;

    auto id = body["CollectionId"].toString();
    auto found = x.state.collections.find (id);
    juce::var collection;
    if (found == x.state.collections.end())
    {
        // An unknown id that isn't empty is kept as the new record's id.
        if (id.isEmpty())
            id = "col-" + juce::Uuid().toString().substring (0, 12);
        collection = makeObject ({ { "id", id }, { "collectionId", id }, { "ownerId", account->userId }, { "userId", account->userId }, { "version", 1 }, { "parentId", "" }, { "readers", juce::Array<juce::var>() }, { "writers", juce::Array<juce::var>() }, { "admins", juce::Array<juce::var>() }, { "teamReaders", juce::Array<juce::var>() }, { "teamWriters", juce::Array<juce::var>() }, { "teamAdmins", juce::Array<juce::var>() }, { "teamAccess", 0 }, { "sourceId", "holt-cloud" }, { "isShared", false } });
        x.state.parents[account->userId][id] = {};
    }
    else
    {
        if (! x.state.canWrite (*account, found->second))
            return x.refuse();
        collection = found->second;
        // The var shares its object with the stored record, so this changes it in place, for
        // example from version 1 to 2.
        collection.getDynamicObject()->setProperty ("version", (juce::int64) collection["version"] + 1);
    }

    auto* o = collection.getDynamicObject();
    // Name and Description are written on every call, as empty text when absent; an absent Icon or
    // IconColor keeps its stored value.
    o->setProperty ("name", body["Name"].toString());
    o->setProperty ("description", body["Description"].toString());
    if (body.hasProperty ("Icon"))
        o->setProperty ("icon", body["Icon"].toString());
    // The record keys the colour "iconColor", as the client reads it back.
    if (body.hasProperty ("IconColor"))
        o->setProperty ("iconColor", body["IconColor"].toString());
    x.state.collections[id] = collection;
    x.reply (x.state.viewFor (*account, collection));
}
} // namespace holtapi::handlers
