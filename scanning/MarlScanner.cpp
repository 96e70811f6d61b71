#include "MarlScanner.h"

#include "DatabaseFieldNames.h"
#include "ImportProgress.h"
#include "MarlLogger.h"
#include "MultimonoFileCollector.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "ScanBatchWriter.h"
#include "ScanCatalogue.h"
#include "ScanCollectionsPanel.h"
#include "SoundMetadataReader.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <iostream>
#include <thread>
#include <vector>
#include <sys/stat.h>

namespace
{
const juce::String processFileSource ("MarlScanner::processFile:");

/** From this many files on, a folder's subfolders are listed beside its
    reads (below it a thread costs more than the listing). */
constexpr size_t subfoldersListedBesideReadsFrom = 256;
} // namespace

MarlScanner::MarlScanner()
    : juce::Thread ("MarlScanThread")
{
    SoundMetadataReader::registerFormats (formatManager);
    targetCollection.initialize();

    const auto log = getSkippedFilesLog();
    if (log.existsAsFile())
        log.deleteFile();

    if (auto* options = Options::getInstance())
        options->addOptionListener (this);
}

MarlScanner::~MarlScanner()
{
    jassert (! isThreadRunning());
    if (auto* options = Options::getInstanceWithoutCreating())
        options->removeOptionListener (this);
}

std::function<juce::String()>& MarlScanner::signedInUserId()
{
    static std::function<juce::String()> provider = [] { return juce::String(); };
    return provider;
}

juce::File MarlScanner::getSkippedFilesLog()
{
    return ResourceUtilities::getLogDirectory().getChildFile ("skippedfiles.log");
}

void MarlScanner::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (key == Options::optionLogScanFailures)
        logScanFailures = Options::logScanFailures();
}

void MarlScanner::appendUnscannedFile (const juce::String& path)
{
    skippedFiles.add (path);
}

juce::int64 MarlScanner::fileModifiedMillis (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return 0;

    struct stat st
    {
    };
    if (stat (path.toRawUTF8(), &st) != 0)
        return 0;
    return (juce::int64) st.st_mtim.tv_sec * 1000 + (juce::int64) st.st_mtim.tv_nsec / 1000000;
}

//==============================================================================
void MarlScanner::appendPiecesToSkippedFilesLog (const juce::StringArray& pieces)
{
    const auto log = getSkippedFilesLog();
    for (auto& piece : pieces)
    {
        // Each piece through a stream of its own, appended; CR LF line ends.
        juce::FileOutputStream out (log, 16384);
        if (out.openedOk())
            out.writeText (piece, false, false, "\r\n");
    }
}

juce::String MarlScanner::skippedFilesLogTimeLine()
{
    return "////////// " + juce::Time::getCurrentTime().toString (true, true) + " //////////\n";
}

void MarlScanner::appendToSkippedFilesLog (const juce::StringArray& skipped, const juce::StringArray& invalid)
{
    appendPiecesToSkippedFilesLog ({ skippedFilesLogTimeLine(), skipped.joinIntoString ("\n"), "\n",
                                     "======= Files With Invalid Metadata Fields =======\n", invalid.joinIntoString ("\n"), "\n" });
}

