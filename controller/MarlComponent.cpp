#include "MarlComponent.h"

#include "Fonts.h"

#include "AuditionEvents.h"

#include "AuditionWiring.h"
#include "BatchWiring.h"
#include "CommandWiring.h"
#include "ImportWiring.h"
#include "MaintenanceWiring.h"
#include "PlaybackWiring.h"
#include "ScanWiring.h"
#include "PreferencesWiring.h"
#include "SearchResultsWiring.h"
#include "SendWiring.h"
#include "StartupWiring.h"
#include "StatusWiring.h"
#include "UserTreeStates.h"
#include "ViewWiring.h"
#include "WatchedFolderWiring.h"

#include "AccountProviders.h"
#include "CommandIds.h"
#include "ConnectionTracker.h"
#include "HelpInfoConstants.h"
#include "HelpInfoText.h"
#include "LookAndFeelCache.h"
#include "MaintenanceWiring.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "MarlApplication.h"
#include "MarlLogger.h"
#include "MigrationProgressDialog.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "SearchTermHighlighter.h"
#include "StatusHandler.h"
#include "UIConstants.h"
#include "DatabaseFieldNames.h"
#include "ExportProviders.h"
#include "VersionUtilities.h"
#include "AudioDeviceMonitor.h"
#include "MarlLevelMeterLookAndFeel.h"

#include "DesktopLauncher.h"
#include "BuySoundController.h"
#include "formats/PendingRewrites.h"

namespace
{
juce::File tempImageFolder()
{
    auto folder = ResourceUtilities::getApplicationSupportDirectory().getChildFile ("TempImage");
    folder.createDirectory();
    return folder;
}
} // namespace

void MarlComponent::installAsApplicationController()
{
    ApplicationController::factory() = [] (MainWindow* window, MainComponent* main, LookAndFeelCache* cache, SkinController* skin) {
        return std::unique_ptr<ApplicationController> (std::make_unique<MarlComponent> (window, main, cache, skin));
    };
}

MarlComponent::MarlComponent (MainWindow* window, MainComponent* main, LookAndFeelCache* cache, SkinController* skin)
    : mainWindow (window),
      mainComponent (main),
      lookAndFeelCache (cache),
      skinController (skin),
      ownedView (ownedServices, ControllerView::Owner { *this, *this, cache, [this] { return createFocusTraverser(); },
                                                        [this] { performAnimations(); } }),
      dockableWindowController (std::make_unique<DockableWindowController> (window)),
      startup (makeStartupHooks()),
      tempArtworkFile (tempImageFolder().getChildFile ("CoverArt.image"))
{
    // A write-back killed part way (a crash, a power cut) left its copy
    // beside the user's file; it goes before any folder is scanned.
    chunked::PendingRewrites::removeLeftovers();

    // Loading a large catalogue takes the database server seconds: it is
    // launched by the first message the loop handles, ahead of the window's
    // restore and first paint, which then run while it loads. A caller that
    // stops the start-up timer before the loop runs starts no server.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (this)] {
        if (safe != nullptr && ! safe->quitting && safe->startupWiring->isTimerRunning (StartupWiring::startupTimer))
            safe->launchDatabaseEarly();
    });
    setWantsKeyboardFocus (true);
    if (auto* app = MarlApplication::getApp())
        deviceManager = &app->deviceManager;

    // The sign-in providers and the highlight's term source need the
    // database object and the search manager, which exist from here on.
    AccountProviders::install (&database);
    database.setMigrationProgressViewMaker ([] { return std::make_unique<MigrationProgressDialog>(); });
    SearchTermHighlighter::setProvider ([safe = juce::Component::SafePointer<MarlComponent> (this)]()
                                            -> std::optional<SearchTermHighlighter::TermList> {
        if (safe == nullptr || ! safe->searchManager.started)
            return std::nullopt;
        return SearchTermHighlighter::fromQueryTerms (safe->searchManager.query.terms);
    });

    wireMembers();
    maintenance = std::make_unique<MaintenanceWiring> (*this);
    batchWiring = std::make_unique<BatchWiring> (*this, maintenance->chooser);
    statusWiring = std::make_unique<StatusWiring> (statusBar, collectionCache, resultsComponent, [this] { return database.isReady(); });
    // A change of a collection's sounds that the catalogue refused is told
    // on the status line, as the sync's own notices are.
    database.setMembershipRefusedCallback ([this] (const juce::String& text) { collectionCache.notifyUser (text); });
    treeStates = std::make_unique<UserTreeStates> (collectionsComponent);

    // The restore and the splash run once initialise has returned.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (this)] {
        if (safe != nullptr)
        {
            safe->restoreMainWindow();
            safe->showSplash();
        }
    });
    retrieveCloudCollections();
    // The steps keep their 500 ms pace only while nothing moves; the
    // timer looks for movement more often (StartupSequence).
    startupWiring->startTimer (StartupWiring::startupTimer, StartupSequence::tickPeriodMs);
}

