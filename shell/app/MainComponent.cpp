/*
 * Lays out the main window's content, a menu bar above the controller's component, and supplies
 * the bar's menus. A menu is built afresh by name each time it is asked for: createMenu fills it
 * with items tied to the application's command manager, which supplies their text and state. The
 * bar does not talk to MainComponent directly but to ApplicationMenuModel, which puts one menu in
 * front and shifts the indexes by one. The controller may be missing, so each use of it is
 * guarded.
 */
#include "MainComponent.h"

#include "CommandIds.h"
#include "MainWindow.h"
#include "MarlApplication.h"
#include "MarlLogger.h"
#include "Options.h"

/** The bar's model: the application menu "Harkwell" first, then the seven
    menus of the main component, so getMenuBarNames keeps its seven names. */
class MainComponent::ApplicationMenuModel : public juce::MenuBarModel
{
public:
    // Keeps a reference to the owner, which is valid because the owner holds this model and
    // removes it in its destructor.
    ApplicationMenuModel (MainComponent& owner, juce::PopupMenu extra) : main (owner), extraItems (std::move (extra)) {}

    juce::StringArray getMenuBarNames() override
    {
        auto names = main.getMenuBarNames();
        names.insert (0, applicationMenuName);
        return names;
    }

    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override
    {
        if (index == 0)
        {
            // Works on a copy; adding to extraItems itself would put in one more Quit each time
            // the menu opened.
            juce::PopupMenu menu (extraItems);
            menu.addSeparator();
            menu.addItem ("Quit", [] {
                if (auto* app = juce::JUCEApplication::getInstance())
                    app->systemRequestedQuit();
            });
            return menu;
        }
        // "File" is at 1 in the bar but at 0 in the main component.
        return main.getMenuForIndex (index - 1, name);
    }

    // Choices from the application menu arrive as index -1, which does no harm because the main
    // component goes by the item id alone.
    void menuItemSelected (int itemId, int index) override { main.menuItemSelected (itemId, index - 1); }

private:
    MainComponent& main;
    juce::PopupMenu extraItems;
};

MainComponent::MainComponent (MainWindow* window, LookAndFeelCache* lookAndFeelCache, SkinController* skinController)
    : mainWindow (window)
{
    MarlLogger::getInstance().logVerbose ("MainComponent::MainComponent:", "Initializing...");

    // With no factory set the controller stays null and the window is simply empty. The factory
    // receives this component before it has a size or any menu items, so a controller must not
    // depend on them while it is being made.
    if (auto& make = ApplicationController::factory())
        controller = make (window, this, lookAndFeelCache, skinController);
    if (controller != nullptr)
        addAndMakeVisible (controller->getComponent());

    applicationMenuItems.addItem (aboutItemId, "About Harkwell...");
    // A plain item that borrows the command's number; it bypasses the command manager, so the
    // choice is dealt with in menuItemSelected.
    applicationMenuItems.addItem (CommandIds::preferences, "Preferences...");

    // userArea leaves out taskbars and docks. Without a display the fallback of 1440 x 875 gives a
    // component of 1430 x 865.
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                          ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea
                          : juce::Rectangle<int> (0, 0, 1440, 875);
    setSize (area.getWidth() - 10, area.getHeight() - 10);
    if (controller != nullptr)
        controller->getComponent().setBounds (0, 0, getWidth(), getHeight());
}

MainComponent::~MainComponent()
{
    if (mainWindow != nullptr)
        writeWindowState (*mainWindow);

    // The bar and its model go first, as both lead back to this component, then any open menus,
    // and the controller last.
    setMenuBarModel (nullptr, nullptr);
    juce::PopupMenu::dismissAllActiveMenus();
    controller.reset();
}

void MainComponent::writeWindowState (juce::ResizableWindow& window)
{
    // Written as UTF-8 without a byte order mark. JUCE writes a temporary file and then swaps it
    // in, so a failed write leaves the previous state in place.
    Options::getWindowStatePath().replaceWithText (window.getWindowStateAsString(), false, false, "\r\n");
}

void MainComponent::resized()
{
    // removeFromTop also shrinks area, so the controller gets what is left: 576 of 600 pixels with
    // the bar, all 600 without it.
    auto area = getLocalBounds();
    if (menuBar != nullptr)
        menuBar->setBounds (area.removeFromTop (menuBarHeight));
    if (controller != nullptr)
        controller->getComponent().setBounds (area);
}