//==============================================================================
void MarlScanner::run()
{
    skippedFiles.clear();
    invalidMetadataFiles.clear();
    logScanFailures = Options::logScanFailures();
    numFilesScanned = 0;
    lastFlushOk = true;

    forEachMarlListener<MarlScanListener> ([this] (MarlScanListener& l) { l.startScan (this); });

    if (threadShouldExit())
        return;

    const auto scanTime = juce::Time::currentTimeMillis();
    if (database != nullptr)
        batchWriter = std::make_unique<ScanBatchWriter> (*database);
    importProgress = std::make_unique<ImportProgress> (database);

    // The sounds name the target collection from the first batch on, so its
    // document is stored before any of them (a section heading that the
    // collection sync has not stored yet has none): an import killed part
    // way leaves no sound in a collection without a document. The save
    // after the walk stores the collection as the import leaves it.
    if (database != nullptr && targetCollection.collectionId().isNotEmpty())
    {
        const juce::MessageManagerLock lock (this);
        if (lock.lockWasGained())
            database->saveUserCollection (targetCollection, false, false);
    }

    for (auto& path : filesToScan)
    {
        if (! processFolder (formatManager, juce::File (path), transactionId, scanTime, this, targetCollection))
        {
            if (threadShouldExit())
            {
                finishAfterExitRequest();
                return;
            }
            break; // a listener cancelled
        }
    }

    if (threadShouldExit())
    {
        finishAfterExitRequest();
        return;
    }

    // a batch whose write failed fails the scan, after the final flush kept
    // what it can; the writer goes after the final flush (the trees of its
    // last batch are freed beside it)
    const bool batchesFlushed = batchWriter == nullptr || batchWriter->finish();
    const bool flushed = database != nullptr && database->flushToMongo (database->getCurrentDatabaseName()) && batchesFlushed;
    batchWriter.reset();
    lastFlushOk = flushed;

    if (! skippedFiles.isEmpty() || ! invalidMetadataFiles.isEmpty())
        appendToSkippedFilesLog (skippedFiles, invalidMetadataFiles);

    if (threadShouldExit())
        return;

    {
        juce::WeakReference<MarlScanner> self (this);
        auto collection = targetCollection;
        juce::MessageManager::callAsync ([self, collection]() mutable {
            if (self == nullptr)
                return;
            collection.triggerValueTreeListeners();
            if (self->database != nullptr)
                self->database->saveUserCollection (collection, false, false);
        });
    }

    if (threadShouldExit())
        return;

    // Ended as a whole (a cancel too): its folder collections are no longer
    // there to be picked up; a failed write keeps them for the next import.
    if (flushed)
        importProgress->finished();

    if (! flushed)
    {
        MarlLogger::getInstance().logError ("MarlScanner::run:", "The imported sounds could not be written to the catalogue.");
        forEachMarlListener<MarlScanListener> ([this] (MarlScanListener& l) {
            l.scanFailed (this, "Import failed", "The imported sounds could not be written to the catalogue.", {});
        });
        return;
    }

    skippedFiles.addArray (invalidMetadataFiles);
    const auto skipped = skippedFiles;
    const auto tag = transactionId;
    forEachMarlListener<MarlScanListener> ([this, &skipped, &tag] (MarlScanListener& l) {
        l.scanCompletedSuccessfully (this, skipped, tag);
    });
}

bool MarlScanner::finishAfterExitRequest()
{
    // The application is quitting: keep what was already read.
    const bool batchesFlushed = batchWriter == nullptr || batchWriter->finish();
    batchWriter.reset();
    if (database == nullptr)
        return false;
    lastFlushOk = database->flushToMongo (database->getCurrentDatabaseName()) && batchesFlushed;
    return lastFlushOk;
}

bool MarlScanner::notifyScanned (const juce::String& currentFile, juce::Thread* thread)
{
    const int count = ++numFilesScanned;
    bool cancel = false;

    forEachMarlListener<MarlScanListener> ([&] (MarlScanListener& l) {
        if (cancel)
            return;
        l.fileScanned (this, currentFile, count);
        if (l.wantsToCancel (this))
            cancel = true;
    });

    return ! (cancel || (thread != nullptr && thread->threadShouldExit()));
}

