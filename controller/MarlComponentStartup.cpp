// Start-up of the controller: the start-up timer and its gate, the window
// restore and splash, the search sources, the sign-in reactions.

#include "MarlComponent.h"

#include "AudioDeviceMonitor.h"
#include "ColourIds.h"
#include "Fonts.h"
#include "CloudSource.h"
#include "LocalSource.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "MarlApplication.h"
#include "MarlLogger.h"
#include "OfflineMode.h"
#include "ResourceUtilities.h"
#include "Options.h"
#include "UIConstants.h"
#include "CollectionConstants.h"
#include "SearchConstants.h"
#include "WatchedFolderWiring.h"
#include "StartupWiring.h"
#include "StatusWiring.h"
#include "UserTreeStates.h"

// Takes the controller from launch to a usable window and deals with failures on the way.
// makeStartupHooks gives StartupSequence its callbacks, with searchInit as the gate that needs
// both a loaded database and a signed-in user, completeStartup for success and showDatabaseFailure
// for failure. A damaged catalogue can be replaced from its dialog, after which start-up begins
// again, or the program quits if start-up had already completed. updateUI brings buttons, Send bar
// and search field in line with the present state. Delayed and network callbacks hold a
// SafePointer, since the controller may be gone when they run.
StartupSequence::Hooks MarlComponent::makeStartupHooks()
{
    StartupSequence::Hooks hooks;
    hooks.databaseState = [this] { return database.getInitState(); };
    hooks.advanceDatabase = [this] { database.runStartupTimerStep(); };
    hooks.serverVersion = [this] { return database.getMongodVersionString(); };
    hooks.searchInit = [this] { return searchInit(); };
    hooks.onComplete = [this] { completeStartup(); };
    hooks.onFailure = [this] { showDatabaseFailure(); };
    // startupWiring is looked up when the hook runs, so the hooks can be made before it exists,
    // but it has to be there by the time the timer is stopped.
    hooks.stopTimer = [this] { startupWiring->stopTimer (StartupWiring::startupTimer); };
    // Packs the database's state into one number, so that a step forward in any part gives a
    // different value. The low four bits hold the state: state 4, begun, with an updater that is
    // running, gives 0x04 + 0x10 + 0x20 + 0x40 = 0x74.
    hooks.databaseProgress = [this] {
        // State 1 ends in the launch check's callback and state 4 on the
        // migration's thread: both move on between steps.
        auto progress = (juce::int64) (database.getInitState() & 0xf);
        if (database.isInitializationBegun())
            progress |= 0x10;
        if (database.hasDatabaseUpdater())
        {
            progress |= 0x20;
            if (database.isDatabaseUpdaterRunning())
                progress |= 0x40;
        }
        return progress;
    };
    return hooks;
}

// Takes two steps at most, and a step just while the database hasn't begun or is still checking
// for a server. Called at a later state, it does nothing.
void MarlComponent::launchDatabaseEarly()
{
    // The start-up's first two steps, at once: the first begins the
    // database's start-up, the second looks for a running server and
    // otherwise launches one.
    for (int i = 0; i < 2 && (! database.isInitializationBegun() || database.getInitState() == MarlDatabase::initStateCheckingForExistingService); ++i)
        database.runStartupTimerStep();
}

void MarlComponent::completeStartup()
{
    auto& log = MarlLogger::getInstance();
    loadingComponent.hideAnimated();
    initMainWindow();
    log.logVerbose ("MarlComponent::searchInit:", "Checking for app updates...");
    if (Options::checkForUpdatesEnabled())
        updateChecker.performCheck (false);
    log.logVerbose ("MarlComponent::timerCallback:", "Starting watched folder scans");
    // Three seconds later the controller may be gone or on its way out, so both are tested before
    // the scans begin.
    juce::Timer::callAfterDelay (3000, [safe = juce::Component::SafePointer<MarlComponent> (this)] {
        if (safe != nullptr && ! safe->quitting)
            safe->watchedFolderWiring->startWatchedFolderCycle();
    });
    // The periods are in milliseconds, so the second timer fires once a minute.
    startupWiring->startTimer (StartupWiring::autocompleteTimer, 60);
    startupWiring->startTimer (StartupWiring::logSizeTimer, 60000);
}

