// The audition, the inspector's licence and the controller's notices as the
// application connects them: one controller with the application's look
// cache, signed in at the web API stand-in, past start-up with the bundle's
// document server, on a private display. Each row: what happens, then what
// the user sees.
#include "CommandIds.h"
#include "ControllerServerFixture.h"
#include "DatabaseFieldNames.h"
#include "ExportConstants.h"
#include "HelpInfoText.h"
#include "LogCapture.h"
#include "ApplicationLook.h"
#include "LookAndFeelCache.h"
#include "MaintenanceWiring.h"
#include "MarlLevelMeterLookAndFeel.h"
#include "UIConstants.h"
#include "VersionUtilities.h"
#include "WebApiTestSupport.h"

#include <ApiConstants.h>
#include <TemporaryFolder.h>

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
struct AnswerChooser : FileChooserSeam
{
    juce::File answer;
    juce::Array<juce::File> choose (const Request&) override { return { answer }; }
};

/** The controller shared by the tests of this file (its start-up with the
    document server is the slow part). */
struct Running
{
    std::unique_ptr<ScopedBundle> bundle;
    ApplicationLook looks;
    std::unique_ptr<MarlComponent> controller;
    TemporaryFolder temp;
};
Running* running = nullptr;

MarlComponent& app()
{
    return *running->controller;
}

juce::String dialogTitle()
{
    auto& dialog = app().view().messageDialog();
    return dialog.titleLabel != nullptr ? dialog.titleLabel->getText() : juce::String();
}

/** Closes what the controller's dialog shows, as its close button does. */
void closeDialog()
{
    if (app().view().messageDialog().isShowing())
        app().view().messageDialog().hideUnanimated();
    pumpMessagesUntil ([] { return ! app().view().messageDialog().isShowing(); }, 5000);
}

/** The first result row that is a cloud sound the user can buy. */
/** The first purchasable cloud row other than the one given (-1 when none). */
int purchasableRowOtherThan (int skipped)
{
    auto& results = app().services().searchManager().results;
    const juce::ScopedLock sl (results.getLock());
    for (int i = 0; i < results.size(); ++i)
        if (i != skipped && results.getReference (i).isCloudSound() && results.getReference (i).isPurchasable())
            return i;
    return -1;
}

int firstPurchasableRow() { return purchasableRowOtherThan (-1); }

MarlLevelMeterLookAndFeel* meterLook()
{
    return dynamic_cast<MarlLevelMeterLookAndFeel*> (&app().view().levelMeterPanel().meter->getLookAndFeel());
}
} // namespace

struct AuditionConnections : ::testing::Test
{
    static void SetUpTestSuite()
    {
        initialiseGuiForTheProcess();
        holtapi::TestServer::get(); // before anything reads the web API's address
        running = new Running();
        running->bundle = std::make_unique<ScopedBundle>();
        ASSERT_TRUE (running->bundle->installRealServer());
        // The build's version, pictures and themes, in the test's own bundle.
        const auto contents = running->bundle->resources().getParentDirectory();
        const auto buildContents = realServerExecutable().getParentDirectory().getParentDirectory();
        ASSERT_TRUE (buildContents.getChildFile ("Info.plist").copyFileTo (contents.getChildFile ("Info.plist")));
        for (auto folder : { "Images", "Themes" })
            buildContents.getChildFile ("Resources").getChildFile (folder).createSymbolicLink (running->bundle->resources().getChildFile (folder), true);

        Options::getInstance()->writeBoolOption (Options::optionSkipSubscriptionWelcomeDialog, true);
        Options::getInstance()->writeStringOption (Options::optionCurrentExportTarget, ExportLocations::Folder);
        // The application's looks: the cache as the default, recoloured by the skin's theme.
        running->looks = ApplicationLook::create();
        signInAs ("active");

        running->controller = std::make_unique<MarlComponent> (nullptr, nullptr, running->looks.cache.get(),
                                                               running->looks.skin.get());
        app().setSize (1600, 1000);
        useTestPorts (app().services().database(), freeTestPorts (4));
        ASSERT_TRUE (pumpMessagesUntil ([] { return app().services().database().isReady(); }, 150000));
        app().startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
        ASSERT_TRUE (pumpMessagesUntil ([] { return app().getStartup().isComplete(); }, 30000));
        // The cloud sources join once the user-collections reply is in: the
        // panel's next scope update (up to 1.5 s later) enables them and
        // searches again, as the user sees it. A test's search made before
        // that was run again under the new scope and its selection went
        // back to the first row.
        ASSERT_TRUE (pumpMessagesUntil ([] {
            const auto& sources = app().services().searchManager().sources;
            if (sources.size() < 2 || app().view().collectionsComponent().searchPending)
                return false;
            for (auto* source : sources)
                if (! source->enabled)
                    return false;
            return true;
        },
                                        30000))
            << "the cloud sources joined the search";
    }