bool MarlScanner::processFolder (juce::AudioFormatManager& formats, const juce::File& file, const juce::String& tag,
                                 juce::int64 scanTime, juce::Thread* thread, const CollectionInfo& collection)
{
    CollectionInfo current (collection);

    if (file.isDirectory())
    {
        MultimonoFileCollector collector (file);

        if (Options::importFolderStructure() && panel != nullptr)
        {
            const auto parentId = current.id();
            const auto folderPath = file.getFullPathName();
            const juce::MessageManagerLock lock (thread);
            if (lock.lockWasGained())
            {
                // The collection an import that was killed part way made for
                // this folder here, when it is still there.
                const auto left = importProgress != nullptr ? importProgress->collectionLeftFor (parentId, folderPath) : juce::String();
                const auto node = left.isNotEmpty() ? panel->getCollectionNode (left) : juce::ValueTree();
                if (node.isValid() && CollectionInfo (node.getParent()).id() == parentId)
                {
                    MarlLogger::getInstance().logVerbose ("MarlScanner", "Import Folder Structure: Reusing the Collection an interrupted import made for folder: "
                                                                             + file.getFileName());
                    current = CollectionInfo (node);
                    importProgress->folderCollection (parentId, folderPath, left);
                }
                else
                {
                    MarlLogger::getInstance().logVerbose ("MarlScanner", "Import Folder Structure: Creating Collection for folder: " + file.getFileName());
                    auto created = panel->addNewCollection (file.getFileName(), parentId, juce::File(), -1, false, false, false);
                    if (created.collectionId().isNotEmpty())
                    {
                        current = created;
                        if (importProgress != nullptr)
                            importProgress->folderCollection (parentId, folderPath, created.collectionId());
                    }
                }
            }
        }

        // The files are read on helper threads, a window ahead of this one;
        // what they give is then stored, logged and announced here in the
        // folder's order, so a cancel stores exactly the sounds before it, as
        // a file-by-file scan would.
        const auto options = metadataOptions (tag, scanTime, current);
        std::vector<const MultimonoFileCollector::MultimonoFileCollectorEntry*> sets;
        for (auto& entry : collector.entries)
            if (! entry.files.isEmpty())
                sets.push_back (&entry);

        // The subfolders are taken after the folder's own files, in the
        // order the folder lists them. Listing them costs a status call for
        // every entry of the folder, so a large folder is listed on a thread
        // beside its reads instead of after its last one, where the scan
        // would wait for it before handing the last records to the store.
        auto listSubfolders = [file] { return file.findChildFiles (juce::File::findDirectories, false, "*"); };
        std::future<juce::Array<juce::File>> listedSubfolders;
        if (sets.size() >= subfoldersListedBesideReadsFrom)
            listedSubfolders = std::async (std::launch::async, listSubfolders);

        const bool completed = readInOrder (
            sets.size(),
            [&] (size_t k) {
                const auto& files = sets[k]->files;
                return readFile (formats, files.getFirst(), files.size() >= 2 ? files : juce::Array<juce::File>(), options);
            },
            [&] (size_t k, FileReading& reading) {
                const auto& first = sets[k]->files.getFirst();
                recordFile (first, reading);
                return notifyScanned (first.getFullPathName(), thread);
            });
        if (! completed)
            return false;

        const auto subfolders = listedSubfolders.valid() ? listedSubfolders.get() : listSubfolders();
        for (auto& sub : subfolders)
            if (! processFolder (formats, sub, tag, scanTime, thread, current))
                return false;

        return true;
    }

    const auto entry = MultimonoFileCollector::groupOne (file);
    if (entry.files.isEmpty())
        processFile (formats, file, {}, tag, scanTime, current);
    else if (entry.files.getFirst().getFullPathName() == file.getFullPathName())
        processFile (formats, file, entry.files, tag, scanTime, current);
    else
        return true; // a later member of a set whose first member imports it

    return notifyScanned (file.getFullPathName(), thread);
}

void MarlScanner::processFile (juce::AudioFormatManager& formats, const juce::File& file, juce::Array<juce::File> multimonoFiles,
                               const juce::String& tag, juce::int64 scanTime, const CollectionInfo& collection)
{
    auto reading = readFile (formats, file, multimonoFiles, metadataOptions (tag, scanTime, collection));
    recordFile (file, reading);
}

MarlScanner::FileReading MarlScanner::readFile (juce::AudioFormatManager& formats, const juce::File& file,
                                                const juce::Array<juce::File>& multimonoFiles, const SoundMetadataOptions& options)
{
    FileReading reading;
    if (formats.findFormatForFileExtension (file.getFileExtension()) == nullptr)
        return reading;
    reading.audio = true;
    try
    {
        reading.result = createMetadataWithFile (formats, file, multimonoFiles, options);
    }
    catch (...)
    {
        reading.failed = true;
    }
    return reading;
}

void MarlScanner::recordFile (const juce::File& file, FileReading& reading)
{
    auto& logger = MarlLogger::getInstance();
    const auto path = file.getFullPathName();

    if (! reading.audio)
    {
        logger.logError (processFileSource, "Failed to scan non audio file: " + path);
        if (logScanFailures)
            skippedFiles.add (path);
        return;
    }
    if (reading.failed)
    {
        logger.logError (processFileSource, "Failed to scan file: " + path);
        if (logScanFailures)
            appendUnscannedFile (path);
        return;
    }

    noteInvalidFields (file, reading.result);
    // Assignment shares the built tree; a copy would duplicate every field.
    MarlSound sound;
    sound = reading.result.sound;
    reading.result = {};
    if (SoundMetadataReader::hasFields (sound))
    {
        if (batchWriter != nullptr)
            batchWriter->add (std::move (sound));
        else if (database != nullptr)
            database->addQueuedSound (sound);
    }
    else
    {
        logger.logError (processFileSource, "Failed to scan file: " + path);
        if (logScanFailures)
            skippedFiles.add (path);
    }
}

