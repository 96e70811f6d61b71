// The status bar, the collections panel's tree state and the preferences as
// the running application connects them: the main window the application
// builds, holding its controller, with the bundle's document server and the
// web API stand-in, on an X display of its own. Each test drives what a user
// or the service does and reads what the user would see.
#include "ControllerServerFixture.h"
#include "WebApiTestSupport.h"

#include "AdvancedSettingsComponent.h"
#include "AudioConstants.h"
#include "DatabaseFieldNames.h"
#include "CollectionStates.h"
#include "CollectionsComponent.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "MarlUtility.h"
#include "Options.h"
#include "PreferencesWiring.h"
#include "Remapper.h"
#include "RemapperSettingsComponent.h"
#include "StatusHandler.h"
#include <SmallDisk.h>

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
const juce::String historyPath = "/v1/collection/history";

struct ControllerStatus : ::testing::Test
{
    ControllerStatus() { initialiseGuiForTheProcess(); }

    // Before anything reads the web API's base address.
    holtapi::TestServer& api = holtapi::TestServer::get();
    ScopedBundle bundle;
    std::unique_ptr<MainWindow> window;
    MarlComponent* controller = nullptr;

    /** The main window with its controller, signed in as the stand-in's
        account, past start-up. Replies of the sync held or refused are set
        up before. */
    void start (const juce::String& account)
    {
        ASSERT_TRUE (bundle.installRealServer());
        Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);
        signInAs (account);
        MarlComponent::installAsApplicationController();
        window = std::make_unique<MainWindow> ("Harkwell", nullptr, nullptr);
        controller = dynamic_cast<MarlComponent*> (window->mainComponent->getController());
        ASSERT_NE (controller, nullptr);
        useTestPorts (controller->services().database(), freeTestPorts (4));
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));
        // MarlAuth tells its listeners, the controller among them.
        MarlAuth::getInstance()->sendAuthStatusChanged();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().isComplete(); }, 30000));
    }

    void clearOverrides()
    {
        const std::lock_guard<std::recursive_mutex> sl (api.state().mutex);
        api.state().overrides.clear();
    }

    /** The histories answer as ever from now on (the list stays as set). */
    void answerHistories()
    {
        const std::lock_guard<std::recursive_mutex> sl (api.state().mutex);
        api.state().overrides.erase (historyPath.toStdString());
    }

    void TearDown() override
    {
        clearOverrides();
        api.releaseHeld();
        if (controller != nullptr)
        {
            controller->aboutToQuit();
            pumpMessagesUntil ([this] { return ! controller->services().database().isDaemonRunning(); }, 10000);
        }
        window.reset();
        signOutQuietly();
        Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);
    }

    StatusBar& bar() { return controller->view().statusBar(); }
    juce::String syncText() { return bar().syncLabel.getText(); }

    /** Every sync reply of the collections' histories held (until released)
        or refused with 500, for as many requests as there are. */
    void overrideHistory (bool hold)
    {
        holtapi::Override reply;
        reply.count = 1000;
        if (hold)
        {
            // The endpoint answers as ever, once the test lets it go.
            reply.status = 0;
            reply.apply = true;
            reply.hold = true;
        }
        else
        {
            reply.status = 500;
            reply.body = "{}";
        }
        api.overrideNext (historyPath.toStdString(), reply);
    }

    /** From here on the service lists "Favourites" as a collection made on
        another computer (a local collection uploaded from there): its sounds
        must be fetched, so its first sync waits for its history. The rest of
        the list is the stand-in's own. */
    void listFavouritesAsMadeElsewhere (const juce::String& account)
    {
        auto* request = new juce::DynamicObject();
        request->setProperty ("ApiKey", holtapi::TestServer::keyFor (account));
        const auto url = juce::URL (api.baseUrl() + "/v3/collection/user").withPOSTData (juce::JSON::toString (juce::var (request), true));
        auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                 .withExtraHeaders ("Content-Type: application/json")
                                                 .withConnectionTimeoutMs (10000));
        ASSERT_NE (stream, nullptr);
        auto list = juce::JSON::parse (stream->readEntireStreamAsString());
        bool found = false;
        std::function<void (const juce::var&)> mark = [&] (const juce::var& collections) {
            if (auto* array = collections.getArray())
                for (auto& c : *array)
                {
                    if (c["id"].toString() == "col-root")
                    {
                        c.getDynamicObject()->setProperty ("source", "localDatabaseSource");
                        found = true;
                    }
                    mark (c["collections"]);
                }
        };
        mark (list["collections"]);
        ASSERT_TRUE (found);
        holtapi::Override reply;
        reply.body = juce::JSON::toString (list, true).toStdString();
        reply.count = 100000;
        api.overrideNext ("/v3/collection/user", reply);
        api.clearRequests();
    }

    int requestsTo (const juce::String& path)
    {
        int n = 0;
        for (const auto& r : api.requests())
            n += juce::String (r.path) == path ? 1 : 0;
        return n;
    }

    bool isSyncInProgress()
    {
        auto* states = CollectionStates::getInstanceWithoutCreating();
        return states != nullptr && states->isSyncInProgress();
    }
};
} // namespace

