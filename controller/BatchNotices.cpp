#include "BatchNotices.h"

#include <BatchThread.h>

#include <cstdio>

namespace
{
const char* plural (juce::int64 count)
{
    return count == 1 ? "" : "s";
}
} // namespace

void BatchNotices::batchStarted()
{
    if (host.watcherStarted())
        host.pauseWatchedFolders();
    host.showBatchDialog();
}

void BatchNotices::batchEnded (int operation, juce::int64 relinked, juce::int64 failed)
{
    host.resumeWatchedFolders();
    host.hideBatchDialog();

    switch (operation)
    {
        case BatchThread::relink:
        {
            MessageDialog::Options options;
            options.title = "Relink Files";
            options.message = relinkMessage (relinked, failed);
            host.showMessage (options.withConfirmButton ("Got it"));
            host.refreshCollectionSearchFilters();
            break;
        }
        case BatchThread::addArtwork:
            host.reloadCurrentFile();
            break;
        case BatchThread::remove:
            host.searchCurrentCollections();
            break;
        default:
            break;
    }
}

juce::String BatchNotices::relinkMessage (juce::int64 relinked, juce::int64 failed)
{
    // The counts go to "%ld" as 64-bit values.
    char text[160];
    if (failed == 0)
        std::snprintf (text, sizeof (text), "Successfully relinked %ld file%s.", (long) relinked, plural (relinked));
    else
        std::snprintf (text, sizeof (text), "Successfully relinked %ld file%s. Couldn't relink %ld file%s.",
                       (long) relinked, plural (relinked), (long) failed, plural (failed));
    return juce::String (text);
}

std::optional<juce::int64> BatchNotices::endOfRangePosition (bool selectionValid, double selectionEnd,
                                                             double durationSeconds, double outputSampleRate)
{
    if (! (outputSampleRate > 0.0))
        return std::nullopt;
    const double position = selectionValid ? selectionEnd : durationSeconds;
    return (juce::int64) (outputSampleRate * position);
}
