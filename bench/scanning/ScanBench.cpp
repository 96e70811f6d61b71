// Scanning benchmark: 20,000 generated BWF files (3 s of audio each, bext and
// iXML chunks) scanned by the import scanner into an empty catalogue on the
// bundled document server, end to end (files per second), side by side with
// the raw metadata-read throughput over the same files (reader plus its
// metadata values, the records read path) and the record build alone; then a
// rescan of the unchanged folder by the watched-folder comparison.
// The end-to-end scan runs SCANNING_BENCH_ROUNDS times (3, or 1 from 100,000
// files), each into a server of its own started afresh, in turns with passes
// of the raw read (one before each scan and one after the last): the ratio
// sets the median scan beside the median of those passes, read in the same
// minutes and the same cache state (every file already read once), instead
// of one scan beside one pass made seconds before it. Each scan prints where
// its time went: when the first and the last file were taken, each of the
// catalogue's flushes (start, end, records) and how long the catalogue was
// busy, so the share of the scan spent waiting for the store shows.
// The catalogue has the application's index set. The end-to-end scan prints
// the time per record of each block of 10,000 records stored, so growth with
// the catalogue's size shows (run with 100000 as the argument for that).
// Targets: end to end at least half the raw read rate; the rescan at least
// ten times faster than the first scan; from 100,000 files, the last block's
// time per record within 1.3x of the first's. Exit code 1 when a target is missed.

#include "DatabaseFieldNames.h"
#include "FolderWatcher.h"
#include "InMemoryCatalogue.h"
#include "MarlDatabaseScanCatalogue.h"
#include "MarlScanner.h"
#include "MultimonoFileCollector.h"
#include "PrivateServerBundle.h"
#include "SoundMetadataReader.h"
#include "StoreTestServer.h"
#include "TestWav.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

using namespace scanning::test;

namespace
{
double secondsSince (juce::int64 startTicks)
{
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
}

/** Forwards to the real catalogue and adds up the time spent in the queue
    and in the bulk writes (on the scanner's writer thread, overlapping the
    reads), and notes when each block of 10,000 records was queued. */
struct TimedCatalogue : MarlDatabaseScanCatalogue
{
    explicit TimedCatalogue (MarlDatabase& db)
        : MarlDatabaseScanCatalogue (db), store (db)
    {
    }
    MarlDatabase& store;
    static constexpr int block = 10000;
    void addQueuedSound (const MarlSound& s) override
    {
        const auto t = juce::Time::getHighResolutionTicks();
        MarlDatabaseScanCatalogue::addQueuedSound (s);
        queueSeconds += secondsSince (t);
        if (++queued % block == 0)
            blockEnds.push_back (juce::Time::getHighResolutionTicks());
    }
    void addQueuedSounds (std::vector<MarlSound>& sounds) override
    {
        const auto t = juce::Time::getHighResolutionTicks();
        MarlDatabaseScanCatalogue::addQueuedSounds (sounds);
        queueSeconds += secondsSince (t);
        for (size_t i = 0; i < sounds.size(); ++i)
            if (++queued % block == 0)
                blockEnds.push_back (juce::Time::getHighResolutionTicks());
    }
    int queued = 0;
    std::vector<juce::int64> blockEnds;
    bool flushToMongo (const juce::String& name) override
    {
        const auto records = store.getNumQueuedSounds();
        const auto t = juce::Time::getHighResolutionTicks();
        const bool ok = MarlDatabaseScanCatalogue::flushToMongo (name);
        flushSeconds += secondsSince (t);
        flushes.push_back ({ t, juce::Time::getHighResolutionTicks(), records });
        return ok;
    }
    double queueSeconds = 0, flushSeconds = 0;
    struct Flush
    {
        juce::int64 start, end;
        int records;
    };
    std::vector<Flush> flushes;
};

/** Takes the records and drops them: the scanner's own cost without storage. */
struct DiscardingCatalogue : InMemoryCatalogue
{
    void addQueuedSound (const MarlSound&) override { ++queued; }
    bool flushToMongo (const juce::String&) override { return true; }
    int queued = 0;
};

struct CompletionListener : MarlScanListener
{
    void fileScanned (MarlBroadcaster*, const juce::String&, int) override
    {
        lastTaken = juce::Time::getHighResolutionTicks();
        if (firstTaken == 0)
            firstTaken = lastTaken;
    }
    juce::int64 firstTaken = 0, lastTaken = 0;
    void scanCompletedSuccessfully (MarlBroadcaster*, juce::StringArray skipped, juce::String) override { numSkipped = skipped.size(); }
    std::atomic<int> numSkipped { -1 };
};

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    const int numFiles = argc > 1 ? juce::String (argv[1]).getIntValue() : 20000;

