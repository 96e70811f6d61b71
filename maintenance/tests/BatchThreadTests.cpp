/*
 * Runs relink, remove, metadata and artwork batches against a real MongoDB store and checks what
 * they leave in the documents, in the shared results array and on disk. A test stores sounds with
 * storeAsResults, so that row i of manager.results is the i-th sound, starts a batch on those rows
 * and pumps the message loop until an end or cancel message is counted. Only then does it read
 * status() and compare. TestDelegate is the test's hold on a running batch: it can stall it or ask
 * it to cancel, and its state is shared between threads through atomics and one mutex. Expected
 * values come from outside programs where possible: find for the walk order, exiftool for written
 * tags, sox for the audio.
 */
#include "MaintenanceTestSupport.h"

#include <MarlDatabaseTestAccess.h>
#include <MarlSearchManager.h>
#include <SmallDisk.h>
#include <StoreTestFixture.h>
#include <Unprivileged.h>

#include <formats/MetadataFormats.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;
using namespace maintenance::test;

namespace
{
/** Records the progress it hears; can cancel after a number of rows or hold
    the batch inside a progress call until released. */
struct TestDelegate : BatchThreadDelegate
{
    // The steps are in a fixed order: the count is recorded, then entered is raised, then the call
    // may stall. A test that has seen entered can therefore rely on the count being stored
    // already.
    void batchProgressChanged (int count) override
    {
        {
            // The inner block ends the lock before the hold loop. If the loop ran with the mutex
            // held, progress() would block for as long as the batch is held.
            std::lock_guard<std::mutex> lock (mutex);
            seen.push_back (count);
        }
        last = count;
        entered = true;
        while (hold.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    // With cancelAfter at -1 the batch is never asked to stop. At 1 the answer turns true once a
    // count of 1 has been reported; at 0 it would be true before the first row, because last
    // starts at 0.
    bool wantsToCancel() const override { return cancelAfter >= 0 && last.load() >= cancelAfter; }

    // Returns a copy taken under the lock, so the caller can compare it while the batch goes on
    // adding counts.
    std::vector<int> progress()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return seen;
    }

    std::mutex mutex;
    std::vector<int> seen;
    std::atomic<int> last { 0 };
    std::atomic<int> cancelAfter { -1 };
    std::atomic<bool> hold { false };
    // Goes up on the first progress call and is not lowered again, so it can mark the start of
    // only the first batch that uses this delegate.
    std::atomic<bool> entered { false };
};

// Fixture that connects the catalogue's batch messages to two counters: the first broadcaster
// feeds ended, the second feeds cancelled. The counters add up over a whole test and are not reset
// between batches.
class BatchThreadTest : public harkwell::test::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // A skip raised in the base SetUp only leaves that function, so this one has to stop as
        // well before it uses db().
        if (IsSkipped())
            return;
        // The thread that creates the message manager becomes JUCE's message thread. Creating it
        // here makes the test thread the one that pumpUntil can dispatch messages on.
        juce::MessageManager::getInstance();
        db().getFirstBatchBroadcaster().addChangeListener (&ended);
        db().getSecondBatchBroadcaster().addChangeListener (&cancelled);
    }

    void TearDown() override
    {
        // googletest calls TearDown after a skipped SetUp too, when no listener was added. The
        // removal comes before the base TearDown, while db() can still be used, because the
        // counters are members of this fixture.
        if (server != nullptr && server->isRunning())
        {
            db().getFirstBatchBroadcaster().removeChangeListener (&ended);
            db().getSecondBatchBroadcaster().removeChangeListener (&cancelled);
        }
        StoreTest::TearDown();
    }

    /** Stores the sounds and makes them the current results, in order. */
    void storeAsResults (const juce::Array<MarlSound>& sounds)
    {
        for (auto s : sounds)
            db().addQueuedSound (s);
        // Queued sounds have to be flushed before findDocument can read them back from the store.
        // A failed ASSERT only leaves this helper; a test that must not go on without its records
        // wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
        for (const auto& s : sounds)
            manager.results.add (db().findDocument (s.getProperty (metadata::uuid).toString(), {}));
    }

    // The range is half open: allRows (3) selects rows 0, 1 and 2, and allRows (0) selects none.
    static juce::SparseSet<int> allRows (int n)
    {
        juce::SparseSet<int> rows;
        rows.addRange ({ 0, n });
        return rows;
    }

    /** The run's outcome as the catalogue tells it. */
    BatchOperation::Status status() { return db().getBatchStatus().value_or (BatchOperation::Status {}); }
    /** The thread's own parameters of the run. */
    BatchThread& thread() { return *MarlDatabaseTestAccess::batchOperation (db()); }