//==============================================================================
// The first sync as the status bar shows it, and as the quit check sees it.
TEST_F (ControllerStatus, TheFirstSyncShowsInTheStatusBarAndHoldsTheQuitUntilItEnds)
{
    ASSERT_NO_FATAL_FAILURE (listFavouritesAsMadeElsewhere ("active"));
    overrideHistory (true);
    ASSERT_NO_FATAL_FAILURE (start ("active"));

    // The collections wait for their histories: the bar says so, and a quit
    // now would ask first.
    ASSERT_TRUE (pumpMessagesUntil ([this] { return syncText() == "Syncing your collections"; }, 30000)) << syncText();
    EXPECT_EQ (bar().syncIcon.getStatus(), SyncConstants::syncing);
    EXPECT_FALSE (bar().retryButton.isVisible());
    EXPECT_TRUE (isSyncInProgress());

    answerHistories();
    api.releaseHeld();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! isSyncInProgress() && syncText() == "Everything is up to date"; }, 30000))
        << syncText();
    EXPECT_EQ (bar().syncIcon.getStatus(), SyncConstants::upToDate);
}

// A sync that fails shows the error and "Try Again"; the button reaches the
// sync, which asks the service for the collections again and now succeeds.
TEST_F (ControllerStatus, ASyncErrorOffersTryAgainWhichRestartsTheSync)
{
    ASSERT_NO_FATAL_FAILURE (listFavouritesAsMadeElsewhere ("active"));
    overrideHistory (false);
    ASSERT_NO_FATAL_FAILURE (start ("active"));

    ASSERT_TRUE (pumpMessagesUntil ([this] { return syncText() == "Some of your content failed to sync"; }, 30000)) << syncText();
    EXPECT_TRUE (bar().retryButton.isVisible());
    EXPECT_EQ (bar().syncIcon.getStatus(), SyncConstants::failed);

    // The user presses it once the sync has given up: no run is left that
    // could fail again afterwards, and the service answers again.
    auto& cache = controller->services().collectionCache();
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        return cache.getSyncHandlers().empty() && cache.getStoppingSyncHandlers().empty() && ! cache.isCollectionsRequestPending();
    },
                                    30000));
    EXPECT_EQ (syncText(), "Some of your content failed to sync");
    answerHistories();
    const int listsBefore = requestsTo ("/v3/collection/user");
    bar().retryButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return requestsTo ("/v3/collection/user") > listsBefore; }, 10000))
        << "the retry did not reach the sync";
    ASSERT_TRUE (pumpMessagesUntil ([this] { return syncText() == "Everything is up to date"; }, 30000)) << syncText();
    EXPECT_FALSE (bar().retryButton.isVisible());
    EXPECT_FALSE (isSyncInProgress());
}

