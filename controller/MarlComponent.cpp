#include "MarlComponent.h"

#include "Fonts.h"

#include "AuditionEvents.h"

#include "AuditionWiring.h"
#include "ImportWiring.h"
#include "MaintenanceWiring.h"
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
template <typename Client>
void setHelp (Client& client, const juce::String& id, const juce::String& title, const juce::String& description)
{
    client.helpId = id;
    client.title = title;
    client.description = description;
}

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
    // 1-5: sign-in and the timers; the window's controls and the
    // connectivity; the watched folders and their scan progress. The
    // settings' listener is the preferences' wiring.
    startupWiring = std::make_unique<StartupWiring> (*this);
    viewWiring = std::make_unique<ViewWiring> (*this);
    ConnectionTracker::getInstance()->addStatusListener (StatusHandler::getInstance(), false);
    watchedFolderWiring = std::make_unique<WatchedFolderWiring> (*this);
    importWiring = std::make_unique<ImportWiring> (*this);

    // 6-7: the top bar.
    addAndMakeVisible (panelPlacemat);
    struct ViewButton
    {
        ColouredButton& button;
        const char* icon;
        const char* name;
        const char* description;
    };
    for (auto& b : { ViewButton { collectionsButton, "icons/View_Collections_Icon.svg", "Collections Button", "Toggle Collections Panel" },
                     ViewButton { fileInfoButton, "icons/View_Info_Icon.svg", "File Info Button", "Toggle File Info Panel" },
                     ViewButton { helpButton, "icons/View_Help_Icon.svg", "Help Info Button", "Toggle Help Info Panel" },
                     ViewButton { importButton, "icons/View_Import_Icon.svg", "Import Button", "Toggle Import Panel" } })
    {
        b.button.overrideCornerRadius (ColouredButton::Both, 16);
        b.button.setJustification (juce::Justification::centred);
        b.button.setButtonIcon (b.icon, true);
        b.button.setButtonIconHeight (16, ColouredButton::All);
        b.button.setName (b.name);
        b.button.setDescription (b.description);
        b.button.setClickingTogglesState (true);
        addAndMakeVisible (b.button);
    }
    filtersButton.setButtonIcon ("icons/View_Filters_Icon.svg", true);
    filtersButton.setButtonIconHeight (17, ColouredButton::All);
    setHelp (collectionsButton, HelpInfoText::Collections::CollectionPanelMainId, HelpInfoText::Collections::CollectionPanelMainTitle,
             HelpInfoText::Collections::CollectionPanelMainDescription);
    setHelp (fileInfoButton, HelpInfoText::FileInfoPanel::FileInfoMainId, HelpInfoText::FileInfoPanel::FileInfoMainTitle,
             HelpInfoText::FileInfoPanel::FileInfoMainDescription);
    setHelp (helpButton, HelpInfoText::HelpPanel::HelpPanelId, HelpInfoText::HelpPanel::HelpPanelTitle,
             HelpInfoText::HelpPanel::HelpPanelDescription);
    setHelp (importButton, HelpInfoText::ImportPanel::ImportPanelId, HelpInfoText::ImportPanel::ImportPanelTitle,
             HelpInfoText::ImportPanel::ImportPanelDescription);
    helpButton.overrideBackgroundColour (juce::Colours::white.withAlpha (0.0f), ColouredButton::Off);

    // 8: the account area, its mark following the connection.
    if (lookAndFeelCache != nullptr)
        accountPanel.setLookAndFeel (lookAndFeelCache->findLookAndFeel (LookAndFeelCache::account));
    accountPanel.icon.notification.online = ConnectionTracker::getInstance()->isConnected();
    accountPanel.icon.notification.repaint();
    addAndMakeVisible (accountPanel);

    // Preferences need the application's device manager.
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
    preferencesWiring = std::make_unique<PreferencesWiring> (std::move (links));
    if (deviceManager != nullptr)
        optionsComponent = std::make_unique<OptionsComponent> (*preferencesWiring, *deviceManager, lookAndFeelCache);

    // 9-10: results, transport, clip editor and waveform.
    resultsComponent.onSelectionChanged = [this] { updateMetadataComponent(); };
    resultsComponent.onTargetChanged = [this] { targetChanged(); };
    addAndMakeVisible (resultsComponent);
    addAndMakeVisible (transportComponent);
    clipParameterEditor = std::make_unique<ClipParameterEditor> (&audioSourcePlayer);
    setHelp (clipParameterEditor->getGainSlider(), HelpInfoText::WaveformArea::GainSliderId, HelpInfoText::WaveformArea::GainSliderTitle,
             HelpInfoText::WaveformArea::GainSliderDescription);
    for (auto* speed : { &clipParameterEditor->getPercentSlider(), &clipParameterEditor->getSemitoneSlider() })
        setHelp (*speed, HelpInfoText::WaveformArea::SpeedSliderId, HelpInfoText::WaveformArea::SpeedSliderTitle,
                 HelpInfoText::WaveformArea::SpeedSliderDescription);
    addAndMakeVisible (*clipParameterEditor);
    // The Send is the waveform's host for its commands.
    auditionWiring = std::make_unique<AuditionWiring> (*this);
    sendWiring = std::make_unique<SendWiring> (*this);
    waveformComponent = std::make_unique<WaveformComponent> (soundLoader, audio.transport.get(), &transportComponent,
                                                             &waveformExportBridge, mainWindow, sendWiring.get());
    addAndMakeVisible (*waveformComponent);

    // 11-13: search field, collections panel, separators.
    addAndMakeVisible (searchField);
    if (lookAndFeelCache != nullptr)
        collectionsComponent.setLookAndFeel (lookAndFeelCache->findLookAndFeel (LookAndFeelCache::collections));
    addAndMakeVisible (collectionsComponent);
    for (auto* separator : { &leftSeparator, &rightSeparator, &waveformSeparator })
        addAndMakeVisible (separator);

    // 15: dock columns and status bar.
    addAndMakeVisible (leftDockPanel);
    addAndMakeVisible (rightDockPanel);
    dockableWindowController->dockPanels[DockPanel::Left] = &leftDockPanel;
    dockableWindowController->dockPanels[DockPanel::Right] = &rightDockPanel;
    dockableWindowController->onDockStateChanged = [this] {
        updateUI();
        resized();
    };
    if (lookAndFeelCache != nullptr)
        statusBar.setLookAndFeel (lookAndFeelCache->findLookAndFeel (LookAndFeelCache::statusBar));
    addAndMakeVisible (statusBar);

    // 16-17: sound loading and the audio device, with the audition's other
    // notices (records, end of playback, channel picker, the Send).
    auditionWiring->connect();
    sendWiring->connect();

    // 18: the catalogue's server, the scanners, updates. The catalogue's
    // list of names reaches the window's wiring, its batch notices the
    // maintenance wiring.
    database.setServerEventCallback ([this] (MarlDatabase::ServerEvent event) { databaseServerEvent (event); });
    importWiring->connectScanners();
    updateNotices.listenTo (updateChecker);
    // No open device (no ALSA output, no JACK server): playing is not shown
    // while nothing plays.
    transportComponent.outputIsOpen = [this] { return deviceManager == nullptr || deviceManager->getCurrentAudioDevice() != nullptr; };
    resultsComponent.listenToPlaybackStarted (transportComponent.playbackStarted);

    // 19: the channel controls of the waveform area.
    sumToMonoButton.setButtonType ("StandardButton");
    setHelp (sumToMonoButton, HelpInfoText::WaveformArea::SumToMonoId, HelpInfoText::WaveformArea::SumToMonoTitle,
             HelpInfoText::WaveformArea::SumToMonoDescription);
    addChildComponent (sumToMonoButton);
    addChildComponent (sumToMonoIcon);
    channelLabel.setJustificationType (juce::Justification::centred);
    channelLabel.setFont (Fonts::baseRegular().withHeight (15.0f));
    channelLabel.setColourId (0x2000057);
    channelLabel.setText ("Channel", juce::dontSendNotification);
    addAndMakeVisible (channelLabel);
    setHelp (channelPicker, HelpInfoText::WaveformArea::ChannelButtonsId, HelpInfoText::WaveformArea::ChannelButtonsTitle,
             HelpInfoText::WaveformArea::ChannelButtonsDescription);
    addAndMakeVisible (channelPicker);
    noAudioLabel.setColour (juce::Label::backgroundColourId, findColour (0x2000000, true));
    noAudioLabel.setColour (juce::Label::textColourId, juce::Colours::red);
    noAudioLabel.setFont (juce::Font (30.0f));
    noAudioLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (noAudioLabel);
    addAndMakeVisible (levelMeterPanel);

    // 20-21: import panel and Send bar.
    if (lookAndFeelCache != nullptr)
        importComponent.setLookAndFeel (lookAndFeelCache->findLookAndFeel (LookAndFeelCache::import));
    importComponent.importCanceledCallback = [this] {
        collectionCache.pauseSyncing (false);
        closeImportPanel();
    };
    auto& imports = *importWiring;
    importComponent.importToExistingCollectionCallback = [&imports] (CollectionInfo collection, const juce::StringArray& paths) {
        imports.startScanThread (collection, paths);
    };
    importComponent.importToNewCollectionCallback = [&imports] (const juce::String& name, const juce::StringArray& paths) {
        imports.importToNewUserCollection (name, paths);
    };
    importComponent.importToAutoDetectCollectionCallback = [&imports] (const juce::StringArray& paths) { imports.performImportFromCSV (paths); };
    importComponent.importToWatchedFolderCollectionCallback = [&imports] (const juce::File& folder) {
        imports.importToWatchedFolderCollection (folder);
    };
    importComponent.dragExitCallback = [this] { fileDragExit ({}); };
    addChildComponent (importComponent);
    exportController.getProToolsSampleRate = [] { return 48000; };
    exportController.sendChangeMessage();
    exportController.getSessionPath = [this] { return getSessionPath(); };
    exportController.sendChangeMessage();
    exportController.getSoundSampleRate = [this] {
        return ExportProviders::soundSampleRate (soundLoader.getHasSound(), soundLoader.getCurrentSound().getProperty (metadata::sampleRate));
    };
    exportController.sendChangeMessage();
    exportController.getSoundBitDepth = [this] {
        const int readerBits = ! audio.collection.readers.empty() && audio.collection.readers.front() != nullptr
                                   ? (int) audio.collection.readers.front()->bitsPerSample
                                   : 0;
        return ExportProviders::soundBitDepth (readerBits, soundLoader.getHasSound(),
                                               soundLoader.getCurrentSound().getProperty (metadata::bitDepth));
    };
    exportController.sendChangeMessage();
    // "Focus file/folder after export" shows the file, or its path.
    exportController.revealFile = [this] (const juce::File& file) {
        desktopHandOffs.reveal (file);
        return true;
    };
    // The Send bar shows while a sound is loaded (updateUI).
    addChildComponent (exportComponent);

    // 22: the store buys through this run's web API client; its results
    // reach the rows and the account's credits.
    auto& store = BuySoundController::getInstance();
    store.setApiClient (&apiClient);
    exportController.buySound = [] (const MarlSound& sound) { BuySoundController::getInstance().buySound (sound); };
    exportController.logEvent = AnalyticsSession::eventSink();
    purchaseSubscription = store.onSoundPurchaseResolved (
        [safe = juce::Component::SafePointer<MarlComponent> (this)] (const MarlSound&, bool purchased, int creditsRemaining) {
            if (safe == nullptr)
                return;
            if (purchased)
                safe->resultsComponent.updateUI();
            if (creditsRemaining >= 0)
            {
                if (auto* auth = MarlAuth::getInstanceWithoutCreating())
                {
                    const std::lock_guard<std::recursive_mutex> lock (auth->mutex);
                    auth->user.creditsRemaining = creditsRemaining;
                }
                safe->accountPanel.updateAuthInfo();
            }
        });
    addChildComponent (sendTipPopup);

    // The inspector's licence panel reads the cloud libraries and asks this
    // run's web API client; the mono switch follows the target's setting.
    inspectorLicence = std::make_unique<InspectorLicenceHost> (
        metaDataComponent, [this] { return cloudLibraries; }, &apiClient);
    targetMono = std::make_unique<TargetMonoFollower> (TargetMonoFollower::Hooks {
        [this] { return exportController.getLocation ({}); },
        [this] { return exportController.exportInMonoEnabled ({}); },
        [this] { return sumToMono; },
        [this] (bool mono) { setSumToMono (mono, false); } });

    collectionsComponent.setFolderWatcher (&folderWatcher);

    // Search notices and the hover help: the results first.
    searchManager.addListener (&resultsComponent);
    searchResultsWiring = std::make_unique<SearchResultsWiring> (*this);
    searchManager.addListener (&searchSessionTracker);
    // 26: a file drag over the window opens the import panel; the window
    // and the collections panel keep it open while the pointer is on them.
    importFileDragHandler.showImportPanel = [this] { setImportPanelVisible (true); };
    importFileDragHandler.hideImportPanel = [this] { closeImportPanel(); };
    for (auto* area : { static_cast<juce::Component*> (this), static_cast<juce::Component*> (&collectionsComponent) })
        importFileDragHandler.keepOpenComponents.addIfNotAlreadyThere (area);

    juce::Desktop::getInstance().addGlobalMouseListener (&helpInfoHandler);
    helpInfoHandler.addChangeListener (&helpInfoComponent);

    loadingComponent.showPreferences = [] { OptionsComponent::show(); };
    loadingComponent.launchSignIn = [safe = juce::Component::SafePointer<MarlComponent> (this)] {
        auto* auth = MarlAuth::getInstance();
        const auto address = auth->getAuthorizeUrl();
        // Without a browser the user still gets the address, to open elsewhere.
        return auth->launchUrlInBrowser (address, [safe, address] {
            if (safe != nullptr)
                safe->loadingComponent.showSignInAddress (address);
        });
    };

    // The search field's Return, clear button and filter bubbles; the edit
    // notices of the table and the inspector; the search sources.
    searchFieldWiring = std::make_unique<SearchFieldWiring> (
        SearchFieldWiring::Parts { searchField, clearSearchButton, searchManager, database, searchFieldQueries, resultsComponent,
                                   collectionsComponent },
        searchFieldHost);
    resultsEditWiring = std::make_unique<ResultsEditWiring> (resultsComponent, metaDataComponent);
    searchSources = std::make_unique<SearchSourceSetup> (
        SearchSourceSetup::Parts { searchManager, apiClient, cloudRefresher, database, collectionCache, collectionsComponent });
}

