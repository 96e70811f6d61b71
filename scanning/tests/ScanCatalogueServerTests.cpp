// The scanners against the real catalogue: a document server started from
// the bundle, the database object connected as start-up leaves it, and the
// scanners' catalogue adapter over it. Skipped when no server is built.

#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "FolderWatcher.h"
#include "InMemoryCatalogue.h"
#include "MarlDatabaseScanCatalogue.h"
#include "MarlScanner.h"
#include "ScanTestListener.h"
#include "StoreTestServer.h"
#include "TemporaryFolder.h"
#include "TestWav.h"

#include <gtest/gtest.h>

#include <map>

using namespace scanning::test;

namespace
{
// Gives each test its own server object, an adapter over that server's database and a temporary
// folder. Tests go through the adapter for what the scanners would do, and reach past it to the
// server's collections when they need documents the scanners did not write.
class ScanCatalogueServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        server = std::make_unique<harkwell::test::StoreTestServer>();
        if (! server->isRunning())
            FAIL() << server->skipReason;
        // Reached only with a running server, since FAIL returns from SetUp at once.
        catalogue = std::make_unique<MarlDatabaseScanCatalogue> (server->database());
    }

    void TearDown() override
    {
        // The adapter works on the server's database, so it has to go before the server does.
        // TearDown also runs after a failed SetUp, when the adapter is still null; reset accepts
        // that.
        catalogue.reset();
        server.reset();
    }

    /** A watched system collection of the folder, saved in the catalogue. */
    CollectionInfo saveWatchedCollection (const juce::String& id, const juce::File& folder)
    {
        CollectionInfo watched;
        watched.setCollectionId (id);
        watched.setUserId (CollectionInfoFields::systemCollectionUserId);
        watched.setName (folder.getFileName());
        // This path is what findCollectionForFolder matches a folder against, in exact case.
        watched.setWatchedPath (folder.getFullPathName());
        catalogue->saveUserCollection (watched, false, false);
        return watched;
    }

    // Declared ahead of the adapter so that member destruction, which runs in reverse, also
    // removes the adapter first.
    std::unique_ptr<harkwell::test::StoreTestServer> server;
    std::unique_ptr<MarlDatabaseScanCatalogue> catalogue;
    harkwell::test::TemporaryFolder temp;
};
} // namespace

TEST_F (ScanCatalogueServerTest, ImportScanStoresSoundsAndWatchedFolderReadsFindThem)
{
    auto lib = temp.getChildFile ("Lib");
    writeWav (lib.getChildFile ("a.wav"), {});
    writeWav (lib.getChildFile ("m.L.wav"), {});
    writeWav (lib.getChildFile ("m.R.wav"), {});
    lib.getChildFile ("Sub").createDirectory();

    const auto target = saveWatchedCollection ("watched1", lib);

    MarlScanner scanner;
    ScanTestListener listener;
    scanner.addMarlListener (&listener);
    // The scanner holds a plain pointer to the catalogue, and its thread reads these members, so
    // they are all set before startThread.
    scanner.database = catalogue.get();
    scanner.targetCollection = target;
    scanner.transactionId = "tx";
    // m.R.wav is deliberately not listed. The pair is stored as one multi-mono record under
    // m.L.wav, so the three files on disk give two sounds.
    scanner.filesToScan = { lib.getChildFile ("a.wav").getFullPathName(), lib.getChildFile ("m.L.wav").getFullPathName() };
    scanner.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return ! scanner.isThreadRunning(); }));
    // The completion call reaches the listener through the message loop and may still be queued
    // when the thread has ended, hence a little more pumping before the count is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (listener.completions, 1);
    EXPECT_TRUE (scanner.lastFlushSucceeded());

    auto sounds = catalogue->getSoundsInCollectionByIdThreadSafe ("watched1");
    ASSERT_TRUE (sounds.has_value());
    ASSERT_EQ (sounds->size(), 2);
    auto found = catalogue->findDocument ({}, lib.getChildFile ("m.L.wav").getFullPathName());
    EXPECT_EQ ((int) found.getProperty (metadata::multimono), 1);
    // Milliseconds since 1970 are about 1.7 million million, far beyond a 32-bit integer, so the
    // field has to be stored as 64 bits.
    EXPECT_TRUE (found.getProperty (metadata::fileModified).isInt64());

    auto folder = catalogue->findCollectionForFolder (lib.getFullPathName());
    EXPECT_EQ (folder.collectionId(), "watched1");
    // Folder lookup respects case, unlike the remap table. A folder without a match gives a
    // collection with an empty id rather than an error.
    EXPECT_TRUE (catalogue->findCollectionForFolder (lib.getFullPathName().toUpperCase()).collectionId().isEmpty());

    // Sub exists on disk but no collection was saved for it, and being inside a watched folder
    // does not count as a match: it must be reported as missing.
    auto lookup = catalogue->findCollectionsForFoldersWithMissing ({ lib.getFullPathName(), lib.getChildFile ("Sub").getFullPathName() });
    ASSERT_EQ (lookup.found.size(), 1);
    EXPECT_EQ (lookup.missing, juce::StringArray (lib.getChildFile ("Sub").getFullPathName()));

    auto system = catalogue->getSystemCollectionsThreadSafe();
    ASSERT_TRUE (system.has_value());
    EXPECT_FALSE (system->isEmpty());
    // The listener is declared after the scanner and is destroyed first, so it is unregistered
    // while both still exist.
    scanner.removeMarlListener (&listener);
}

