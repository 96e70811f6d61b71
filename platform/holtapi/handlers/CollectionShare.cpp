/*
 * Reads and changes who has access to a collection, and hands it to another owner. The three
 * handlers find the account and the collection under the state's lock, check the right each one
 * needs, and answer through sharingOf, so their replies have the same form. Both writing handlers
 * raise the version by one. E-mail addresses are turned into user ids before they are stored, so
 * that later lookups by user id find them.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
namespace
{
    // The pointer leads into state.accounts and holds only while that vector is unchanged; null
    // means that no account has the id.
    const Account* accountWithId (const State& state, const juce::String& userId)
    {
        for (const auto& a : state.accounts)
            if (a.userId == userId)
                return &a;
        return nullptr;
    }

    /** The list with every address of a known account replaced by that
    account's user id, as the service does for an invitation by e-mail. */
    juce::var resolveAddresses (const State& state, const juce::var& list)
    {
        // Values that are not lists pass through untouched, which lets the caller send the number
        // "teamAccess" through the same loop as the lists.
        const auto* entries = list.getArray();
        if (entries == nullptr)
            return list;
        juce::Array<juce::var> resolved;
        for (const auto& entry : *entries)
        {
            // Entries without "@" are kept as they are, and so is an address that no account has.
            auto id = entry.toString();
            for (const auto& a : state.accounts)
                if (id.containsChar ('@') && a.identify["user"]["email"].toString().equalsIgnoreCase (id.trim()))
                    id = a.userId;
            // An address and the user id it resolves to end up as one entry, in the place of the
            // first.
            resolved.addIfNotAlreadyThere (id);
        }
        return resolved;
    }

    /** The collection's sharing as the account sees it, with "members": the
    display name of the owner and of every account listed. */
    juce::var sharingOf (const State& state, const Account& account, const juce::var& collection)
    {
        auto reply = state.viewFor (account, collection);
        reply.getDynamicObject()->setProperty ("collectionId", collection["id"]);
        auto* members = new juce::DynamicObject();
        // Ids without an account are skipped, so an unresolved address stays in its list but gets
        // no name. An account found in several lists still has one entry, as its id is the
        // property name.
        const auto addMember = [&] (const juce::String& userId) {
            if (const auto* a = accountWithId (state, userId))
                members->setProperty (juce::Identifier (userId), a->identify["user"]["humanName"]);
        };
        addMember (collection["ownerId"].toString());
        // The team lists are not walked, so people who have access only through a team are not
        // named.
        for (const char* key : { "readers", "writers", "admins" })
            if (const auto* list = collection[key].getArray())
                for (const auto& id : *list)
                    if (id.toString().isNotEmpty())
                        addMember (id.toString());
        // The var takes shared ownership of the object made with new above, which frees it
        // together with the reply.
        reply.getDynamicObject()->setProperty ("members", juce::var (members));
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
    // Levels 3 (admin) and 4 (owner) pass; a writer with level 2 is refused.
    if (x.state.accessOf (*account, collection) < 3)
        return x.refuse();

    // Only the keys present in the body are replaced. Sending just "readers" keeps the writers and
    // admins, while an empty list clears the one it names.
    for (const char* key : { "readers", "writers", "admins", "teamReaders", "teamWriters", "teamAdmins", "teamAccess" })
        if (body.hasProperty (key))
            collection.getDynamicObject()->setProperty (key, resolveAddresses (x.state, body[key]));
    // Fetched after the loop above, since these pointers lead into the stored lists and that loop
    // may have replaced them.
    const auto* r = collection["readers"].getArray();
    const auto* w = collection["writers"].getArray();
    const auto* a = collection["admins"].getArray();
    bool shared = (r != nullptr && ! r->isEmpty()) || (w != nullptr && ! w->isEmpty()) || (a != nullptr && ! a->isEmpty())
                  || (int) collection["teamAccess"] > 0;
    for (const char* key : { "teamReaders", "teamWriters", "teamAdmins" })
        if (auto* list = collection[key].getArray(); list != nullptr && ! list->isEmpty())
            shared = true;
    // Worked out from the stored values, not taken from the request: clearing the last list turns
    // it off again, unless "teamAccess" is above 0.
    collection.getDynamicObject()->setProperty ("isShared", shared);
    collection.getDynamicObject()->setProperty ("version", (juce::int64) collection["version"] + 1);
    x.reply (sharingOf (x.state, *account, collection));
}

// GET ?collectionId=…&apiKey=…: the collection's sharing.
void getCollectionShare (Exchange& x)
{
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    // A GET has no JSON body, so the key comes from the query and the missing account is answered
    // here instead of by requireAccount.
    auto* account = x.account (juce::String (x.request.get_param_value ("apiKey")));
    if (account == nullptr)
        return x.unauthorized();
    auto found = x.state.collections.find (juce::String (x.request.get_param_value ("collectionId")));
    if (found == x.state.collections.end() || ! x.state.canRead (*account, found->second))
        return x.refuse();
    x.reply (sharingOf (x.state, *account, found->second));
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
    // Stricter than setCollectionShare: admins cannot give the collection away.
    if (found == x.state.collections.end() || found->second["ownerId"].toString() != account->userId)
        return x.refuse();
    found->second.getDynamicObject()->setProperty ("ownerId", body["Owner"].toString());
    found->second.getDynamicObject()->setProperty ("version", (juce::int64) found->second["version"] + 1);
    // The account is still the one that asked, so the reply shows the collection as the former
    // owner sees it after the change.
    x.reply (sharingOf (x.state, *account, found->second));
}
} // namespace holtapi::handlers