// What the user does in the results and the waveform, and the connection
// lost while offline, each with what the bar then shows.
TEST_F (ControllerStatus, SelectionClipSelectionAndOfflineReachTheStatusBar)
{
    ASSERT_NO_FATAL_FAILURE (start ("active"));
    // The cloud sources join once the service has listed them; the panel's
    // search over all collections takes them in.
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().searchManager().sources.size() >= 2; }, 30000));
    controller->view().collectionsComponent().updateSearchFiltersForCurrentSelections();
    // Two free sounds of the stand-in, searched for by their file names;
    // each search leads with its sound.
    auto rowOf = [this] (const juce::String& clientId) {
        auto& results = controller->services().searchManager().results;
        const juce::ScopedLock sl (results.getLock());
        for (int i = 0; i < results.size(); ++i)
        {
            const auto& sound = results.getReference (i);
            if (sound.getProperty (metadata::uuid).toString() == clientId)
                return i;
        }
        return -1;
    };
    auto& table = controller->view().resultsComponent().table;
    auto load = [&] (const juce::String& clientId) {
        juce::String filename;
        {
            const std::lock_guard<std::recursive_mutex> sl (api.state().mutex);
            filename = api.state().sounds[api.state().soundIndex[clientId]]["filename"].toString();
        }
        controller->triggerSearch (filename.upToLastOccurrenceOf (".", false, false));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return rowOf (clientId) >= 0; }, 30000)) << "no search result " << clientId;
        const int row = rowOf (clientId);
        juce::String uuid;
        {
            const juce::ScopedLock sl (controller->services().searchManager().results.getLock());
            uuid = controller->services().searchManager().results.getReference (row).getProperty (metadata::uuid).toString();
        }
        table.selectRow (row);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return controller->hasReadyClip() && controller->services().soundLoader().getLoadedUUID() == uuid; }, 30000))
            << clientId << " not loaded";
    };

    // A selected row loads its sound: the bar measures its clip's selection,
    // and the next sound's clip starts without one.
    ASSERT_NO_FATAL_FAILURE (load ("lib01_12"));
    auto clip = controller->services().soundLoader().getClip()->state;
    clip.setProperty (ids::clip::selectionStart, 0.25, nullptr);
    clip.setProperty (ids::clip::selectionEnd, 1.0, nullptr);
    clip.setProperty (ids::clip::selectionValid, 1, nullptr);
    EXPECT_TRUE (bar().filePropertiesLabel.getText().endsWith ("  |  Selected: " + MarlUtility::secondsToHMS_Pretty (0.75)))
        << bar().filePropertiesLabel.getText();

    ASSERT_NO_FATAL_FAILURE (load ("lib01_18"));
    EXPECT_TRUE (bar().filePropertiesLabel.getText().contains ("File Length: ")) << bar().filePropertiesLabel.getText();
    EXPECT_FALSE (bar().filePropertiesLabel.getText().contains ("Selected:")) << bar().filePropertiesLabel.getText();

    // A search with many rows, then the rows the user selects.
    controller->triggerSearch ("birds");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return table.getNumRows() >= 3; }, 30000)) << "no search results";
    // The rows are counted from the results as they arrive; the table takes
    // them in on its next messages.
    pumpMessages (500);

    struct Row
    {
        const char* event;
        std::function<void()> act;
        juce::String countText;
    };
    const Row rows[] = {
        { "two rows selected", [&] { table.selectRangeOfRows (0, 1); }, "2 items" },
        { "one row selected", [&] { table.selectRow (0); }, "1 item " },
        { "no row selected", [&] { table.deselectAllRows(); }, "" },
    };
    for (const auto& row : rows)
    {
        // The table tells its selection synchronously: the bar follows at once.
        row.act();
        EXPECT_EQ (bar().selectedCountLabel.getText(), row.countText) << row.event;
    }

    // The connection lost while offline mode is on.
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true);
    StatusHandler::getInstance()->sendStatusMessage (nullptr, StatusHandlerTypes::connectionLost, "Connection lost");
    ASSERT_TRUE (pumpMessagesUntil ([this] { return syncText() == "Sync is paused while offline"; }, 5000)) << syncText();
    EXPECT_EQ (bar().syncIcon.getStatus(), SyncConstants::paused);
}

