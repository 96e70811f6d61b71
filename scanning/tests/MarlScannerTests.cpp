/*
 * Scans real files in a temporary folder and checks what is stored and in which order, and what is
 * announced, skipped and logged. The fixture joins the scanner to an in-memory catalogue, a fake
 * collections panel and a listener; scan() hands over the paths, waits for the thread to end and
 * then lets posted messages arrive. Cancels, exit requests and failing writes are set up before
 * scan(), because they act while the thread runs. Results are read back once it has ended.
 */
#include "DatabaseFieldNames.h"
#include "InMemoryCatalogue.h"
#include "MarlScanner.h"
#include "MultimonoFileCollector.h"
#include "ScanTestListener.h"
#include "TemporaryFolder.h"
#include "TestWav.h"

#include <gtest/gtest.h>

using namespace scanning::test;

namespace
{
class MarlScannerTest : public ::testing::Test
{
protected:
    MarlScannerTest()
    {
        juce::MessageManager::getInstance();
        // The collection has to exist in the panel before a scan, since the scanned folders become
        // its children.
        target = panel.addNewCollection ("Target", {}, {}, -1, false, false, false);
        scanner = std::make_unique<MarlScanner>();
        scanner->addMarlListener (&listener);
        scanner->database = &catalogue;
        scanner->panel = &panel;
        scanner->targetCollection = target;
        scanner->transactionId = "tx-1";
    }

