#include "SyncTestSupport.h"
#include <MarlDatabaseTestAccess.h>

#include <CollectionConstants.h>

namespace harkwell::test
{
Machine::Machine()
{
    store = std::make_unique<StoreTestServer>();
    // Returning here leaves client, cache and states null, so a test has to check that the machine
    // runs before using it.
    if (! store->isRunning())
        return;
    // The id is looked up at every call, so signing in as another account later takes effect
    // without rebuilding the machine.
    MarlDatabaseTestAccess::account (store->database()).getUserId = [] { return MarlAuth::currentUserId(); };
    client = std::make_unique<HoltApiClient>();
    cache = std::make_unique<CollectionCache> (&store->database(), client.get());
    store->database().createRootCollections();
    // As the controller wires it: a refused membership change is told on
    // the status line.
    MarlDatabaseTestAccess::onMembershipRefused (store->database()) = [this] (const juce::String& text) {
        // Tests reset or replace the cache while the store lives on, so the callback reads the
        // member when it fires instead of keeping a pointer.
        if (cache != nullptr)
            cache->notifyUser (text);
    };
    states = std::make_unique<CollectionStates>();
    states->addStatusListener (&status, true);
    watchStatus();
}

// Hooks the states to the cache that exists now. After a test swaps the cache, the new one is not
// watched until this is called again.
void Machine::watchStatus()
{
    states->setCollectionCache (cache.get());
    cache->addChangeListener (states.get());
}

// True when a recorded notice contains the text and that whole notice also reached the status
// listener; being recorded alone is not enough.
bool Machine::told (const juce::String& text) const
{
    for (const auto& notice : states->notices)
        if (notice.contains (text) && status.texts.contains (notice))
            return true;
    return false;
}

Machine::~Machine()
{
    // Either may be null here, after a failed start or when a test has already reset the cache.
    if (cache != nullptr && states != nullptr)
        cache->removeChangeListener (states.get());
    states.reset();
    // The cache holds pointers to the client and to the store's database, so it must go before
    // both.
    cache.reset();
    // Replies still out go nowhere once the client is gone.
    client.reset();
    store.reset();
}

// Adds a collection as if the user had just made it here: owned by the signed-in user, marked
// NeedsToSync and stored, so the next settle can upload it. Without a valid parent it goes below
// the root.
CollectionInfo Machine::addCollection (const juce::String& id, const juce::String& name, juce::ValueTree parent)
{
    auto rootTree = root();
    if (! parent.isValid())
        parent = rootTree;
    CollectionInfo c;
    c.initialize();
    c.setCollectionId (id);
    c.setName (name);
    c.setUserId (MarlAuth::currentUserId());
    c.setSourceId ("localDatabaseSource");
    c.setSyncState (CollectionInfoFields::NeedsToSync);
    {
        const CollectionCache::ScopedOwnEdit edit (cache.get());
        parent.appendChild (c.getTree(), nullptr);
        c.updateUniqueId (true);
        CollectionInfo (parent).updateChildIds();
    }
    db().updateCollection (c);
    // The parent is stored too, because a later cache rebuilds the tree from the stored child
    // lists.
    db().updateCollection (CollectionInfo (parent));
    return c;
}

// Starts a sync and waits until the list request, the running and stopping handlers and the
// hierarchy post are all done. Waiting for the list alone would return while handlers are still
// transferring collections.
bool Machine::settle (int timeoutMs)
{
    cache->syncCollections();
    return pumpUntil ([this] { return ! cache->isCollectionsRequestPending() && cache->getSyncHandlers().empty()
                                      && cache->getStoppingSyncHandlers().empty() && ! cache->isHierarchyPostPending(); },
                      timeoutMs);
}

juce::ValueTree Machine::find (const juce::String& id)
{
    return CollectionSyncHandler::searchTree (root(), juce::Identifier ("id"), id);
}

// Walks the whole tree, root included, so a collection attached twice gives 2, which find cannot
// reveal.
int Machine::count (const juce::String& id)
{
    int n = 0;
    std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& t) {
        n += t.getProperty ("id").toString() == id ? 1 : 0;
        for (const auto& c : t)
            walk (c);
    };
    walk (root());
    return n;
}

// Reads the catalogue, not the tree in memory. Without a match the result wraps an invalid tree,
// so isValid() is false; system collections are read through getSystemCollections instead.
CollectionInfo Machine::stored (const juce::String& id)
{
    for (auto& c : db().getUserCollections())
        if (c.id() == id)
            return c;
    return CollectionInfo (juce::ValueTree());
}

// Removes what "active" can read, including collections others share with it, and leaves the rest.
// Parents and pending overrides are cleared for all accounts.
void freshAccount()
{
    auto& server = holtapi::TestServer::get();
    {
        auto& state = server.state();
        const std::lock_guard<std::recursive_mutex> sl (state.mutex);
        const auto* account = state.accountNamed ("active");
        for (auto it = state.collections.begin(); it != state.collections.end();)
        {
            if (! state.canRead (*account, it->second))
            {
                ++it;
                continue;
            }
            // A collection made again under the same id starts a history of its own.
            state.history.erase (it->first);
            // The history is erased first because its key is read through the iterator this call
            // invalidates; the returned iterator continues the loop.
            it = state.collections.erase (it);
        }
        state.parents.clear();
        state.overrides.clear();
    }
    signInAs ("active");
}