// Signing out keeps the leaving user's tree state; another user signing in
// without a sign-out stores the previous user's state as theirs, never over
// the new user's own.
TEST_F (ControllerStatus, TheTreeStateIsStoredForTheUserItBelongsTo)
{
    ASSERT_NO_FATAL_FAILURE (start ("active"));
    auto& panel = controller->view().collectionsComponent();
    const auto active = MarlAuth::currentUserId();
    ASSERT_TRUE (active.isNotEmpty());

    CollectionTreeItem* favourites = nullptr;
    auto findFavourites = [&] {
        auto* root = panel.tree.getRootCollectionItem();
        favourites = root != nullptr ? root->getItemMatching ([] (CollectionTreeItem* item) {
            return item->getCollectionName() == "Favourites";
        })
                                     : nullptr;
        return favourites != nullptr;
    };
    ASSERT_TRUE (pumpMessagesUntil (findFavourites, 30000)) << "the synced collections never reached the panel";
    const CollectionInfo record (favourites->getCollectionTree());
    const auto key = record.sourceId() + "_" + juce::String (record.uniqueId());
    favourites->setExpanded (true);

    auto expandedFor = [] (const juce::String& user) {
        return Options::readStringArrayOption (Options::optionExpandedItemIds, {}, user, ",");
    };
    Options::getInstance()->writeStringArrayOption (Options::optionExpandedItemIds, {}, active, ",");

    // Sign-out, as MarlAuth tells it: the user is still the leaving one.
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedOut);
    EXPECT_TRUE (expandedFor (active).contains (key)) << expandedFor (active).joinIntoString (",");
    EXPECT_FALSE (panel.tree.isInitialised()) << "the next rebuild restores the next user's state";

    // Back in, the tree rebuilt; then another account's identity arrives.
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    panel.refreshCollectionsTree (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return panel.tree.isInitialised() && findFavourites(); }, 30000));
    Options::getInstance()->writeStringArrayOption (Options::optionExpandedItemIds, {}, active, ",");
    signInAs ("other");
    const auto other = MarlAuth::currentUserId();
    ASSERT_NE (other, active);
    Options::getInstance()->writeStringArrayOption (Options::optionExpandedItemIds, { "othersOwn_1" }, other, ",");
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    EXPECT_TRUE (expandedFor (active).contains (key)) << expandedFor (active).joinIntoString (",");
    EXPECT_EQ (expandedFor (other), juce::StringArray { "othersOwn_1" });
    EXPECT_FALSE (panel.tree.isInitialised());
}

// The preferences window as the controller hands it the program: the main
// window's engines, the remapping table's request for a new search, and
// "Reset All Colour Tags" after the user confirms.
TEST_F (ControllerStatus, PreferencesReachTheWindowTheCollectionsTreeAndTheCatalogue)
{
    ASSERT_NO_FATAL_FAILURE (start ("active"));
    juce::AudioDeviceManager devices;
    auto options = std::make_unique<OptionsComponent> (*controller->getPreferencesWiring(), devices, nullptr);
    auto& advanced = options->getAdvancedPage();

    // "Graphics Rendering" lists the main window's engines and follows a choice.
    const auto engines = window->getRenderingEngineNames();
    ASSERT_FALSE (engines.isEmpty()) << "the main window has no peer";
    advanced.updateUI();
    ASSERT_EQ (advanced.renderer.getNumItems(), engines.size());
    for (int i = 0; i < engines.size(); ++i)
        EXPECT_EQ (advanced.renderer.getItemText (i), engines[i]);
    advanced.setRenderEngine (0);
    EXPECT_EQ (Options::readStringOption (Options::optionDefaultRenderer, {}), engines[0]);
    EXPECT_EQ (window->getCurrentRenderingEngine(), 0);
    EXPECT_EQ (advanced.renderer.getSelectedItemIndex(), 0);

    // A change of the remapping table asks the collections panel for a new search.
    struct Counter : juce::ChangeListener
    {
        int heard = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++heard; }
    } counter;
    auto* broadcaster = controller->getPreferencesWiring()->getCollectionsTreeBroadcaster();
    ASSERT_EQ (broadcaster, &controller->view().collectionsComponent().tree.searchRequestBroadcaster);
    broadcaster->addChangeListener (&counter);
    // An edit in the table is stored when the user confirms it.
    options->getRemapperPage().setMap ("/status-test/a/", "/status-test/b/");
    options->getRemapperPage().storeMap();
    pumpMessagesUntil ([&] { return counter.heard > 0; }, 5000);
    broadcaster->removeChangeListener (&counter);
    EXPECT_GT (counter.heard, 0);
    Remapper::getInstance()->removeMap ("/status-test/a/");

    // Colour tags of two users go once the user confirms, not before.
    auto client = controller->services().database().acquireClient (std::chrono::milliseconds (5000));
    ASSERT_TRUE (client);
    auto sounds = (**client)[controller->services().database().getCurrentDatabaseName().toStdString()]["sounds"];
    using bsoncxx::builder::basic::kvp;
    using bsoncxx::builder::basic::make_document;
    for (const char* user : { "u1", "u2" })
        sounds.insert_one (make_document (kvp ("marlUUID", std::string ("tagged-") + user), kvp ("userId", user),
                                          kvp ("userFlagIndex", bsoncxx::types::b_int32 { 4 })));
    auto tagged = [&] { return sounds.count_documents (make_document (kvp ("userFlagIndex", make_document (kvp ("$exists", true))))); };
    ASSERT_EQ (tagged(), 2);

    advanced.resetTagsButton.triggerClick();
    auto& dialog = controller->view().messageDialog();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return dialog.titleLabel != nullptr && dialog.titleLabel->getText() == "Reset all colour tags?"; }, 5000));
    EXPECT_EQ (tagged(), 2) << "nothing goes before the user confirms";
    ASSERT_NE (dialog.confirmButton, nullptr);
    dialog.confirmButton->triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return tagged() == 0; }, 5000));
    options.reset();
}