    static void TearDownTestSuite()
    {
        if (running == nullptr)
            return;
        if (running->controller != nullptr)
        {
            closeDialog();
            app().aboutToQuit();
            pumpMessagesUntil ([] { return ! app().services().database().isDaemonRunning(); }, 10000);
            running->controller.reset();
        }
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        running->looks.reset();
        delete running;
        running = nullptr;
        signOutQuietly();
    }

    void SetUp() override
    {
        ASSERT_NE (running, nullptr);
        ASSERT_NE (running->controller, nullptr) << "the controller did not start";
        ASSERT_TRUE (app().getStartup().isComplete());
        closeDialog();
    }

    /** Searches from the field and waits for a purchasable cloud sound. */
    int searchForPurchasableSound (const juce::String& text)
    {
        app().triggerSearch (text);
        pumpMessagesUntil ([] { return firstPurchasableRow() >= 0 && app().view().resultsComponent().getNumRows() > firstPurchasableRow(); }, 30000);
        return firstPurchasableRow();
    }

    /** Selects a result row and waits for its sound to be ready to play. */
    void selectAndWait (int row)
    {
        const auto uuid = [row] {
            const juce::ScopedLock sl (app().services().searchManager().results.getLock());
            return app().services().searchManager().results.getReference (row).getProperty (metadata::uuid).toString();
        }();
        app().view().resultsComponent().table.selectRow (row);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return app().getCurrentSoundUUID() == uuid && app().hasReadyClip() && ! app().audition().isLoadPending(); },
                                        30000))
            << uuid;
    }
};

TEST_F (AuditionConnections, ASelectedCloudSoundShowsItsLicenceAndReachesTheMeterAndTheSendBar)
{
    auto& inspector = app().view().metaDataComponent();
    ASSERT_NE (inspector.licensePanel, nullptr) << "the inspector holds the store's licence panel";
    ASSERT_NE (running->controller->getInspectorLicence(), nullptr);
    auto& licence = app().getInspectorLicence()->getPanel();

    // Before any sound: no scale, no channel numbers, no Send bar.
    ASSERT_NE (meterLook(), nullptr) << "the meter draws in the level-meter look of the cache";
    EXPECT_FALSE (meterLook()->scaleVisible);

    const int row = searchForPurchasableSound ("take 13");
    ASSERT_GE (row, 0) << "no purchasable cloud sound among the results";
    ASSERT_NO_FATAL_FAILURE (selectAndWait (row));
    pumpMessages (200);
    const auto sound = app().services().soundLoader().getCurrentSound();

    struct Row
    {
        const char* what;
        bool seen;
    };
    const Row rows[] = {
        { "the inspector shows the selected cloud sound", inspector.hasSounds && inspector.sounds.size() == 1 },
        { "its licence panel offers \"BUY SOUND\"", licence.availability.isVisible() && licence.availability.buyButton.isVisible() },
        { "with room made for it above the fields",
          inspector.licensePanel->getHeight() == licence.getNeededHeight()
              && licence.getNeededHeight() >= LicenseInfoPanel::buyButtonHeight && ! inspector.entries.isEmpty()
              && inspector.entries[0]->getY() >= inspector.licensePanel->getBottom() },
        { "the buy button reads \"BUY SOUND\"", licence.availability.buyButton.getButtonText() == "BUY SOUND" },
        { "the meter shows its scale and channel numbers", meterLook()->scaleVisible },
        { "for the sound's channels", meterLook()->channelHint == app().getLevelMeterChannelCount() && meterLook()->channelHint > 0 },
        { "the Send bar shows", app().view().exportComponent().isVisible() },
        { "the channel picker has the sound's channels", app().view().channelPicker().getChannelEnableds().size() == sound.getNumChannels() },
    };
    for (const auto& r : rows)
        EXPECT_TRUE (r.seen) << r.what;

    // The subscription libraries that include the sound come from the web
    // API's library list that the controller keeps.
    EXPECT_FALSE (app().getCloudLibraries().isEmpty()) << "the controller keeps the library list";

    // Pointing at the meter tells what it is in the Help panel.
    auto* meter = app().view().levelMeterPanel().meter.get();
    auto& help = app().getHelpInfoHandler();
    const auto pointer = help.componentUnderPointer;
    help.componentUnderPointer = [meter] { return meter; };
    help.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, meter,
                                       meter, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    help.componentUnderPointer = pointer;
    EXPECT_EQ (app().getHelpInfoHandler().currentHelpInfo.title, HelpInfoText::WaveformArea::LevelMetersTitle);
    EXPECT_EQ (app().getHelpInfoHandler().currentHelpInfo.id, HelpInfoText::WaveformArea::LevelMetersId);
}

