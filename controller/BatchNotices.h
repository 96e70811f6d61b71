#pragma once

#include "MessageDialog.h"

#include <BatchOperation.h>

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The controller's reactions to the batch thread's start and end notices and
    to the transport's end of playback. Decisions only; the host carries
    them out on the controller's members. Message thread. */
class BatchNotices
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        /** Whether the folder watcher's thread was started (only then is it paused). */
        virtual bool watcherStarted() const = 0;
        virtual void pauseWatchedFolders() = 0;
        virtual void resumeWatchedFolders() = 0;
        /** Creates the batch dialog on first use ("Batch Operation",
            "Scanning...", "Cancel") and shows it. */
        virtual void showBatchDialog() = 0;
        /** Hides the batch dialog when it exists. */
        virtual void hideBatchDialog() = 0;
        virtual void showMessage (const MessageDialog::Options& options) = 0;
        /** The collections panel brings its search filters up to date (debounced). */
        virtual void refreshCollectionSearchFilters() = 0;
        /** The audition reloads its file (new artwork). */
        virtual void reloadCurrentFile() = 0;
        /** A new search over the current collection selection (sounds removed). */
        virtual void searchCurrentCollections() = 0;
    };

    explicit BatchNotices (Host& hostToUse) : host (hostToUse) {}

    /** The batch-start notice (synchronous, inside startBatchThread). */
    void batchStarted();
    /** The batch-end or batch-cancel notice, with the operation that ran,
        the batch thread's two counters and, after a metadata write or an
        image run, the files it could not rewrite and why: those are listed
        to the user. */
    void batchEnded (int operation, juce::int64 relinked, juce::int64 failed,
                     const std::vector<BatchOperation::FailedFile>& notRewritten = {});

    /** "Successfully relinked 1 file. Couldn't relink 2 files." */
    static juce::String relinkMessage (juce::int64 relinked, juce::int64 failed);

    /** "Couldn't write metadata to 2 files:" and one line per file, its path
        and why; past maxListedFiles the rest are counted ("... and 3 more"). */
    static juce::String notRewrittenMessage (int operation, const std::vector<BatchOperation::FailedFile>& notRewritten);
    static constexpr size_t maxListedFiles = 10;

    /** Where the playhead goes when playback reached the end of the played
        range: the selection's end when a selection is valid, else the sound's
        length, in samples at the output rate (truncated toward zero); nothing
        when the output rate is not above 0. */
    static std::optional<juce::int64> endOfRangePosition (bool selectionValid, double selectionEnd,
                                                          double durationSeconds, double outputSampleRate);

private:
    Host& host;
};