//==============================================================================
// The catalogue's disk fills up while the program runs.
TEST_F (ControllerStatus, AFullCatalogueDiskIsToldOnTheStatusLineLosesNothingAndWritesAgainOnceThereIsRoom)
{
    harkwell::test::SmallDisk disk (8192);
    if (! disk.isMounted())
        GTEST_SKIP() << disk.why();
    // The catalogue's folder lies on the small disk.
    ASSERT_TRUE (disk.getFolder().getChildFile ("data").createDirectory());
    ASSERT_TRUE (disk.getFolder().getChildFile ("data").createSymbolicLink (bundle.appData().getChildFile ("data"), true));
    ASSERT_NO_FATAL_FAILURE (start ("active"));
    auto& db = controller->services().database();
    const auto root = db.getRootUserCollection();
    const auto kept = db.createNewUserCollection ("Made Before The Disk Filled", root, {});
    ASSERT_TRUE (kept.collectionId().isNotEmpty());
    const juce::String fullText ("The disk that holds your catalogue is full: changes are not saved");

    // Everything that is left of the disk goes to another file.
    const auto filler = disk.getFolder().getChildFile ("filler");
    {
        juce::FileOutputStream out (filler);
        ASSERT_TRUE (out.openedOk());
        const juce::MemoryBlock block (64 * 1024, true);
        while (out.write (block.getData(), block.getSize()) && out.getStatus().wasOk())
            out.flush();
    }

    // A write the disk has no room for is refused, and the user is told why.
    auto refused = db.createNewUserCollection ("Made On A Full Disk", root, {});
    for (int i = 0; i < 20 && refused.collectionId().isNotEmpty(); ++i)
        refused = db.createNewUserCollection ("Made On A Full Disk " + juce::String (i), root, {});
    EXPECT_TRUE (refused.collectionId().isEmpty());
    EXPECT_TRUE (db.getLastErrorMessage().contains ("No space left on device")) << db.getLastErrorMessage();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return syncText() == fullText; }, 10000)) << syncText();
    EXPECT_TRUE (db.isReady()) << "the catalogue's server stopped";

    // Nothing stored before is lost.
    const auto stored = db.getCollectionsByIdsThreadSafe ({ kept.collectionId() });
    ASSERT_TRUE (stored.has_value());
    ASSERT_EQ (stored->size(), 1);
    EXPECT_EQ (stored->getReference (0).name(), "Made Before The Disk Filled");

    // Room again: the line goes back to the sync's state (a sync that met
    // the full disk says it failed), and the same server takes writes again.
    ASSERT_TRUE (filler.deleteFile());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return syncText() != fullText; }, 15000)) << syncText();
    EXPECT_FALSE (db.isCatalogueDiskFull());
    const auto after = db.createNewUserCollection ("Made Once There Was Room", root, {});
    EXPECT_TRUE (after.collectionId().isNotEmpty()) << db.getLastErrorMessage();
    pumpMessages (300);
    EXPECT_NE (syncText(), fullText);
}
