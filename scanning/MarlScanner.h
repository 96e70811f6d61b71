#pragma once

#include "collections/CollectionInfo.h"
#include "MarlBroadcaster.h"
#include "MarlScanListener.h"
#include "sound/MarlSound.h"
#include "OptionListener.h"
#include "SoundMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

class ImportProgress;
class ScanBatchWriter;
class ScanCatalogue;
class ScanCollectionsPanel;

/** The import thread: turns every audio file (and every multi-mono set)
    below the chosen files and folders into a sound record, queues it for the
    catalogue's bulk upsert and flushes at the end; optionally mirrors the
    folder tree as collections. Reports to MarlScanListeners on its own
    thread; failed files go to "skippedfiles.log" and never stop the scan.

    The owner sets database, panel, filesToScan, targetCollection and
    transactionId while the thread is not running, then calls startThread();
    it stops and joins the thread before destroying the scanner. */
class MarlScanner : public juce::Thread,
                    public MarlBroadcaster,
                    public OptionListener
{
public:
    MarlScanner();
    ~MarlScanner() override;

    /** Starts the scan at the UI library's high priority (7 on its older
        0-10 scale, where 5 is normal), so a scan keeps pace with the UI. */
    bool startThread() { return juce::Thread::startThread (scanPriority); }
    using juce::Thread::startThread;
    static constexpr juce::Thread::Priority scanPriority = juce::Thread::Priority::high;

    void run() override;
    void optionChanged (OptionBroadcaster*, const juce::Identifier& key) override;

    bool processFolder (juce::AudioFormatManager& formats, const juce::File& file, const juce::String& transactionId,
                        juce::int64 scanTime, juce::Thread* thread, const CollectionInfo& collection);
    void processFile (juce::AudioFormatManager& formats, const juce::File& file, juce::Array<juce::File> multimonoFiles,
                      const juce::String& transactionId, juce::int64 scanTime, const CollectionInfo& collection);

    /** Builds the options for the static form from this scan's target and
        records invalid fields in invalidMetadataFiles. */
    MarlSound createMetadataWithFile (juce::AudioFormatManager& formats, const juce::File& file, juce::Array<juce::File> multimonoFiles,
                                      const juce::String& transactionId, juce::int64 scanTime, const CollectionInfo& collection);

    /** Builds a sound record from one audio file or multi-mono set. Uses no
        state of a scanner; any thread. With options.isUpdate the caller's
        tree is written in place. */
    static SoundMetadataResult createMetadataWithFile (juce::AudioFormatManager& manager, const juce::File& file,
                                                       juce::Array<juce::File> multimonoFiles, const SoundMetadataOptions& options);

    /** Repairs text fields that are not valid UTF-8 ("?" per bad sequence)
        and lists them; stops at an invalid filePath. */
    static void validateMetadata (juce::ValueTree& tree, juce::StringPairArray& invalidFields);

    void appendUnscannedFile (const juce::String& path);

    /** The file's modification time in ms since 1970 (0 when unreadable). */
    static juce::int64 fileModifiedMillis (const juce::File& file);

    /** The per-file comment store that stands in for the Finder comment; none
        on this platform unless one is installed. Any thread. */
    static std::function<juce::String (const juce::File&)>& finderCommentProvider();

    /** The signed-in user's id, for imports into a collection without an id. */
    static std::function<juce::String()>& signedInUserId();

    /** "skippedfiles.log" in the log folder. */
    static juce::File getSkippedFilesLog();

    /** Appends one section (time line, the lines, the invalid-fields heading,
        the invalid-field lines) to the skipped-files log. */
    static void appendToSkippedFilesLog (const juce::StringArray& skipped, const juce::StringArray& invalid);

    /** Appends each text to the skipped-files log through a stream of its own
        (UTF-8, "\n" written as CR LF); a piece that cannot be opened is skipped. */
    static void appendPiecesToSkippedFilesLog (const juce::StringArray& pieces);

    /** "////////// <local time> //////////" and a line break. */
    static juce::String skippedFilesLogTimeLine();

    // Inputs and state (see the class comment for who writes them when).
    std::atomic<int> numFilesScanned { 0 };
    juce::StringArray skippedFiles;
    juce::StringArray invalidMetadataFiles;
    std::atomic<bool> logScanFailures { true };
    ScanCatalogue* database = nullptr;     // not owned
    ScanCollectionsPanel* panel = nullptr; // not owned; folder collections when set
    juce::StringArray filesToScan;
    CollectionInfo targetCollection;
    juce::String transactionId;
    juce::AudioFormatManager formatManager;

    /** The result of the last scan's final write. */
    bool lastFlushSucceeded() const noexcept { return lastFlushOk.load(); }

private:
    /** What reading one file (or multi-mono set) gave: not an audio file,
        an exception, or the built record. */
    struct FileReading
    {
        bool audio = false, failed = false;
        SoundMetadataResult result;
    };
    /** Any thread: reads the file, touching nothing of the scanner. */
    static FileReading readFile (juce::AudioFormatManager& formats, const juce::File& file,
                                 const juce::Array<juce::File>& multimonoFiles, const SoundMetadataOptions& options);
    /** Scanner thread: stores the record, or logs and lists the file. */
    void recordFile (const juce::File& file, FileReading& reading);
    void noteInvalidFields (const juce::File& file, const SoundMetadataResult& result);
    SoundMetadataOptions metadataOptions (const juce::String& transactionId, juce::int64 scanTime, const CollectionInfo& collection);
    /** read(0) .. read(count - 1) on up to four helper threads, a bounded
        window ahead; take(k, reading) on this thread, in order, until it
        returns false. False when take stopped it. */
    static bool readInOrder (size_t count, const std::function<FileReading (size_t)>& read,
                             const std::function<bool (size_t, FileReading&)>& take);

    bool notifyScanned (const juce::String& currentFile, juce::Thread* thread);
    bool finishAfterExitRequest();

    std::atomic<bool> lastFlushOk { true };
    /** During run(): stores the records a batch at a time while the next
        files are read. */
    std::unique_ptr<ScanBatchWriter> batchWriter;
    /** During run(): the folder collections this import made, kept in the
        catalogue until it ends as a whole. */
    std::unique_ptr<ImportProgress> importProgress;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarlScanner)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlScanner)
};