void MarlComponent::showDatabaseFailure()
{
    // A known problem with the data folder leads to a dialog that offers a way to go on. Other
    // failures get a plain message whose button ends the program.
    if (database.getDataFolderProblem().isNotEmpty())
    {
        showDamagedCatalogue();
        return;
    }
    MessageDialog::Options options;
    options.title = "Unable to load Harkwell's local database";
    options.message = "You may be opening an older version of harkwell after updating to a newer version. Please ensure any "
                      "firewall software is not blocking connections to Harkwell or mongod. If trouble persists, please "
                      "contact support.";
    messageDialog.setupDialog (options.withConfirmButton ("Got it", [] {
        // Stopping the message loop is what makes the program quit.
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }));
    messageDialog.showAnimated (400, 183);
}

void MarlComponent::showDamagedCatalogue()
{
    const auto folder = ResourceUtilities::getDatabaseDirectory();
    const auto cause = database.getDataFolderProblem();
    MarlLogger::getInstance().logError ("MarlComponent::showDatabaseFailure:", "The catalogue in " + folder.getFullPathName()
                                                                                   + " cannot be opened: " + cause);
    damagedCatalogueDialog = std::make_unique<DamagedCatalogueDialog>();
    damagedCatalogueDialog->setProblem (folder, cause, DamagedCatalogue::findNewestBackup (ResourceUtilities::getApplicationSupportDirectory()));
    // These callbacks can use this directly, as the dialog is a member and doesn't outlive the
    // controller.
    damagedCatalogueDialog->onRestore = [this] { replaceDamagedCatalogue (true); };
    damagedCatalogueDialog->onStartFresh = [this] { replaceDamagedCatalogue (false); };
    damagedCatalogueDialog->onQuit = [] { juce::MessageManager::getInstance()->stopDispatchLoop(); };

    MessageDialog::Options options;
    options.title = "Harkwell's catalogue cannot be opened";
    // Without a close button the user has to choose between restoring, starting fresh and
    // quitting; there is no catalogue to carry on with.
    options.showCloseButton = false;
    // The message dialog gets a pointer while ownership stays with damagedCatalogueDialog, which
    // must therefore live as long as the message is shown.
    options.customContent = damagedCatalogueDialog.get();
    messageDialog.setupDialog (options);
    messageDialog.showAnimated (DamagedCatalogueDialog::dialogWidth, DamagedCatalogueDialog::dialogHeight);
}

void MarlComponent::replaceDamagedCatalogue (bool restore)
{
    const auto folder = ResourceUtilities::getDatabaseDirectory();
    juce::File aside;
    juce::String error;
    // The newest backup is looked up again at the click, so it may be another than the one found
    // when the dialog opened. Both calls report through aside and error.
    const bool done = restore ? DamagedCatalogue::restoreBackup (folder, DamagedCatalogue::findNewestBackup (ResourceUtilities::getApplicationSupportDirectory()),
                                                                 aside, error)
                              : DamagedCatalogue::startFresh (folder, aside, error);
    if (! done)
    {
        MarlLogger::getInstance().logError ("MarlComponent::showDatabaseFailure:", error);
        // On failure the dialog stays open with the reason in it. If the old folder had already
        // been moved, the text also says where it is now.
        if (damagedCatalogueDialog != nullptr)
            damagedCatalogueDialog->setMessage (error + "\n\nThe catalogue folder was not changed"
                                                + (aside != juce::File() ? " beyond being set aside as " + aside.getFullPathName() : juce::String())
                                                + ". You can try again or quit.");
        return;
    }

    if (startup.isComplete())
    {
        // Start-up had completed: the program's state belongs to the old
        // catalogue. The next start opens the one now in place.
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return;
    }
    messageDialog.hideUnanimated();
    // The database and the sequence are both reset before the timer starts, so its first tick
    // finds them at the beginning.
    database.restartStartup();
    startup.restartAfterFailure();
    startupWiring->startTimer (StartupWiring::startupTimer, StartupSequence::tickPeriodMs);
}