// The rescan compares a light read of the collection's records with the
// folder, and reads a changed file's whole record before it reads the file
// again: what the catalogue holds beyond the file's own metadata stays.
TEST_F (ScanCatalogueServerTest, RescanFindsChangedAndNewFilesAndKeepsTheStoredFieldsOfAChangedOne)
{
    auto lib = temp.getChildFile ("Lib");
    for (auto name : { "a.wav", "b.wav", "m.L.wav", "m.R.wav" })
        writeWav (lib.getChildFile (name), {});

    const auto watched = saveWatchedCollection ("watched2", lib);

    MarlScanner scanner;
    scanner.database = catalogue.get();
    scanner.targetCollection = watched;
    scanner.transactionId = "tx";
    scanner.filesToScan = { lib.getFullPathName() };
    scanner.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return ! scanner.isThreadRunning(); }));
    ASSERT_TRUE (scanner.lastFlushSucceeded());

    const auto changedPath = lib.getChildFile ("a.wav").getFullPathName();
    const auto stored = catalogue->findDocument ({}, changedPath);
    ASSERT_TRUE (stored.getProperty (metadata::uuid).toString().isNotEmpty());
    using bsoncxx::builder::basic::kvp;
    using bsoncxx::builder::basic::make_document;
    // Written straight into the collection, past the scanner and the adapter. No WAV file holds
    // this text, so finding it after the rescan proves that the stored record was read.
    server->collection ("sounds").update_one (make_document (kvp ("filePath", changedPath.toStdString())),
                                              make_document (kvp ("$set", make_document (kvp ("userComments", "kept by the rescan")))));

    // a.wav changes, c.wav is new; b.wav and the multi-mono set stay as they are
    ASSERT_TRUE (lib.getChildFile ("a.wav").setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    writeWav (lib.getChildFile ("c.wav"), {});

    // Backs only the panel the watcher asks for; the rescan itself reads from the server's
    // catalogue passed to beginScanning.
    InMemoryCatalogue unusedPanelStore;
    FakeCollectionsPanel panel (unusedPanelStore);
    FolderWatcher watcher;
    watcher.beginScanning (*catalogue, panel);
    FolderWatcher::Scanner job (watcher, watched, true, false, false, false);
    // Called directly on this thread, so the lists of removed and added sounds are complete when
    // it returns and can be checked without waiting.
    job.calculateFileChanges();
    watcher.stopScanning();

    EXPECT_TRUE (job.removedSoundIds.isEmpty());
    // Only a.wav and c.wav belong here. A third entry would mean that b.wav or the multi-mono set
    // was wrongly taken as changed.
    ASSERT_EQ (job.soundsToAdd.size(), 2);
    std::map<juce::String, MarlSound> byName;
    for (auto& sound : job.soundsToAdd)
        byName[juce::File (sound.getProperty (metadata::filePath).toString()).getFileName()] = sound;
    // Checked before the map is indexed, because operator[] would quietly insert an empty record
    // for a missing name.
    ASSERT_EQ (byName.count ("a.wav"), 1u);
    ASSERT_EQ (byName.count ("c.wav"), 1u);
    // A changed file keeps its id, so it still stands for the same stored record, whereas the new
    // c.wav must get an id of its own.
    EXPECT_EQ (byName["a.wav"].getProperty (metadata::uuid).toString(), stored.getProperty (metadata::uuid).toString());
    EXPECT_EQ (byName["a.wav"].getProperty (metadata::userComments).toString(), "kept by the rescan");
    EXPECT_NE (byName["c.wav"].getProperty (metadata::uuid).toString(), stored.getProperty (metadata::uuid).toString());
}