void MainComponent::setMenuBarModel (juce::MenuBarModel* model, const juce::PopupMenu* extraAppleMenuItems)
{
    if (model == nullptr)
    {
        // The bar is destroyed before the model because its destructor still unregisters from that
        // model.
        menuBar.reset();
        barModel.reset();
    }
    else
    {
        // Only this component is ever installed as the model here.
        jassert (model == this);
        barModel = std::make_unique<ApplicationMenuModel> (*this, extraAppleMenuItems != nullptr ? *extraAppleMenuItems
                                                                                                 : juce::PopupMenu());
        // Lets the bar follow changes in the command list and flash a menu when one of its
        // commands is invoked by key.
        if (auto* app = MarlApplication::getApp())
            barModel->setApplicationCommandManagerToWatch (&app->commandManager);
        menuBar = std::make_unique<juce::MenuBarComponent> (barModel.get());
        addAndMakeVisible (*menuBar);
    }
    // The component's own size has not changed, so JUCE would not call this by itself, yet the bar
    // has taken or released its strip.
    resized();
}

juce::StringArray MainComponent::getMenuBarNames()
{
    // These texts are also the keys that createMenu compares; one changed only here would open an
    // empty menu.
    return { "File", "Edit", "View", "Database", "Collections", "Playback", "Help" };
}

juce::PopupMenu MainComponent::getMenuForIndex (int, const juce::String& name)
{
    juce::PopupMenu menu;
    createMenu (menu, name);
    return menu;
}

namespace
{
// An id of 0 stands for a separator. Without an application there is no command manager, and only
// the separators are added.
void addCommands (juce::PopupMenu& menu, std::initializer_list<int> ids)
{
    auto* app = MarlApplication::getApp();
    for (int id : ids)
    {
        if (id == 0)
            menu.addSeparator();
        else if (app != nullptr)
            menu.addCommandItem (&app->commandManager, id);
    }
}
} // namespace

void MainComponent::createMenu (juce::PopupMenu& menu, const juce::String& name)
{
    using namespace CommandIds;

    if (name == "File")
    {
        addCommands (menu, { importFiles, send });
        juce::PopupMenu sendTo;
        addCommands (sendTo, { sendToProTools, sendToReaper, sendToPremiere, sendToDragAndDrop, sendToFolder });
        // The submenu as a whole is greyed out when export is disabled; without a controller it
        // stays enabled.
        menu.addSubMenu ("Send To", sendTo, controller == nullptr || controller->isExportEnabled());
    }
    else if (name == "Edit")
    {
        addCommands (menu, { deleteSounds, relink, remap, addImageToSelected, 0, fadeIn, fadeOut, 0, clearSelection });
    }
    else if (name == "View")
    {
        addCommands (menu, { showCollectionsPanel, showFileInfoPanel, showImportPanel, resetSort, 0, actualSize, zoomIn, zoomOut, 0 });
        juce::PopupMenu presets;
        addCommands (presets, { recallViewPreset1, recallViewPreset2, recallViewPreset3, recallViewPreset4, recallViewPreset5 });
        menu.addSubMenu ("View Preset", presets, true);
    }
    else if (name == "Database")
    {
        addCommands (menu, { search, clearSearch, 0, importFromCsv, embedMetadata, 0, repairDatabase });
    }
    else if (name == "Collections")
    {
        addCommands (menu, { createCollection, addSelectionToTarget, 0 });
    }
    else if (name == "Playback")
    {
        createPlaybackMenu (menu);
    }
    else if (name == "Help")
    {
        createHelpMenu (menu);
    }
}

void MainComponent::createPlaybackMenu (juce::PopupMenu& menu)
{
    using namespace CommandIds;
    addCommands (menu, { play, reverse });
    juce::PopupMenu speed;
    addCommands (speed, { speedPreset0, speedPreset1, speedPreset2, speedPreset3, speedPreset4, speedPreset5,
                          speedPreset6, speedPreset7, speedPreset8, speedPreset9 });
    menu.addSubMenu ("Speed", speed, true);
}

void MainComponent::createHelpMenu (juce::PopupMenu& menu)
{
    using namespace CommandIds;
    addCommands (menu, { onlineUserGuide, offlineUserGuide, 0, openDiagnosticsFolder, openDatabasesFolder, 0,
                         slackCommunity, discordServer, faq, giveFeedback, 0, checkForNewVersion });
}

void MainComponent::menuItemSelected (int menuItemID, int)
{
    if (controller == nullptr)
        return;

    // About can arrive under two numbers, the application menu's own item id or the command id.
    // Other ids are ignored here.
    if (menuItemID == aboutItemId || menuItemID == CommandIds::about)
        controller->showAbout();
    else if (menuItemID == CommandIds::preferences)
        controller->showPreferences();
}