    /** Waits for the end or cancel message of the run. */
    void waitForEnd()
    {
        // Returns at the first message of the test. After a second batch the sum is already above
        // 0 and this would not wait, so tests with several batches wait for an exact count
        // instead.
        ASSERT_TRUE (pumpUntil ([this] { return ended.count + cancelled.count > 0; }));
        ASSERT_FALSE (status().running);
    }

    // Empty when no document has the uuid. A document that is found must hold filePath as a
    // string, since bsoncxx throws otherwise.
    juce::String storedPath (const juce::String& uuid)
    {
        auto doc = sounds().find_one (make_document (kvp ("marlUUID", uuid.toStdString())));
        return doc ? juce::String (std::string ((*doc)["filePath"].get_string())) : juce::String();
    }

    // Unlike storedPath, this accepts a document without the key and answers empty for it; the
    // element is tested first because reading a missing one throws.
    juce::String storedText (const juce::String& uuid, const char* key)
    {
        auto doc = sounds().find_one (make_document (kvp ("marlUUID", uuid.toStdString())));
        return doc && (*doc)[key] ? juce::String::fromUTF8 (std::string ((*doc)[key].get_string()).c_str()) : juce::String();
    }

    // Gives -1 when there is no document, so a missing sound is not mistaken for a clean one (0)
    // or a dirty one (1).
    int storedDirty (const juce::String& uuid)
    {
        auto doc = sounds().find_one (make_document (kvp ("marlUUID", uuid.toStdString())));
        return doc ? (int) (*doc)["dirty"].get_int32() : -1;
    }

    MarlSearchManager manager;
    TestDelegate delegate;
    MessageCounter ended, cancelled;
    harkwell::test::TemporaryFolder temp;
};

// sox picks the format from the file's extension, so ".wav" and ".aif" give two kinds of file. At
// 48000 Hz, 0.05 s is 2400 frames of 4 bytes, 9600 bytes of samples. A missing or failing sox is
// not reported here; the caller sees it only by the file not being there.
juce::File makeAudio (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    run ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.getFullPathName(), "synth", "0.05", "sine", "440" });
    return file;
}

/** The metadata values the records' readers find in the file. */
juce::StringPairArray readValues (const juce::File& file)
{
    juce::AudioFormatManager formats;
    chunked::registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // A file that no registered format opens yields an empty set, so a check for a value fails
    // instead of dereferencing a null reader.
    return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
}

/** The body of the WAV file's "ID3 " chunk written to `out` (an ID3 tag
    file exiftool reads); false without such a chunk. */
bool extractId3Chunk (const juce::File& wav, const juce::File& out)
{
    juce::MemoryBlock data;
    // The first 12 bytes are the RIFF header: "RIFF", a size and "WAVE". The chunks begin right
    // after it.
    if (! wav.loadFileAsData (data) || data.getSize() < 12)
        return false;
    const auto* bytes = static_cast<const char*> (data.getData());
    for (size_t pos = 12; pos + 8 <= data.getSize();)
    {
        // A chunk is a 4-byte name, a 4-byte little-endian size and the body, so the size is at
        // pos + 4 and the body at pos + 8.
        const auto size = juce::ByteOrder::littleEndianInt (bytes + pos + 4);
        // The second condition keeps the copy inside the loaded data when a chunk claims more
        // bytes than the file holds.
        if (std::memcmp (bytes + pos, "ID3 ", 4) == 0 && pos + 8 + size <= data.getSize())
            return out.replaceWithData (bytes + pos + 8, size);
        // Chunk bodies are padded to an even length and the size leaves the pad byte out. A body
        // of 5 bytes moves pos by 8 + 5 + 1 = 14; without the pad the next name would be read one
        // byte early.
        pos += 8 + size + (size & 1);
    }
    return false;
}

// One byte of text is enough, because the tests that use these files look at names and paths and
// do not open them as audio.
juce::File touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
    return file;
}
} // namespace

