#pragma once

#include "CollectionCache.h"
#include "StoreTestServer.h"
#include "WebApiTestSupport.h"

#include <HoltApiClient.h>
#include <MarlDatabase.h>

#include <memory>
#include <stdexcept>

namespace harkwell::test
{
/** One machine of the signed-in user: its own document server and
    catalogue, its own web API client and collection cache. */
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

    std::unique_ptr<StoreTestServer> store;
    std::unique_ptr<HoltApiClient> client;
    std::unique_ptr<CollectionCache> cache;
};

/** Signs in "active" and resets its cloud collections to none. */
void freshAccount();
/** The stand-in's record of a collection (void when gone). */
juce::var cloudCollection (const juce::String& id);
/** Whether the stand-in received a request for path whose body contains the text. */
bool requested (holtapi::TestServer& server, const juce::String& path, const juce::String& containing = {});
/** A reply made by the endpoint (the change applied) and held until the test releases it. */
holtapi::Override heldReply();
/** Adds a collection to the stand-in's cloud as `ownerName` made it,
    readable by the accounts named in `readerNames`, at the top of the
    owner's tree. */
void putCloudCollection (const juce::String& id, const juce::String& name, const juce::String& ownerName, const juce::StringArray& readerNames,
                         int version);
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
