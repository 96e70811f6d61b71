#pragma once

#include "ApplicationController.h"
#include "DockableWindowController.h"
#include "HelpInfoComponent.h"
#include "HelpInfoHandler.h"
#include "MainLayout.h"
#include "AuditionArtwork.h"
#include "AuditionWiring.h"
#include "ImportWiring.h"
#include "PreferencesWiring.h"
#include "SendWiring.h"
#include "StartupWiring.h"
#include "AuditionMeter.h"
#include "InspectorLicenceHost.h"
#include "TargetMonoFollower.h"
#include "UpdateNotices.h"
#include "StartupSequence.h"
#include "DamagedCatalogue.h"
#include "CollectionsResults.h"
#include "ControllerSearchFieldHost.h"
#include "ControllerServices.h"
#include "ControllerView.h"
#include "ResultsEditWiring.h"
#include "SearchFieldWiring.h"
#include "SearchSourceSetup.h"

#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "Icon.h"
#include "LevelMeterPanel.h"
#include "LoadingComponent.h"
#include "MessageDialog.h"
#include "PanelPlacemat.h"
#include "SeparatorComponent.h"
#include "StatusBar.h"

#include "ChannelPicker.h"
#include "ClipParameterEditor.h"
#include "LevelMeterSource.h"
#include "MarlAudio.h"
#include "MarlSoundLoader.h"

#include "FolderWatcher.h"
#include "MarlDatabaseScanCatalogue.h"
#include "MarlCSVScanner.h"
#include "MarlScanListener.h"
#include "MarlScanner.h"

#include "MarlDatabase.h"

#include "CollectionCache.h"
#include "ExportComponent.h"
#include "DesktopHandOffs.h"
#include "ExportController.h"
#include "SendTipPopup.h"
#include "MarlSpotting.h"

#include "HoltApiClient.h"
#include "MarlAuth.h"
#include "UpdateChecker.h"

#include "ApiClientRefresher.h"
#include "MarlSearchListener.h"
#include "MarlSearchManager.h"
#include "SearchField.h"
#include "SearchFieldQueries.h"
#include "TypedWordCompletion.h"
#include "SearchSessionTracker.h"
#include "AnalyticsSession.h"

#include "OptionListener.h"

#include "MetaDataComponent.h"
#include "ResultsComponent.h"
#include "ResultsController.h"

#include "AboutComponent.h"
#include "AccountPanel.h"
#include "BuySoundController.h"
#include "OptionsComponent.h"

#include "CollectionsComponent.h"
#include <import/ImportComponent.h>
#include <import/ImportFileDragHandler.h>
#include "TransparentFileDragAndDropTarget.h"
#include "CollectionsPanelOwner.h"
#include "ExportControllerBridge.h"
#include "TransportComponent.h"
#include "MainWindowPlacement.h"
#include "WaveformComponent.h"
#include "WaveformExportController.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <deque>
#include <memory>
#include <optional>

class BatchWiring;
class CommandWiring;
class PlaybackWiring;
class ScanWiring;
class HKKeyboardFocusTraverser;
class SearchResultsWiring;
class ViewWiring;
class WatchedFolderWiring;
class LookAndFeelCache;
class MaintenanceWiring;
class PreferencesWiring;
class StatusWiring;
class UserTreeStates;
class MainComponent;
class MainWindow;
class SkinController;

/** The application controller: the one component inside the main window
    that creates, owns and wires the top objects of the other subsystems,
    drives start-up (splash, sign-in, database, first results) and quit and
    lays out the main window. The services are ControllerServices', the
    panels ControllerView's; the reactions to the workers' notices are the
    flows' (ViewWiring, StartupWiring, ImportWiring, WatchedFolderWiring,
    AuditionWiring, SendWiring, SearchResultsWiring and the wirings of the
    search field, maintenance, status and preferences), each registering
    its own listeners.

    Message thread only, except the audio device callbacks (audio thread,
    under audioLock), the scanner threads' listener calls and the artwork
    job. */