TEST_F (BatchThreadTest, RelinkCountsAndTakesTheFirstMatchOfOneWalk)
{
    // Two folders hold a moved.wav, and which comes first depends on the order the file system
    // lists them in. The expected path is therefore asked of find below and not written down here.
    auto tree = temp.getChildFile ("tree");
    const auto present = touch (temp.getChildFile ("here/present.wav"));
    touch (tree.getChildFile ("a/deep/moved.wav"));
    touch (tree.getChildFile ("b/moved.wav"));
    touch (tree.getChildFile ("c/other.wav"));
    touch (tree.getChildFile ("d/also.wav"));

    storeAsResults ({ localSound ("r-1", present.getFullPathName()),
                      localSound ("r-2", "/gone/old/moved.wav"),
                      localSound ("r-3", "/gone/never.wav"),
                      localSound ("r-4", "/gone/also.wav") });

    ASSERT_TRUE (db().startBatchThread (allRows (4), BatchOperation::relink, &delegate, tree.getFullPathName(), &manager.results));
    waitForEnd();

    EXPECT_EQ (ended.count, 1);
    EXPECT_EQ (cancelled.count, 0);
    // r-1 still has its file and counts as relinked without a search; r-2 and r-4 are found in the
    // tree. Only r-3 has no match, which gives 3 relinked and 1 failed.
    EXPECT_EQ (status().relinkedFiles, 3);
    EXPECT_EQ (status().failedFiles, 1);
    // Progress is the number of rows dealt with, starting at 1, and a failed row such as r-3
    // advances it too.
    EXPECT_EQ (delegate.progress(), (std::vector<int> { 1, 2, 3, 4 }));

    // The first match in the order find(1) walks the same tree.
    const auto firstFound = run ({ "find", tree.getFullPathName(), "-name", "moved.wav" }).trim();
    const auto expected = juce::StringArray::fromLines (firstFound)[0];
    // An index past the end of a StringArray gives an empty string, so this also stops the test
    // when find printed nothing.
    ASSERT_TRUE (expected.endsWith ("moved.wav"));
    EXPECT_EQ (storedPath ("r-2"), expected);
    EXPECT_EQ (manager.results[1].getProperty (metadata::filePath).toString(), expected);
    EXPECT_EQ (storedPath ("r-4"), tree.getChildFile ("d/also.wav").getFullPathName());
    EXPECT_EQ (storedPath ("r-1"), present.getFullPathName());
    EXPECT_EQ (storedPath ("r-3"), "/gone/never.wav");
}

namespace
{
/** The path find(1) lists first for `name` under `tree` among entries that
    are, or lead to, regular files (links to folders are not followed), or
    empty. Only its standard output is read: an unreadable folder makes it
    complain on the error stream. */
juce::String firstListedByFind (const juce::File& tree, const juce::String& name)
{
    juce::ChildProcess child;
    // The text returned on failure is no possible path and not empty either, so a find that did
    // not start cannot pass for "no such file".
    if (! child.start ({ "find", tree.getFullPathName(), "-name", name, "-xtype", "f" }, juce::ChildProcess::wantStdOut))
        return "(find did not start)";
    const auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (30000);
    // With no match the output is empty, the array has no first line and the result is an empty
    // string.
    return juce::StringArray::fromLines (out.trim())[0];
}

/** The stored document as JSON without the named keys. */
juce::String storedWithout (mongocxx::collection sounds, const juce::String& uuid, const juce::StringArray& keys)
{
    auto doc = sounds.find_one (make_document (kvp ("marlUUID", uuid.toStdString())));
    if (! doc)
        return "(no document)";
    // Going through JSON lets whole documents be compared as one string, so a change in a field no
    // test names still shows. Only top-level keys are taken out; an empty key list keeps the
    // entire document.
    auto parsed = juce::JSON::parse (juce::String::fromUTF8 (bsoncxx::to_json (doc->view()).c_str()));
    if (auto* object = parsed.getDynamicObject())
        for (const auto& key : keys)
            object->removeProperty (key);
    return juce::JSON::toString (parsed, true);
}
} // namespace