namespace
{
/** Real pointer input through the X server's test extension. */
void xdotool (juce::StringArray args)
{
    args.insert (0, "xdotool");
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (args));
    process.waitForProcessToFinish (5000);
    pumpMessages (60);
}

void pointerTo (juce::Point<int> p)
{
    xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
}
} // namespace

// The licence panel's subscription cell, as the user points at it: resting
// on it shows what the subscription is after a quarter of a second, leaving
// hides it, a click opens the subscription's page; the web site button
// opens the sound's.
TEST_F (AuditionConnections, ASubscriptionCellShowsItsPopUpWhileThePointerRestsOnIt)
{
    const int row = searchForPurchasableSound ("take 13");
    ASSERT_GE (row, 0) << "no purchasable cloud sound among the results";
    ASSERT_NO_FATAL_FAILURE (selectAndWait (row));
    const auto libraryId = app().services().soundLoader().getCurrentSound().getProperty (metadata::libraryId).toString();
    ASSERT_TRUE (libraryId.isNotEmpty());

    // A subscription of the web API's library list that includes the sound.
    CollectionInfo subscription;
    subscription.initialize();
    subscription.setCollectionId (libraryId);
    subscription.setName ("Pro Range");
    subscription.setDescription ("Every sound of the pro range.");
    subscription.setUrl ("https://example.com/pro-range");
    subscription.setIsSubscriptionProduct (true);
    const auto librariesBefore = app().getCloudLibraries();
    app().getCloudLibraries().add (subscription);
    app().updateMetadataComponent();
    auto& licence = app().getInspectorLicence()->getPanel();
    ASSERT_EQ (licence.availability.cells.size(), 1);
    // The panel makes its cells again whenever the inspector is refreshed
    // (each block of results refreshes it): the cell is looked up afresh
    // each time, never kept across the loop's turns.
    struct CurrentCell
    {
        LicenseInfoPanel& panel;
        juce::Component* operator->() const
        {
            // No cell at all: a component that shows nowhere, so the checks
            // fail instead of the test crashing.
            static juce::Component none;
            auto* c = panel.availability.cells[0];
            return c != nullptr ? static_cast<juce::Component*> (c) : &none;
        }
    } cell { licence };
    juce::StringArray opened;
    licence.openLink = [&opened] (const juce::String& link) { opened.add (link); };

    app().addToDesktop (0);
    app().setVisible (true);
    app().toFront (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return cell->isShowing() && app().getPeer() != nullptr; }, 5000));
    pumpMessages (300);
    const auto away = app().getScreenBounds().getTopLeft() + juce::Point<int> (20, 20);
    ASSERT_NO_FATAL_FAILURE (pointerTo (away));
    pumpMessages (200);
    auto& popup = licence.subscriptionPopup;
    EXPECT_FALSE (popup.isShowing());

    const auto entered = juce::Time::getMillisecondCounter();
    ASSERT_NO_FATAL_FAILURE (pointerTo (cell->getScreenBounds().getCentre().withX (cell->getScreenX() + 30)));
    const bool shown = pumpMessagesUntil ([&] { return popup.isShowing(); }, 3000);
    const auto waited = juce::Time::getMillisecondCounter() - entered;
    EXPECT_TRUE (shown) << "no pop-up while the pointer rests on the cell " << cell->getScreenBounds().toString();
    EXPECT_GE (waited, (juce::uint32) LicenseInfoPanel::hoverDelayMs - 60) << "the pop-up came before the pointer had rested";
    EXPECT_EQ (popup.getParentComponent(), &app()) << "the pop-up shows in the window";
    EXPECT_EQ (popup.title.getText(), "Pro Range");
    EXPECT_EQ (popup.description.getText(), "Every sound of the pro range.");
    EXPECT_FALSE (popup.getScreenBounds().intersects (cell->getScreenBounds())) << "the pop-up covers its cell";

    ASSERT_NO_FATAL_FAILURE (pointerTo (away));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! popup.isShowing(); }, 2000)) << "the pop-up stays after the pointer left";

    ASSERT_NO_FATAL_FAILURE (pointerTo (cell->getScreenBounds().getCentre().withX (cell->getScreenX() + 30)));
    xdotool ({ "click", "1" });
    EXPECT_EQ (opened.joinIntoString (" "), "https://example.com/pro-range") << "a click on the cell opens the subscription's page";
    ASSERT_NO_FATAL_FAILURE (pointerTo (away));

    app().removeFromDesktop();
    licence.openLink = nullptr;
    app().getCloudLibraries() = librariesBefore;
    app().updateMetadataComponent();
}

