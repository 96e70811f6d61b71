/*
 * Runs CSV imports on the importer's own thread against an in-memory catalogue, and checks what is
 * stored, what the listener is told and what the skipped files log holds. A test seeds sounds,
 * hands import() the CSV text, and reads the sounds back by uuid once the thread has ended.
 * Catalogue and listener live as long as the test, so a test with several imports has to reset the
 * flags and lists it checks again.
 */
#include "DatabaseFieldNames.h"
#include "InMemoryCatalogue.h"
#include "MarlCSVScanner.h"
#include "MarlScanner.h"
#include "ScanTestListener.h"
#include "TemporaryFolder.h"
#include "TestWav.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace scanning::test;

namespace
{
class MarlCSVScannerTest : public ::testing::Test
{
protected:
    MarlCSVScannerTest()
    {
        // Creates the message manager on the test's thread, which makes that thread JUCE's message
        // thread before the importer starts its own.
        juce::MessageManager::getInstance();
        importer = std::make_unique<MarlCSVScanner>();
        importer->addMarlListener (&listener);
        importer->database = &catalogue;
    }

    ~MarlCSVScannerTest() override
    {
        // The thread can still be running when a wait has timed out. It uses the listener and the
        // catalogue, so it gets up to five seconds to end before either is taken away.
        importer->stopThread (5000);
        importer->removeMarlListener (&listener);
    }

    // Stores a sound that an import can match by uuid or by path. It is flushed at once, so it no
    // longer sits in the queue when the import looks for it; the flush also means failFlushes has
    // to be off here. The "old" membership shows later whether an import touched the collections.
    void seed (const juce::String& uuid, const juce::String& path)
    {
        MarlSound s;
        s.setProperty (metadata::uuid, uuid);
        s.setProperty (metadata::userId, "user1");
        s.setProperty (metadata::filePath, path);
        s.setProperty (metadata::filename, juce::File (path).getFileName());
        s.setProperty (metadata::userLib, juce::Array<juce::var> { "old" });
        catalogue.addQueuedSound (s);
        catalogue.flushToMongo ({});
    }

    // Runs one import from start to end. A call without a target resets the target to an empty
    // one, so nothing carries over from an earlier call. ASSERT_TRUE returns from this helper
    // alone: after a timeout the calling test goes on.
    void import (const juce::String& csv, CollectionInfo target = {})
    {
        auto file = temp.getChildFile ("import.csv");
        // JUCE writes CRLF line ends by default. Asking for \n keeps the text as the test wrote
        // it, including a line break inside a quoted field.
        file.replaceWithText (csv, false, false, "\n");
        importer->csvFile = file;
        importer->targetCollection = target;
        importer->startThread();
        ASSERT_TRUE (pumpUntil ([this] { return ! importer->isThreadRunning(); }));
    }

    // Gives an invalid tree when no sound has the uuid. Its properties read as void, so a check
    // for a void property says something only where the sound is known to exist.
    juce::ValueTree stored (const juce::String& uuid)
    {
        for (auto& s : catalogue.getSounds())
            if (s.getProperty (metadata::uuid).toString() == uuid)
                return s;
        return {};
    }

    CollectionInfo collection()
    {
        CollectionInfo c;
        c.setCollectionId ("target");
        c.setUserId ("user1");
        return c;
    }

    harkwell::test::TemporaryFolder temp;
    InMemoryCatalogue catalogue;
    ScanTestListener listener;
    // Declared last and so destroyed first, while the listener and the catalogue it points to
    // still exist.
    std::unique_ptr<MarlCSVScanner> importer;
};

// timegm() reads the fields as UTC whatever the machine's time zone, so expected times hold
// everywhere. std::tm counts years from 1900 and months from 0: July 2024 becomes tm_year 124 and
// tm_mon 6. The factor 1000 turns seconds into the milliseconds the catalogue keeps.
juce::int64 utcMillis (int y, int mo, int d, int h, int mi, int s)
{
    std::tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return (juce::int64) timegm (&t) * 1000;
}
} // namespace

