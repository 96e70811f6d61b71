#pragma once

#include "CommandState.h"
#include "DockableWindowController.h"
#include "HelpInfoComponent.h"
#include "HelpInfoHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LookAndFeelCache;
class MainComponent;
class MainWindow;
class MarlDatabase;
class SkinController;

/** The application controller, in its first form: it fills the main window
    below the menu bar, runs the database start-up, carries out the commands
    that need nothing beyond the shell (quit, help links, folders, panels it
    knows of), offers hover help, and stops the database at quit. The other
    subsystems are wired in here as they arrive. Message thread only. */
class MarlComponent : public juce::Component, public CommandState, private juce::Timer
{
public:
    MarlComponent (MainWindow* window, MainComponent* mainComponent, LookAndFeelCache* lookAndFeelCache,
                   SkinController* skinController);
    ~MarlComponent() override;

    /** Carries out one command id; false for ids it does not handle. */
    bool perform (int commandId);
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Lays the dock columns out anew after their showing flags changed. */
    void performAnimations() { resized(); }
    void updateUI() {}

    /** Shows the window at its saved place with the chosen renderer. */
    void restoreMainWindow();
    /** Installs the menu bar once start-up has finished. */
    void initMainWindow();

    /** Stops the work and the database server; does not wait. */
    void aboutToQuit();
    /** SIGKILL to the database server child this program started, if it runs. */
    void killOwnServer();

    MarlDatabase& getDatabase() { return *database; }

    bool isSyncInProgress() const { return false; }
    bool isSyncDialogShowing() const { return false; }
    void showSyncDialog (std::function<void()> onQuit) { juce::ignoreUnused (onQuit); }
    void pauseSyncing() {}

    void showAbout() {}
    void showPreferences() {}

    void setExportEnabled (bool enabled) { exportEnabled = enabled; }

    // CommandState
    bool hasSelectedRows() const override { return false; }
    juce::String getSendDestination() const override;
    bool isExportEnabled() const override { return exportEnabled; }
    bool isShowingPanel (const juce::String& name) const override;
    int getCurrentViewPreset() const override;
    bool hasTargetedCollection() const override { return false; }

    DockPanel leftDock { DockPanel::Left, [this] { performAnimations(); } };
    DockPanel rightDock { DockPanel::Right, [this] { performAnimations(); } };
    HelpInfoComponent helpInfoComponent;
    HelpInfoHandler helpInfoHandler;
    std::unique_ptr<DockableWindowController> dockController;

    static constexpr int dockColumnWidth = 300;

private:
    void timerCallback() override;

    MainWindow* mainWindow;
    MainComponent* mainComponent;
    std::unique_ptr<MarlDatabase> database;
    bool exportEnabled = true;
    bool quitting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlComponent)
};
