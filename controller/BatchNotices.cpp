/*
 * Turns the start and end of a batch run into calls on the host, and words the texts the user then
 * reads. batchStarted and batchEnded belong together around one run: the first pauses the folder
 * watcher and shows the dialog, the second reverses both before it picks the follow-up for the
 * operation. The text and position helpers are static and need no host.
 */
#include "BatchNotices.h"

#include <cstdio>

namespace
{
// Only exactly 1 is singular, so a count of 0 reads "0 files".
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

void BatchNotices::batchEnded (int operation, juce::int64 relinked, juce::int64 failed,
                               const std::vector<BatchOperation::FailedFile>& notRewritten)
{
    // Resuming does not depend on watcherStarted, so the host gets this call even when
    // batchStarted paused nothing.
    host.resumeWatchedFolders();
    host.hideBatchDialog();

    // A file left as it was is said, with the reason: the user would
    // otherwise take the catalogue's metadata to be in the file.
    if ((operation == BatchOperation::writeMetadata || operation == BatchOperation::addArtwork) && ! notRewritten.empty())
    {
        MessageDialog::Options options;
        options.title = operation == BatchOperation::writeMetadata ? "Write Metadata" : "Add Image";
        options.message = notRewrittenMessage (operation, notRewritten);
        host.showMessage (options.withConfirmButton ("Got it"));
    }

    // An addArtwork run can show the message above and still reload, since other files may have
    // been rewritten. writeMetadata has no further step and takes the default.
    switch (operation)
    {
        case BatchOperation::relink:
        {
            MessageDialog::Options options;
            options.title = "Relink Files";
            options.message = relinkMessage (relinked, failed);
            host.showMessage (options.withConfirmButton ("Got it"));
            host.refreshCollectionSearchFilters();
            break;
        }
        case BatchOperation::addArtwork:
            host.reloadCurrentFile();
            break;
        case BatchOperation::remove:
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

juce::String BatchNotices::notRewrittenMessage (int operation, const std::vector<BatchOperation::FailedFile>& notRewritten)
{
    const auto count = (juce::int64) notRewritten.size();
    juce::String text = (operation == BatchOperation::addArtwork ? "Couldn't add the image to " : "Couldn't write metadata to ")
                        + juce::String (count) + " file" + plural (count) + ":";
    for (size_t i = 0; i < notRewritten.size() && i < maxListedFiles; ++i)
        text << "\n"
             << notRewritten[i].path << ": " << notRewritten[i].why;
    // With 12 files, 10 are listed and the last line reads "... and 2 more"; with exactly 10 that
    // line is left out.
    if (notRewritten.size() > maxListedFiles)
        text << "\n... and " << (juce::int64) (notRewritten.size() - maxListedFiles) << " more";
    return text;
}

std::optional<juce::int64> BatchNotices::endOfRangePosition (bool selectionValid, double selectionEnd,
                                                             double durationSeconds, double outputSampleRate)
{
    // The negated comparison also refuses a NaN rate, which "<= 0.0" would let through.
    if (! (outputSampleRate > 0.0))
        return std::nullopt;
    const double position = selectionValid ? selectionEnd : durationSeconds;
    // Both positions are in seconds: a selection ending at 2.5 gives 120000 at 48000 Hz.
    return (juce::int64) (outputSampleRate * position);
}
