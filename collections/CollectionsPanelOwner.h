#pragma once

#include <collections/CollectionInfo.h>
#include <sound/MarlSound.h>

#include <juce_events/juce_events.h>

class LookAndFeelCache;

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

    // Optional services: each has a default, so an owner overrides only
    // what it offers.

    /** Writes the sounds of these collections to a CSV file the user picks
        (scope 0 the system catalogue, 1 the user's). */
    virtual void performExportToCSV (const juce::StringArray& collectionIds, const juce::String& name, int scope)
    {
        juce::ignoreUnused (collectionIds, name, scope);
    }
    /** The looks of the dialogs (the sharing dialog takes the sharing look);
        null: the dialogs keep the look they inherit. */
    virtual LookAndFeelCache* getLookAndFeelCache() { return nullptr; }
    /** The signed-in user's subscription for the welcome check: expiration
        in seconds since 1970 (0: none), product id and artwork address. */
    struct Subscription
    {
        juce::int64 expirationTime = 0;
        juce::String sku, artworkUrl;
    };
    virtual Subscription getSubscription() { return {}; }
    /** The signed-in user's team (id empty: no team). */
    virtual juce::String getTeamId() { return {}; }
    virtual juce::String getTeamName() { return {}; }
    /** Shows the subscription welcome dialog; the owner sends a change
        message on getWelcomeBroadcaster() when the user closes it. */
    virtual void showSubscriptionWelcomeDialog() {}
    /** The owner's own change broadcaster (null: none). */
    virtual juce::ChangeBroadcaster* getWelcomeBroadcaster() { return nullptr; }
};