    // The thread is stopped before its listener is removed. The message loop then runs once more,
    // so that a collection save still waiting is delivered while the panel and the catalogue
    // exist.
    ~MarlScannerTest() override
    {
        scanner->stopThread (5000);
        scanner->removeMarlListener (&listener);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Can be called again in the same test: the list of files is replaced, while the catalogue and
    // the listener keep what earlier scans left. A timeout ends this helper, not the calling test.
    void scan (const juce::StringArray& files)
    {
        scanner->filesToScan = files;
        scanner->startThread();
        ASSERT_TRUE (pumpUntil ([this] { return ! scanner->isThreadRunning(); }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the posted collection save
    }

    // Sorted with case taken into account, so a comparison does not depend on the order of
    // storing. Tests about that order read getSounds() themselves.
    juce::StringArray storedNames() const
    {
        juce::StringArray names;
        for (auto& s : catalogue.getSounds())
            names.add (s.getProperty (metadata::filename).toString());
        names.sort (false);
        return names;
    }

    harkwell::test::TemporaryFolder temp;
    InMemoryCatalogue catalogue;
    // Takes the catalogue in its initialiser, so it has to be declared after it.
    FakeCollectionsPanel panel { catalogue };
    CollectionInfo target;
    ScanTestListener listener;
    // Declared last and so destroyed first, before the catalogue, the panel and the listener it
    // points to.
    std::unique_ptr<MarlScanner> scanner;
};
} // namespace

TEST_F (MarlScannerTest, NestedFoldersWithOddFilesNeverStopTheScan)
{
    auto lib = temp.getChildFile ("Library");
    writeWav (lib.getChildFile ("b.wav"), {});
    writeWav (lib.getChildFile ("m.L.wav"), {});
    writeWav (lib.getChildFile ("m.R.wav"), {});
    lib.getChildFile ("zero.wav").create();
    lib.getChildFile ("notes.txt").replaceWithText ("hello");
    {
        auto bytes = makeWav ({});
        // Thirty bytes end inside the header: a plain PCM WAV needs 44 before its first sample.
        lib.getChildFile ("trunc.wav").replaceWithData (bytes.getData(), 30);
    }
    {
        // A name that is not valid UTF-8 (a lone 0xFF byte).
        const std::string odd = lib.getFullPathName().toStdString() + "/bad\xff"
                                                                      "name.wav";
        const auto bytes = makeWav ({});
        // A file system may refuse such a name. fopen() then gives null and the test goes on
        // without this file; where it exists, the scan merely has to get past it.
        if (FILE* f = std::fopen (odd.c_str(), "wb"))
        {
            std::fwrite (bytes.getData(), 1, bytes.getSize(), f);
            std::fclose (f);
        }
    }
    writeWav (lib.getChildFile ("Sub/c.wav"), {});
    writeWav (lib.getChildFile ("Sub/Deeper/d.wav"), {});
    lib.getChildFile ("Empty").createDirectory();

    scan ({ lib.getFullPathName() });

    EXPECT_EQ (listener.starts, 1);
    ASSERT_EQ (listener.completions, 1);
    EXPECT_EQ (listener.transactionId, "tx-1");

    auto names = storedNames();
    for (auto* expected : { "b.wav", "m.L.wav", "c.wav", "d.wav" })
        EXPECT_TRUE (names.contains (expected)) << expected;
    // The right channel belongs to the set that is stored under m.L.wav, so it gets no sound of
    // its own.
    EXPECT_FALSE (names.contains ("m.R.wav"));

    for (auto* skipped : { "zero.wav", "notes.txt", "trunc.wav" })
        EXPECT_TRUE (listener.skippedFiles.contains (lib.getChildFile (skipped).getFullPathName())) << skipped;

    const auto log = MarlScanner::getSkippedFilesLog().loadFileAsString();
    EXPECT_TRUE (log.startsWith ("////////// "));
    EXPECT_TRUE (log.contains (lib.getChildFile ("notes.txt").getFullPathName() + "\r\n"));
    EXPECT_TRUE (log.contains ("======= Files With Invalid Metadata Fields =======\r\n"));

    // The folder tree reappears as collections, each holding its own sounds.
    EXPECT_EQ (panel.childNames (target.id()), juce::StringArray ("Library"));
    auto libraryId = CollectionInfo (panel.getCollectionNode (target.id()).getChild (0)).id();
    juce::StringArray libraryChildren = panel.childNames (libraryId);
    libraryChildren.sort (false);
    // A folder without files still gets its collection. Deeper is missing from this list because
    // it lies one level further down, under Sub.
    EXPECT_EQ (libraryChildren, juce::StringArray ("Empty", "Sub"));
    auto m = catalogue.soundAt (lib.getChildFile ("m.L.wav").getFullPathName());
    ASSERT_TRUE (m.isValid());
    EXPECT_EQ ((int) m.getProperty (metadata::multimono), 1);
    // The sound belongs to the collection made for its folder, not to the target the scan was
    // started with.
    EXPECT_EQ (m.getProperty (metadata::userLib)[0].toString(), libraryId);
    EXPECT_EQ (m.getProperty (metadata::maintenanceTransaction).toString(), "tx-1");
}

TEST_F (MarlScannerTest, ADamagedAiffIsSkippedAndTheScanGoesOn)
{
    // A common chunk cut short after 15 of its 18 bytes, outside a form that
    // claims only its type: it once hung every sample read of the file.
    juce::MemoryOutputStream damaged;
    juce::Base64::convertFromBase64 (damaged, "Rk9STQAAAAhBSUZGQ09NTQAAABIAAgAAAbn5EEAOrEQAQFI=");
    auto lib = temp.getChildFile ("Library");
    // replaceWithData() does not create missing parent folders, so the folder has to be there
    // first.
    ASSERT_TRUE (lib.createDirectory());
    const auto bad = lib.getChildFile ("a.aiff");
    ASSERT_TRUE (bad.replaceWithData (damaged.getData(), damaged.getDataSize()));
    writeWav (lib.getChildFile ("b.wav"), {});

    scan ({ lib.getFullPathName() });

    ASSERT_EQ (listener.completions, 1);
    EXPECT_EQ (storedNames(), juce::StringArray ("b.wav"));
    // An exact comparison: the damaged file is reported once, and the good one beside it is not
    // reported at all.
    EXPECT_EQ (listener.skippedFiles, juce::StringArray (bad.getFullPathName()));
    EXPECT_TRUE (MarlScanner::getSkippedFilesLog().loadFileAsString().contains (bad.getFullPathName() + "\r\n"));
}

TEST_F (MarlScannerTest, ChosenFilesAndMultimonoMembers)
{
    auto left = writeWav (temp.getChildFile ("s.L.wav"), {});
    auto right = writeWav (temp.getChildFile ("s.R.wav"), {});

    // A right channel chosen without its left is passed over: no sound is stored and no count is
    // announced.
    scan ({ right.getFullPathName() });
    EXPECT_TRUE (catalogue.getSounds().isEmpty());
    EXPECT_TRUE (listener.counts.isEmpty());

    scan ({ left.getFullPathName(), right.getFullPathName() });
    ASSERT_EQ (catalogue.getSounds().size(), 1);
    // Two chosen files make one set, so there is one announcement, with count 1, and one sound
    // with two channels. The first scan added nothing to these lists, so both checks see the
    // second scan alone.
    EXPECT_EQ (listener.counts, juce::Array<int> (1));
    EXPECT_EQ ((int) catalogue.getSounds()[0].getProperty (metadata::channelNumber), 2);
}

TEST_F (MarlScannerTest, CancelAfterFirstSoundStillStoresAndCompletes)
{
    for (auto* n : { "a.wav", "b.wav", "c.wav" })
        writeWav (temp.getChildFile ("F/" + juce::String (n)), {});
    listener.cancelAfter = 1;
    scan ({ temp.getChildFile ("F").getFullPathName() });
    EXPECT_EQ (catalogue.getSounds().size(), 1);
    // A cancel from the listener still ends in a completion. An exit request, tested further down,
    // does not.
    EXPECT_EQ (listener.completions, 1);
}

TEST_F (MarlScannerTest, ALargeFolderIsStoredInFolderOrderAndACancelKeepsExactlyTheFilesBeforeIt)
{
    // More files than the readers may run ahead of the stores, with files
    // that are skipped among them.
    for (int i = 0; i < 700; ++i)
    {
        const auto name = "f" + juce::String (i).paddedLeft ('0', 4);
        // Picks files 5, 102, 199 and so on up to 684, eight of the 700, so that skipped files lie
        // scattered among the sounds.
        if (i % 97 == 5)
            temp.getChildFile ("F/" + name + ".txt").replaceWithText ("not audio");
        else
        {
            WavSpec spec;
            // The file's own name goes into its metadata. If the fields of one file ended up with
            // another, the description check at the end would show it.
            spec.bextDescription = name;
            writeWav (temp.getChildFile ("F/" + name + ".wav"), spec);
        }
    }
    listener.cancelAfter = 500;
    scan ({ temp.getChildFile ("F").getFullPathName() });

    // Skipped files count towards the cancel as well: the 500 announced paths include text files.
    // The folder's listing need not follow the names, so the expected sounds are taken from what
    // was announced and not worked out from the numbers.
    ASSERT_EQ (listener.scannedFiles.size(), 500);
    EXPECT_EQ (listener.completions, 1);
    juce::StringArray expected;
    int skipped = 0;
    for (auto& path : listener.scannedFiles)
        if (path.endsWith (".wav"))
            expected.add (path);
        else
            ++skipped;
    // Makes sure that at least one skipped file came before the cancel; otherwise the test would
    // say nothing about them.
    EXPECT_GT (skipped, 0);

    // Each announced sound is stored, in the order announced, with its own fields.
    const auto sounds = catalogue.getSounds();
    ASSERT_EQ (sounds.size(), expected.size());
    for (int i = 0; i < sounds.size(); ++i)
    {
        EXPECT_EQ (sounds[i].getProperty (metadata::filePath).toString(), expected[i]);
        EXPECT_EQ (sounds[i].getProperty (metadata::description).toString(), juce::File (expected[i]).getFileNameWithoutExtension());
    }
}

TEST_F (MarlScannerTest, AFolderTreeIsStoredInTheOrderOfAWalkFilesFirstThenEachSubfolder)
{
    // A large folder (its subfolders are listed beside its reads) with
    // subfolders of their own, small and large, nested, empty and holding a
    // set, against the walk done step by step: each folder's sounds in its
    // listing's order, then each subfolder in the order the folder lists them.
    auto addWavs = [this] (const juce::String& folder, int count) {
        for (int i = 0; i < count; ++i)
        {
            WavSpec spec;
            spec.bextDescription = folder + " " + juce::String (i);
            writeWav (temp.getChildFile (folder + "/t" + juce::String (i).paddedLeft ('0', 3) + ".wav"), spec);
        }
    };
    addWavs ("Big", 300);
    addWavs ("Big/b small", 3);
    addWavs ("Big/a large", 280);
    addWavs ("Big/a large/deep", 2);
    addWavs ("Big/c", 1);
    temp.getChildFile ("Big/empty").createDirectory();
    writeWav (temp.getChildFile ("Big/c/set.L.wav"), {});
    writeWav (temp.getChildFile ("Big/c/set.R.wav"), {});

    juce::StringArray expected;
    // A std::function, because the walk calls itself for each subfolder. A set is entered under
    // its first file, which is the path the scanner stores it by. Subfolders are taken in the
    // order findChildFiles() gives, without sorting, since that is the order the scan has to keep.
    std::function<void (const juce::File&)> walk = [&] (const juce::File& folder) {
        MultimonoFileCollector collector (folder);
        for (auto& entry : collector.entries)
            if (! entry.files.isEmpty())
                expected.add (entry.files.getFirst().getFullPathName());
        for (auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*"))
            walk (sub);
    };
    walk (temp.getChildFile ("Big"));
    // Guards the expectation itself. Big/c counts two: its one plain file and the set, whose two
    // channel files are a single entry. The empty folder adds nothing.
    ASSERT_EQ (expected.size(), 300 + 3 + 280 + 2 + 2);

    scan ({ temp.getChildFile ("Big").getFullPathName() });

    // the first place where a list leaves the walk's order, or nothing
    auto departure = [&expected] (const juce::StringArray& paths) -> juce::String {
        // Runs to the end of the longer list. A StringArray gives an empty string past its end, so
        // a list that stops early or goes on too long is reported as a departure too.
        for (int i = 0; i < juce::jmax (paths.size(), expected.size()); ++i)
            if (paths[i] != expected[i])
                return "at " + juce::String (i) + " of " + juce::String (paths.size()) + ": " + paths[i] + " where the walk has " + expected[i];
        return {};
    };
    EXPECT_EQ (listener.completions, 1);
    EXPECT_EQ (departure (listener.scannedFiles), juce::String());
    juce::StringArray stored;
    for (auto& s : catalogue.getSounds())
        stored.add (s.getProperty (metadata::filePath).toString());
    EXPECT_EQ (departure (stored), juce::String());
}

TEST_F (MarlScannerTest, FailedFinalWriteIsReportedAsFailure)
{
    writeWav (temp.getChildFile ("a.wav"), {});
    // Makes the catalogue refuse the write, so the scan reads its file but cannot store it.
    catalogue.failFlushes = true;
    scan ({ temp.getChildFile ("a.wav").getFullPathName() });
    // A failed write takes the place of the completion; the listener must not hear both.
    EXPECT_EQ (listener.completions, 0);
    ASSERT_EQ (listener.failures.size(), 1);
    EXPECT_FALSE (scanner->lastFlushSucceeded());
}

TEST_F (MarlScannerTest, ExitRequestKeepsWhatWasRead)
{
    for (int i = 0; i < 20; ++i)
        writeWav (temp.getChildFile ("F/f" + juce::String (i) + ".wav"), {});
    listener.onFileScanned = [this] (int count) { if (count == 3) scanner->signalThreadShouldExit(); };
    scan ({ temp.getChildFile ("F").getFullPathName() });
    // The flag is raised during the third announcement. The sounds read so far are still written,
    // which leaves the queue empty, but the scan does not count as complete.
    EXPECT_EQ (catalogue.getSounds().size(), 3);
    EXPECT_EQ (listener.completions, 0);
    EXPECT_EQ (catalogue.getNumQueued(), 0);
}

TEST_F (MarlScannerTest, EmptyListCompletesWithNothing)
{
    scan ({});
    EXPECT_EQ (listener.starts, 1);
    EXPECT_EQ (listener.completions, 1);
    EXPECT_TRUE (listener.skippedFiles.isEmpty());
    // getSkippedFilesLog() is static and belongs to no single scanner, so a log left there by an
    // earlier scan has to be gone as well.
    EXPECT_FALSE (MarlScanner::getSkippedFilesLog().existsAsFile());
}

TEST_F (MarlScannerTest, ScansRunAtHighPriority)
{
    // Opens up the thread's priority to the listener below. JUCE expects the question to come from
    // the thread itself, so it is asked inside startScan().
    struct ProbeScanner : MarlScanner
    {
        juce::Thread::Priority priorityNow() const { return getPriority(); }
    } probe;
    struct PriorityListener : MarlScanListener
    {
        explicit PriorityListener (ProbeScanner& s) : scanner (s) {}
        void startScan (MarlBroadcaster*) override { priority = scanner.priorityNow(); } // on the scanner's thread
        ProbeScanner& scanner;
        // Written on the scanner's thread and read on the test's, hence atomic. It starts as
        // background, so the last check fails if startScan() is never called.
        std::atomic<juce::Thread::Priority> priority { juce::Thread::Priority::background };
    } priorityListener { probe };

    probe.addMarlListener (&priorityListener);
    probe.database = &catalogue;
    probe.panel = &panel;
    probe.targetCollection = target;
    // No files are set: the start is announced for an empty list too, and the probe needs nothing
    // more.
    probe.startThread();
    EXPECT_TRUE (pumpUntil ([&probe] { return ! probe.isThreadRunning(); }));
    // The listener is declared after the probe and destroyed before it, so it has to be taken off
    // first. The wait above uses EXPECT and not ASSERT so that this line is reached even after a
    // timeout.
    probe.removeMarlListener (&priorityListener);
    EXPECT_EQ (priorityListener.priority.load(), juce::Thread::Priority::high);
}

TEST_F (MarlScannerTest, AWriteBackCopyBesideTheFilesIsPassedBy)
{
    // What a write-back killed part way leaves: a whole audio file under the
    // rewrite copy's hidden name. It is neither catalogued nor listed as skipped.
    auto lib = temp.getChildFile ("Rewritten");
    writeWav (lib.getChildFile ("door.wav"), {});
    writeWav (lib.getChildFile (".harkwell-rewrite-0123456789abcdef"), {});

    scan ({ lib.getFullPathName() });

    ASSERT_EQ (listener.completions, 1);
    EXPECT_EQ (storedNames(), juce::StringArray ("door.wav"));
    EXPECT_TRUE (listener.skippedFiles.isEmpty()) << listener.skippedFiles.joinIntoString ("\n");
}
