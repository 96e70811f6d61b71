#pragma once

#include "CollectionCache.h"

#include <StatusBroadcaster.h>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>

/** The one-line collection sync status of the status bar: remembers the
    last sync state of every collection below the cache's root whose state
    changed, and posts "Error", "Syncing", "Finished" or "Idle" after each
    change. Collections that leave the tree are forgotten. What the sync
    changed without the user asking (the cache's notices) is shown until the
    user retries. Its retry restarts the sync. Message thread only.

    The application uses the one instance; a test may make one per
    simulated machine. */
class CollectionStates : public StatusBroadcaster,
                         public juce::DeletedAtShutdown,
                         public juce::ChangeListener,
                         public juce::ValueTree::Listener,
                         public CollectionCache::NoticeListener
{
public:
    CollectionStates() = default;
    ~CollectionStates() override;
    JUCE_DECLARE_SINGLETON (CollectionStates, true)

    /** The application's cache; its change messages attach the status to its tree. */
    void setCollectionCache (CollectionCache* cache);

    void retry() override;
    int getSourceType() override { return 2; }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    /** Shown (as an error, so that it stays on show) until the next retry. */
    void syncNotice (const juce::String& text) override;

    /** Whether some recorded collection is still on its way (below Synced). */
    bool isSyncInProgress() const;

    std::map<juce::String, int> states;
    /** The cache's notices since the last retry, oldest first. */
    juce::StringArray notices;
    StatusHandlerTypes::StatusType lastStatusType = StatusHandlerTypes::ready;
    juce::ValueTree watchedTree;

private:
    void post();

    juce::WeakReference<CollectionCache> cache;
};
