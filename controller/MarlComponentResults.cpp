// What the results table and the inspector ask of the controller.
#include "MarlComponent.h"

#include "CollectionConstants.h"
#include "ImageRequestJob.h"
#include "MarlAuth.h"
#include "OfflineMode.h"
#include "TargetNotice.h"

// Answers the results table, the inspector and the collections panel, mostly by passing the
// question to the loader, the API client, the database or the collection cache. The commands on
// the selection gather it through collectSelectedSounds, change the collection in the database,
// and then tell the collection's listeners and the table. Artwork requests share one handle, so
// just the latest can be withdrawn.
void MarlComponent::queryWithCurrentTerm()
{
    if (searchFieldWiring != nullptr)
        searchFieldWiring->queryWithCurrentTerm();
    resized();
    repaint();
}

void MarlComponent::loadSound (const MarlSound& sound, bool suppressAutoplay)
{
    {
        // Playback is stopped under the audio lock before the sound is replaced. The inner braces
        // release the lock, so loadFile runs without it.
        const juce::ScopedLock lock (audioLock);
        if (audio.transport->isPlaying())
            audio.transport->stop();
    }
    soundLoader.loadFile (sound, suppressAutoplay);
}

juce::String MarlComponent::getCurrentSoundUUID() const
{
    return soundLoader.getLoadedUUID();
}

juce::String MarlComponent::getLoadedFilePath() const
{
    return soundLoader.getState().getProperty ("FilePath").toString();
}

bool MarlComponent::hasFinishedDownload() const
{
    // A loaded sound isn't enough: while a load is pending the answer is false.
    return auditionWiring != nullptr && ! auditionWiring->isLoadPending() && soundLoader.getHasSound();
}

void MarlComponent::updateMetadataComponent()
{
    auto records = resultsComponent.getSelectedRecords();
    // The selection takes precedence over the loaded sound. With nothing selected the inspector
    // keeps what it shows as long as a sound is loaded.
    if (! records.empty())
    {
        metaDataComponent.showSounds (std::move (records));
        return;
    }
    if (! soundLoader.getHasSound())
        metaDataComponent.clearSound();
}

bool MarlComponent::hasGracePeriod (const MarlSound& sound)
{
    auto copy = sound;
    return exportController.hasGracePeriod (copy);
}

juce::String MarlComponent::getSignedInUserId() const
{
    return MarlAuth::currentUserId();
}

bool MarlComponent::isOffline() const
{
    return OfflineMode::isOffline();
}

void MarlComponent::requestArtwork (const juce::String& url, std::function<void (juce::Image, bool)> callback)
{
    // The callback is held by value until the answer arrives, so whatever it captures must still
    // be valid then. Its flag is true for Success and false for any other status.
    lastArtworkRequest = apiClient.getArtwork (url, [callback] (juce::Image image, juce::String, HOLT::APIClient::ResponseStatus status) {
        callback (image, status == HOLT::APIClient::Success);
    });
}

void MarlComponent::withdrawArtworkRequest()
{
    // The pool only acts on a job it still lists; one that already ran is
    // left to deliver, and the inspector drops its late answer.
    if (lastArtworkRequest != nullptr)
        apiClient.requestPool.withdrawJob (lastArtworkRequest);
    lastArtworkRequest = nullptr;
}

ResultsCollections* MarlComponent::getCollections()
{
    return &collectionsResults;
}

juce::Array<CollectionInfo> MarlComponent::getSearchedCollections()
{
    return collectionsComponent.getRootCollection().getSearchedCollections();
}

namespace
{
// Judges by the owner's id alone: whatever doesn't carry the system's id counts as a user's
// collection.
bool isUserCollection (const CollectionInfo& collection)
{
    return collection.userId() != CollectionInfoFields::systemCollectionUserId;
}
} // namespace

void MarlComponent::addSelectionToTargetCollection()
{
    if (auto* target = collectionsComponent.tree.getCurrentTargetItem())
    {
        CollectionInfo info (target->getCollectionTree());
        const auto sounds = collectSelectedSounds (true);
        database.addSoundsToCollection (info, sounds, isUserCollection (info));

        // The count is that of the selected sounds, whether or not some were in the collection
        // before.
        TargetNotice::show (collectionsComponent.notificationPopup, { collectionsComponent.getWidth(), collectionsComponent.getHeight() },
                            sounds.size(), info.name());
        info.triggerValueTreeListeners();
    }
    resultsComponent.updateUI();
}

void MarlComponent::toggleSelectedCollectionTargets()
{
    // Membership is decided sound by sound, so a mixed selection is swapped: with A in the target
    // and B outside it, A is removed and B added.
    if (auto* target = collectionsComponent.tree.getCurrentTargetItem())
    {
        CollectionInfo info (target->getCollectionTree());
        const auto id = target->getCollectionId();
        juce::Array<MarlSound> add, remove;
        for (auto& sound : collectSelectedSounds (true))
        {
            // The sound's own list decides when there is one. A cloud sound without it is looked
            // up in the database, where a document with any property means membership; any other
            // sound without a list counts as outside.
            const auto lists = sound.getProperty ("userLib");
            bool member = false;
            if (const auto* array = lists.getArray())
                member = array->contains (juce::var (id));
            else if (sound.isCloudSound())
                member = database.findUserDocumentById (sound.getSoundId(), id).getMetadataTree().getNumProperties() > 0;
            (member ? remove : add).add (sound);
        }
        // Both arrays are complete before the first change, so a sound removed here isn't taken
        // for a missing one and added again.
        database.removeSoundsFromCollection (info, remove, isUserCollection (info));
        database.addSoundsToCollection (info, add, isUserCollection (info));
        info.triggerValueTreeListeners();
    }
    resultsComponent.updateUI();
}

//==============================================================================
// CollectionsPanelOwner

juce::ValueTree MarlComponent::getCollectionCacheRoot()
{
    return collectionCache.getCachedRootCollection();
}

void MarlComponent::rebuildCollectionCache()
{
    collectionCache.rebuildCachedUserCollections();
    collectionCache.rebuildCachedSystemCollections();
    collectionCache.rebuildDeletedCollections();
    // Keep the root last, so it is rebuilt when the user, system and deleted collections are up to
    // date.
    collectionCache.rebuildRootCollection();
}

void MarlComponent::queueCollectionToBeDeleted (juce::ValueTree collection)
{
    collectionCache.queueCollectionToBeDeleted (collection);
}

juce::Array<MarlSound> MarlComponent::collectSelectedSounds (bool includeCloud)
{
    resultsComponent.collectSelectedSounds (includeCloud);
    // Returns a copy, which stays as it is when the table gathers its selection again.
    return resultsComponent.selectedSounds;
}

void MarlComponent::targetChanged()
{
    auto* target = collectionsComponent.tree.getCurrentTargetItem();
    // An empty id tells the table that there is no target.
    resultsComponent.targetCollectionId = target != nullptr ? target->getCollectionId() : juce::String();
    resultsComponent.updateUI();
}

juce::String MarlComponent::getSignedInUserId()
{
    return MarlAuth::currentUserId();
}