// A paid purchase brings the table up to date: what it knew of the cloud
// rows' collections (the target column) is asked again, as the bought sound
// now belongs to the user.
TEST_F (AuditionConnections, APaidPurchaseRefreshesWhatTheTableKnowsOfTheCloudRows)
{
    const int row = searchForPurchasableSound ("take 13");
    ASSERT_GE (row, 0) << "no purchasable cloud sound among the results";
    auto& lookups = app().view().resultsComponent().cloudLookups;
    auto& results = app().services().searchManager().results;
    lookups.prepare (&app().services().database(), results, row);
    const int asked = lookups.getQueryCount();
    lookups.prepare (&app().services().database(), results, row);
    ASSERT_EQ (lookups.getQueryCount(), asked) << "known answers are kept";

    const auto sound = [&] {
        const juce::ScopedLock sl (results.getLock());
        return results.getReference (row);
    }();
    app().sendFlow().soundPurchased (sound, 0, 7);
    lookups.prepare (&app().services().database(), results, row);
    EXPECT_EQ (lookups.getQueryCount(), asked) << "a free purchase changes nothing in the table";
    app().sendFlow().soundPurchased (sound, 2, 5);
    lookups.prepare (&app().services().database(), results, row);
    EXPECT_EQ (lookups.getQueryCount(), asked + 1) << "the table was not brought up to date";
    EXPECT_EQ (MarlAuth::getInstance()->getUser().creditsRemaining, 5);
}

