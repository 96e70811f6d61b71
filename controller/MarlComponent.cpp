#include "MarlComponent.h"

#include "CommandIds.h"
#include "HelpInfoConstants.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "MarlDatabase.h"
#include "MarlLogger.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "UIConstants.h"

#include "DesktopLauncher.h"

namespace
{
// Links and folders go to the desktop launcher only: never through a shell.
void openLink (const juce::String& link)
{
    DesktopLauncher::openLink (link);
}

void reveal (const juce::File& file)
{
    DesktopLauncher::revealInFileManager (file);
}
} // namespace

MarlComponent::MarlComponent (MainWindow* window, MainComponent* main, LookAndFeelCache*, SkinController*)
    : mainWindow (window), mainComponent (main), database (std::make_unique<MarlDatabase>())
{
    setWantsKeyboardFocus (true);

    addChildComponent (leftDock);
    addChildComponent (rightDock);
    dockController = std::make_unique<DockableWindowController> (window);
    dockController->dockPanels[DockPanel::Left] = &leftDock;
    dockController->dockPanels[DockPanel::Right] = &rightDock;
    dockController->onDockStateChanged = [this] {
        updateUI();
        resized();
    };

    juce::Desktop::getInstance().addGlobalMouseListener (&helpInfoHandler);
    helpInfoHandler.addChangeListener (&helpInfoComponent);

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlComponent> (this)] {
        if (safe != nullptr)
            safe->restoreMainWindow();
    });
    startTimer (100);
}

MarlComponent::~MarlComponent()
{
    stopTimer();
    juce::Desktop::getInstance().removeGlobalMouseListener (&helpInfoHandler);
    helpInfoHandler.removeChangeListener (&helpInfoComponent);
    // Saves the panel placements while the columns and panels still exist.
    dockController.reset();
}

void MarlComponent::resized()
{
    auto area = getLocalBounds().reduced (4);
    for (auto* dock : { &leftDock, &rightDock })
    {
        const bool open = dock->showing && dock->content != nullptr;
        dock->setVisible (open);
        if (open)
            dock->setBounds (dock == &leftDock ? area.removeFromLeft (dockColumnWidth) : area.removeFromRight (dockColumnWidth));
    }
}

void MarlComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1f22));
}

void MarlComponent::timerCallback()
{
    if (! quitting)
        database->runStartupTimerStep();
}

void MarlComponent::restoreMainWindow()
{
    if (mainWindow == nullptr)
        return;

    MarlLogger::getInstance().logVerbose ("MarlComponent::restoreMainWindow:", {});
    const int engine = mainWindow->findRenderingEngine (Options::getDefaultRenderer());
    if (engine != mainWindow->getCurrentRenderingEngine())
        mainWindow->updateRenderingEngine (engine);

    mainWindow->setVisible (true);

    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                              ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea
                              : mainWindow->getBounds();
    mainWindow->setBounds (userArea);
    const auto stateFile = Options::getWindowStatePath();
    if (stateFile.existsAsFile())
    {
        juce::StringArray lines;
        lines.addLines (stateFile.loadFileAsString());
        if (! lines.isEmpty() && ! mainWindow->restoreWindowStateFromString (lines[0]))
            mainWindow->setBounds (userArea);
    }

    initMainWindow();
}

void MarlComponent::initMainWindow()
{
    if (mainComponent != nullptr)
        mainComponent->setMenuBarModel (mainComponent, &mainComponent->getApplicationMenuItems());

    // The other two panels join when their components exist.
    dockController->addDockableComponent (Dockable::PanelNames::HelpInfo, Dockable::PanelNames::HelpInfo,
                                          "icons/View_Help_Icon.svg", &helpInfoComponent, {});
}

bool MarlComponent::keyPressed (const juce::KeyPress& key)
{
    if ((key.getKeyCode() == 'M' || key.getKeyCode() == 'm')
        && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::commandModifier))
    {
        openLink (HelpInfoConstants::HarkwellManualBaseUrl);
        return true;
    }
    return false;
}

bool MarlComponent::perform (int commandId)
{
    switch (commandId)
    {
        case CommandIds::quit: juce::MessageManager::getInstance()->stopDispatchLoop(); return true;
        case CommandIds::newScene: return true;
        case CommandIds::onlineUserGuide: openLink (HelpInfoConstants::HarkwellManualBaseUrl); return true;
        case CommandIds::faq: openLink (HelpInfoConstants::HarkwellFAQBaseUrl); return true;
        case CommandIds::slackCommunity: openLink (HelpInfoConstants::HarkwellSlackWorkspace); return true;
        case CommandIds::discordServer: openLink (HelpInfoConstants::HarkwellDiscordServer); return true;
        case CommandIds::giveFeedback: openLink (HelpInfoConstants::HarkwellReportABug); return true;
        case CommandIds::offlineUserGuide:
            reveal (ResourceUtilities::getDocumentsFolder().getChildFile ("Harkwell User Guide.pdf"));
            return true;
        case CommandIds::openDiagnosticsFolder: reveal (MarlLogger::getInstance().getLogFile()); return true;
        case CommandIds::openDatabasesFolder: reveal (ResourceUtilities::getDatabaseDirectory()); return true;
        case CommandIds::preferences: showPreferences(); return true;
        case CommandIds::showCollectionsPanel:
        case CommandIds::showFileInfoPanel:
        {
            const auto name = commandId == CommandIds::showCollectionsPanel ? Dockable::PanelNames::Collections
                                                                            : Dockable::PanelNames::FileInfo;
            if (dockController->componentIsShowing (name))
                dockController->hideComponent (name);
            else
                dockController->showComponent (name);
            return true;
        }
        default: return false;
    }
}

void MarlComponent::aboutToQuit()
{
    quitting = true;
    stopTimer();
    database->aboutToQuit();
}

void MarlComponent::killOwnServer()
{
    if (database->isServerProcessRunning())
        database->killDaemon();
}

juce::String MarlComponent::getSendDestination() const
{
    return Options::getExportTarget();
}

bool MarlComponent::isShowingPanel (const juce::String& name) const
{
    return name != "Import" && dockController->componentIsShowing (name);
}

int MarlComponent::getCurrentViewPreset() const
{
    return Options::readIntOption ("CurrentViewPreset", 1);
}
