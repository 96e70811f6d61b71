// The maintenance commands of the controller: each is a class of its own
// (MaintenanceWiring and BatchWiring hold them with the controller's answers
// to their views).
#include "MarlComponent.h"

#include "BatchNotices.h"
#include "DatabaseFieldNames.h"
#include "BatchWiring.h"
#include "MaintenanceWiring.h"

// Passes the maintenance commands to the objects that carry them out, held by batchWiring and
// maintenance; both are used directly, so they must exist before a command arrives.
// playbackReachedEnd works differently: it moves the transport after the sound has run out.
void MarlComponent::confirmRemoveSounds()
{
    batchWiring->remove.run();
}

void MarlComponent::performRelink()
{
    batchWiring->relink.run();
}

void MarlComponent::performRemap()
{
    maintenance->remap.run();
}

void MarlComponent::performExportToCSV (const juce::StringArray& collectionIds, const juce::String& collectionName, int scope)
{
    maintenance->csvExport.run (collectionIds, collectionName, scope);
}

void MarlComponent::performDatabaseRepair()
{
    maintenance->repair.open();
}

void MarlComponent::writeDirtyFiles()
{
    batchWiring->writeMetadata.run();
}

void MarlComponent::performAddImage (const juce::File& image)
{
    batchWiring->addImage.run (image);
}

void MarlComponent::playbackReachedEnd()
{
    if (! hasReadyClip() || ! soundLoader.getHasSound() || audio.transport == nullptr)
        return;

    const auto clip = currentClip()->state;
    const auto& sound = soundLoader.getCurrentSound();
    // A missing property reads as 0.0, so a clip without selection values counts as having no
    // valid selection.
    const auto position = BatchNotices::endOfRangePosition ((double) clip.getProperty ("selection_valid", 0.0) != 0.0,
                                                            (double) clip.getProperty ("selection_end", 0.0),
                                                            (double) sound.getProperty (metadata::durationSeconds),
                                                            audio.transport->getSampleRate());
    // Without a value the read position stays where playback left it. Otherwise it is a sample
    // index, not seconds, which is why the sample rate is passed in above.
    if (position.has_value())
        audio.transport->setNextReadPosition (*position);
}