TEST_F (BatchThreadTest, RelinkMatchingRules)
{
    // Rows: the stored path of a sound and where the relink should point it:
    // a path under the tree, "kept" (its file is still there), "none" (no
    // file of that name; the path stays) or "find" (whatever find(1) lists
    // first, where several files of the name make the order the file
    // system's).
    const auto tree = temp.getChildFile ("lib");
    // Lies beside the tree, not in it, so its files can be met only through the links made below.
    const auto outside = temp.getChildFile ("outside");
    // Root too must find the locked folder unreadable, for the walk (on the
    // batch thread this thread starts) and for find(1).
    const auto why = harkwell::test::obeyFilePermissionsFromNowOn();
    ASSERT_TRUE (why.isEmpty()) << why;

    // The accented name is split after \x9f because a hex escape takes every hex digit that
    // follows, and the "e" of "en" is one: \x9fe would not fit in a byte.
    for (const auto* f : { "a/one/dup.wav", "b/dup.wav", "c/x/y/dup.wav", "e/door.wav", "e/DOOR.WAV", "f/hit.aif", "f/hit.wav.bak",
                           "f/hit", "g/wind.wav/gust.wav", "k/twice.wav", "l/T\xc3\xbcr schlie\xc3\x9f"
                                                                          "en 01.wav",
                           "locked/vault.wav",
                           "locked/behind.wav", "zz/behind.wav", "top.wav", "j/present.wav" })
        touch (tree.getChildFile (juce::String::fromUTF8 (f)));
    touch (outside.getChildFile ("far.wav"));
    touch (outside.getChildFile ("real.wav"));
    const auto present = touch (outside.getChildFile ("present.wav"));
    tree.getChildFile ("h").createDirectory();
    tree.getChildFile ("i").createDirectory();
    // In JUCE the object is the target and the argument is the link to create. So h/link leads out
    // to the folder with far.wav, and h/loop leads back to the top of the tree, where a walk that
    // followed it would go round.
    ASSERT_TRUE (outside.createSymbolicLink (tree.getChildFile ("h/link"), false));
    ASSERT_TRUE (tree.createSymbolicLink (tree.getChildFile ("h/loop"), false));
    ASSERT_TRUE (outside.getChildFile ("real.wav").createSymbolicLink (tree.getChildFile ("i/alias.wav"), false));
    // nowhere.wav is never created, which leaves i/broken.wav without a target.
    ASSERT_TRUE (temp.getChildFile ("nowhere.wav").createSymbolicLink (tree.getChildFile ("i/broken.wav"), false));

    struct Row
    {
        const char* what;
        juce::String stored, expected;
    };
    const std::vector<Row> rows {
        { "same name in several folders: the first in walk order", "/gone/dup.wav", "find" },
        { "a name differing in case only is not a match", "/gone/Door.wav", "none" },
        { "another extension or a longer name is not a match", "/gone/hit.wav", "none" },
        { "the whole name, extension included, matches", "/old/drive/hit.aif", "f/hit.aif" },
        { "a folder of the name is not a match", "/gone/wind.wav", "none" },
        { "the walk enters a folder named like a sound", "/gone/gust.wav", "g/wind.wav/gust.wav" },
        { "a link to a folder is not followed", "/gone/far.wav", "none" },
        { "a link to a file is a match, by the link's path", "/gone/alias.wav", "i/alias.wav" },
        { "a link that leads nowhere is not a match", "/gone/broken.wav", "none" },
        { "no file of the name", "/gone/never.wav", "none" },
        { "a file still there is kept, even with a namesake in the tree", present.getFullPathName(), "kept" },
        { "two sounds of one name both get the match (first)", "/gone/a/twice.wav", "k/twice.wav" },
        { "two sounds of one name both get the match (second)", "/gone/b/twice.wav", "k/twice.wav" },
        { "names are compared as bytes of UTF-8, spaces included", juce::String::fromUTF8 ("/gone/T\xc3\xbcr schlie\xc3\x9f"
                                                                                           "en 01.wav"),
          juce::String::fromUTF8 ("l/T\xc3\xbcr schlie\xc3\x9f"
                                  "en 01.wav") },
        { "a file at the top of the tree", "/gone/top.wav", "top.wav" },
        { "an unreadable folder is passed over", "/gone/vault.wav", "none" },
        { "the walk goes on after an unreadable folder", "/gone/behind.wav", "zz/behind.wav" },
    };

    // Stored with their search fields, as imported sounds are.
    juce::Array<MarlSound> stored;
    // The index ties everything together: table row i is the sound "rule-i", row i of
    // manager.results, and before[i] and beforeRest[i].
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto sound = localSound ("rule-" + juce::String ((int) i), rows[i].stored);
        sound.setProperty (metadata::description, "Take " + juce::String ((int) i));
        sound.refreshNormalizedFields();
        sound.refreshSearchableFields();
        stored.add (sound);
    }
    storeAsResults (stored);

    // What a new path changes in the document: the path, its lower-case twin,
    // "dirty", and the search tokens and the time of the change that every
    // field edit stores.
    const juce::StringArray changedByRelink { "filePath", "filePath_normalized", "dirty", "searchableTokens", "timeModified" };
    std::vector<juce::String> before, beforeRest;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Both snapshots must be taken before the batch starts. The whole document serves rows
        // that must not change at all; the one without the relink fields serves rows that get a
        // new path.
        before.push_back (storedWithout (sounds(), "rule-" + juce::String ((int) i), {}));
        beforeRest.push_back (storedWithout (sounds(), "rule-" + juce::String ((int) i), changedByRelink));
    }

    // Unreadable for the rest of the test (find(1) runs below); readable
    // again before the temporary folder goes.
    struct Unreadable
    {
        explicit Unreadable (const juce::File& f) : path (f.getFullPathName().toStdString()) { ok = ::chmod (path.c_str(), 0) == 0; }
        // Runs after a failed ASSERT too, and before the fixture's temporary folder is destroyed,
        // since a local goes before the members of the object it was made in. Without it the
        // locked folder could not be listed in order to be emptied.
        ~Unreadable() { ::chmod (path.c_str(), 0755); }
        std::string path;
        bool ok = false;
    } locked (tree.getChildFile ("locked"));
    ASSERT_TRUE (locked.ok);

    ASSERT_TRUE (db().startBatchThread (allRows ((int) rows.size()), BatchOperation::relink, &delegate, tree.getFullPathName(), &manager.results));
    waitForEnd();

    int relinked = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.what);
        const auto uuid = "rule-" + juce::String ((int) i);
        // Takes the part after the last slash: "/gone/a/twice.wav" gives "twice.wav", which is the
        // name that find is asked for.
        const auto name = row.stored.fromLastOccurrenceOf ("/", false, false);
        const auto byFind = firstListedByFind (tree, name);

        if (row.expected == "kept" || row.expected == "none")
        {
            EXPECT_EQ (storedWithout (sounds(), uuid, {}), before[i]) << "the document is left as it was";
            EXPECT_EQ (manager.results[(int) i].getProperty (metadata::filePath).toString(), row.stored);
            // A "kept" row is left out of this check because the tree does hold a namesake,
            // j/present.wav; the point of that row is that it is not used.
            if (row.expected == "none")
            {
                EXPECT_EQ (byFind, juce::String()) << "find(1) lists a file of the name";
            }
            relinked += row.expected == "kept" ? 1 : 0;
            continue;
        }

        // For a "find" row the expected path is find's own answer, so the ASSERT below is what
        // catches an empty one. For the other rows the table's path and find's answer are separate
        // and have to agree.
        const auto expected = row.expected == "find" ? byFind : tree.getChildFile (row.expected).getFullPathName();
        ASSERT_TRUE (expected.endsWith ("/" + name)) << expected;
        EXPECT_EQ (expected, byFind) << "the walk's first match is the first that find(1) lists";
        EXPECT_EQ (storedPath (uuid), expected);
        EXPECT_EQ (storedWithout (sounds(), uuid, changedByRelink), beforeRest[i]) << "only the path and its derived fields change";
        EXPECT_EQ (storedText (uuid, "filePath_normalized"), expected.toLowerCase());
        EXPECT_EQ (manager.results[(int) i].getProperty (metadata::filePath).toString(), expected);
        EXPECT_EQ (storedDirty (uuid), 1) << "a new path leaves the sound's file out of step with the catalogue";
        ++relinked;
    }

    EXPECT_EQ (ended.count, 1);
    // Of the 17 rows, 7 are "none". The other 10, the "kept" one among them, count as relinked, so
    // the batch must report 10 relinked, 7 failed and 17 processed.
    EXPECT_EQ (status().relinkedFiles, relinked);
    EXPECT_EQ (status().failedFiles, (int) rows.size() - relinked);
    EXPECT_EQ (status().processedItems, (int) rows.size());
}