void MarlComponent::wireMembers()
{
    // The flows in the wiring's order, each registering its own listeners:
    // sign-in and the timers; the window's controls, the connectivity and
    // the docks; the watched folders; the imports and their scans; the
    // settings.
    startupWiring = std::make_unique<StartupWiring> (*this);
    viewWiring = std::make_unique<ViewWiring> (*this);
    watchedFolderWiring = std::make_unique<WatchedFolderWiring> (*this);
    importWiring = std::make_unique<ImportWiring> (*this);
    scanWiring = std::make_unique<ScanWiring> (*this);
    preferencesWiring = std::make_unique<PreferencesWiring> (makePreferencesLinks());
    // Preferences need the application's device manager.
    if (deviceManager != nullptr)
        optionsComponent = std::make_unique<OptionsComponent> (*preferencesWiring, *deviceManager, lookAndFeelCache);

    // The audition, its playing and the Send; the clip editor and the
    // waveform, whose command host the Send is; then the window's children.
    playbackWiring = std::make_unique<PlaybackWiring> (*this);
    auditionWiring = std::make_unique<AuditionWiring> (*this);
    sendWiring = std::make_unique<SendWiring> (*this);
    clipParameterEditor = std::make_unique<ClipParameterEditor> (&audioSourcePlayer);
    waveformComponent = std::make_unique<WaveformComponent> (soundLoader, audio.transport.get(), &transportComponent,
                                                             &waveformExportBridge, mainWindow, sendWiring.get());
    addChildren();

    // Sound loading and the audio device with the audition's other notices;
    // the Send; the scanners; updates.
    playbackWiring->connect();
    auditionWiring->connect();
    sendWiring->connect();
    scanWiring->connect();
    updateNotices.listenTo (updateChecker);

    // The inspector's licence panel reads the cloud libraries and asks this
    // run's web API client; the mono switch follows the target's setting.
    inspectorLicence = std::make_unique<InspectorLicenceHost> (
        metaDataComponent, [this] { return cloudLibraries; }, &apiClient);
    targetMono = std::make_unique<TargetMonoFollower> (TargetMonoFollower::Hooks {
        [this] { return exportController.getLocation ({}); },
        [this] { return exportController.exportInMonoEnabled ({}); },
        [this] { return sumToMono; },
        [this] (bool mono) { setSumToMono (mono, false); } });

    // The search's notices; the search field's Return, clear button and
    // filter bubbles; the edit notices of the table and the inspector; the
    // search sources; the commands.
    searchResultsWiring = std::make_unique<SearchResultsWiring> (*this);
    searchFieldWiring = std::make_unique<SearchFieldWiring> (
        SearchFieldWiring::Parts { searchField, clearSearchButton, searchManager, database, searchFieldQueries, resultsComponent,
                                   collectionsComponent },
        searchFieldHost);
    resultsEditWiring = std::make_unique<ResultsEditWiring> (resultsComponent, metaDataComponent);
    searchSources = std::make_unique<SearchSourceSetup> (
        SearchSourceSetup::Parts { searchManager, apiClient, cloudRefresher, database, collectionCache, collectionsComponent });
    commandWiring = std::make_unique<CommandWiring> (*this);
}

PreferencesWiring::Links MarlComponent::makePreferencesLinks()
{
    PreferencesWiring::Links links;
    links.window = mainWindow;
    links.treeSearchRequests = &collectionsComponent.tree.searchRequestBroadcaster;
    links.repair = [this] { performDatabaseRepair(); };
    links.showMessage = [this] (const MessageDialog::Options& options) {
        messageDialog.setupDialog (options);
        messageDialog.showAnimated (400, 183);
    };
    links.removeColourTags = [this] { return database.removeAllColourTags(); };
    links.refreshResults = [this] { queryWithCurrentTerm(); };
    return links;
}

