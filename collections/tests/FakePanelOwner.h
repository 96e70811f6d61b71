/*
 * Answers the panel's calls without doing any work, so that a test can drive the panel and then
 * read what it asked for. The getters hand back public fields which the test fills beforehand; the
 * other overrides add to a counter or a list. Nothing is sent by itself: a test that wants
 * listeners to hear of a change sends the message through the broadcaster field.
 */
#pragma once

#include <CollectionsPanelOwner.h>

namespace harkwell::test
{
/** The controller as the panel sees it: a cache root of the test's own and
    counters of what the panel asked for. */
struct FakePanelOwner : CollectionsPanelOwner
{
    juce::ValueTree getCollectionCacheRoot() override { return root; }
    void rebuildCollectionCache() override { ++cacheRebuilds; }
    juce::ChangeBroadcaster* getCollectionCacheBroadcaster() override { return &cacheBroadcaster; }
    void queueCollectionToBeDeleted (juce::ValueTree collection) override { queuedForDeletion.add (collection); }
    void startScanThread (CollectionInfo target, const juce::StringArray& files) override
    {
        // One entry per call here, but the files of successive calls run together in scannedFiles,
        // so after several scans the two lists cannot be matched up.
        scanTargets.add (target.collectionId());
        scannedFiles.addArray (files);
    }
    void queryWithCurrentTerm() override { ++searchRestarts; }
    juce::Array<MarlSound> collectSelectedSounds (bool) override { return selectedSounds; }
    void targetChanged() override { ++targetChanges; }
    juce::String getSignedInUserId() override { return userId; }
    Subscription getSubscription() override { return subscription; }
    juce::String getTeamId() override { return teamId; }
    void showSubscriptionWelcomeDialog() override { ++welcomeDialogs; }
    juce::ChangeBroadcaster* getWelcomeBroadcaster() override { return &welcomeBroadcaster; }

    juce::ValueTree root;
    juce::String userId;
    juce::ChangeBroadcaster cacheBroadcaster;
    juce::Array<juce::ValueTree> queuedForDeletion;
    juce::StringArray scanTargets, scannedFiles;
    juce::Array<MarlSound> selectedSounds;
    int cacheRebuilds = 0, searchRestarts = 0, targetChanges = 0;
    Subscription subscription;
    juce::String teamId;
    juce::ChangeBroadcaster welcomeBroadcaster;
    int welcomeDialogs = 0;
};
} // namespace harkwell::test