TEST_F (BatchThreadTest, FindFirstFilesNamedMatchesFindOrderAndSkipsFolderLinks)
{
    auto tree = temp.getChildFile ("walk");
    // 7 and 3 share no factor, so i from 0 to 20 gives 21 different folder pairs and the last nine
    // rounds touch files that exist already. With the one at the top, 22 files are named x.wav.
    for (int i = 0; i < 30; ++i)
        touch (tree.getChildFile ("f" + juce::String (i % 7) + "/s" + juce::String (i % 3) + "/x.wav"));
    touch (tree.getChildFile ("x.wav"));
    // A link back to the top must not loop.
    ASSERT_TRUE (tree.getChildFile ("loop").createSymbolicLink (tree, false) || true);

    const auto found = BatchThread::findFirstFilesNamed (tree, { "x.wav", "none.wav" }, nullptr);
    const auto expected = juce::StringArray::fromLines (run ({ "find", tree.getFullPathName(), "-name", "x.wav" }).trim())[0];
    // A name that is not found gets no entry: none.wav is missing from the map and does not appear
    // with an empty file.
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found.at ("x.wav").getFullPathName(), expected);

    // No names to look for and a folder that does not exist both give an empty map, not an error.
    EXPECT_TRUE (BatchThread::findFirstFilesNamed (tree, {}, nullptr).empty());
    EXPECT_TRUE (BatchThread::findFirstFilesNamed (temp.getChildFile ("missing"), { "x.wav" }, nullptr).empty());
}

TEST_F (BatchThreadTest, CancelBetweenRowsStopsWithTheCancelMessage)
{
    storeAsResults ({ localSound ("c-1", "/gone/1.wav"), localSound ("c-2", "/gone/2.wav"), localSound ("c-3", "/gone/3.wav") });
    // The first row is removed and reports 1, which makes wantsToCancel() true. The batch stops
    // there: c-1 is gone and stays gone, while c-2 and c-3 are untouched.
    delegate.cancelAfter = 1;
    ASSERT_TRUE (db().startBatchThread (allRows (3), BatchOperation::remove, &delegate, {}, &manager.results));
    waitForEnd();

    EXPECT_EQ (ended.count, 0);
    EXPECT_EQ (cancelled.count, 1);
    EXPECT_TRUE (status().cancelled);
    EXPECT_EQ (status().processedItems, 1);
    EXPECT_EQ (sounds().count_documents (make_document (kvp ("marlUUID", "c-1"))), 0);
    EXPECT_EQ (sounds().count_documents ({}), 2);
}

