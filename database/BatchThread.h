#pragma once

#include "BatchOperation.h"

#include <sound/MarlSound.h>
#include <sound/SoundResultList.h>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

class BatchRecords;
class MarlDatabase;

/** The one batch-operation thread of the database object, "MarlBatchThread".
    MarlDatabase::startBatchThread stores an operation's parameters here and
    starts it. The selected rows become their sounds on the thread that
    starts the batch (the message thread, when the user confirms), so results
    replaced by a later search never redirect a run to other sounds; run()
    works through those sounds one after another:

    - relink: a sound whose file exists counts as relinked; for every other
      one the folder `text` is walked (once per run, whatever the number of
      sounds) and the first file of the same name in walk order becomes its
      stored path; sounds without a match, or whose new path the catalogue
      did not take, count as failed. The new paths are stored in bulk writes
      of a few hundred rows, and those rows are reported after their write;
    - remove: the sounds' documents leave the catalogue;
    - writeMetadata: the catalogue metadata is written into each sound's file
      and "dirty" cleared where that worked;
    - addArtwork: each sound's file is rewritten with the picture `text`
      embedded.

    The delegate hears the number of handled rows after each row and is asked
    between rows whether to stop. A run that handled every row sends
    endBroadcaster's message; one stopped by the delegate or by a request to
    exit sends cancelBroadcaster's. Both are sent after the thread has left its
    work, so a listener may start the next batch from its callback. */
class BatchThread : public juce::Thread
{
public:
    /** The operation codes (BatchOperation::Code). */
    using Operation = BatchOperation::Code;

    BatchThread() : juce::Thread ("MarlBatchThread") {}
    ~BatchThread() override { stopThread (4000); }

    void run() override;

    /** True from the start request until the end or cancel message is sent. */
    bool isBusy() const noexcept { return busy.load(); }

    MarlDatabase* database = nullptr;
    /** The search results the rows are of (the search manager's). */
    SoundResultList* results = nullptr;
    juce::SparseSet<int> rows;
    int operation = 0;
    juce::String text;
    BatchThreadDelegate* delegate = nullptr;
    std::atomic<int> processedItems { 0 };

    /** After a relink: sounds relinked (their file existed or was found) and
        sounds left without a file. Writes and artwork count the files that
        could not be rewritten as failed. */
    std::atomic<int> relinkedFiles { 0 };
    std::atomic<int> failedFiles { 0 };
    using FailedFile = BatchOperation::FailedFile;
    /** The files of the last write or artwork run that were not rewritten,
        in row order. Written by the run; read once its end or cancel message
        has arrived. */
    std::vector<FailedFile> failedFileReasons;
    /** Whether the last run stopped before its last row. */
    std::atomic<bool> wasCancelled { false };

    /** The end message (first) and the cancel message (second); the database
        object repeats them on firstBatchBroadcaster and secondBatchBroadcaster. */
    juce::ChangeBroadcaster firstChangeBroadcaster;
    juce::ChangeBroadcaster secondChangeBroadcaster;
    juce::ChangeBroadcaster& endBroadcaster() noexcept { return firstChangeBroadcaster; }
    juce::ChangeBroadcaster& cancelBroadcaster() noexcept { return secondChangeBroadcaster; }

    /** Walks `folder` recursively once (symbolic links to folders are not
        followed) and returns, for each wanted file name, the first file of
        that name in walk order. Stops early, with what it found so far, when
        shouldStop answers true (asked every few hundred entries). */
    static std::map<juce::String, juce::File> findFirstFilesNamed (const juce::File& folder,
                                                                   const juce::StringArray& wantedNames,
                                                                   const std::function<bool()>& shouldStop);

private:
    friend class MarlDatabase;
    std::atomic<bool> busy { false };

    /** The rows' records in the search results, taken under the results'
        lock. Each shares its tree with the result; the run reads
        and changes private copies of them (BatchRecords) and hands what an
        operation changed (a new path, "dirty") back to the shared tree under
        the results' lock, so the results show it. */
    static std::vector<MarlSound> soundsOfRows (const juce::SparseSet<int>& rows, SoundResultList* results);
    /** The sounds of the run, taken when it was started. */
    std::vector<MarlSound> chosenSounds;
    bool shouldStop() const;
    /** Counts a file a write or artwork run could not rewrite, and keeps why. */
    void fileFailed (const MarlSound& sound, const juce::String& why);
    /** Counts the row as handled and tells the delegate. */
    void rowDone();

    /** Each returns false when it stopped before its last row. */
    bool runRelink (BatchRecords& sounds);
    bool runRemove (BatchRecords& sounds);
    bool runWriteMetadata (BatchRecords& sounds);
    bool runAddArtwork (BatchRecords& sounds);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchThread)
};