void MarlComponent::databaseServerEvent (MarlDatabase::ServerEvent event)
{
    if (quitting)
        return;
    // Before start-up has completed, start-up begins again by itself and
    // reports its own failure.
    if (! startup.isComplete())
        return;

    // Reached after start-up has completed, when no start-up sequence is there to report the
    // failure.
    if (event == MarlDatabase::ServerEvent::failed)
    {
        showDatabaseFailure();
        return;
    }

    MessageDialog::Options options;
    options.title = "Local database restarted";
    // The failed event has returned above, so whatever isn't ended is reported as a finished
    // restart.
    options.message = event == MarlDatabase::ServerEvent::ended
                          ? "Harkwell's local database stopped unexpectedly. Restarting it..."
                          : "Harkwell's local database stopped unexpectedly and has been restarted. A search or change made "
                            "while it was stopped may need to be repeated.";
    // The button has nothing to do but close the message: unlike after a failure, the program
    // carries on.
    messageDialog.setupDialog (options.withConfirmButton ("Got it", [] {}));
    messageDialog.showAnimated (400, 183);
}

bool MarlComponent::searchInit()
{
    // Makes the call repeatable: once done, it neither registers the listeners nor runs the first
    // search again.
    if (searchInitDone)
        return true;

    auto& log = MarlLogger::getInstance();
    // Both flags are needed. The order of the two tests decides just which wait is logged, and
    // false leaves everything undone for another try.
    if (! startup.hasFlag (StartupSequence::databaseLoadedBit))
    {
        log.logVerbose ("MarlComponent::searchInit:", "Waiting for database to load...");
        return false;
    }
    if (! startup.hasFlag (StartupSequence::signedInBit))
    {
        log.logVerbose ("MarlComponent::searchInit:", "Waiting for user to log in...");
        return false;
    }

    log.logVerbose ("MarlComponent::searchInit:", "Updating Search sources...");
    resultsEditWiring->listenToRemapper();
    // The first sync pass starts from here: its states reach the status bar.
    if (statusWiring != nullptr)
        statusWiring->followCollectionTree();
    // Has to come before the search is triggered, so that the search runs over the sources as
    // adjusted for this account.
    adjustSearchSourcesFromAuth();
    // The panel sets each source's flag from its selection, stores the
    // collection filters and runs the search from the field.
    collectionsComponent.triggerNewSearchWithCurrentSelections();

    searchInitDone = true;
    return true;
}

void MarlComponent::adjustSearchSourcesFromAuth()
{
    searchSources->adjustSearchSourcesFromAuth();
}

void MarlComponent::retrieveCloudCollections()
{
    MarlLogger::getInstance().logCategory (MarlLogger::ApiClient, "createLibrariesRequestJson: {\"ApiKey\":\"\"}");
    // The answer comes later and replaces the whole list; until then cloudLibraries keeps what it
    // had.
    apiClient.getCloudLibrariesInfo ([safe = juce::Component::SafePointer<MarlComponent> (this)] (juce::Array<CollectionInfo> libraries) {
        if (safe != nullptr)
            safe->cloudLibraries = std::move (libraries);
    });
}