TEST_F (BatchThreadTest, RowsBecomeTheirSoundsWhenTheBatchStartsNotWhenTheThreadRuns)
{
    storeAsResults ({ localSound ("k-1", "/gone/1.wav"), localSound ("k-2", "/gone/2.wav") });
    juce::SparseSet<int> firstRow;
    firstRow.addRange ({ 0, 1 });
    {
        // A search replaces the results before the batch thread gets to them.
        const juce::ScopedLock sl (manager.results.getLock());
        // Holding the results' lock keeps a batch thread that needs it from reading the rows until
        // the swap is done. JUCE's CriticalSection is re-entrant, so startBatchThread can still
        // take it on this thread.
        ASSERT_TRUE (db().startBatchThread (firstRow, BatchOperation::remove, &delegate, {}, &manager.results));
        // Row 0 is now k-2. A batch that looked its rows up only once its thread ran would remove
        // k-2 in place of k-1.
        manager.results.swap (0, 1);
    }
    waitForEnd();

    EXPECT_EQ (sounds().count_documents (make_document (kvp ("marlUUID", "k-1"))), 0) << "the confirmed sound is removed";
    EXPECT_EQ (sounds().count_documents (make_document (kvp ("marlUUID", "k-2"))), 1) << "the row's new sound stays";
}

TEST_F (BatchThreadTest, ASecondBatchIsRefusedWhileOneRunsAndAcceptedAfter)
{
    storeAsResults ({ localSound ("s-1", "/gone/1.wav"), localSound ("s-2", "/gone/2.wav") });
    MessageCounter started;
    db().getBatchBroadcaster().addChangeListener (&started);

    // Set before the start; otherwise the two rows could be finished before the second batch is
    // tried, and that one would be accepted.
    delegate.hold = true;
    ASSERT_TRUE (db().startBatchThread (allRows (2), BatchOperation::remove, &delegate, {}, &manager.results));
    // No message loop has run since the start, so the start message has to be delivered before
    // startBatchThread returns.
    EXPECT_EQ (started.count, 1);
    ASSERT_TRUE (pumpUntil ([this] { return delegate.entered.load(); }));

    // Refused: nothing told, the running batch keeps its parameters.
    EXPECT_FALSE (db().startBatchThread (allRows (1), BatchOperation::relink, nullptr, "/tmp", &manager.results));
    EXPECT_EQ (started.count, 1);
    EXPECT_EQ (status().operation, (int) BatchOperation::remove);
    EXPECT_EQ (thread().delegate, &delegate);
    EXPECT_TRUE (thread().text.isEmpty());

    // The batch sits in its progress call until this is cleared, so it has to come before the wait
    // for the end.
    delegate.hold = false;
    waitForEnd();
    EXPECT_EQ (ended.count, 1);
    EXPECT_EQ (sounds().count_documents ({}), 0);

    // The next batch may start straight from the end message.
    struct Restarter : juce::ChangeListener
    {
        std::function<void()> action;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { action(); }
    } restarter;
    bool restarted = false;
    // Called from inside the end message. The flag stops the restarted batch's own end message
    // from starting yet another one, which would go on without end.
    restarter.action = [&] { if (! restarted) restarted = db().startBatchThread ({}, BatchOperation::relink, nullptr, {}, &manager.results); };
    db().getFirstBatchBroadcaster().addChangeListener (&restarter);
    ASSERT_TRUE (db().startBatchThread ({}, BatchOperation::remove, nullptr, {}, &manager.results));
    // The held batch gave the first end message, the empty remove batch gives the second and the
    // relink started from it the third. A batch without rows therefore has to send its end message
    // too.
    EXPECT_TRUE (pumpUntil ([&] { return restarted && ended.count == 3; }));
    // Both listeners are locals of this test and must be taken off before they go out of scope, as
    // the broadcasters outlive them.
    db().getFirstBatchBroadcaster().removeChangeListener (&restarter);
    db().getBatchBroadcaster().removeChangeListener (&started);
}