MarlComponent::~MarlComponent()
{
    commandWiring.reset();
    searchSources.reset();
    resultsEditWiring.reset();
    searchFieldWiring.reset();
    // The batch thread asks the maintenance commands whether to stop: it
    // ends before they and the dialogs they use go.
    database.stopBatchOperation (4000);
    batchWiring.reset();
    maintenance.reset();
    database.setMembershipRefusedCallback (nullptr);
    statusWiring.reset();
    treeStates.reset();
    targetMono.reset();
    inspectorLicence.reset();
    optionsComponent.reset();
    preferencesWiring.reset();
    collectionCache.stopTimer();
    collectionCache.stopAllSyncHandlers();
    artwork.end();

    // The audio thread stops calling before the chain it plays goes (the
    // audition's registrations), and the Send and the loader stop calling.
    sendWiring.reset();
    auditionWiring.reset();
    playbackWiring.reset();
    transportComponent.setClipEmpty();
    transportComponent.transportSource = nullptr;
    transportComponent.loopingSource = nullptr;
    waveformComponent.reset();

    startupWiring->stopTimer (StartupWiring::startupTimer);
    startupWiring->stopTimer (StartupWiring::autocompleteTimer);
    startupWiring->stopTimer (StartupWiring::logSizeTimer);
    stopScannerThreads();
    // The scanner threads have ended: nothing calls the scan and import
    // wirings now.
    scanWiring.reset();
    importWiring.reset();
    watchedFolderWiring.reset();

    SearchTermHighlighter::setProvider ({});
    startupWiring.reset();
    viewWiring.reset();
    searchResultsWiring.reset();
    for (auto* source : searchManager.sources)
        source->cancelSearch();
    searchManager.sources.clear();

    for (auto* c : { static_cast<juce::Component*> (&accountPanel), static_cast<juce::Component*> (&collectionsComponent),
                     static_cast<juce::Component*> (&statusBar), static_cast<juce::Component*> (&importComponent) })
        c->setLookAndFeel (nullptr);

    // Saves the panel placements while the columns and panels still exist.
    dockableWindowController.reset();
}

//==============================================================================
// Quit

void MarlComponent::stopScannerThreads()
{
    scanner.signalThreadShouldExit();
    csvScanner.signalThreadShouldExit();
    const auto deadline = std::chrono::steady_clock::now() + scannerStopBound;
    while ((scanner.isThreadRunning() || csvScanner.isThreadRunning()) && std::chrono::steady_clock::now() < deadline)
        juce::Thread::sleep (1);

    if (scanner.isThreadRunning() || csvScanner.isThreadRunning())
        MarlLogger::getInstance().logError ("MarlComponent::aboutToQuit:",
                                            "Scanner threads did not stop within " + juce::String ((int) scannerStopBound.count())
                                                + " ms; quitting without them");
}

void MarlComponent::aboutToQuit()
{
    if (quitting)
        return;
    quitting = true;
    startupWiring->stopTimer (StartupWiring::startupTimer);

    // The loading screen comes back as the shutting-down screen.
    if (! loadingComponent.progressShowing)
        loadingComponent.hideLogin();
    loadingComponent.progressLabel.setText ("Stopping all database jobs and processes...", juce::dontSendNotification);
    loadingComponent.taglineLabel.setText ("Shutting Down...", juce::dontSendNotification);
    if (getParentComponent() != nullptr && ! loadingComponent.isShowing())
        loadingComponent.presenter.showTopLevel (&loadingComponent, getWidth(), getHeight(), false);
    loadingComponent.resized();

    stopScannerThreads();
    folderWatcher.stopScanning();
    const bool ownServer = database.isServerProcessRunning();
    database.aboutToQuit();

    // A backup chosen after a failed repair replaces the catalogue only once
    // this program's server has ended.
    if (maintenance != nullptr && maintenance->repair.hasPendingRestore())
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (ownServer && database.isServerProcessRunning() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (10);
        maintenance->repair.restorePendingBackup (ownServer && ! database.isServerProcessRunning());
    }

    if (Options::autoLogoutOnShutdown())
        MarlAuth::getInstance()->logOut (true);
}

