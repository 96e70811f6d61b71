// Application controller benchmark, run on a display (xvfb-run):
//
// 1. Import: 20,000 generated BWF files imported through the controller's
//    startScanThread with the scan dialog up, side by side in one run with
//    the scanning benchmark's scan of the same files (the import scanner
//    straight into the catalogue). The two imports read the same file
//    contents through folders of hard links, so each writes new records;
//    they run in turns (scanner, controller, controller, scanner) and each
//    side's rate is its two turns' files over their time.
//    Target: the controller at least 0.9x the scanner's files per second.
// 2. Launch: the catalogue filled up to 100,000 sounds, the controller quit;
//    then the document server's own start-up on that folder (until its
//    first ping answers) against a new controller's launch until its first
//    results. Target: within the server's start-up plus 2 s.
//
//   controller_bench [files per import] [catalogue size]
// Exit code 1 when a target is missed.

#include "ControllerBenchSupport.h"
#include "DatabaseFieldNames.h"
#include "MarlScanner.h"
#include "ScanWiring.h"
#include "ResourceUtilities.h"
#include "TestWav.h"

#include <array>
#include <iostream>
#include <unistd.h>

using namespace scanning::test;
using harkwell::bench::loadAverage;
using harkwell::bench::pumpUntil;
using harkwell::bench::quit;
using harkwell::bench::secondsSince;