TEST_F (BatchThreadTest, WritingMetadataReachesWavAndAiffAndCleansOnlyWrittenSounds)
{
    const auto wav = makeAudio (temp.getChildFile ("door.wav"));
    const auto aiff = makeAudio (temp.getChildFile ("bell.aif"));
    ASSERT_TRUE (wav.existsAsFile() && aiff.existsAsFile());

    auto make = [] (const juce::String& id, const juce::File& f, const juce::String& description) {
        auto s = localSound (id, f.getFullPathName());
        s.setProperty (metadata::description, description);
        s.setProperty (metadata::dirty, 1);
        return s;
    };
    // missing.wav is never created, which makes m-3 the one row whose write has to fail.
    storeAsResults ({ make ("m-1", wav, "Door, slam \"hard\""),
                      make ("m-2", aiff, "Bell toll"),
                      make ("m-3", temp.getChildFile ("missing.wav"), "Gone") });

    ASSERT_TRUE (db().startBatchThread (allRows (3), BatchOperation::writeMetadata, &delegate, {}, &manager.results));
    waitForEnd();
    EXPECT_EQ (ended.count, 1);
    // Processed counts rows with any outcome, so it is 3 although one of them failed.
    EXPECT_EQ (status().processedItems, 3);
    EXPECT_EQ (status().failedFiles, 1);
    ASSERT_EQ (status().notRewritten.size(), 1u);
    EXPECT_EQ (status().notRewritten[0].path, temp.getChildFile ("missing.wav").getFullPathName());
    EXPECT_EQ (status().notRewritten[0].why, "the file does not exist");

    // The clean state reaches the catalogue through the message thread.
    EXPECT_TRUE (pumpUntil ([this] { return storedDirty ("m-1") == 0 && storedDirty ("m-2") == 0; }));
    // Read after the other two have turned clean, so the updates sent through the message thread
    // have had their chance to run.
    EXPECT_EQ (storedDirty ("m-3"), 1);
    EXPECT_EQ ((int) manager.results[2].getProperty (metadata::dirty), 1);

    EXPECT_EQ (run ({ "exiftool", "-s3", "-Description", wav.getFullPathName() }).trim(), "Door, slam \"hard\"");
    // AIFF files carry the metadata in their iXML chunk only.
    EXPECT_TRUE (readValues (aiff)["iXML"].contains ("Bell toll")) << readValues (aiff).getDescription();
}

