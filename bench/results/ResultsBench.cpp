// Results table benchmark.
//
// One run per configuration, each in a fresh process:
//   records-only N      N generated records appended to the search manager in
//                       blocks of 50, no panel: the records' own memory (RSS).
//   panel N [cloud]     the same records appended with the results panel as
//                       the manager's listener (longest block append), then
//                       the panel (1600 x 900, default columns, two
//                       highlighted terms) painted by the software renderer
//                       into an image: 500 pages at the top, the middle and
//                       the end (p50/p95) and a 1,000-step Page Down sweep;
//                       RSS at the end.
//   plain N             a plain juce::TableListBox drawing the same texts
//                       from a std::vector, same pages and sweep.
//   page N FILE [cloud] [offset=K]
//                       the panel with N records, row N / 2 scrolled to the
//                       top (and K pixels further) and selected with the row
//                       below it, written to FILE (PNG): for comparing the
//                       look of two builds.
//   lockwait N          N records walked by the path remapper with a folder
//                       mapping while this (the message) thread takes the
//                       result list's lock as a cell paint does, every
//                       0.2 ms: its waits (p50/p99/longest) and the walk's
//                       time. Reported, not a target.
// "cloud": 30 % cloud rows and a target collection, whose colour tags and
// memberships are read from a document server (once per block of rows; the
// number of queries is printed).
// The records of a block are made before its append is timed.
//
// Targets: page p95 at most 2x the plain table's and under 16 ms in both
// runs; the panel's memory beyond the records at 1,000,000 rows no more than
// at 100,000 plus 5 MB; no block append over 16 ms. Exit status 0 when met.
#include "ApplicationLook.h"
#include "DatabaseFieldNames.h"
#include "MarlDatabase.h"
#include "MarlLogger.h"
#include "MarlSearchManager.h"
#include "Remapper.h"
#include "ResultsCollections.h"
#include "ResultsComponent.h"
#include "ResultsController.h"
#include "SearchTermHighlighter.h"
#include "PrivateServerBundle.h"
#include "StoreTestServer.h"
#include "TemporaryFolder.h"
#include "metadata/MarlMetadata.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[(size_t) std::min ((double) values.size() - 1, p * (double) (values.size() - 1) + 0.5)];
}

double rssMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

const char* words[] = { "rain", "door", "wood", "metal", "crash", "wind", "engine", "crowd", "water", "glass", "impact", "whoosh" };

MarlSound makeRecord (int i, bool cloud)
{
    MarlSound s;
    s.setProperty (metadata::uuid, "bench-" + juce::String (i));
    s.setProperty (metadata::filename, juce::String (words[i % 12]) + "_" + words[(i / 12) % 12] + "_" + juce::String (i) + ".wav");
    s.setProperty (metadata::filePath, "/sfx/library/" + juce::String (i) + ".wav");
    s.setProperty (metadata::description, juce::String ("A ") + words[(i * 7) % 12] + " and " + words[(i * 5) % 12] + " recorded close");
    s.setProperty (metadata::category, words[(i * 3) % 12]);
    s.setProperty (metadata::subcategory, words[(i * 11) % 12]);
    s.setProperty (metadata::durationSeconds, 0.5 + (i % 600) * 0.25);
    s.setProperty (metadata::library, "Bench Library");
    s.setProperty (metadata::bitDepth, 24);
    s.setProperty (metadata::sampleRate, 48000);
    if (cloud)
    {
        s.setProperty (metadata::previewUrl, "https://example.invalid/" + juce::String (i) + ".mp3");
        s.setProperty (metadata::soundID, "bench-" + juce::String (i));
        s.setProperty (metadata::cost, 1);
    }
    else
    {
        juce::Array<juce::var> libs { "lib1" };
        s.setProperty (metadata::userLib, libs);
    }
    return s;
}

/** Answers every block request at once with the block prepared before it:
    a source builds its records on its own thread, so the making of the
    records is not part of the append that is timed. */
struct GeneratedSource : MarlSearchSource
{
    GeneratedSource (int total, bool cloudRows) : remaining (total), cloud (cloudRows)
    {
        sourceId = Search::SourceId::Local;
        enabled = true;
    }

    /** Makes the records of the next block. */
    void prepare (int blockSize)
    {
        prepared.clearQuick();
        const int n = std::min (blockSize, remaining);
        prepared.ensureStorageAllocated (n);
        for (int i = 0; i < n; ++i)
            prepared.add (makeRecord (next + i, cloud && ((next + i) % 10) < 3));
    }

