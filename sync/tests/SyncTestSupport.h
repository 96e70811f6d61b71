#pragma once

#include "CollectionCache.h"
#include "StoreTestServer.h"
#include "WebApiTestSupport.h"

#include <HoltApiClient.h>
#include <MarlDatabase.h>

#include <memory>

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
} // namespace harkwell::test