// The rescan's light read takes its values from the documents' bytes: they
// must be what the whole records give, for every shape a stored document
// can have.
TEST_F (ScanCatalogueServerTest, RescanStatesReadFromTheDocumentsAreThoseOfTheWholeRecords)
{
    // The documents vary one field at a time or a few together: times as 64-bit, date, 32-bit and
    // fractional numbers, flags as number, text and boolean, ids absent, empty or numeric, and a
    // path that is not text.
    const char* documents[] = {
        R"({"marlUUID": "u1", "userId": "system", "filePath": "/lib/a.wav", "fileModified": {"$numberLong": "1700000000123"}, "userLib": ["w"]})",
        R"({"marlUUID": "u2", "soundID": "s2", "userId": "system", "filePath": "/lib/b.wav", "fileModified": {"$date": {"$numberLong": "1700000000456"}}, "userLib": ["w"]})",
        R"({"marlUUID": "u3", "soundID": "", "filePath": "/lib/c.wav", "fileModified": 17, "userLib": ["w"]})",
        R"({"marlUUID": "u4", "filePath": "/lib/m.L.wav", "multimono": 1, "multimonoFiles": ["/lib/m.L.wav", 5, "/lib/m.R.wav"], "userLib": ["w"]})",
        R"({"marlUUID": "u5", "filePath": "/lib/n.wav", "multimono": "1", "multimonoFiles": "not a list", "fileModified": 2.5, "userLib": ["w"]})",
        R"({"marlUUID": "u6", "filePath": "/lib/Gr\u00fc\u00dfe \u6728.wav", "multimono": {"$numberLong": "0"}, "soundID": 42, "userLib": ["x", "w"]})",
        R"({"marlUUID": "u7", "soundID": "s7", "filePath": true, "multimono": true, "userLib": ["w"]})",
        R"({"marlUUID": "u8", "filePath": "/lib/elsewhere.wav", "userLib": ["other"]})",
    };
    auto sounds = server->collection ("sounds");
    for (auto* json : documents)
        sounds.insert_one (bsoncxx::from_json (json).view());

    const auto light = catalogue->getSoundFileStatesInCollectionThreadSafe ("w");
    // Naming the base class bypasses the adapter's override, so this runs the general version that
    // works from whole records and serves as the reference for the light read.
    const auto whole = catalogue->ScanCatalogue::getSoundFileStatesInCollectionThreadSafe ("w");
    ASSERT_TRUE (light.has_value());
    ASSERT_TRUE (whole.has_value());
    // Seven of the eight documents: u8 is only in "other", while u6 lists "x" as well as "w" and
    // still counts.
    ASSERT_EQ (light->size(), 7u); // not the other collection's
    ASSERT_EQ (light->size(), whole->size());
    for (size_t i = 0; i < light->size(); ++i)
    {
        SCOPED_TRACE (whole->at (i).path);
        EXPECT_EQ (light->at (i).path, whole->at (i).path);
        EXPECT_EQ (light->at (i).fileModified, whole->at (i).fileModified);
        EXPECT_EQ (light->at (i).multimono, whole->at (i).multimono);
        EXPECT_EQ (light->at (i).multimonoFiles, whole->at (i).multimonoFiles);
        EXPECT_EQ (light->at (i).soundId, whole->at (i).soundId);
    }
    // and the values themselves, for the shapes the writers store
    EXPECT_EQ (light->at (0).fileModified, 1700000000123);
    // u1 has no soundID, so its marlUUID is used instead; u2 has both, and there the soundID wins.
    EXPECT_EQ (light->at (0).soundId, "u1");
    EXPECT_EQ (light->at (1).fileModified, 1700000000456);
    EXPECT_EQ (light->at (1).soundId, "s2");
    // The plain 17 is parsed as a 32-bit integer and reads as no time at all, unlike the 64-bit
    // and date forms above.
    EXPECT_EQ (light->at (2).fileModified, 0);
    EXPECT_TRUE (light->at (3).multimono);
    // The number 5 in the stored list is not a path and is dropped, leaving the two names in their
    // order.
    EXPECT_EQ (light->at (3).multimonoFiles, juce::StringArray ({ "/lib/m.L.wav", "/lib/m.R.wav" }));
    // The literal is split after \x9f because the following letter e is itself a hex digit and
    // would be read as part of the escape.
    EXPECT_EQ (light->at (5).path, juce::String::fromUTF8 ("/lib/Gr\xc3\xbc\xc3\x9f"
                                                           "e \xe6\x9c\xa8.wav"));
    EXPECT_EQ (light->at (5).soundId, "42");
}