void MarlScanner::noteInvalidFields (const juce::File& file, const SoundMetadataResult& result)
{
    for (int i = 0; i < result.invalidFields.size(); ++i)
        invalidMetadataFiles.add ("File: " + file.getFullPathName() + " Field: " + result.invalidFields.getAllKeys()[i]
                                  + " Value: " + result.invalidFields.getAllValues()[i]);
}

bool MarlScanner::readInOrder (size_t count, const std::function<FileReading (size_t)>& read,
                               const std::function<bool (size_t, FileReading&)>& take)
{
    const size_t readers = std::min<size_t> (count, (size_t) juce::jlimit (1, 4, juce::SystemStats::getNumCpus() - 1));
    if (count <= 1)
    {
        for (size_t i = 0; i < count; ++i)
        {
            auto reading = read (i);
            if (! take (i, reading))
                return false;
        }
        return true;
    }

    // Reading k waits in slot k % window until this thread takes it; a
    // reader claims the next file only while its slot is free, so the
    // readings held at once stay bounded however large the folder.
    struct Slot
    {
        FileReading reading;
        bool ready = false;
    };
    const size_t window = std::min<size_t> (count, 256);
    std::vector<Slot> slots (window);
    std::mutex lock;
    std::condition_variable readable, writable;
    size_t next = 0, taken = 0;
    bool stop = false;

    auto work = [&] {
        for (;;)
        {
            size_t i;
            {
                std::unique_lock<std::mutex> l (lock);
                writable.wait (l, [&] { return stop || next >= count || next < taken + window; });
                if (stop || next >= count)
                    return;
                i = next++;
            }
            auto reading = read (i);
            {
                const std::lock_guard<std::mutex> l (lock);
                slots[i % window].reading = std::move (reading);
                slots[i % window].ready = true;
            }
            readable.notify_one();
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 0; t < readers; ++t)
        helpers.emplace_back (work);

    bool completed = true;
    for (size_t i = 0; i < count && completed; ++i)
    {
        FileReading reading;
        {
            std::unique_lock<std::mutex> l (lock);
            auto& slot = slots[i % window];
            readable.wait (l, [&] { return slot.ready; });
            reading = std::move (slot.reading);
            slot.ready = false;
            ++taken;
        }
        writable.notify_all();
        completed = take (i, reading);
    }

    {
        const std::lock_guard<std::mutex> l (lock);
        stop = true;
    }
    writable.notify_all();
    for (auto& h : helpers)
        h.join();
    return completed;
}

SoundMetadataOptions MarlScanner::metadataOptions (const juce::String& tag, juce::int64 scanTime, const CollectionInfo& collection)
{
    SoundMetadataOptions options;
    if (collection.collectionId().isNotEmpty())
    {
        options.userId = collection.userId();
        options.collectionId = collection.id();
    }
    else
    {
        options.userId = signedInUserId()();
        options.collectionId = targetCollection.id();
    }
    options.maintenanceTransaction = tag;
    options.scanTime = scanTime;
    options.isUpdate = false;
    options.markForCollectionSync = true;
    return options;
}

MarlSound MarlScanner::createMetadataWithFile (juce::AudioFormatManager& formats, const juce::File& file, juce::Array<juce::File> multimonoFiles,
                                               const juce::String& tag, juce::int64 scanTime, const CollectionInfo& collection)
{
    auto result = createMetadataWithFile (formats, file, multimonoFiles, metadataOptions (tag, scanTime, collection));
    noteInvalidFields (file, result);

    // Assignment shares the built tree; a copy would duplicate every field.
    MarlSound sound;
    sound = result.sound;
    return sound;
}

SoundMetadataResult MarlScanner::createMetadataWithFile (juce::AudioFormatManager& manager, const juce::File& file,
                                                         juce::Array<juce::File> multimonoFiles, const SoundMetadataOptions& options)
{
    return SoundMetadataReader::read (manager, file, multimonoFiles, options);
}

void MarlScanner::validateMetadata (juce::ValueTree& tree, juce::StringPairArray& invalidFields)
{
    SoundMetadataReader::validateMetadata (tree, invalidFields);
}

std::function<juce::String (const juce::File&)>& MarlScanner::finderCommentProvider()
{
    return SoundMetadataReader::commentProvider();
}
