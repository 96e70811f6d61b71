// The scanners against the real catalogue: a document server started from
// the bundle, the database object connected as start-up leaves it, and the
// scanners' catalogue adapter over it. Skipped when no server is built.

#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "InMemoryCatalogue.h"
#include "MarlDatabaseScanCatalogue.h"
#include "MarlScanner.h"
#include "ScanTestListener.h"
#include "StoreTestServer.h"
#include "TemporaryFolder.h"
#include "TestWav.h"

#include <gtest/gtest.h>

using namespace scanning::test;

namespace
{
class ScanCatalogueServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        server = std::make_unique<harkwell::test::StoreTestServer>();
        if (! server->isRunning())
            FAIL() << server->skipReason;
        catalogue = std::make_unique<MarlDatabaseScanCatalogue> (server->database());
    }

    void TearDown() override
    {
        catalogue.reset();
        server.reset();
    }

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

    CollectionInfo target;
    target.setCollectionId ("watched1");
    target.setUserId (CollectionInfoFields::systemCollectionUserId);
    target.setName ("Lib");
    target.setWatchedPath (lib.getFullPathName());
    catalogue->saveUserCollection (target, false, false);

    MarlScanner scanner;
    ScanTestListener listener;
    scanner.addMarlListener (&listener);
    scanner.database = catalogue.get();
    scanner.targetCollection = target;
    scanner.transactionId = "tx";
    scanner.filesToScan = { lib.getChildFile ("a.wav").getFullPathName(), lib.getChildFile ("m.L.wav").getFullPathName() };
    scanner.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return ! scanner.isThreadRunning(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (listener.completions, 1);
    EXPECT_TRUE (scanner.lastFlushSucceeded());

    auto sounds = catalogue->getSoundsInCollectionByIdThreadSafe ("watched1");
    ASSERT_TRUE (sounds.has_value());
    ASSERT_EQ (sounds->size(), 2);
    auto found = catalogue->findDocument ({}, lib.getChildFile ("m.L.wav").getFullPathName());
    EXPECT_EQ ((int) found.getProperty (metadata::multimono), 1);
    EXPECT_TRUE (found.getProperty (metadata::fileModified).isInt64());

    auto folder = catalogue->findCollectionForFolder (lib.getFullPathName());
    EXPECT_EQ (folder.collectionId(), "watched1");
    EXPECT_TRUE (catalogue->findCollectionForFolder (lib.getFullPathName().toUpperCase()).collectionId().isEmpty());

    auto lookup = catalogue->findCollectionsForFoldersWithMissing ({ lib.getFullPathName(), lib.getChildFile ("Sub").getFullPathName() });
    ASSERT_EQ (lookup.found.size(), 1);
    EXPECT_EQ (lookup.missing, juce::StringArray (lib.getChildFile ("Sub").getFullPathName()));

    auto system = catalogue->getSystemCollectionsThreadSafe();
    ASSERT_TRUE (system.has_value());
    EXPECT_FALSE (system->isEmpty());
    scanner.removeMarlListener (&listener);
}