void MarlComponent::restoreMainWindow()
{
    MarlLogger::getInstance().logVerbose ("MarlComponent::restoreMainWindow:", {});
    if (mainWindow != nullptr)
    {
        const int engine = mainWindow->findRenderingEngine (Options::getDefaultRenderer());
        if (engine != mainWindow->getCurrentRenderingEngine())
            mainWindow->updateRenderingEngine (engine);
    }

    // Read before resized, which takes these sizes through layoutState. With nothing stored, the
    // docks keep their present widths and the waveform gets 330.
    leftDockWidth = Options::readIntOption ("LeftDockWidth", leftDockWidth);
    rightDockWidth = Options::readIntOption ("RightDockWidth", rightDockWidth);
    waveformHeight = Options::readIntOption ("WaveformHeight", 330);
    resultsComponent.setCurrentViewPreset (getCurrentViewPreset());

    setSumToMono (exportController.exportInMonoEnabled ({}), false);
    updateUI();
    resized();

    if (Options::followSystemOutputDevice())
        if (auto* monitor = AudioDeviceMonitor::getInstanceWithoutCreating())
            monitor->registerHardwareListener();

    // Must come before the display area is read below. JUCE reports it in logical pixels, so at a
    // factor of 1.25 an area 1920 pixels wide becomes 1536.
    handleUIRescale (Options::readDoubleOption ("optionUIScaleFactor", 1.0));

    // Stays hidden while the window is being placed; initMainWindow shows it again.
    if (mainComponent != nullptr)
        mainComponent->setVisible (false);
    if (mainWindow != nullptr)
    {
        mainWindow->setVisible (true);

        const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        // Without a primary display the window's present bounds take the place of the display
        // area.
        const auto userArea = primary != nullptr ? primary->userArea : mainWindow->getBounds();
        const auto stateFile = Options::getWindowStatePath();
        bool restored = false;
        juce::String state;
        if (stateFile != juce::File() && stateFile.existsAsFile())
        {
            mainWindow->setBounds (userArea);
            juce::StringArray lines;
            lines.addLines (stateFile.loadFileAsString());
            // The first line alone is the state. On an empty array JUCE returns an empty string
            // here, and the test below then counts the state as not restored.
            state = lines[0];
            restored = ! lines.isEmpty() && mainWindow->restoreWindowStateFromString (lines[0]);
        }
        // Covers a missing file, an empty one and a state the window refuses: in those cases it
        // fills the display area.
        if (! restored)
            mainWindow->setBounds (userArea);
        // The user area holds the window with its frame, and a restored
        // position is the window's own; both are known once the window
        // manager has framed the window.
        if (! (restored && mainWindow->isFullScreen()))
            windowPlacement.place (*mainWindow, userArea, restored ? MainWindowPlacement::boundsOfState (state) : std::nullopt);
    }
    // The scale and the window's bounds may have changed since the first layout above.
    resized();
}

void MarlComponent::showSplash()
{
    MarlLogger::getInstance().logVerbose ("MarlComponent::showSplash:", "loading...");
    // Takes the menu bar away while the splash is up; initMainWindow puts it back.
    if (mainComponent != nullptr)
        mainComponent->setMenuBarModel (nullptr, nullptr);

    if (getParentComponent() != nullptr)
        loadingComponent.presenter.showTopLevel (&loadingComponent, getWidth(), getHeight(), false);
    if (! loadingComponent.progressShowing)
        loadingComponent.hideLogin();
    loadingComponent.resized();
    startup.splashShowing = true;
}