TEST_F (MarlCSVScannerTest, RowsUpdateMatchedSoundsWithTheirColumnTypes)
{
    // The first row below has a path and no uuid, the second a uuid and no path, so each key is
    // tried alone.
    seed ("U1", "/sfx/a.wav");
    seed ("U2", "/sfx/b.wav");
    import ("Path,UUID,Description,Rating,Duration,Time Added,Time Modified,previewUrl,Dirty,Multimono Files,File Modified Time\n"
            "/sfx/a.wav,,\"Slam, door \"\"hard\"\"\nsecond line\",4 stars,abc,2024-07-05T15:07:09+0200,2000-01-01T00:00:00Z,http://p,0,\"[\"\"x.wav\"\",\"\"y,z.wav\"\"]\",12345\n"
            ",U2,Plain,,2.5,,,,,\"[a.wav, b.wav]\",\n");

    ASSERT_EQ (listener.completions, 1);
    EXPECT_TRUE (listener.failures.isEmpty());
    EXPECT_EQ (importer->numRowsImported, 2);

    auto a = stored ("U1");
    EXPECT_EQ (a.getProperty (metadata::description).toString(), "Slam, door \"hard\"\nsecond line");
    EXPECT_EQ (a.getProperty (metadata::description_normalized).toString(), "slam, door \"hard\"\nsecond line");
    // The number at the front of "4 stars" is what counts, and it is stored under ratingLocal.
    EXPECT_EQ ((int) a.getProperty ("ratingLocal"), 4);
    // Text that is no number becomes 0 here; the property is not left out.
    EXPECT_DOUBLE_EQ ((double) a.getProperty (metadata::durationSeconds), 0.0);
    // The cell says 15:07:09 at +0200, which is 13:07:09 UTC.
    EXPECT_EQ ((juce::int64) a.getProperty (metadata::timeAdded), utcMillis (2024, 7, 5, 13, 7, 9));
    EXPECT_GT ((juce::int64) a.getProperty (metadata::timeModified), utcMillis (2020, 1, 1, 0, 0, 0)); // always now
    EXPECT_TRUE (a.getProperty ("previewUrl").isVoid());
    // The cell says 0, yet an imported row leaves its sound marked dirty.
    EXPECT_EQ ((int) a.getProperty (metadata::dirty), 1);
    EXPECT_EQ (a.getProperty (metadata::fileModified).toString(), "12345");
    ASSERT_TRUE (a.getProperty (metadata::multimonoFiles).isArray());
    // The cell is a JSON list, so the comma inside the quoted name does not split it.
    EXPECT_EQ (a.getProperty (metadata::multimonoFiles)[1].toString(), "y,z.wav");
    EXPECT_EQ (a.getProperty (metadata::userLib)[0].toString(), "old"); // no target: memberships unchanged

    auto b = stored ("U2");
    EXPECT_EQ (b.getProperty (metadata::description).toString(), "Plain");
    EXPECT_DOUBLE_EQ ((double) b.getProperty (metadata::durationSeconds), 2.5);
    // Without quotes around the names the list is cut at its comma, and the blank after the comma
    // stays part of the name.
    EXPECT_EQ (b.getProperty (metadata::multimonoFiles)[1].toString(), " b.wav");
}

TEST_F (MarlCSVScannerTest, SkippedAndMisSizedRowsAreReportedAndLogged)
{
    // Text from before the import, to show below that the log is replaced and not added to.
    MarlScanner::getSkippedFilesLog().replaceWithText ("older section\n");
    import ("UUID,Path,Description\n"
            "nomatch1,,a\n"
            "too,many,fields,here\n"
            "nomatch2,/nowhere/x.wav,b\n"
            "x1,,c\n"
            "short\n");

    ASSERT_EQ (listener.completions, 1);
    const juce::StringArray expected {
        "Row: 1 UUID: nomatch1 Filepath:  Reason: no match in database",
        "Row: 2 UUID: nomatch2 Filepath: /nowhere/x.wav Reason: no match in database",
        "Row: 3 UUID: x1 Filepath:  Reason: no match in database",
        "Line: 3 Reason: the row does not have 3 fields like the header",
        "Line: 6 Reason: the row does not have 3 fields like the header",
    };
    EXPECT_EQ (listener.skippedFiles, expected);
    EXPECT_EQ (importer->numMisSizedRows, 2);

    const auto log = MarlScanner::getSkippedFilesLog().loadFileAsString();
    EXPECT_FALSE (log.contains ("older section"));
    EXPECT_TRUE (log.contains ("======= CSV ROWS that failed to import =======\r\n" + expected.joinIntoString ("\r\n") + "\r\n\r\n"));
}

