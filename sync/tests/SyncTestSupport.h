#pragma once

#include "CollectionCache.h"
#include "CollectionStates.h"
#include "StoreTestServer.h"
#include "WebApiTestSupport.h"

#include <DatabaseFieldNames.h>
#include <HoltApiClient.h>
#include <MarlDatabase.h>
#include <StatusListener.h>
#include <sound/MarlSound.h>

#include <memory>
#include <stdexcept>

namespace harkwell::test
{
/** A status bar: keeps the most urgent status on show and records every
    text it is handed. */
struct StatusRecorder : StatusListener
{
    StatusRecorder() { setPrioritise (true); }
    CurrentStatus prioritizeStatus (CurrentStatus status) override
    {
        texts.add (status.text);
        return StatusListener::prioritizeStatus (status);
    }
    void handleStatus (StatusBroadcaster*, StatusHandlerTypes::StatusType, juce::String) override {}
    juce::StringArray texts;
};

/** One machine of the signed-in user: its own document server and
    catalogue, its own web API client and collection cache, and the sync
    status its status bar shows. */
struct Machine
{
    Machine();
    ~Machine();

    bool isRunning() const { return store != nullptr && store->isRunning(); }

    MarlDatabase& db() { return store->database(); }
    juce::ValueTree root() { return cache->getCachedRootCollection(); }

    /** A local collection made as the collections panel makes one: saved,
        placed under `parent` (the root when invalid) in memory and in the catalogue. */
    CollectionInfo addCollection (const juce::String& id, const juce::String& name, juce::ValueTree parent = {});
    /** Runs one sync pass and waits until no handler is left. */
    bool settle (int timeoutMs = 20000);
    /** The node of an id below the root ("" when none), and how many nodes carry it. */
    juce::ValueTree find (const juce::String& id);
    int count (const juce::String& id);
    /** The stored document of an id, parsed; invalid when there is none. */
    CollectionInfo stored (const juce::String& id);

    /** Wires the status to the current cache (again after a test replaced it). */
    void watchStatus();
    /** Whether a notice naming the text was shown on the status line. */
    bool told (const juce::String& text) const;

    std::unique_ptr<StoreTestServer> store;
    std::unique_ptr<HoltApiClient> client;
    std::unique_ptr<CollectionCache> cache;
    std::unique_ptr<CollectionStates> states;
    StatusRecorder status;
};

/** A saver that hands every call to the catalogue; tests override the
    calls they make fail. */
struct ForwardingSaver : CollectionCacheSaver
{
    explicit ForwardingSaver (CollectionCacheSaver& s) : to (s) {}
    bool saveCollectionToParent (const CollectionInfo& c, const CollectionInfo& p) override { return to.saveCollectionToParent (c, p); }
    juce::Array<CollectionInfo> getUserCollections() override { return to.getUserCollections(); }
    juce::Array<CollectionInfo> getSystemCollections() override { return to.getSystemCollections(); }
    bool removeCollection (const CollectionInfo& c) override { return to.removeCollection (c); }
    bool updateCollection (const CollectionInfo& c) override { return to.updateCollection (c); }
    bool getNextBatchOfSoundsToSync (const juce::String& id, std::function<void (juce::Array<MarlSound>, bool)> callback) override
    {
        return to.getNextBatchOfSoundsToSync (id, std::move (callback));
    }
    void clearSyncCursorForCollection (const juce::String& id) override { to.clearSyncCursorForCollection (id); }
    bool updateCollectionMembers (const CollectionInfo& c, const juce::Array<MarlSound>& sounds, bool flush) override
    {
        return to.updateCollectionMembers (c, sounds, flush);
    }
    bool removeCollectionMembers (const CollectionInfo& c, const juce::StringArray& ids) override { return to.removeCollectionMembers (c, ids); }
    void updateMetadataSyncState (const juce::Array<MarlSound>& sounds, const CollectionInfo& c, CollectionInfoFields::MetadataSyncState state,
                                  bool deleteUnused) override
    {
        to.updateMetadataSyncState (sounds, c, state, deleteUnused);
    }
    bool isReady() const override { return to.isReady(); }
    CollectionInfo getRootUserCollection() override { return to.getRootUserCollection(); }
    bool createRootCollections() override { return to.createRootCollections(); }
    CollectionCacheSaver& to;
};

/** Signs in "active" and resets its cloud collections to none. */
void freshAccount();
/** The stand-in's record of a collection (void when gone). */
juce::var cloudCollection (const juce::String& id);
/** Whether the stand-in received a request for path whose body contains the text. */
bool requested (holtapi::TestServer& server, const juce::String& path, const juce::String& containing = {});
/** A reply made by the endpoint (the change applied) and held until the test releases it. */
holtapi::Override heldReply();
/** Makes the stand-in's history of a collection `count` added sounds (one
    "add" each, at version 1) with the ids idPrefix + 0, 1, ...: each a copy
    of one of the stand-in's sounds, added to its catalogue once. Returns the
    sound objects in history order. */
juce::Array<juce::var> putCloudHistory (const juce::String& collectionId, const juce::String& idPrefix, int count);
/** Adds a collection to the stand-in's cloud as `ownerName` made it,
    readable by the accounts named in `readerNames`, at the top of the
    owner's tree. */
void putCloudCollection (const juce::String& id, const juce::String& name, const juce::String& ownerName, const juce::StringArray& readerNames,
                         int version);

/** The body of a collection list that names only these collections, each
    as the account "active" sees it, all at the top and without the levels
    nested below them: a partial reply made on purpose. */
juce::String partialListReply (const juce::StringArray& ids);

/** Has the stand-in lead its collections list with the section records
    ("syc", "myc") for as long as it lives. */
struct ScopedSections
{
    explicit ScopedSections (holtapi::State& st) : state (st) { set (true); }
    ~ScopedSections() { set (false); }

private:
    void set (bool on)
    {
        const std::lock_guard<std::recursive_mutex> lock (state.mutex);
        state.sections = on;
    }