TEST_F (AuditionConnections, AFailedLoadIsLoggedAndTheDockColumnsSeparatorsFollowTheirPanels)
{
    // The stand-in refuses the preview of the next sound. The search selects
    // its first row, whose preview may be on its way before the refusal is in
    // place: the refused one is another row's.
    ASSERT_GE (searchForPurchasableSound ("take 19"), 0);
    // The results are in before the table selects its first row and starts
    // its load: chosen earlier, the refused row could be that first row,
    // whose preview then came before the refusal.
    const auto uuidOf = [] (int r) {
        const juce::ScopedLock sl (app().services().searchManager().results.getLock());
        return juce::isPositiveAndBelow (r, app().services().searchManager().results.size())
                   ? app().services().searchManager().results.getReference (r).getProperty (metadata::uuid).toString()
                   : juce::String();
    };
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        const int selected = app().view().resultsComponent().table.getSelectedRow();
        return selected >= 0 && app().getCurrentSoundUUID() == uuidOf (selected);
    },
                                    30000))
        << "the search's first row is selected and loading";
    const int row = purchasableRowOtherThan (app().view().resultsComponent().table.getSelectedRow());
    ASSERT_GE (row, 0);
    const auto preview = [row] {
        const juce::ScopedLock sl (app().services().searchManager().results.getLock());
        return juce::URL (app().services().searchManager().results.getReference (row).getProperty (metadata::previewUrl).toString());
    }();
    holtapi::Override refusal;
    refusal.status = 500;
    refusal.count = 10;
    holtapi::TestServer::get().overrideNext ("/" + preview.getSubPath().toStdString(), refusal);

    LogCapture log;
    app().view().resultsComponent().table.selectRow (row);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return log.contains ("MarlComponent::soundLoaderFinished:") && log.contains (" Error: "); }, 30000))
        << "a failed load leaves its status in the log; refused row " << row << " of " << app().view().resultsComponent().getNumRows()
        << ", selected " << app().view().resultsComponent().table.getSelectedRow() << ", loaded " << (app().getCurrentSoundUUID() == uuidOf (row))
        << ", loading " << app().audition().isLoadPending();
    {
        auto& state = holtapi::TestServer::get().state();
        const std::lock_guard<std::recursive_mutex> sl (state.mutex);
        state.overrides.erase ("/" + preview.getSubPath().toStdString());
    }

    // The separators of the dock columns show only beside a docked panel.
    auto& docks = *app().getDockableWindowController();
    for (const bool open : { true, false, true })
    {
        if (open)
            docks.showComponent (Dockable::PanelNames::Collections);
        else
            docks.hideComponent (Dockable::PanelNames::Collections);
        pumpMessages (50);
        app().updateUI();
        EXPECT_EQ (app().view().leftSeparator().isVisible(), app().view().leftDockPanel().showing) << open;
        EXPECT_EQ (app().view().collectionsButton().getToggleState(), docks.componentIsShowing (Dockable::PanelNames::Collections)) << open;
    }
}

TEST_F (AuditionConnections, TheMonoSwitchFollowsTheCurrentTargetsSettingAtOnce)
{
    const int row = searchForPurchasableSound ("take 14");
    ASSERT_GE (row, 0);
    ASSERT_NO_FATAL_FAILURE (selectAndWait (row));
    const auto target = app().services().exportController().getLocation ({});
    ASSERT_TRUE (Options::optionExportInMonoEnabled.count (target) == 1) << target;
    const auto otherTarget = target == "Reaper" ? juce::String ("Pro Tools") : juce::String ("Reaper");
    auto* options = Options::getInstance();
    options->writeBoolOption (Options::optionExportInMonoEnabled.at (target), false);
    options->writeBoolOption (Options::optionExportInMonoEnabled.at (otherTarget), false);
    pumpMessages (100);
    ASSERT_FALSE (app().isSumToMono());

    struct Row
    {
        const char* event;
        juce::String target;
        bool value;
        bool monoAfter;
    };
    const Row rows[] = {
        { "the current target exports as mono", target, true, true },
        { "another target's setting changes", otherTarget, false, true },
        { "the current target exports in its channels again", target, false, false },
        { "another target exports as mono", otherTarget, true, false },
    };
    for (const auto& r : rows)
    {
        options->writeBoolOption (Options::optionExportInMonoEnabled.at (r.target), r.value);
        pumpMessages (100);
        EXPECT_EQ (app().isSumToMono(), r.monoAfter) << r.event;
        EXPECT_EQ (app().view().sumToMonoButton().getToggleState(), r.monoAfter) << r.event;
        EXPECT_EQ (meterLook()->channelHint, r.monoAfter ? 1 : app().getLevelMeterChannelCount()) << r.event;
    }
    options->writeBoolOption (Options::optionExportInMonoEnabled.at (otherTarget), false);
}

