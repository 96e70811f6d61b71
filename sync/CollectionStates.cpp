/*
 * Condenses the sync states of many collections into one status line. A change message from the
 * cache attaches this object to the root tree; from then on each "syncState" change below it is
 * recorded by collection id, and post() reduces the recorded states and the notices to one type
 * and text for the status listeners. Until that first change message no state is recorded.
 */
#include "CollectionStates.h"

#include "CollectionCache.h"

#include <CollectionConstants.h>

JUCE_IMPLEMENT_SINGLETON (CollectionStates)

CollectionStates::~CollectionStates()
{
    if (auto* c = cache.get())
        c->removeNoticeListener (this);
    if (watchedTree.isValid())
        watchedTree.removeListener (this);
    states.clear();
    clearSingletonInstance();
}

void CollectionStates::setCollectionCache (CollectionCache* c)
{
    // The tree listener is not moved here; that waits for the new cache's next change message.
    if (auto* previous = cache.get())
        previous->removeNoticeListener (this);
    cache = c;
    if (c != nullptr)
        c->addNoticeListener (this);
}

void CollectionStates::retry()
{
    states.clear();
    notices.clear();
    if (auto* c = cache.get())
        c->syncCollections();
}

void CollectionStates::syncNotice (const juce::String& text)
{
    notices.add (text);
    post();
}

void CollectionStates::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* c = cache.get();
    if (c == nullptr || source != c)
        return;
    auto root = c->getCachedRootCollection();
    // Trees compare by the node they share, not by content, so repeated messages for the same root
    // don't attach twice. The listener hangs on the member watchedTree because a local handle
    // would take it along when it goes.
    if (watchedTree != root)
    {
        if (watchedTree.isValid())
            watchedTree.removeListener (this);
        watchedTree = root;
        watchedTree.addListener (this);
    }
}

void CollectionStates::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto id = tree.getProperty ("id").toString();
    if (id == CollectionInfoConstants::sectionIdRoot || property.toString() != "syncState")
        return;
    // A removed property reads as 0 and so counts as still syncing.
    states[id] = (int) tree.getProperty (property, 0);
    post();
}

void CollectionStates::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    // A collection that left the tree (deleted, or the tree was emptied at
    // sign-out) is no longer waited for.
    bool forgot = false;
    std::function<void (const juce::ValueTree&)> forget = [&] (const juce::ValueTree& node) {
        // The erase stands first so that || can't skip it once something was forgotten.
        forgot = states.erase (node.getProperty ("id").toString()) > 0 || forgot;
        for (const auto& c : node)
            forget (c);
    };
    forget (child);
    if (forgot)
        post();
}

bool CollectionStates::isSyncInProgress() const
{
    for (const auto& [id, state] : states)
        if (state < 11)
            return true;
    return false;
}

void CollectionStates::post()
{
    int syncing = 0;
    bool failed = false;
    for (const auto& [id, state] : states)
    {
        // With states 3, 11 and 12, one is syncing, but the failure decides the line.
        failed = failed || state == 12;
        syncing += state < 11 ? 1 : 0;
    }
    StatusHandlerTypes::StatusType type;
    juce::String text;
    if (failed)
    {
        type = StatusHandlerTypes::error;
        text = "Error: Sync Error...";
    }
    else if (! notices.isEmpty())
    {
        type = StatusHandlerTypes::error;
        text = notices[notices.size() - 1];
    }
    else if (syncing > 0)
    {
        type = StatusHandlerTypes::busy;
        text = "Syncing: " + juce::String (syncing) + " collections...";
    }
    else if (lastStatusType == StatusHandlerTypes::busy)
    {
        // Shown once after busy: the next quiet post finds finished here and reports Idle.
        type = StatusHandlerTypes::finished;
        text = "Finished: Finished Syncing...";
    }
    else
    {
        type = StatusHandlerTypes::ready;
        text = "Idle: Nothing to sync...";
    }
    lastStatusType = type;
    callStatusListeners (type, text, this);
}