void MarlComponent::killOwnServer()
{
    if (database.isServerProcessRunning())
        database.killDaemon();
}

//==============================================================================
// Search

void MarlComponent::rerunCurrentSearch()
{
    searchManager.resetSearchQuery (searchManager.query);
    searchManager.getNextBlock();
}

void MarlComponent::triggerSearch (const juce::String& text)
{
    if (searchFieldWiring != nullptr)
        searchFieldWiring->triggerSearch (text);
}

//==============================================================================
// Channels

bool MarlComponent::updateChannels()
{
    // One channel per channel of the sound as its record has it. What the
    // playback chain opened can differ: a cloud sound plays from a preview
    // file, which need not carry the sound's channels.
    channelEnableds.clear();
    if (! soundLoader.getHasSound())
        return false;
    const int channels = juce::jmax (0, soundLoader.getCurrentSound().getNumChannels());
    for (int i = 0; i < channels; ++i)
        channelEnableds.add (true);
    audio.setChannelEnableds (channelEnableds);
    channelPicker.setChannels (channelEnableds, getChannelNames());
    sumToMonoButton.setVisible (channels > 1);
    sumToMonoIcon.setVisible (channels > 1);
    if (waveformComponent != nullptr)
    {
        waveformComponent->setChannels (channelEnableds, getChannelNames());
        waveformComponent->repaint();
    }
    return channels > 0;
}

juce::StringArray MarlComponent::getChannelNames() const
{
    // The sound's own names ("L, R"), which may be fewer or more than its
    // channels: the picker and the waveform number the ones without a name.
    auto& loader = const_cast<MarlSoundLoader&> (soundLoader);
    juce::StringArray names;
    if (! loader.getHasSound())
        return names;
    names.addTokens (loader.getCurrentSound().getProperty (metadata::channelOrder).toString(), ",", "\"");
    names.trim();
    return names;
}

Clip* MarlComponent::currentClip() const noexcept
{
    return auditionWiring != nullptr ? auditionWiring->getClip() : nullptr;
}

void MarlComponent::startScanThread (CollectionInfo collection, const juce::StringArray& paths)
{
    importWiring->startScanThread (collection, paths);
}

void MarlComponent::setSumToMono (bool value, bool storeForTarget)
{
    sumToMono = value;
    if (storeForTarget)
        exportController.setExportInMonoEnabled (value);
    audio.transport->sumToMono = value;
    soundLoader.monoSwitch = value;
    auditionMeter.channelsChanged (getLevelMeterChannelCount());
    resized();
    sumToMonoButton.setToggleState (value, juce::dontSendNotification);
    if (auto* clip = currentClip(); clip != nullptr && clip->isValid())
        clip->state.setProperty ("sumToMono", value, nullptr);
    resized();
}

juce::String MarlComponent::getSessionPath()
{
    switch (spotting.target)
    {
        case MarlSpotting::premiere: return ExportProviders::sessionPathFromProjectFile (MarlSpotting::getPremierePathFile());
        case MarlSpotting::reaper: return ExportProviders::sessionPathFromProjectFile (MarlSpotting::getReaperPathFile());
        case MarlSpotting::proTools:
        {
            bool permission = false, running = false;
            return ExportProviders::proToolsAudioFolder (MarlSpotting::checkForProTools (&permission, &running));
        }
        default: return {};
    }
}

void MarlComponent::showAbout()
{
    aboutComponent.show();
}

void MarlComponent::showPreferences()
{
    if (optionsComponent != nullptr)
        optionsComponent->showWindow();
}

int MarlComponent::getLevelMeterChannelCount() const
{
    auto& loader = const_cast<MarlSoundLoader&> (soundLoader);
    const int loaded = loader.getHasSound() ? audio.getNumChannels() : 0;
    return MainLayout::levelMeterChannelCount (sumToMono, channelEnableds, loaded);
}

juce::String MarlComponent::getSendDestination() const
{
    return exportController.getLocation ({});
}

bool MarlComponent::isShowingPanel (const juce::String& name) const
{
    if (name == "Import")
        return importButton.getToggleState();
    return dockableWindowController->componentIsShowing (name);
}

int MarlComponent::getCurrentViewPreset() const
{
    return Options::readIntOption ("CurrentViewPreset", 1);
}
