#pragma once

#include "ApplicationController.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainWindow;
class LookAndFeelCache;
class SkinController;

/** The main window's content and the model of the menu bar. It owns the
    application controller (made by ApplicationController::factory), which
    fills it below the menu bar, describes the
    seven menus (plus the application menu "Harkwell" in front of them),
    handles the About and Preferences items, and writes the window state when
    it is destroyed. */
class MainComponent : public juce::Component, public juce::MenuBarModel
{
public:
    MainComponent (MainWindow* window, LookAndFeelCache* lookAndFeelCache, SkinController* skinController);
    ~MainComponent() override;

    void resized() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    void createMenu (juce::PopupMenu& menu, const juce::String& name);
    void createPlaybackMenu (juce::PopupMenu& menu);
    void createHelpMenu (juce::PopupMenu& menu);

    /** Shows (with a model) or removes (null) the menu bar across the top;
        the Linux counterpart of the platform's main menu. */
    void setMenuBarModel (juce::MenuBarModel* model, const juce::PopupMenu* extraAppleMenuItems);
    bool isMenuBarShowing() const { return menuBar != nullptr; }
    juce::MenuBarComponent* getMenuBar() const { return menuBar.get(); }

    ApplicationController* getController() const { return controller.get(); }
    const juce::PopupMenu& getApplicationMenuItems() const { return applicationMenuItems; }

    /** Writes the main window's state to the window-state file. */
    static void writeWindowState (juce::ResizableWindow& window);

    static constexpr int aboutItemId = 1500;
    static constexpr int menuBarHeight = 24;
    static constexpr const char* applicationMenuName = "Harkwell";

private:
    class ApplicationMenuModel;

    MainWindow* mainWindow;
    std::unique_ptr<ApplicationController> controller;
    juce::PopupMenu applicationMenuItems;
    std::unique_ptr<ApplicationMenuModel> barModel;
    std::unique_ptr<juce::MenuBarComponent> menuBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