// A collection of several of the light read's batches: the states read aside
// batch by batch come back whole and in the catalogue's order, across the
// batches' ends and with another collection's documents between them.
TEST_F (ScanCatalogueServerTest, RescanStatesOfManyBatchesAreThoseOfTheWholeRecordsInOrder)
{
    std::vector<bsoncxx::document::value> documents;
    // 6221 documents, of which the 889 with i % 7 == 3 go to the other collection. The remaining
    // 5332 fill two batches of 2048 and part of a third.
    constexpr int count = 3 * 2048 + 77;
    for (int i = 0; i < count; ++i)
    {
        const auto n = std::to_string (i);
        bsoncxx::builder::basic::document d;
        d.append (bsoncxx::builder::basic::kvp ("marlUUID", "u" + n));
        // Every fifth document has a soundID and the others fall back to marlUUID, so the expected
        // ids run s5, u6, u7 and a state moved by one row is noticed.
        if (i % 5 == 0)
            d.append (bsoncxx::builder::basic::kvp ("soundID", "s" + n));
        d.append (bsoncxx::builder::basic::kvp ("filePath", "/lib/take" + n + ".wav"));
        d.append (bsoncxx::builder::basic::kvp ("fileModified", static_cast<std::int64_t> (1700000000000 + i)));
        bsoncxx::builder::basic::array in;
        in.append (i % 7 == 3 ? "other" : "w");
        d.append (bsoncxx::builder::basic::kvp ("userLib", in.extract()));
        documents.push_back (d.extract());
    }
    auto sounds = server->collection ("sounds");
    sounds.insert_many (documents);

    const auto light = catalogue->getSoundFileStatesInCollectionThreadSafe ("w");
    const auto whole = catalogue->ScanCatalogue::getSoundFileStatesInCollectionThreadSafe ("w");
    ASSERT_TRUE (light.has_value());
    ASSERT_TRUE (whole.has_value());
    // Guards the test itself: with fewer records the read would cross fewer batch ends and the
    // comparison would prove less.
    ASSERT_GT (whole->size(), 2u * 2048u);
    ASSERT_EQ (light->size(), whole->size());
    for (size_t i = 0; i < light->size(); ++i)
    {
        // Stops at the first path out of place, since after one lost or doubled state nearly every
        // later row would fail as well.
        ASSERT_EQ (light->at (i).path, whole->at (i).path) << i;
        EXPECT_EQ (light->at (i).fileModified, whole->at (i).fileModified) << i;
        EXPECT_EQ (light->at (i).soundId, whole->at (i).soundId) << i;
    }
}
