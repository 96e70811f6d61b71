#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Progress and cancel requests of a batch operation. Both are called on the
    batch thread. */
class BatchThreadDelegate
{
public:
    virtual ~BatchThreadDelegate() = default;
    /** The number of rows handled so far. */
    virtual void batchProgressChanged (int /*processedItems*/) {}
    /** Asked between rows; true ends the run early. */
    virtual bool wantsToCancel() const { return false; }
};

/** The batch operations over rows of the search results that
    MarlDatabase::startBatchThread runs, and what a run came to
    (MarlDatabase::getBatchStatus). */
namespace BatchOperation
{
/** The operation codes of startBatchThread. */
enum Code
{
    relink = 1,
    remove = 2,
    writeMetadata = 5,
    addArtwork = 6
};

/** A file a write or artwork run could not rewrite, and why, in words for
    the user ("the file is read-only"). */
struct FailedFile
{
    juce::String path;
    juce::String why;
};

/** The batch operation running or last run. */
struct Status
{
    int operation = 0;
    /** From the start request until its end or cancel message is sent. */
    bool running = false;
    /** The last run stopped before its last row. */
    bool cancelled = false;
    int processedItems = 0;
    /** After a relink: sounds relinked (their file existed or was found)
        and sounds left without a file. Writes and artwork count the files
        that could not be rewritten as failed. */
    int relinkedFiles = 0;
    int failedFiles = 0;
    /** The files of a write or artwork run that were not rewritten, in row
        order; filled once the run has ended. */
    std::vector<FailedFile> notRewritten;
};
} // namespace BatchOperation