    void getNextBlock (int blockSize, BlockCallback callback) override
    {
        if (prepared.isEmpty())
            prepare (blockSize);
        auto block = std::move (prepared);
        prepared = {};
        next += block.size();
        remaining -= block.size();
        finished = remaining == 0;
        callback (0, std::move (block));
    }

    juce::Array<MarlSound> prepared;
    int remaining;
    int next = 0;
    bool cloud;
};

struct BenchCollections : ResultsCollections
{
    CollectionInfo getCurrentTarget() override { return target; }
    juce::Array<CollectionInfo> getSelectedCollections() override { return {}; }
    CollectionInfo getCollectionInfo (const juce::String&) override { return CollectionInfo (juce::ValueTree()); }
    CollectionInfo getRootCollection() override { return CollectionInfo (juce::ValueTree()); }
    void selectAndRevealCollection (const juce::String&) override {}
    CollectionInfo addNewCollection (const juce::String&, const juce::String&) override { return CollectionInfo (juce::ValueTree()); }
    void searchAllCollections() override {}
    void updateSearchFiltersForCurrentSelections() override {}
    CollectionInfo target { juce::ValueTree() };
};

struct BenchController : ResultsController
{
    void queryWithCurrentTerm() override {}
    void loadSound (const MarlSound&, bool) override {}
    juce::String getCurrentSoundUUID() const override { return {}; }
    juce::String getLoadedFilePath() const override { return {}; }
    bool hasFinishedDownload() const override { return false; }
    void updateMetadataComponent() override {}
    bool hasGracePeriod (const MarlSound&) override { return false; }
    void toggleSelectedCollectionTargets() override {}
    void addSelectionToTargetCollection() override {}
    bool perform (int) override { return false; }
    juce::String getSignedInUserId() const override { return "user1"; }
    bool isOffline() const override { return false; }
    MarlDatabase* getDatabase() override { return database; }
    ResultsCollections* getCollections() override { return collections; }
    juce::Array<CollectionInfo> getSearchedCollections() override { return {}; }
    void performAddImage (const juce::File&) override {}
    bool isShowingAllFields() const override { return false; }
    void requestArtwork (const juce::String&, std::function<void (juce::Image, bool)> callback) override { callback ({}, true); }
    void withdrawArtworkRequest() override {}

    MarlDatabase* database = nullptr;
    ResultsCollections* collections = nullptr;
};

/** Appends every record in blocks of 50; returns the longest block in ms. */
double appendAll (MarlSearchManager& manager, GeneratedSource& source)
{
    manager.resetSearchQuery (manager.query);
    double longest = 0.0;
    while (! source.finished)
    {
        source.prepare (MarlSearchManager::blockSize);
        const auto start = Clock::now();
        manager.getNextBlock();
        longest = std::max (longest, millisSince (start));
    }
    return longest;
}

/** This thread's processor time in ms: on a busy machine it leaves out the
    time the thread waited for a core, which wall-clock figures include. */
double threadCpuMillis()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

struct PageTimes
{
    double topP50 = 0, topP95 = 0, middleP50 = 0, middleP95 = 0, endP50 = 0, endP95 = 0, sweepMs = 0;
    /** Processor time per page over the three regions (reported, no target). */
    double cpuP50 = 0, cpuP95 = 0;
    double worstP95() const { return std::max ({ topP95, middleP95, endP95 }); }
};