// Returns a copy, so the caller can read it after the lock is released; an unknown id gives a void
// var, whose isObject() is false.
juce::var cloudCollection (const juce::String& id)
{
    auto& state = holtapi::TestServer::get().state();
    const std::lock_guard<std::recursive_mutex> sl (state.mutex);
    auto found = state.collections.find (id);
    return found == state.collections.end() ? juce::var() : found->second.clone();
}

// The path must match exactly, the body by substring, so an id that begins a longer id matches
// that one too.
bool requested (holtapi::TestServer& server, const juce::String& path, const juce::String& containing)
{
    for (const auto& r : server.requests())
        if (juce::String (r.path) == path && juce::String (r.body).contains (containing))
            return true;
    return false;
}

// The reply stays out until releaseHeld, which lets a test change things between a request and its
// answer.
holtapi::Override heldReply()
{
    holtapi::Override held;
    held.apply = true;
    held.status = 0;
    held.hold = true;
    return held;
}

// Replaces the collection's history with one "add" entry per sound and returns the sounds in the
// same order. Sounds whose id already exists are reused.
juce::Array<juce::var> putCloudHistory (const juce::String& collectionId, const juce::String& idPrefix, int count)
{
    auto& state = holtapi::TestServer::get().state();
    const std::lock_guard<std::recursive_mutex> sl (state.mutex);
    juce::Array<juce::var> history, soundObjects;
    for (int i = 0; i < count; ++i)
    {
        const auto id = idPrefix + juce::String (i);
        if (state.soundIndex.count (id) == 0)
        {
            // Needs at least one sound to copy from. The list grows as copies are added: starting
            // with 10 sounds and all new ids, i = 10 sees 20 and copies entry 10, itself a copy of
            // entry 0.
            auto sound = state.sounds[i % state.sounds.size()].clone();
            sound.getDynamicObject()->setProperty ("clientId", id);
            sound.getDynamicObject()->setProperty ("id", id);
            // Taken before the add, so the size is the index the new sound will get.
            state.soundIndex[id] = state.sounds.size();
            state.sounds.add (sound);
        }
        soundObjects.add (state.sounds[state.soundIndex[id]]);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("soundId", id);
        entry->setProperty ("version", 1);
        entry->setProperty ("action", "add");
        history.add (juce::var (entry));
    }
    state.history[collectionId] = history;
    return soundObjects;
}

// Writes or replaces a top-level record. The names must be accounts of the test server; any reader
// makes it shared, so owner "other" with reader "active" gives a collection shared with the usual
// test user.
void putCloudCollection (const juce::String& id, const juce::String& name, const juce::String& ownerName, const juce::StringArray& readerNames,
                         int version)
{
    auto& state = holtapi::TestServer::get().state();
    const std::lock_guard<std::recursive_mutex> sl (state.mutex);
    const auto* owner = state.accountNamed (ownerName);
    juce::Array<juce::var> readers;
    for (const auto& reader : readerNames)
        readers.add (state.accountNamed (reader)->userId);
    auto* record = new juce::DynamicObject();
    const std::pair<const char*, juce::var> fields[] = {
        { "id", id },
        { "collectionId", id },
        { "name", name },
        { "description", "" },
        { "parentId", "" },
        { "ownerId", owner->userId },
        { "userId", owner->userId },
        { "version", version },
        { "readers", readers },
        { "writers", juce::Array<juce::var>() },
        { "admins", juce::Array<juce::var>() },
        { "teamReaders", juce::Array<juce::var>() },
        { "teamWriters", juce::Array<juce::var>() },
        { "teamAdmins", juce::Array<juce::var>() },
        { "teamAccess", 0 },
        { "isShared", ! readers.isEmpty() },
        { "sourceId", "holt-cloud" },
        { "icon", "Collection_Stack" },
        { "colour", "" },
    };
    for (const auto& [key, value] : fields)
        record->setProperty (key, value);
    state.collections[id] = juce::var (record);
    state.parents[owner->userId][id] = "";
}

// Builds a list body as "active" would see it, with the given ids side by side at the top level.
// Ids the cloud does not hold are skipped.
juce::String partialListReply (const juce::StringArray& ids)
{
    auto& state = holtapi::TestServer::get().state();
    const std::lock_guard<std::recursive_mutex> sl (state.mutex);
    const auto* account = state.accountNamed ("active");
    juce::Array<juce::var> listed;
    for (const auto& id : ids)
        if (auto found = state.collections.find (id); found != state.collections.end())
            listed.add (state.viewFor (*account, found->second));
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("collections", listed);
    return juce::JSON::toString (juce::var (reply), true);
}
} // namespace harkwell::test