namespace
{
constexpr int firstPort = 28911;

/** A folder of hard links to the generated files: same contents, new paths. */
juce::File linkedCopy (const juce::Array<juce::File>& files, const juce::File& folder)
{
    folder.createDirectory();
    for (auto& f : files)
        if (link (f.getFullPathName().toRawUTF8(), folder.getChildFile (f.getFileName()).getFullPathName().toRawUTF8()) != 0)
            std::cout << "cannot link " << f.getFullPathName() << "\n";
    return folder;
}

/** A controller without window whose catalogue runs on the benchmark's own
    ports, signed in as the benchmark's user from the start. */
std::unique_ptr<MarlComponent> launchController()
{
    return harkwell::bench::launchController (firstPort, "benchUser", false);
}

CollectionInfo collectionFor (const juce::String& id)
{
    CollectionInfo c;
    c.setCollectionId (id);
    c.setUserId ("system");
    c.setName (id);
    return c;
}

/** The scanning benchmark's scan: the import scanner straight into the
    catalogue, waiting for its thread. */
double scannerImport (MarlDatabase& database, const juce::File& folder, const juce::String& collectionId)
{
    MarlDatabaseScanCatalogue catalogue (database);
    const auto collection = collectionFor (collectionId);
    catalogue.saveUserCollection (collection, false, false);
    MarlScanner scanner;
    scanner.database = &catalogue;
    scanner.targetCollection = collection;
    scanner.transactionId = juce::Uuid().toString();
    scanner.filesToScan = { folder.getFullPathName() };
    const auto start = juce::Time::getHighResolutionTicks();
    scanner.startThread();
    while (scanner.isThreadRunning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return secondsSince (start);
}

/** The controller's import: from startScanThread until its completion ran
    on the message thread (it hides the scan dialog and resumes the sync
    that the start paused). */
double controllerImport (MarlComponent& controller, const juce::File& folder, const juce::String& collectionId)
{
    const auto collection = collectionFor (collectionId);
    controller.services().scanCatalogue().saveUserCollection (collection, false, false);
    const auto start = juce::Time::getHighResolutionTicks();
    controller.startScanThread (collection, { folder.getFullPathName() });
    if (controller.scans().getScanDialog() == nullptr || ! controller.services().scanner().isThreadRunning())
        std::cout << "  the scan did not start with its dialog\n";
    pumpUntil ([&] { return ! controller.services().scanner().isThreadRunning() && ! controller.services().collectionCache().isSyncPaused(); }, 3600);
    return secondsSince (start);
}

/** The document server alone on the catalogue folder: launched as the
    database object launches it, until its first ping answers. */
double serverStartup()
{
    return harkwell::bench::serverStartup (firstPort + 5);
}
} // namespace

int main (int argc, char** argv)
{
    const int numFiles = argc > 1 ? juce::String (argv[1]).getIntValue() : 20000;
    const int catalogueSize = argc > 2 ? juce::String (argv[2]).getIntValue() : 100000;
    const int half = numFiles / 2;

    harkwell::bench::ControllerBenchSandbox sandboxFolders ("controllerbench-");
    const auto& sandbox = sandboxFolders.folder();
    if (! sandboxFolders.start())
        return 1;

    // The generated files, two halves so the imports can take turns.
    const auto library = sandbox.getChildFile ("Library");
    std::array<juce::Array<juce::File>, 2> halves;
    auto start = juce::Time::getHighResolutionTicks();
    for (int i = 0; i < numFiles; ++i)
    {
        const auto file = library.getChildFile (i < half ? "a" : "b").getChildFile (doorSlamFileName (i));
        file.getParentDirectory().createDirectory();
        writeWav (file, doorSlamTake (i));
        halves[i < half ? 0 : 1].add (file);
    }
    std::cout << "generated " << numFiles << " files in " << secondsSince (start) << " s (load " << loadAverage() << ")\n";

    auto controller = launchController();
    if (! pumpUntil ([&] { return controller->getStartup().isComplete(); }, 300))
    {
        std::cout << "the controller's start-up did not complete (database state " << controller->services().database().getInitState() << ")\n";
        return 1;
    }

    // 1. Imports in turns: scanner, controller, controller, scanner.
    double scannerSeconds = 0, controllerSeconds = 0;
    int turn = 0;
    for (const auto& [byController, part] : { std::pair { false, 0 }, std::pair { true, 0 }, std::pair { true, 1 }, std::pair { false, 1 } })
    {
        const auto id = juce::String (byController ? "controller" : "scanner") + juce::String (turn++);
        const auto folder = linkedCopy (halves[(size_t) part], sandbox.getChildFile ("links").getChildFile (id));
        const double seconds = byController ? controllerImport (*controller, folder, id) : scannerImport (controller->services().database(), folder, id);
        (byController ? controllerSeconds : scannerSeconds) += seconds;
        std::cout << "  " << id << ": " << halves[(size_t) part].size() / seconds << " files/s (" << seconds << " s, load " << loadAverage()
                  << ")\n";
    }
    const double scannerRate = numFiles / scannerSeconds;
    const double controllerRate = numFiles / controllerSeconds;
    const double importRatio = controllerRate / scannerRate;
    std::cout << "import scanner: " << scannerRate << " files/s; controller with its scan dialog: " << controllerRate
              << " files/s; ratio " << importRatio << " (target >= 0.9)\n";

    // 2. Fill the catalogue up to its size with further imports of the files.
    int stored = 2 * numFiles;
    for (int round = 0; stored < catalogueSize; ++round)
    {
        const auto& part = halves[(size_t) (round % 2)];
        const auto id = "fill" + juce::String (round);
        scannerImport (controller->services().database(), linkedCopy (part, sandbox.getChildFile ("links").getChildFile (id)), id);
        stored += part.size();
    }
    std::cout << "catalogue: " << stored << " sounds (load " << loadAverage() << ")\n";
    quit (controller);

    // The server alone before and after the launch, so neither side gets
    // the warmer file cache only.
    const double serverBefore = serverStartup();
    start = juce::Time::getHighResolutionTicks();
    controller = launchController();
    // Where the time goes: each change of the database's start-up state and
    // of the gate's bits, as seen between two turns of the message loop.
    juce::StringArray timeline;
    int lastState = -1;
    juce::uint64 lastFlags = 0;
    const bool gotResults = pumpUntil ([&] {
        const int state = controller->services().database().getInitState();
        const auto flags = controller->getStartup().getFlags();
        if (state != lastState || flags != lastFlags)
            timeline.add (juce::String (secondsSince (start), 3) + " s: database state " + juce::String (state) + ", gate bits "
                          + juce::String ((int) flags));
        lastState = state;
        lastFlags = flags;
        return controller->getStartup().hasFlag (StartupSequence::firstResultsBit);
    },
                                       600);
    const double launchSeconds = secondsSince (start);
    const auto results = controller->services().searchManager().results.size();
    for (const auto& line : timeline)
        std::cout << "  " << line << "\n";
    quit (controller);
    const double serverAfter = serverStartup();
    const double serverSeconds = serverBefore < 0 || serverAfter < 0 ? -1 : (serverBefore + serverAfter) / 2;
    std::cout << "document server start-up on the folder: " << serverBefore << " s before, " << serverAfter << " s after, mean " << serverSeconds << " s; controller launch to first results: " << launchSeconds
              << " s (" << results << " results" << (gotResults ? "" : ", NONE ARRIVED") << "); target <= " << serverSeconds + 2.0
              << " s (load " << loadAverage() << ")\n";

    const bool ok = importRatio >= 0.9 && gotResults && serverSeconds >= 0 && launchSeconds <= serverSeconds + 2.0;
    std::cout << (ok ? "targets met" : "TARGET MISSED") << "\n";
    return ok ? 0 : 1;
}