PageTimes timePages (juce::Component& panel, juce::TableListBox& table)
{
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());
    std::vector<double> cpuTimes;
    const auto paintOnce = [&] {
        const auto start = Clock::now();
        const double cpuStart = threadCpuMillis();
        {
            juce::Graphics g (image);
            panel.paintEntireComponent (g, false);
        }
        cpuTimes.push_back (threadCpuMillis() - cpuStart);
        return millisSince (start);
    };

    auto* viewport = table.getViewport();
    const int rowHeight = table.getRowHeight();
    const int pageRows = viewport->getHeight() / rowHeight;
    const int rows = table.getNumRows();

    const auto region = [&] (int firstRow, double& p50, double& p95) {
        std::vector<double> times;
        for (int page = 0; page < 500; ++page)
        {
            int row = firstRow + page * pageRows;
            row = std::clamp (row, 0, std::max (0, rows - pageRows));
            viewport->setViewPosition (0, row * rowHeight);
            times.push_back (paintOnce());
        }
        p50 = percentile (times, 0.5);
        p95 = percentile (times, 0.95);
    };

    PageTimes t;
    paintOnce(); // icons and fonts loaded once per process
    cpuTimes.clear();
    region (0, t.topP50, t.topP95);
    region (rows / 2 - 250 * pageRows, t.middleP50, t.middleP95);
    region (rows - 500 * pageRows, t.endP50, t.endP95);
    t.cpuP50 = percentile (cpuTimes, 0.5);
    t.cpuP95 = percentile (cpuTimes, 0.95);

    viewport->setViewPosition (0, 0);
    table.selectRow (0);
    const auto start = Clock::now();
    for (int i = 0; i < 1000; ++i)
    {
        table.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey));
        paintOnce();
    }
    t.sweepMs = millisSince (start);
    return t;
}

/** The plain table: the same texts from a std::vector. */
struct PlainModel : juce::TableListBoxModel
{
    int getNumRows() override { return (int) texts.size(); }
    void paintRowBackground (juce::Graphics& g, int row, int, int, bool selected) override
    {
        if (selected || (row % 2) == 1)
            g.fillAll (selected ? juce::Colours::darkgrey : juce::Colours::black);
    }
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool) override
    {
        const auto it = columnIndex.find (column);
        if (it == columnIndex.end() || row >= (int) texts.size())
            return;
        g.setColour (juce::Colours::white);
        g.drawText (texts[(size_t) row][(size_t) it->second], 0, 0, width - 1, height - 1, juce::Justification::centredLeft, true);
    }
    std::vector<std::vector<juce::String>> texts;
    std::map<int, int> columnIndex;
};

int runPlain (int rows)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto look = ApplicationLook::create();
    PlainModel model;
    juce::TableListBox table ({}, &model);
    int index = 0;
    for (const auto& field : MarlMetadata::getFields())
        if (field.visibleByDefault)
        {
            table.getHeader().addColumn (field.name, field.id, field.defaultWidth);
            model.columnIndex[field.id] = index++;
        }

    model.texts.reserve ((size_t) rows);
    for (int i = 0; i < rows; ++i)
    {
        const auto s = makeRecord (i, false);
        std::vector<juce::String> line;
        for (const auto& field : MarlMetadata::getFields())
            if (field.visibleByDefault)
                line.push_back (s.displayStringForProperty (field.identifier));
        model.texts.push_back (std::move (line));
    }

    table.setHeaderHeight (30);
    table.setRowHeight (32);
    table.setBounds (0, 0, 1600, 900);
    table.updateContent();
    const auto t = timePages (table, table);
    std::printf ("plain rows=%d top=%.3f/%.3f middle=%.3f/%.3f end=%.3f/%.3f sweep=%.1f rss=%.1f cpu=%.3f/%.3f\n", rows, t.topP50, t.topP95,
                 t.middleP50, t.middleP95, t.endP50, t.endP95, t.sweepMs, rssMegabytes(), t.cpuP50, t.cpuP95);
    look.reset();
    return 0;
}