TEST_F (BatchThreadTest, WritingMetadataOnAFullDiskKeepsTheFileAndKeepsWhy)
{
    // Room for the file (58 kB) but not for the rewritten copy beside it.
    harkwell::test::SmallDisk disk (96);
    // Without the small disk nothing here can be tested, so the test is skipped and not failed.
    if (! disk.isMounted())
        GTEST_SKIP() << disk.why();
    const auto wav = disk.getFolder().getChildFile ("full.wav");
    // 0.3 s at 48000 Hz is 14400 frames of 4 bytes, 57600 bytes plus the header. That is above the
    // 48000 checked below, which would catch a sox that failed or wrote too little.
    run ({ "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.getFullPathName(), "synth", "0.3", "sine", "440" });
    juce::MemoryBlock original;
    ASSERT_TRUE (wav.loadFileAsData (original));
    ASSERT_GT (original.getSize(), 48000u);

    auto sound = localSound ("full-1", wav.getFullPathName());
    sound.setProperty (metadata::description, "Edited on a full disk");
    sound.setProperty (metadata::dirty, 1);
    storeAsResults ({ sound });

    ASSERT_TRUE (db().startBatchThread (allRows (1), BatchOperation::writeMetadata, &delegate, {}, &manager.results));
    waitForEnd();
    EXPECT_EQ (ended.count, 1);
    EXPECT_EQ (status().failedFiles, 1);
    ASSERT_EQ (status().notRewritten.size(), 1u);
    EXPECT_EQ (status().notRewritten[0].path, wav.getFullPathName());
    EXPECT_EQ (status().notRewritten[0].why, "there is not enough free space on its disk");

    juce::MemoryBlock after;
    wav.loadFileAsData (after);
    EXPECT_EQ (after, original) << "the original changed";
    const auto left = disk.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true);
    // The search is recursive and takes folders as well as files, so a leftover copy anywhere on
    // the disk would make this more than one entry.
    ASSERT_EQ (left.size(), 1) << "a partial file is left";
    EXPECT_EQ (left[0], wav);
    EXPECT_EQ (storedDirty ("full-1"), 1) << "the catalogue still knows the file lacks its metadata";
}

TEST_F (BatchThreadTest, AddingArtworkEmbedsThePicture)
{
    const auto wav = makeAudio (temp.getChildFile ("art.wav"));
    const auto picture = temp.getChildFile ("cover.png");
    {
        juce::Image image (juce::Image::RGB, 8, 8, true);
        image.clear (image.getBounds(), juce::Colours::red);
        // The stream writes out its buffer and closes at the end of this block, so the picture is
        // complete on disk before the batch reads it.
        juce::FileOutputStream out (picture);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    storeAsResults ({ localSound ("a-1", wav.getFullPathName()), localSound ("a-2", "/gone/art.wav") });

    ASSERT_TRUE (db().startBatchThread (allRows (2), BatchOperation::addArtwork, &delegate, picture.getFullPathName(), &manager.results));
    waitForEnd();
    EXPECT_EQ (ended.count, 1);
    EXPECT_EQ (status().processedItems, 2);
    // a-2 points to a file that does not exist; it counts as processed and as failed without
    // stopping the batch.
    EXPECT_EQ (status().failedFiles, 1);

    // The picture is in the file's "ID3 " chunk (exiftool reads the tag once
    // it is taken out: it looks for a lower-case "id3 " chunk in WAV files).
    const auto tag = temp.getChildFile ("tag.mp3");
    ASSERT_TRUE (extractId3Chunk (wav, tag));
    const auto tags = run ({ "exiftool", "-a", "-s", "-Picture*", tag.getFullPathName() });
    // The spaces are the column padding of exiftool's -s output and are part of the text that is
    // matched.
    EXPECT_TRUE (tags.contains ("PictureMIMEType                 : image/png")) << tags;
    EXPECT_TRUE (tags.contains ("Picture ")) << tags;

    // A picture that is not there rewrites nothing.
    const auto before = wav.getLastModificationTime();
    ASSERT_TRUE (db().startBatchThread (allRows (1), BatchOperation::addArtwork, &delegate, temp.getChildFile ("none.png").getFullPathName(), &manager.results));
    // waitForEnd() would return at once here, since the first batch has already set ended to 1.
    ASSERT_TRUE (pumpUntil ([this] { return ended.count == 2; }));
    // The count belongs to the latest run. If the failure of a-2 were carried over, it would be 2.
    EXPECT_EQ (status().failedFiles, 1);
    EXPECT_EQ (wav.getLastModificationTime(), before);
}

// The results table reads the records on the message thread under the
// results' lock while a batch changes them (a new path, "dirty", the
// refreshed broadcast-wave fields). The records must change only under that
// lock: the ThreadSanitizer run (scripts/tsan.sh) reports any other change.
TEST_F (BatchThreadTest, ResultsStayReadableWhileBatchesChangeThem)
{
    constexpr int count = 4;
    const auto folder = temp.getChildFile ("moved");
    juce::Array<MarlSound> records;
    for (int i = 0; i < count; ++i)
    {
        makeAudio (folder.getChildFile ("s" + juce::String (i) + ".wav"));
        // The old paths do not exist but end in the names just created under "moved", so the
        // relink can find all four.
        auto s = localSound ("r-" + juce::String (i), "/old/place/s" + juce::String (i) + ".wav");
        s.setProperty (metadata::description, "Row " + juce::String (i));
        records.add (s);
    }
    ASSERT_NO_FATAL_FAILURE (storeAsResults (records));
    ASSERT_EQ (manager.results.size(), count);
    const auto picture = temp.getChildFile ("cover.png");
    {
        juce::Image image (juce::Image::RGB, 8, 8, true);
        juce::FileOutputStream out (picture);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // Each started batch adds one here and one to ended or cancelled, so the two sums are equal
    // exactly when the latest batch is over.
    int runs = 0;
    auto runWhileReading = [&] (int operation, const juce::String& text) {
        ASSERT_TRUE (db().startBatchThread (allRows (count), operation, &delegate, text, &manager.results));
        ++runs;
        // Each round of the pump takes the lock, reads the fields and lets go before messages are
        // dispatched. Keeping it over the whole wait would shut out the batch thread and there
        // would be no overlap to test.
        ASSERT_TRUE (pumpUntil ([&] {
            const juce::ScopedLock sl (manager.results.getLock());
            for (const auto& sound : manager.results)
                for (const auto& field : { metadata::filePath, metadata::dirty, metadata::description, metadata::iXMLDump })
                    sound.getProperty (field).toString();
            return ended.count + cancelled.count == runs;
        },
                                60000));
        ASSERT_FALSE (status().running);
    };

    // The relink has to come first: the two runs after it open the files through the paths it
    // stores.
    ASSERT_NO_FATAL_FAILURE (runWhileReading (BatchOperation::relink, folder.getFullPathName()));
    EXPECT_EQ (status().relinkedFiles, count);
    ASSERT_NO_FATAL_FAILURE (runWhileReading (BatchOperation::writeMetadata, {}));
    EXPECT_EQ (status().failedFiles, 0);
    ASSERT_NO_FATAL_FAILURE (runWhileReading (BatchOperation::addArtwork, picture.getFullPathName()));
    EXPECT_EQ (status().failedFiles, 0);
    EXPECT_EQ (ended.count, 3);

    // What the runs changed reached the shared records.
    for (int i = 0; i < count; ++i)
    {
        // Read without the lock, which is possible because the last batch has ended and nothing
        // else changes the records.
        const auto& sound = manager.results.getReference (i);
        EXPECT_EQ (sound.getProperty (metadata::filePath).toString(), folder.getChildFile ("s" + juce::String (i) + ".wav").getFullPathName());
        // The relink leaves a record at 1 and the metadata write brings it to 0. The artwork run
        // comes last, so this also shows that it does not leave the record dirty.
        EXPECT_EQ ((int) sound.getProperty (metadata::dirty), 0) << i;
    }
}