class MarlComponent : public juce::Component,
                      public ApplicationController,
                      public ResultsController,
                      public CollectionsPanelOwner,
                      public TransparentFileDragAndDropTarget
{
public:
    /** The window, the main component and the look cache must not be null
        in the application; tests may pass null for the window and the main
        component. The skin controller is only kept. */
    MarlComponent (MainWindow* window, MainComponent* mainComponent, LookAndFeelCache* lookAndFeelCache,
                   SkinController* skinController);
    ~MarlComponent() override;

    //==============================================================================
    // Layout and window events

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void lookAndFeelChanged() override;
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;
    /** The window's focus order: search box, results table, collection tree. */
    std::unique_ptr<HKKeyboardFocusTraverser> makeFocusTraverser();

    /** The layout inputs as they stand now. */
    MainLayout::State layoutState() const;
    juce::Rectangle<int> getLeftDockRect() const;
    juce::Rectangle<int> getRightDockRect() const;
    /** Animates the dock columns, their separators and the results into
        place after a dock opened or closed. */
    void performAnimations();
    void setImportPanelVisible (bool visible);
    void showHelp (const juce::String& link);

    //==============================================================================
    // Start-up

    /** Restores the window and the layout sizes, then shows the splash. */
    void restoreMainWindow();
    void showSplash();
    /** Installs the menu bar and the dockable panels once start-up completes. */
    void initMainWindow();
    /** Applies an interface scale from 0.5 to 1.5 and stores it; other
        values are ignored. */
    void handleUIRescale (double scale);
    /** Sets up the search sources once the database is loaded and a user
        is signed in; false while it waits. */
    bool searchInit();
    void updateUI();

    //==============================================================================
    // Quit

    /** Shows the shutting-down screen, stops the scanners (bounded), the
        watched folders and the database side; does not wait for the server. */
    void aboutToQuit() override;
    /** SIGKILL to the database server child this program started, if it runs. */
    void killOwnServer() override;
    /** Makes the shell's main components build this controller
        (ApplicationController::factory); the executable calls it before the
        application starts. */
    static void installAsApplicationController();
    bool isSearchBusy() const override { return database.isSearchBusy(); }
    bool isStoreBusy() const override { return database.isStoreBusy(); }
    bool isServerProcessRunning() override { return database.isServerProcessRunning(); }
    juce::Component& getComponent() override { return *this; }

    //==============================================================================
    // The flows, each with the listeners it registers: the audition, imports
    // and watched folders, start-up and sign-in.

    AuditionWiring& audition() noexcept { return *auditionWiring; }
    PlaybackWiring& playback() noexcept { return *playbackWiring; }
    SendWiring& sendFlow() noexcept { return *sendWiring; }
    ImportWiring& imports() noexcept { return *importWiring; }
    ScanWiring& scans() noexcept { return *scanWiring; }
    StartupWiring& startupFlow() noexcept { return *startupWiring; }

    //==============================================================================
    // Imports

    /** Imports files and folders, or one CSV file, into a collection. */
    void startScanThread (CollectionInfo collection, const juce::StringArray& paths) override;

    void setSumToMono (bool value, bool storeForTarget);
    int getLevelMeterChannelCount() const;
    /** The session folder of the current delivery target (export engine). */
    juce::String getSessionPath();

    /** Puts the text into the search field and runs it. */
    void triggerSearch (const juce::String& text);

    //==============================================================================
    // Commands

    /** Carries out one command id (CommandWiring); false for ids it does
        not handle. */
    bool perform (int commandId) override;
    /** A clip is selected, marked ready and valid. */
    bool hasReadyClip() const;

    void pauseSyncing() override { collectionCache.pauseSyncing (true); }

    void showAbout() override;
    /** Shows the preferences window (none without an audio device manager). */
    void showPreferences() override;
    /** The database repair with its backup (the command, the advanced page's button). */
    void performDatabaseRepair();

    /** Follows whether the waveform shows a sound; the Send bar takes it
        one message-loop turn later. */
    void setExportEnabled (bool enabled);

    //==============================================================================
    // File drags over the main window: the drag handler opens the import
    // panel; the drop lands on the panel or a collection.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    TransparentFileDragAndDropListener* getFileDragListener() override { return &importFileDragHandler; }

    //==============================================================================
    // Maintenance commands (MarlComponentMaintenance.cpp)
    /** "Delete from Harkwell": asks, then removes the rows selected at the answer. */
    void confirmRemoveSounds();
    void performRelink();
    void performRemap();
    // performExportToCSV (the collections panel's customise popup): exports
    // the sounds of the collections (a collection's id, then its
    // descendants') in the scope (LocalQueryDocument::UserIdScope).
    void writeDirtyFiles();
    /** The transport's end-of-playback notice: the playhead goes to the end
        of the played range. */
    void playbackReachedEnd();

    // CommandState
    bool hasSelectedRows() const override { return ! resultsComponent.getSelectedRows().isEmpty(); }
    juce::String getSendDestination() const override;
    bool isExportEnabled() const override { return exportEnabled; }
    bool isShowingPanel (const juce::String& name) const override;
    int getCurrentViewPreset() const override;
    /** Whether the collections panel's tree holds a targeted collection now
        (also after the targeted collection left the tree). */
    bool hasTargetedCollection() const override { return collectionsComponent.getTargetedCollection() != nullptr; }

    //==============================================================================
    // ResultsController: what the results table and the inspector ask of the
    // controller (MarlComponentResults.cpp)

    void queryWithCurrentTerm() override;
    void loadSound (const MarlSound& sound, bool suppressAutoplay) override;
    juce::String getCurrentSoundUUID() const override;
    juce::String getLoadedFilePath() const override;
    bool hasFinishedDownload() const override;
    /** Shows the selected result rows in the inspector; with none selected
        the inspector keeps what it shows while a sound is loaded. */
    void updateMetadataComponent() override;
    bool hasGracePeriod (const MarlSound& sound) override;
    void toggleSelectedCollectionTargets() override;
    void addSelectionToTargetCollection() override;
    juce::String getSignedInUserId() const override;
    bool isOffline() const override;
    MarlDatabase* getDatabase() override { return &database; }
    ResultsCollections* getCollections() override;
    juce::Array<CollectionInfo> getSearchedCollections() override;
    /** An empty path or a missing file asks for the picture. */
    void performAddImage (const juce::File& image) override;
    bool isShowingAllFields() const override { return showAllMetadataFields; }
    void requestArtwork (const juce::String& url, std::function<void (juce::Image, bool succeeded)> callback) override;
    void withdrawArtworkRequest() override;

    //==============================================================================
    // CollectionsPanelOwner: what the collections panel asks of the
    // controller (MarlComponentResults.cpp)

    juce::ValueTree getCollectionCacheRoot() override;
    void rebuildCollectionCache() override;
    juce::ChangeBroadcaster* getCollectionCacheBroadcaster() override { return &collectionCache; }
    void queueCollectionToBeDeleted (juce::ValueTree collection) override;
    juce::Array<MarlSound> collectSelectedSounds (bool includeCloud) override;
    /** The results take the tree's target collection. */
    void targetChanged() override;
    juce::String getSignedInUserId() override;
    void performExportToCSV (const juce::StringArray& collectionIds, const juce::String& collectionName, int scope) override;
    LookAndFeelCache* getLookAndFeelCache() override { return lookAndFeelCache; }
    /** The signed-in user's subscription and team, as the sign-in read them. */
    Subscription getSubscription() override;
    juce::String getTeamId() override;
    juce::String getTeamName() override;
    /** The subscription welcome: shown once its artwork has been asked for
        while the subscription has not ended more than two days before today
        and the user has not asked to skip it. */
    void showSubscriptionWelcomeDialog() override;
    juce::ChangeBroadcaster* getWelcomeBroadcaster() override { return &welcomeBroadcaster; }

    //==============================================================================
    // The services (made first, gone last) and the members, in the order
    // they are built

    ControllerServices& services() noexcept { return ownedServices; }
    ControllerView& view() noexcept { return ownedView; }

private:
    ControllerServices ownedServices;
    // The services under the names the controller's code uses.
    HoltApiClient& apiClient = ownedServices.apiClient();
    ApiClientRefresher& cloudRefresher = ownedServices.cloudRefresher();
    MarlSearchManager& searchManager = ownedServices.searchManager();
    SearchSessionTracker& searchSessionTracker = ownedServices.searchSessionTracker();
    MarlScanner& scanner = ownedServices.scanner();
    MarlCSVScanner& csvScanner = ownedServices.csvScanner();
    MarlDatabase& database = ownedServices.database();
    MarlDatabaseScanCatalogue& scanCatalogue = ownedServices.scanCatalogue();
    MarlSoundLoader& soundLoader = ownedServices.soundLoader();
    MarlSpotting& spotting = ownedServices.spotting();
    FolderWatcher& folderWatcher = ownedServices.folderWatcher();
    CollectionCache& collectionCache = ownedServices.collectionCache();
    MarlAudio& audio = ownedServices.audio();
    ExportController& exportController = ownedServices.exportController();
    UpdateChecker& updateChecker = ownedServices.updateChecker();

public:
    //==============================================================================
    // What tests and tools reach of the controller's own members.

    bool isSumToMono() const noexcept { return sumToMono; }
    StartupSequence& getStartup() noexcept { return startup; }
    std::unique_ptr<MaintenanceWiring>& getMaintenance() noexcept { return maintenance; }
    std::unique_ptr<PreferencesWiring>& getPreferencesWiring() noexcept { return preferencesWiring; }
    juce::AudioDeviceManager*& getDeviceManager() noexcept { return deviceManager; }
    juce::AudioSourcePlayer& getAudioSourcePlayer() noexcept { return audioSourcePlayer; }
    juce::Array<CollectionInfo>& getCloudLibraries() noexcept { return cloudLibraries; }
    std::unique_ptr<ClipParameterEditor>& getClipParameterEditor() noexcept { return clipParameterEditor; }
    std::unique_ptr<WaveformComponent>& getWaveformComponent() noexcept { return waveformComponent; }
    std::unique_ptr<OptionsComponent>& getOptionsComponent() noexcept { return optionsComponent; }
    std::unique_ptr<DamagedCatalogueDialog>& getDamagedCatalogueDialog() noexcept { return damagedCatalogueDialog; }
    DesktopHandOffs& getDesktopHandOffs() noexcept { return desktopHandOffs; }
    std::unique_ptr<MessageDialog>& getBatchDialog() noexcept { return batchDialog; }
    std::unique_ptr<DockableWindowController>& getDockableWindowController() noexcept { return dockableWindowController; }
    ImportFileDragHandler& getImportFileDragHandler() noexcept { return importFileDragHandler; }
    bool& getExportEnabled() noexcept { return exportEnabled; }
    HelpInfoHandler& getHelpInfoHandler() noexcept { return helpInfoHandler; }
    FFAU::LevelMeterSource& getLevelMeterSource() noexcept { return levelMeterSource; }
    juce::CriticalSection& getAudioLock() noexcept { return audioLock; }
    juce::File& getTempArtworkFile() noexcept { return tempArtworkFile; }
    AuditionArtwork& getArtwork() noexcept { return artwork; }
    SearchSessionTracker::EventSink& getLogEvent() noexcept { return logEvent; }
    UpdateNotices& getUpdateNotices() noexcept { return updateNotices; }
    std::unique_ptr<InspectorLicenceHost>& getInspectorLicence() noexcept { return inspectorLicence; }
    std::unique_ptr<SearchFieldWiring>& getSearchFieldWiring() noexcept { return searchFieldWiring; }
    std::unique_ptr<ResultsEditWiring>& getResultsEditWiring() noexcept { return resultsEditWiring; }
    std::unique_ptr<SearchSourceSetup>& getSearchSources() noexcept { return searchSources; }

private:
    /** The maintenance commands and the batch operations with their views
        of this controller; made last, gone first. */
    std::unique_ptr<MaintenanceWiring> maintenance;
    std::unique_ptr<BatchWiring> batchWiring;
    /** The status bar's sources: sync status, selection, offline, clip. */
    std::unique_ptr<StatusWiring> statusWiring;
    /** What the preferences window reaches of the program. */
    std::unique_ptr<PreferencesWiring> preferencesWiring;
    /** The collections panel's tree state, kept per user across sign-outs. */
    std::unique_ptr<UserTreeStates> treeStates;
    /** How long aboutToQuit waits for the scanner threads before it goes on. */
    std::chrono::milliseconds scannerStopBound { 5000 };

    juce::ChangeBroadcaster welcomeBroadcaster;
    /** The inspector's last artwork request, for its withdrawal (before the
        inspector, which withdraws while it is built). */
    ImageRequestJob* lastArtworkRequest = nullptr;
    MainWindow* mainWindow;
    MainComponent* mainComponent;
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::AudioSourcePlayer audioSourcePlayer;
    LookAndFeelCache* lookAndFeelCache;
    SkinController* skinController;

    ControllerView ownedView;
    // The panels and the layout's sizes under the names the controller's
    // code uses.
    LoadingComponent& loadingComponent = ownedView.loadingComponent();
    PanelPlacemat& panelPlacemat = ownedView.panelPlacemat();
    SearchField& searchField = ownedView.searchField();
    juce::ImageButton& clearSearchButton = ownedView.clearSearchButton();
    TransportComponent& transportComponent = ownedView.transportComponent();
    ResultsComponent& resultsComponent = ownedView.resultsComponent();
    SeparatorComponent& leftSeparator = ownedView.leftSeparator();
    SeparatorComponent& rightSeparator = ownedView.rightSeparator();
    SeparatorComponent& waveformSeparator = ownedView.waveformSeparator();
    MetaDataComponent& metaDataComponent = ownedView.metaDataComponent();
    int& leftDockWidth = ownedView.leftDockWidth();
    int& rightDockWidth = ownedView.rightDockWidth();
    int& waveformHeight = ownedView.waveformHeight();
    ColouredButton& collectionsButton = ownedView.collectionsButton();
    ColouredButton& filtersButton = ownedView.filtersButton();
    ColouredButton& fileInfoButton = ownedView.fileInfoButton();
    ColouredButton& helpButton = ownedView.helpButton();
    ColouredButton& importButton = ownedView.importButton();
    AccountPanel& accountPanel = ownedView.accountPanel();
    StatusBar& statusBar = ownedView.statusBar();
    AboutComponent& aboutComponent = ownedView.aboutComponent();
    Icon& sumToMonoIcon = ownedView.sumToMonoIcon();
    ColouredButton& sumToMonoButton = ownedView.sumToMonoButton();
    ColouredLabel& channelLabel = ownedView.channelLabel();
    ChannelPicker& channelPicker = ownedView.channelPicker();
    juce::Label& noAudioLabel = ownedView.noAudioLabel();
    juce::ComponentAnimator& layoutAnimator = ownedView.layoutAnimator();
    MessageDialog& messageDialog = ownedView.messageDialog();
    LevelMeterPanel& levelMeterPanel = ownedView.levelMeterPanel();
    CollectionsComponent& collectionsComponent = ownedView.collectionsComponent();
    DockPanel& leftDockPanel = ownedView.leftDockPanel();
    DockPanel& rightDockPanel = ownedView.rightDockPanel();
    ImportComponent& importComponent = ownedView.importComponent();
    ExportComponent& exportComponent = ownedView.exportComponent();
    SendTipPopup& sendTipPopup = ownedView.sendTipPopup();
    HelpInfoComponent& helpInfoComponent = ownedView.helpInfoComponent();

    /** Fits the main window and its frame into the screen once framed. */
    MainWindowPlacement windowPlacement;
    juce::Array<CollectionInfo> cloudLibraries;
    SearchFieldQueries searchFieldQueries { searchManager, database };
    /** The word being typed goes to the autocomplete; timer 1 kicks it. */
    TypedWordCompletion typedWordCompletion { searchField, [this] (const juce::String& text, int caret) {
                                                 searchFieldQueries.postAutocomplete (text, caret);
                                             } };
    juce::StringArray databaseNames;
    std::unique_ptr<ClipParameterEditor> clipParameterEditor;
    std::unique_ptr<WaveformComponent> waveformComponent;
    std::unique_ptr<OptionsComponent> optionsComponent;
    bool sumToMono = false;
    juce::Array<bool> channelEnableds;
    /** The choices offered in messageDialog when the catalogue server
        refused the data folder (restore a backup, start fresh, quit). */
    std::unique_ptr<DamagedCatalogueDialog> damagedCatalogueDialog;
    /** The file manager and the PDF viewer, with the path shown when the
        desktop has neither. */
    DesktopHandOffs desktopHandOffs;
    std::unique_ptr<MessageDialog> batchDialog;
    /** The collections panel as the results table sees it. */
    CollectionsResults collectionsResults { collectionsComponent };
    std::unique_ptr<DockableWindowController> dockableWindowController;
    /** Shows the import panel while files are dragged over the window. */
    ImportFileDragHandler importFileDragHandler;
    /** The export engine as the waveform's drag-out sees it. */
    ExportControllerBridge waveformExportBridge { exportController };
    bool exportEnabled = true;
    HelpInfoHandler helpInfoHandler;
    FFAU::LevelMeterSource levelMeterSource;
    bool showAllMetadataFields = false;
    juce::CriticalSection audioLock;
    StartupSequence startup;
    juce::File tempArtworkFile;
    juce::ThreadPool artworkPool { 2 };
    /** The cover art of the loaded local sound, each job bound to its load. */
    AuditionArtwork artwork { artworkPool, tempArtworkFile };
    /** Where the audition's usage events go (the analytics object). */
    SearchSessionTracker::EventSink logEvent = AnalyticsSession::eventSink();
    /** The level meter's part of the audition (help, scale, channels, decay). */
    AuditionMeter auditionMeter { levelMeterPanel, levelMeterSource };
    /** The version check's notices in the message dialog. */
    UpdateNotices updateNotices { messageDialog, [this] (int colourId) { return findColour (colourId, true); } };
    /** The mono switch following the current target's mono export setting. */
    std::unique_ptr<TargetMonoFollower> targetMono;
    /** The store's licence panel in the inspector, with the cloud libraries. */
    std::unique_ptr<InspectorLicenceHost> inspectorLicence;

    /** The search field, its clear button and the filter bubbles as the
        application connects them (made last in the wiring, gone first). */
    ControllerSearchFieldHost searchFieldHost { *this };
    std::unique_ptr<SearchFieldWiring> searchFieldWiring;
    /** The edit notices between the results table and the inspector, and
        the path remapper's row reload. */
    std::unique_ptr<ResultsEditWiring> resultsEditWiring;
    /** The search sources of the signed-in user (searchInit). */
    std::unique_ptr<SearchSourceSetup> searchSources;

public:
    /** The loaded sound's channel names from its record's "channelOrder"
        (empty without a sound); there may be fewer or more than channels. */
    juce::StringArray getChannelNames() const;

private:
    /** Rebuilds the channel flags, the picker and the waveform's channels
        from the loaded sound's record; false without a sound or channels
        (the audition's, at each load). */
    bool updateChannels();

    friend class AuditionWiring;
    friend class BatchWiring;
    friend class CommandWiring;
    friend class PlaybackWiring;
    friend class ScanWiring;
    friend class ControllerSearchFieldHost;
    friend class ImportWiring;
    friend class MaintenanceWiring;
    friend class SearchResultsWiring;
    friend class SendWiring;
    friend class StartupWiring;
    friend class ViewWiring;
    friend class WatchedFolderWiring;

    /** The window's controls, made first in the wiring; the search's
        notices, where the search manager's listeners are wired; the flows
        (see their getters). Each goes before what it listens to. */
    std::unique_ptr<ViewWiring> viewWiring;
    std::unique_ptr<StartupWiring> startupWiring;
    std::unique_ptr<ImportWiring> importWiring;
    std::unique_ptr<ScanWiring> scanWiring;
    std::unique_ptr<WatchedFolderWiring> watchedFolderWiring;
    std::unique_ptr<PlaybackWiring> playbackWiring;
    std::unique_ptr<AuditionWiring> auditionWiring;
    std::unique_ptr<SendWiring> sendWiring;
    std::unique_ptr<SearchResultsWiring> searchResultsWiring;
    /** What each command does (perform hands it over). */
    std::unique_ptr<CommandWiring> commandWiring;
    /** The clip of the loaded sound (the audition's). */
    Clip* currentClip() const noexcept;

    StartupSequence::Hooks makeStartupHooks();
    /** Runs the database start-up up to its server's launch (or the
        finding of a running one) without waiting for the start-up timer. */
    void launchDatabaseEarly();
    void completeStartup();
    void showDatabaseFailure();
    /** The server refused the data folder: what is wrong, and the choices. */
    void showDamagedCatalogue();
    /** Puts the newest backup back (restore) or a fresh folder in place of
        the refused one, then starts the database again (or, once start-up
        had completed, quits so that the next start opens it). */
    void replaceDamagedCatalogue (bool restore);
    /** The catalogue's server ended while the program ran: the user is told,
        and told again when it was restarted; when it could not be, the
        failure dialog ends the program as at start-up. */
    void databaseServerEvent (MarlDatabase::ServerEvent event);
    /** Builds the flows in the wiring's order and adds the children. */
    void wireMembers();
    /** The window's children in their order, with their looks and help. */
    void addChildren();
    PreferencesWiring::Links makePreferencesLinks();
    void retrieveCloudCollections();
    void adjustSearchSourcesFromAuth();
    DockPanel* dockHolding (const juce::String& name) const;
    void stopScannerThreads();
    void closeImportPanel();
    void rerunCurrentSearch();

    bool quitting = false;
    bool searchInitDone = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlComponent)
};