int runPanel (int rows, bool withPanel, bool cloud, const juce::File& pageImage = {}, int pageOffset = 0)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto look = ApplicationLook::create();
    SearchTermHighlighter::setProvider ([] {
        return std::optional<SearchTermHighlighter::TermList> (
            SearchTermHighlighter::TermList { { { "rain", 0 } }, { { "door", 0 } } });
    });

    std::unique_ptr<harkwell::test::StoreTestServer> server;
    BenchCollections collections;
    BenchController controller;
    controller.collections = &collections;
    if (cloud)
    {
        server = std::make_unique<harkwell::test::StoreTestServer>();
        if (! server->isRunning())
        {
            std::printf ("no document server: %s\n", server->skipReason.toRawUTF8());
            return 3;
        }
        controller.database = &server->database();
        juce::ValueTree tree ("collections");
        tree.setProperty ("id", "lib2", nullptr);
        tree.setProperty ("name", "Target", nullptr);
        collections.target = CollectionInfo (tree);
    }

    MarlSearchManager manager;
    Remapper remapper;
    manager.remapper = &remapper;
    auto* source = new GeneratedSource (rows, cloud);
    manager.sources.add (source);

    std::unique_ptr<ResultsComponent> panel;
    if (withPanel)
    {
        panel = std::make_unique<ResultsComponent> (controller.database, &controller, &manager);
        panel->setBounds (0, 0, 1600, 900);
        panel->targetCollectionId = cloud ? "lib2" : "";
        manager.addListener (panel.get());
    }

    // The application's logger exists long before its first search.
    MarlLogger::getInstance();
    const double longestAppend = appendAll (manager, *source);

    if (! withPanel)
    {
        std::printf ("records rows=%d rss=%.1f longestAppend=%.3f\n", rows, rssMegabytes(), longestAppend);
        remapper.updater.stopThread (2000);
        return 0;
    }

    panel->updateUI();
    if (pageImage != juce::File())
    {
        panel->table.getViewport()->setViewPosition (0, rows / 2 * panel->table.getRowHeight() + pageOffset);
        panel->table.selectRangeOfRows (rows / 2, rows / 2 + 1);
        juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            panel->paintEntireComponent (g, false);
        }
        pageImage.deleteFile();
        juce::FileOutputStream out (pageImage);
        const bool written = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
        remapper.updater.stopThread (2000);
        manager.removeListener (panel.get());
        panel.reset();
        return written ? 0 : 1;
    }
    const auto t = timePages (*panel, panel->table);
    remapper.updater.stopThread (2000);
    std::printf ("panel rows=%d cloud=%d top=%.3f/%.3f middle=%.3f/%.3f end=%.3f/%.3f sweep=%.1f rss=%.1f longestAppend=%.3f queries=%d "
                 "cpu=%.3f/%.3f\n",
                 rows, cloud ? 1 : 0, t.topP50, t.topP95, t.middleP50, t.middleP95, t.endP50, t.endP95, t.sweepMs, rssMegabytes(), longestAppend,
                 panel->cloudLookups.getQueryCount(), t.cpuP50, t.cpuP95);
    manager.removeListener (panel.get());
    panel.reset();
    look.reset();
    return 0;
}

int runLockWait (int rows)
{
    // The folder mapping is stored in the settings: a private settings folder.
    harkwell::test::TemporaryFolder settings;
    setenv ("XDG_CONFIG_HOME", settings.get().getFullPathName().toRawUTF8(), 1);
    harkwell::test::TemporaryFolder disk;
    const auto newRoot = disk.getChildFile ("library");
    newRoot.createDirectory();
    for (int i = 0; i < rows; i += 100)
        newRoot.getChildFile (juce::String (i) + ".wav").create();

    juce::ScopedJuceInitialiser_GUI gui;
    MarlSearchManager manager;
    Remapper remapper;
    manager.remapper = &remapper;
    remapper.setMapping ("/sfx/library/", newRoot.getFullPathName() + "/");
    {
        const juce::ScopedLock sl (manager.results.getLock());
        manager.results.ensureStorageAllocated (rows);
        for (int i = 0; i < rows; ++i)
            manager.results.add (makeRecord (i, false));
    }

    auto& updater = remapper.updater;
    updater.results = &manager.results;
    updater.index = 0;
    updater.limit = -1;
    updater.paused = false;
    const auto start = Clock::now();
    updater.startThread();

    std::vector<double> waits;
    while (updater.index.load() < rows && millisSince (start) < 600000.0)
    {
        const auto before = Clock::now();
        {
            const juce::ScopedLock sl (manager.results.getLock());
            waits.push_back (millisSince (before));
            juce::ignoreUnused (manager.results.getReference (juce::Random::getSystemRandom().nextInt (rows)).getProperty (metadata::filePath));
        }
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    const double walkMs = millisSince (start);
    updater.stopThread (2000);
    std::printf ("lockwait rows=%d walk=%.0f waits=%d p50=%.3f p99=%.3f longest=%.3f\n", rows, walkMs, (int) waits.size(),
                 percentile (waits, 0.5), percentile (waits, 0.99), waits.empty() ? 0.0 : *std::max_element (waits.begin(), waits.end()));
    return 0;
}

/** Runs this program with the arguments; returns its first output line. */
juce::String child (const juce::StringArray& args)
{
    juce::ChildProcess process;
    juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() };
    command.addArray (args);
    if (! process.start (command))
        return {};
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (3600000);
    return output.trim();
}