TEST_F (AuditionConnections, TheVersionCheckEndsInItsNoticeAndUpdateOpensTheDownloadPage)
{
    auto& server = holtapi::TestServer::get();
    const auto version = VersionUtilities::getVersionString();
    ASSERT_TRUE (version.isNotEmpty());
    juce::StringArray opened;
    app().getUpdateNotices().openLink = [&opened] (const juce::String& link) { opened.add (link); };

    // The published version is the running one: a check the user asked for
    // says so, the version dimmed.
    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        server.state().versionText = version + "\n";
    }
    ASSERT_TRUE (app().perform (CommandIds::checkForNewVersion));
    ASSERT_TRUE (pumpMessagesUntil ([] { return dialogTitle() == "No update available"; }, 20000));
    ASSERT_NE (app().view().messageDialog().messageComponent, nullptr);
    const auto message = app().view().messageDialog().messageComponent->getString();
    ASSERT_EQ (message.getNumAttributes(), 2) << app().findColour (UpdateNotices::textColourId, true).toDisplayString (true) << " "
                                              << app().findColour (UpdateNotices::dimmedTextColourId, true).toDisplayString (true);
    EXPECT_EQ (message.getAttribute (0).colour, app().findColour (UpdateNotices::textColourId, true));
    EXPECT_EQ (message.getAttribute (1).colour, app().findColour (UpdateNotices::dimmedTextColourId, true));
    EXPECT_NE (message.getAttribute (0).colour, message.getAttribute (1).colour);
    EXPECT_TRUE (message.getText().endsWith ("Harkwell.\nv" + version)) << message.getText();
    closeDialog();

    // A newer one: "Update" opens the download page of the web site.
    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        server.state().versionText = "9999.0.0\n";
    }
    ASSERT_TRUE (app().perform (CommandIds::checkForNewVersion));
    ASSERT_TRUE (pumpMessagesUntil ([] { return dialogTitle() == "Update available!"; }, 20000));
    ASSERT_NE (app().view().messageDialog().confirmButton, nullptr);
    EXPECT_EQ (app().view().messageDialog().confirmButton->getButtonText().toUpperCase(), "UPDATE");
    app().view().messageDialog().buttonClicked (app().view().messageDialog().confirmButton.get());
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], HOLT::APIClient::Constants::downloadPageUrl.get());
    EXPECT_EQ (opened[0], server.baseUrl() + "/harkwell/download");
    closeDialog();
    app().getUpdateNotices().openLink = nullptr;
}

TEST_F (AuditionConnections, ABatchCountsItsRowsInItsDialog)
{
    const int row = searchForPurchasableSound ("take 15");
    ASSERT_GE (row, 0);
    pumpMessagesUntil ([] { return app().view().resultsComponent().getNumRows() >= 3; }, 10000);
    ASSERT_GE (app().view().resultsComponent().getNumRows(), 3);
    // The cloud's answer may still be joining the search: the rows are
    // chosen once the list has stopped changing.
    for (int previous = -1, tries = 0; previous != app().view().resultsComponent().getNumRows() && tries < 20; ++tries)
    {
        previous = app().view().resultsComponent().getNumRows();
        pumpMessages (500);
    }
    app().view().resultsComponent().table.selectRangeOfRows (0, 2);
    ASSERT_EQ (app().view().resultsComponent().getSelectedRows().size(), 3);

    AnswerChooser chooser;
    chooser.answer = running->temp.getChildFile ("relink/any.wav");
    chooser.answer.create();
    app().getMaintenance()->chooser.answering = &chooser;
    ASSERT_TRUE (app().perform (CommandIds::relink));
    ASSERT_NE (app().getBatchDialog(), nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([] { return dialogTitle() == "Relink Files"; }, 30000));
    auto& batch = *app().getBatchDialog();
    // The last row's count is posted from the batch thread and may arrive
    // just after the result's title.
    pumpMessagesUntil ([&batch] { return batch.progressMessageLabel != nullptr && batch.progressMessageLabel->getText() == "3"; }, 10000);
    ASSERT_NE (batch.progressMessageLabel, nullptr) << "the batch dialog counted no row";
    EXPECT_EQ (batch.progressMessageLabel->getText(), "3");
    app().getMaintenance()->chooser.answering = &app().getMaintenance()->chooser.native;
    closeDialog();
}