void MarlComponent::initMainWindow()
{
    // Static, so the window is forced to the front once in a run of the program, even if this
    // method is called again.
    static bool hasBeenBroughtToFront = false;
    MarlLogger::getInstance().logVerbose ("MarlComponent::initMainWindow:", {});

    if (mainComponent != nullptr)
    {
        mainComponent->setMenuBarModel (mainComponent, &mainComponent->getApplicationMenuItems());
        mainComponent->setVisible (true);
    }
    if (mainWindow != nullptr)
    {
        // Under X11 a change of always-on-top makes the window anew, and the
        // window manager frames the new one from scratch (its frame's corner
        // where the window was): it is placed again where it is now.
        const auto placed = mainWindow->getBounds();
        if (! hasBeenBroughtToFront)
        {
            // Switched on here and off again in the asynchronous call below: the window rises
            // above the others but doesn't stay pinned there.
            mainWindow->setAlwaysOnTop (true);
            hasBeenBroughtToFront = true;
        }
        // Runs after the present message has been handled. Window and controller are tested
        // separately, since either may be gone by then, and placed is a copy of the bounds from
        // before the change.
        juce::MessageManager::callAsync ([window = juce::Component::SafePointer<juce::Component> (mainWindow),
                                          self = juce::Component::SafePointer<MarlComponent> (this), placed] {
            juce::Process::makeForegroundProcess();
            if (window != nullptr)
            {
                window->toFront (true);
                window->setAlwaysOnTop (false);
                if (self != nullptr && window->isOnDesktop())
                    if (const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                        self->windowPlacement.place (*window, primary->userArea, placed);
            }
        });
    }
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
        active->repaint();
    // JUCE expects a component to be showing on screen before it asks for the keyboard focus.
    if (isShowing())
        grabKeyboardFocus();

    // The controller receives pointers to members of this component, so it must not use them after
    // the component is gone. The last argument names the docked side; for Help it is left empty.
    dockableWindowController->addDockableComponent (Dockable::PanelNames::FileInfo, "File Info", "icons/View_Info_Icon.svg",
                                                    &metaDataComponent, "dockedRight");
    dockableWindowController->addDockableComponent (Dockable::PanelNames::Collections, "Collections",
                                                    "icons/View_Collections_Icon.svg", &collectionsComponent, "dockedLeft");
    dockableWindowController->addDockableComponent (Dockable::PanelNames::HelpInfo, "Help", "icons/View_Help_Icon.svg",
                                                    &helpInfoComponent, {});

    const bool tip = SendTipPopup::shouldShow();
    sendTipPopup.setVisible (tip);
    if (tip)
        sendTipPopup.setAlwaysOnTop (true);
    sendTipPopup.toFront (false);
    // Comes after the panels are registered, because updateUI asks the dock controller which of
    // them are showing.
    updateUI();
}

// Accepts factors from 0.5 to 1.5, both included. Anything else, such as 2.0, is neither applied
// nor stored, so the previous scale stays in force.
void MarlComponent::handleUIRescale (double scale)
{
    if (scale > 1.5 || scale < 0.5)
        return;
    juce::Desktop::getInstance().setGlobalScaleFactor ((float) scale);
    Options::getInstance()->writeDoubleOption ("optionUIScaleFactor", scale, {});
}

void MarlComponent::updateUI()
{
    // A dock column's separator shows only while the column holds a panel.
    leftSeparator.setVisible (leftDockPanel.showing);
    rightSeparator.setVisible (rightDockPanel.showing);
    // The state comes from the dock controller and not from the last click, so a panel closed in
    // another way turns its button off as well. Listeners aren't notified, so this doesn't act as
    // a click.
    collectionsButton.setToggleState (dockableWindowController->componentIsShowing (Dockable::PanelNames::Collections),
                                      juce::dontSendNotification);
    fileInfoButton.setToggleState (dockableWindowController->componentIsShowing (Dockable::PanelNames::FileInfo),
                                   juce::dontSendNotification);
    filtersButton.setToggleState (dockableWindowController->componentIsShowing ("Filters"), juce::dontSendNotification);
    helpButton.setToggleState (dockableWindowController->componentIsShowing (Dockable::PanelNames::HelpInfo),
                               juce::dontSendNotification);
    databaseNames = database.getDatabaseNames();
    statusBar.updateUI();
    if (clipParameterEditor != nullptr)
        clipParameterEditor->updateUI();
    channelPicker.setChannels (channelEnableds, getChannelNames());
    if (waveformComponent != nullptr)
        waveformComponent->setChannels (channelEnableds, getChannelNames());
    resultsComponent.updateUI();
    // Clears the inspector when there is neither a file path nor a sound. One of the two is enough
    // to keep its details.
    if (getLoadedFilePath().isEmpty() && ! soundLoader.getHasSound())
        metaDataComponent.clearSound();
    // The Send bar has something to send only while a sound is loaded.
    exportComponent.setVisible (soundLoader.getHasSound());
    clearSearchButton.setEnabled (searchField.searchBox.getText().isNotEmpty());
    // Searching needs a catalogue to search in.
    searchField.setEnabled (! database.getDatabaseNames().isEmpty() && database.getCurrentDatabaseName().isNotEmpty());
}

//==============================================================================
// The account as the collections panel asks for it

CollectionsPanelOwner::Subscription MarlComponent::getSubscription()
{
    Subscription result;
    // Asks for the account object without creating it. If there is none, the caller gets a default
    // Subscription.
    if (auto* auth = MarlAuth::getInstanceWithoutCreating())
    {
        const auto user = auth->getUser();
        result.expirationTime = user.subscription.expirationTime;
        result.sku = user.subscription.sku;
        result.artworkUrl = user.subscription.artworkUrl;
    }
    return result;
}

juce::String MarlComponent::getTeamId()
{
    auto* auth = MarlAuth::getInstanceWithoutCreating();
    // Without an account object the id is an empty string, so callers don't have to test for that
    // case themselves.
    return auth != nullptr ? auth->getTeam().id : juce::String();
}

juce::String MarlComponent::getTeamName()
{
    auto* auth = MarlAuth::getInstanceWithoutCreating();
    return auth != nullptr ? auth->getTeam().name : juce::String();
}

void MarlComponent::showSubscriptionWelcomeDialog()
{
    const auto subscription = getSubscription();
    // The clock gives milliseconds and the expiry is compared in whole seconds, hence the
    // division: 5999 ms counts as 5. An inactive subscription or a stored wish to skip ends here,
    // before anything is downloaded.
    if (! CollectionsComponent::isSubscriptionActive (subscription.expirationTime, juce::Time::currentTimeMillis() / 1000) || Options::skipSubscriptionWelcomeDialog())
        return;

    // The client calls back only for a usable address; a failed download
    // still shows the dialog, narrower and without a picture.
    apiClient.getArtwork (subscription.artworkUrl, [safe = juce::Component::SafePointer<MarlComponent> (this)] (juce::Image image, juce::String,
                                                                                                                HOLT::APIClient::ResponseStatus) {
        if (safe == nullptr)
            return;
        // The text stores the colour itself and not its id, so it is looked up now, when the
        // dialog is about to be shown.
        const auto colour = safe->findColour (ColourIds::shade6, true);
        juce::AttributedString text;
        text.setJustification (juce::Justification::centredLeft);
        text.setWordWrap (juce::AttributedString::byWord);
        text.append ("You get unlimited access to sounds included in your subscription under My Collections.\n\n",
                     Fonts::baseLight().withHeight (16.0f), colour);
        text.append ("Additional sounds from the Store outside of your subscription still require purchased credits.",
                     Fonts::baseLight().withHeight (16.0f), colour);

        MessageDialog::Options options;
        options.title = "How to access your new\nHoltmark subscription";
        options.useMultilineTitle = true;
        options.image = image;
        options.checkboxText = "Don't show this again.";
        options.showCloseButton = false;
        options.presentation = MessageDialog::BlockingOverlay;
        // A plain pointer to a member of the controller: it is valid just as long as safe is,
        // which is why the button's callback tests safe before using it.
        auto* dialog = &safe->messageDialog;
        safe->messageDialog.setupDialog (options.withAttributedMessage (text).withCancelButton (
            "CONTINUE", [safe, dialog] {
                if (safe == nullptr)
                    return;
                // The tick is stored when the button is pressed, ticked or not, so leaving it
                // empty writes false and the dialog may appear again. The listeners are told after
                // that, when the option already has its new value.
                Options::getInstance()->writeBoolOption (Options::optionSkipSubscriptionWelcomeDialog, dialog->isCheckboxTicked());
                safe->welcomeBroadcaster.sendChangeMessage();
            },
            ColourIds::accent6));
        safe->messageDialog.showAnimated (image.isValid() ? 600 : 300, 296);
    });
}