double field (const juce::String& line, const juce::String& key, int part = 0)
{
    const auto value = line.fromFirstOccurrenceOf (key + "=", false, false).upToFirstOccurrenceOf (" ", false, false);
    return value.upToFirstOccurrenceOf ("/", false, false).getDoubleValue() * (part == 0 ? 1 : 0)
           + value.fromFirstOccurrenceOf ("/", false, false).getDoubleValue() * (part == 1 ? 1 : 0);
}
} // namespace

int main (int argc, char** argv)
{
    // Everything is painted into images: no display. Without DISPLAY the GUI
    // library would connect to ":0.0", which may be another process's
    // private test display.
    setenv ("DISPLAY", ":4711", 1);
    const juce::StringArray args (argv + 1, argc - 1);
    if (args.size() >= 2)
    {
        const int rows = args[1].getIntValue();
        if (args[0] == "records")
            return runPanel (rows, false, args.contains ("cloud"));
        if (args[0] == "panel")
            return runPanel (rows, true, args.contains ("cloud"));
        if (args[0] == "page" && args.size() >= 3)
        {
            int offset = 0;
            for (const auto& arg : args)
                if (arg.startsWith ("offset="))
                    offset = arg.fromFirstOccurrenceOf ("=", false, false).getIntValue();
            return runPanel (rows, true, args.contains ("cloud"), juce::File::getCurrentWorkingDirectory().getChildFile (args[2]), offset);
        }
        if (args[0] == "plain")
            return runPlain (rows);
        if (args[0] == "lockwait")
            return runLockWait (rows);
        return 2;
    }

    bool met = true;
    std::printf ("load average: %s\n", juce::File ("/proc/loadavg").loadFileAsString().trim().toRawUTF8());
    const auto privateBundle = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("results-bench-", "", false);
    if (! harkwell::bench::usePrivateBundleWith (privateBundle, { "mongod" }))
        return 3;

    for (const bool cloud : { false, true })
    {
        double beyond[2] = {};
        int index = 0;
        for (const int rows : { 100000, 1000000 })
        {
            const juce::StringArray cloudArg = cloud ? juce::StringArray { "cloud" } : juce::StringArray {};
            juce::StringArray recordsArgs { "records", juce::String (rows) };
            recordsArgs.addArray (cloudArg);
            juce::StringArray panelArgs { "panel", juce::String (rows) };
            panelArgs.addArray (cloudArg);

            const auto records = child (recordsArgs);
            const auto panel = child (panelArgs);
            const auto plain = child ({ "plain", juce::String (rows) });
            std::printf ("%s\n%s\n%s\n", records.toRawUTF8(), panel.toRawUTF8(), plain.toRawUTF8());

            const double panelP95 = std::max ({ field (panel, "top", 1), field (panel, "middle", 1), field (panel, "end", 1) });
            const double plainP95 = std::max ({ field (plain, "top", 1), field (plain, "middle", 1), field (plain, "end", 1) });
            beyond[index++] = field (panel, "rss") - field (records, "rss");
            const bool pagesMet = panelP95 <= 2.0 * plainP95 && panelP95 < 16.0 && plainP95 < 16.0;
            const bool appendMet = field (panel, "longestAppend") <= 16.0;
            std::printf ("rows=%d cloud=%d page p95 %.3f ms vs plain %.3f ms (%.2fx): %s; longest append %.3f ms: %s; panel beyond records %.1f MB\n",
                         rows, cloud ? 1 : 0, panelP95, plainP95, plainP95 > 0 ? panelP95 / plainP95 : 0.0, pagesMet ? "met" : "MISSED",
                         field (panel, "longestAppend"), appendMet ? "met" : "MISSED", beyond[index - 1]);
            met = met && pagesMet && appendMet;
        }
        const bool memoryMet = beyond[1] <= beyond[0] + 5.0;
        std::printf ("cloud=%d memory beyond records: %.1f MB at 100,000, %.1f MB at 1,000,000: %s\n", cloud ? 1 : 0, beyond[0], beyond[1],
                     memoryMet ? "met" : "MISSED");
        met = met && memoryMet;
    }

    std::printf ("%s\n", child ({ "lockwait", "1000000" }).toRawUTF8());

    privateBundle.deleteRecursively();
    std::printf ("%s\n", met ? "all targets met" : "some targets missed");
    return met ? 0 : 1;
}
