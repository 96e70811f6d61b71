#pragma once

#include <collections/CollectionInfo.h>
#include <sound/MarlSound.h>

#include <juce_events/juce_events.h>

/** What the collections panel needs of the application controller: the
    collection cache, the results panel's selection and target handling, the
    scanner and the search restart. The controller implements it; tests use
    a double. Message thread. */
class CollectionsPanelOwner
{
public:
    virtual ~CollectionsPanelOwner() = default;

    /** The collection cache's root tree (invalid or empty until built). */
    virtual juce::ValueTree getCollectionCacheRoot() = 0;
    /** Rebuilds the cache from the catalogue: user, system and deleted
        collections, then the root; the cache listens to the new root. */
    virtual void rebuildCollectionCache() = 0;
    /** The cache's change broadcaster (null while there is no cache). */
    virtual juce::ChangeBroadcaster* getCollectionCacheBroadcaster() = 0;
    /** Hands a collection (and what lies below it) to the cache, whose next
        sync deletes or unsubscribes it. */
    virtual void queueCollectionToBeDeleted (juce::ValueTree collection) = 0;

    /** Imports files into a collection. */
    virtual void startScanThread (CollectionInfo target, const juce::StringArray& files) = 0;
    /** Reruns the current search with the field's terms. */
    virtual void queryWithCurrentTerm() = 0;
    /** The sounds selected in the results table (cloud sounds included when
        asked). */
    virtual juce::Array<MarlSound> collectSelectedSounds (bool includeCloud) = 0;
    /** The tree's target collection changed. */
    virtual void targetChanged() = 0;
    /** The signed-in user's id; empty when nobody is signed in. */
    virtual juce::String getSignedInUserId() = 0;
};