    // Never the user's own settings, logs or catalogue.
    const auto sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("harkwell-scanbench-", "", false);
    sandbox.getChildFile ("config").createDirectory();
    sandbox.getChildFile ("appdata").createDirectory();
    setenv ("XDG_CONFIG_HOME", sandbox.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("HARKWELL_APPDATA_DIR", sandbox.getChildFile ("appdata").getFullPathName().toRawUTF8(), 1);
    struct Cleanup
    {
        juce::File f;
        ~Cleanup() { f.deleteRecursively(); }
    } cleanup { sandbox };
    juce::ScopedJuceInitialiser_GUI juce; // message manager for the scanner's posts

    harkwell::test::TemporaryFolder temp;
    const auto folder = temp.getChildFile ("Library");
    folder.createDirectory();

    // 1. Generate the files.
    auto start = juce::Time::getHighResolutionTicks();
    for (int i = 0; i < numFiles; ++i)
    {
        writeWav (folder.getChildFile (doorSlamFileName (i)), doorSlamTake (i));
    }
    std::cout << "generated " << numFiles << " files in " << secondsSince (start) << " s\n";

    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    juce::AudioFormatManager formats;
    SoundMetadataReader::registerFormats (formats);

    // 2. Raw metadata read: a reader and its metadata values per file.
    auto rawRead = [&] {
        start = juce::Time::getHighResolutionTicks();
        size_t values = 0;
        for (auto& f : files)
            if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (f) })
                values += (size_t) reader->metadataValues.size();
        const double rate = files.size() / secondsSince (start);
        std::cout << "raw metadata read: " << rate << " files/s (" << values << " values)\n";
        return rate;
    };
    const double firstRawRate = rawRead();

    // 3. The record build alone (read, bext, iXML, UTF-8 check, search texts).
    start = juce::Time::getHighResolutionTicks();
    SoundMetadataOptions options;
    options.userId = "system";
    options.collectionId = "c";
    for (auto& f : files)
        MarlScanner::createMetadataWithFile (formats, f, {}, options);
    const double buildRate = files.size() / secondsSince (start);
    std::cout << "record build: " << buildRate << " files/s\n";

    // 4a. The import scanner with the records discarded (no catalogue write).
    double scannerOnlyRate = 0;
    {
        DiscardingCatalogue discard;
        MarlScanner dry;
        dry.database = &discard;
        dry.filesToScan = { folder.getFullPathName() };
        start = juce::Time::getHighResolutionTicks();
        dry.startThread();
        while (dry.isThreadRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        scannerOnlyRate = discard.queued / secondsSince (start);
        std::cout << "import scanner without catalogue writes: " << scannerOnlyRate << " files/s\n";
    }

    // 4b. End to end into the catalogue on the document server, started from
    // a copy of its own, afresh for each round, in turns with the raw read.
    const auto serverCopy = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("scanbench-server-", "", false);
    struct ServerCopyCleanup
    {
        juce::File f;
        ~ServerCopyCleanup() { f.deleteRecursively(); }
    } serverCopyCleanup { serverCopy };
    if (! harkwell::bench::usePrivateServerBundle (serverCopy))
        return 1;

    CollectionInfo watched;
    watched.setCollectionId ("benchWatched");
    watched.setUserId ("system");
    watched.setName ("Library");
    watched.setWatchedPath (folder.getFullPathName());

    const auto* roundsSetting = std::getenv ("SCANNING_BENCH_ROUNDS");
    const int scanRounds = juce::jmax (1, roundsSetting != nullptr ? juce::String (roundsSetting).getIntValue() : numFiles >= 100000 ? 1
                                                                                                                                     : 3);
    std::vector<double> rawRates, scanRates, scanTimes;
    std::unique_ptr<harkwell::test::StoreTestServer> server;
    std::unique_ptr<TimedCatalogue> catalogue;
    double growth = 1.0;
    for (int round = 0; round < scanRounds; ++round)
    {
        catalogue.reset();
        server.reset();
        server = std::make_unique<harkwell::test::StoreTestServer>();
        if (! server->isRunning())
        {
            std::cout << "no document server: " << server->skipReason << "\n";
            return 1;
        }
        catalogue = std::make_unique<TimedCatalogue> (server->database());
        catalogue->saveUserCollection (watched, false, false);
        rawRates.push_back (rawRead());

        MarlScanner scanner;
        CompletionListener listener;
        scanner.addMarlListener (&listener);
        scanner.database = catalogue.get();
        scanner.targetCollection = watched;
        scanner.transactionId = "bench";
        scanner.filesToScan = { folder.getFullPathName() };

        start = juce::Time::getHighResolutionTicks();
        const auto scanStart = start;
        scanner.startThread();
        while (scanner.isThreadRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        const double scanSeconds = secondsSince (start);
        scanTimes.push_back (scanSeconds);
        scanRates.push_back (files.size() / scanSeconds);
        scanner.removeMarlListener (&listener);
        std::cout << "  catalogue writes behind the reads: queueing " << catalogue->queueSeconds << " s, bulk writes " << catalogue->flushSeconds << " s\n";
        std::vector<double> blockMicros;
        for (size_t b = 0; b < catalogue->blockEnds.size(); ++b)
            blockMicros.push_back (1e6 * juce::Time::highResolutionTicksToSeconds (catalogue->blockEnds[b] - (b == 0 ? scanStart : catalogue->blockEnds[b - 1]))
                                   / TimedCatalogue::block);
        std::cout << "  microseconds per record by block of " << TimedCatalogue::block << ":";
        for (auto us : blockMicros)
            std::cout << " " << us;
        std::cout << "\n";
        if (blockMicros.size() >= 2)
        {
            growth = blockMicros.back() / blockMicros.front();
            std::cout << "  last block / first block: " << growth << (numFiles >= 100000 ? " (target <= 1.3)" : "") << "\n";
        }

        // Where the scan's time went, in milliseconds from its start.
        auto ms = [scanStart] (juce::int64 t) { return 1000.0 * juce::Time::highResolutionTicksToSeconds (t - scanStart); };
        double busy = 0;
        std::cout << "  stages (ms): first file taken " << ms (listener.firstTaken) << ", last " << ms (listener.lastTaken) << ", end " << 1000.0 * scanSeconds
                  << "; flushes (start-end, records):";
        for (auto& f : catalogue->flushes)
        {
            std::cout << " " << juce::String (ms (f.start), 1) << "-" << juce::String (ms (f.end), 1) << " (" << f.records << ")";
            busy += ms (f.end) - ms (f.start);
        }
        const double firstFlush = catalogue->flushes.empty() ? 0.0 : ms (catalogue->flushes.front().start);
        std::cout << "\n  the catalogue busy " << busy << " ms of " << 1000.0 * scanSeconds << " (" << 100.0 * busy / (1000.0 * scanSeconds)
                  << "%), idle after its first flush began " << 1000.0 * scanSeconds - firstFlush - busy << " ms; from the last file taken to the end "
                  << 1000.0 * scanSeconds - ms (listener.lastTaken) << " ms\n";
        std::cout << "end-to-end scan: " << scanRates.back() << " files/s (" << scanSeconds << " s, " << listener.numSkipped.load() << " skipped)\n";
    }
    rawRates.push_back (rawRead());
    const double rawRate = median (rawRates), scanRate = median (scanRates), scanSeconds = median (scanTimes);
    std::cout << "median of " << scanRounds << " end-to-end scans: " << scanRate << " files/s; median of the " << rawRates.size()
              << " raw reads in turns with them: " << rawRate << " files/s (the first pass, before the record build: " << firstRawRate << ")\n";

    auto stored = catalogue->getSoundsInCollectionByIdThreadSafe ("benchWatched");
    std::cout << "stored: " << (stored ? stored->size() : -1) << "\n";

    // 5. Rescan of the unchanged folder: the watched-folder file comparison.
    InMemoryCatalogue unusedPanelStore;
    FakeCollectionsPanel panel (unusedPanelStore);
    FolderWatcher watcher;
    watcher.beginScanning (*catalogue, panel);
    FolderWatcher::Scanner job (watcher, watched, true, false, false, false);
    start = juce::Time::getHighResolutionTicks();
    job.calculateFileChanges();
    const double rescanSeconds = secondsSince (start);
    watcher.stopScanning();
    std::cout << "rescan of the unchanged folder: " << rescanSeconds << " s (" << files.size() / rescanSeconds << " files/s), "
              << job.soundsToAdd.size() << " changed, " << job.removedSoundIds.size() << " removed\n";

    // The rescan's catalogue read alone (the listing runs beside it): the
    // best of three, to set beside the rescan's own time.
    double lightReadSeconds = 0;
    for (int round = 0; round < 3; ++round)
    {
        start = juce::Time::getHighResolutionTicks();
        const auto states = catalogue->getSoundFileStatesInCollectionThreadSafe ("benchWatched");
        const double seconds = secondsSince (start);
        if (round == 0 || seconds < lightReadSeconds)
            lightReadSeconds = seconds;
        if (! states || states->size() != static_cast<size_t> (files.size()))
            std::cout << "  light read: " << (states ? static_cast<int> (states->size()) : -1) << " states\n";
    }
    std::cout << "  the rescan's catalogue read alone: " << lightReadSeconds << " s (best of 3)\n";

    // SCANNING_BENCH_RESCANS=n: n more rescans of the unchanged folder, for a
    // profiler to attach to; their best and median, and the listing alone.
    if (const auto* rounds = std::getenv ("SCANNING_BENCH_RESCANS"))
    {
        std::vector<double> times, listings;
        for (int round = 0, n = juce::String (rounds).getIntValue(); round < n; ++round)
        {
            FolderWatcher again;
            again.beginScanning (*catalogue, panel);
            FolderWatcher::Scanner repeat (again, watched, true, false, false, false);
            start = juce::Time::getHighResolutionTicks();
            repeat.calculateFileChanges();
            times.push_back (secondsSince (start));
            again.stopScanning();
            start = juce::Time::getHighResolutionTicks();
            MultimonoFileCollector listing (folder);
            listings.push_back (secondsSince (start));
        }
        if (! times.empty())
        {
            std::sort (times.begin(), times.end());
            std::sort (listings.begin(), listings.end());
            std::cout << "  " << times.size() << " more rescans: best " << times.front() << " s, median " << times[times.size() / 2]
                      << " s; the listing alone: best " << listings.front() << " s, median " << listings[listings.size() / 2] << " s\n";
        }
    }

    const double e2eRatio = scanRate / rawRate;
    const double rescanSpeedup = scanSeconds / rescanSeconds;
    std::cout << "end-to-end / raw read: " << e2eRatio << " (target >= 0.5)\n";
    std::cout << "scanner without catalogue writes / raw read: " << scannerOnlyRate / rawRate << "\n";
    std::cout << "first scan (median) / rescan: " << rescanSpeedup << "x (target >= 10)\n";

    const bool ok = e2eRatio >= 0.5 && rescanSpeedup >= 10.0 && (numFiles < 100000 || growth <= 1.3) && stored && stored->size() == files.size()
                    && job.soundsToAdd.isEmpty() && job.removedSoundIds.isEmpty();
    std::cout << (ok ? "targets met" : "TARGET MISSED") << "\n";
    return ok ? 0 : 1;
}
