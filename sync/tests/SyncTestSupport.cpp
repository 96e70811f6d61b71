#include "SyncTestSupport.h"

#include <CollectionConstants.h>

namespace harkwell::test
{
Machine::Machine()
{
    store = std::make_unique<StoreTestServer>();
    if (! store->isRunning())
        return;
    store->database().account.getUserId = [] { return MarlAuth::currentUserId(); };
    client = std::make_unique<HoltApiClient>();
    cache = std::make_unique<CollectionCache> (&store->database(), client.get());
    store->database().createRootCollections();
}

Machine::~Machine()
{
    cache.reset();
    // Replies still out go nowhere once the client is gone.
    client.reset();
    store.reset();
}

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
    db().updateCollection (CollectionInfo (parent));
    return c;
}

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

CollectionInfo Machine::stored (const juce::String& id)
{
    for (auto& c : db().getUserCollections())
        if (c.id() == id)
            return c;
    return CollectionInfo (juce::ValueTree());
}

void freshAccount()
{
    auto& server = holtapi::TestServer::get();
    {
        auto& state = server.state();
        const std::lock_guard<std::recursive_mutex> sl (state.mutex);
        const auto* account = state.accountNamed ("active");
        for (auto it = state.collections.begin(); it != state.collections.end();)
            it = state.canRead (*account, it->second) ? state.collections.erase (it) : std::next (it);
        state.parents.clear();
        state.overrides.clear();
    }
    signInAs ("active");
}

juce::var cloudCollection (const juce::String& id)
{
    auto& state = holtapi::TestServer::get().state();
    const std::lock_guard<std::recursive_mutex> sl (state.mutex);
    auto found = state.collections.find (id);
    return found == state.collections.end() ? juce::var() : found->second.clone();
}
} // namespace harkwell::test