TEST_F (MarlCSVScannerTest, NewSoundsFromFilesWhenACollectionIsTargeted)
{
    // With a target collection, a row that matches no stored sound becomes a new sound; the test
    // above has no target, and there such rows are reported.
    auto file = writeWav (temp.getChildFile ("lib/new.wav"), {});
    import ("UUID,Path,Description\n"
            "keep-this-id,"
                + file.getFullPathName() + ",From CSV\n"
                                           ",,no keys\n"
                                           "cloud_lib_7,Cloud,Cloud sound\n",
            collection());

    auto s = stored ("keep-this-id");
    ASSERT_TRUE (s.isValid());
    EXPECT_EQ (s.getProperty (metadata::description).toString(), "From CSV");
    EXPECT_EQ ((int) s.getProperty (metadata::sampleRate), 48000); // from the file
    EXPECT_EQ (s.getProperty (metadata::userLib)[0].toString(), "target");
    EXPECT_EQ (s.getProperty (metadata::userId).toString(), "user1");

    auto cloud = stored ("cloud_lib_7");
    ASSERT_TRUE (cloud.isValid());
    // The library id is the uuid without its last underscore part: cloud_lib_7 gives cloud_lib.
    EXPECT_EQ (cloud.getProperty (metadata::libraryId).toString(), "cloud_lib");
    EXPECT_EQ (listener.skippedFiles, juce::StringArray ("Row: 2 UUID:  Filepath:  Reason: no matching uuid, no filepath given"));
}

TEST_F (MarlCSVScannerTest, FailuresAndStops)
{
    // No key column.
    import ("uuid,Description\nx,y\n");
    // The header's lower case "uuid" does not count as the key column. The listener hears both a
    // failure and a completion for this import.
    ASSERT_EQ (listener.failures.size(), 1);
    EXPECT_TRUE (listener.failures[0].contains ("Must contain at least a UUID or filepath column."));
    EXPECT_EQ (listener.completions, 1);

    // Header only: one flush, nothing else.
    listener.failures.clear();
    // Earlier work on the same catalogue may have flushed already, so the difference is what
    // counts.
    const int flushesBefore = catalogue.numFlushes;
    import ("UUID,Path\n");
    EXPECT_EQ (catalogue.numFlushes - flushesBefore, 1);
    EXPECT_TRUE (listener.failures.isEmpty());

    // The final write fails: reported as a failure.
    seed ("U1", "/sfx/a.wav");
    // Set after seed(), which needs a flush that works.
    catalogue.failFlushes = true;
    import ("UUID,Description\nU1,changed\n");
    ASSERT_EQ (listener.failures.size(), 1);
    EXPECT_TRUE (listener.failures[0].contains ("could not be written"));
    catalogue.failFlushes = false;

    // Cancel after the first row: that row is kept, the next is not read.
    listener.failures.clear();
    seed ("U2", "/sfx/b.wav");
    listener.cancelAfter = 1;
    listener.counts.clear();
    import ("UUID,Description\nU1,first\nU2,second\n");
    EXPECT_EQ (stored ("U1").getProperty (metadata::description).toString(), "first");
    EXPECT_TRUE (stored ("U2").getProperty (metadata::description).isVoid());
    // Switched off, so that the stop below comes from the exit request alone.
    listener.cancelAfter = 0;

    // An exit request stops after the current row and keeps it.
    listener.onFileScanned = [this] (int) { importer->signalThreadShouldExit(); };
    import ("UUID,Description\nU2,one\nU1,two\n");
    EXPECT_EQ (stored ("U2").getProperty (metadata::description).toString(), "one");
    EXPECT_EQ (stored ("U1").getProperty (metadata::description).toString(), "first");
}

TEST_F (MarlCSVScannerTest, AnUnclosedQuoteIsReportedWithItsLineAndTheRowsAfterItAreImported)
{
    seed ("U1", "/sfx/a.wav");
    seed ("U2", "/sfx/b.wav");
    seed ("U3", "/sfx/c.wav");
    import ("UUID,Description\n"
            "U1,first\n"
            "U2,\"never closed\n"
            "U3,third\n");

    ASSERT_EQ (listener.completions, 1);
    EXPECT_EQ (stored ("U1").getProperty (metadata::description).toString(), "first");
    // U2 was seeded, so a void description means the broken row changed nothing, not that the
    // sound is missing.
    EXPECT_TRUE (stored ("U2").getProperty (metadata::description).isVoid());
    EXPECT_EQ (stored ("U3").getProperty (metadata::description).toString(), "third");
    EXPECT_EQ (listener.skippedFiles, juce::StringArray ("Line: 3 Reason: a quote opens a field on this line and is never closed"));
    EXPECT_TRUE (MarlScanner::getSkippedFilesLog().loadFileAsString().contains ("Line: 3 Reason: a quote opens"));
}