MarlComponent::~MarlComponent()
{
    searchSources.reset();
    resultsEditWiring.reset();
    searchFieldWiring.reset();
    // The batch thread asks the maintenance commands whether to stop: it
    // ends before they and the dialogs they use go.
    database.stopBatchOperation (4000);
    maintenance.reset();
    database.setMembershipRefusedCallback (nullptr);
    statusWiring.reset();
    treeStates.reset();
    targetMono.reset();
    inspectorLicence.reset();
    purchaseSubscription.reset();
    exportController.buySound = nullptr;
    BuySoundController::getInstance().setApiClient (nullptr);
    optionsComponent.reset();
    preferencesWiring.reset();
    collectionCache.stopTimer();
    collectionCache.stopAllSyncHandlers();
    artwork.end();

    // The audio thread stops calling before the chain it plays goes (the
    // audition's registrations), and the Send and the loader stop calling.
    sendWiring.reset();
    auditionWiring.reset();
    transportComponent.setClipEmpty();
    transportComponent.transportSource = nullptr;
    transportComponent.loopingSource = nullptr;
    waveformComponent.reset();

    startupWiring->stopTimer (StartupWiring::startupTimer);
    startupWiring->stopTimer (StartupWiring::autocompleteTimer);
    startupWiring->stopTimer (StartupWiring::logSizeTimer);
    stopScannerThreads();
    // The scanner threads have ended: nothing calls the import wiring now.
    importWiring.reset();
    watchedFolderWiring.reset();

    SearchTermHighlighter::setProvider ({});
    startupWiring.reset();
    viewWiring.reset();
    searchManager.removeListener (&resultsComponent);
    searchResultsWiring.reset();
    searchManager.removeListener (&searchSessionTracker);
    for (auto* source : searchManager.sources)
        source->cancelSearch();
    searchManager.sources.clear();

    juce::Desktop::getInstance().removeGlobalMouseListener (&helpInfoHandler);
    helpInfoHandler.removeChangeListener (&helpInfoComponent);
    for (auto* c : { static_cast<juce::Component*> (&accountPanel), static_cast<juce::Component*> (&collectionsComponent),
                     static_cast<juce::Component*> (&statusBar), static_cast<juce::Component*> (&importComponent) })
        c->setLookAndFeel (nullptr);

    importFileDragHandler.keepOpenComponents.clear();
    importFileDragHandler.showImportPanel = [] {};
    importFileDragHandler.hideImportPanel = [] {};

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