    holtapi::State& state;
};
/** A sound of the cloud library "lib02" owned by the signed-in user, as a
    collection of the account holds it. */
inline MarlSound cloudSound (const juce::String& id)
{
    MarlSound s;
    s.setProperty (metadata::uuid, id);
    s.setProperty (metadata::soundID, id);
    s.setProperty (metadata::filePath, "CloudCache");
    s.setProperty (metadata::filename, id + ".wav");
    s.setProperty (metadata::previewUrl, "https://example.test/" + id + ".mp3");
    s.setProperty (metadata::libraryId, "lib02");
    s.setProperty (metadata::collectionId, "lib02");
    s.setProperty (metadata::userId, MarlAuth::currentUserId());
    return s;
}

/** Stores the cloud sound in the machine's catalogue and adds it to the
    collection, as a drop of a cloud row on a collection does. */
inline void addCloudSound (Machine& m, CollectionInfo collection, const juce::String& id)
{
    const auto s = cloudSound (id);
    m.db().addQueuedSound (s);
    m.db().flushToMongo (m.db().getCurrentDatabaseName());
    m.db().addSoundsToCollection (collection, { s }, true);
}

/** Whether the machine's catalogue holds the sound in the collection. */
inline bool inCollection (Machine& m, const juce::String& soundId, const juce::String& collectionId)
{
    const auto doc = m.db().findUserDocumentById (soundId, {});
    const auto libs = doc.getProperty (metadata::userLib);
    return libs.getArray() != nullptr && libs.getArray()->contains (collectionId);
}
} // namespace harkwell::test

/** Machine a of the signed-in account "active" with no cloud collections;
    machine b made on demand. */
struct SyncTest : WebApiFixture
{
    void SetUp() override
    {
        harkwell::test::freshAccount();
        a = std::make_unique<harkwell::test::Machine>();
        if (! a->isRunning())
            FAIL() << a->store->skipReason;
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        server.releaseHeld();
        signOutQuietly();
    }
    /** The second machine; a test that asks for it stops at once (failed)
        when its document server does not start. */
    harkwell::test::Machine& second()
    {
        if (b == nullptr)
            b = std::make_unique<harkwell::test::Machine>();
        if (! b->isRunning())
            throw std::runtime_error (("second machine: " + b->store->skipReason).toStdString());
        return *b;
    }
    std::unique_ptr<harkwell::test::Machine> a, b;
};
