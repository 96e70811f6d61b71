#pragma once

#include "DockMessageListener.h"
#include "DockPanel.h"
#include "DockableWindow.h"

#include <functional>
#include <map>
#include <memory>

class MainWindow;

/** The registry of the dockable panels ("Collections", "File Info",
    "Help"). It carries out every change of placement (dock left or right,
    float, show, hide), keeps the floating windows in step with the
    application's foreground state and the main window's minimisation, and
    saves and restores each panel's placement in the options
    ("<name>Showing", "<name>WindowState", blanks removed from the name).

    The owner keeps it as a member without adding it to the component tree,
    fills dockPanels right after construction and destroys it before the
    dock panels and the panel components (the destructor saves). */
class DockableWindowController : public juce::Component,
                                 public DockMessageListener,
                                 private juce::Timer,
                                 private juce::ActionListener
{
public:
    explicit DockableWindowController (MainWindow* mainWindow);
    /** The same with the window and its action broadcaster given apart. */
    DockableWindowController (juce::ResizableWindow* mainWindow, juce::ActionBroadcaster* mainWindowActions);
    ~DockableWindowController() override;

    void addDockableComponent (const juce::String& name, const juce::String& title, const juce::String& iconPath,
                               juce::Component* component, const juce::String& defaultState);
    void dock (const juce::String& title, DockPanel::DockDirection direction, bool show);
    void showComponent (const juce::String& title);
    void hideComponent (const juce::String& title);
    bool componentIsShowing (const juce::String& title) const;
    juce::Component* getDockPanelForComponent (const juce::String& title) const;
    void createFloatingWindow (const juce::String& title, const juce::String& state);
    void destroyFloatingWindow (const juce::String& title);
    void updateDockState();

    void dockMessageCallback (const juce::String& title, const juce::String& message) override;
    void lookAndFeelChanged() override;

    DockableWindow* getFloatingWindow (const juce::String& title) const;
    juce::String getLastFloatingState (const juce::String& title) const;

    /** The foreground test of the timer (the process's, unless replaced). */
    std::function<bool()> isForegroundProcess = [] { return juce::Process::isForegroundProcess(); };
    /** Runs one step of the 100 ms foreground check (tests call it). */
    void checkForeground() { timerCallback(); }
    void handleMainWindowMessage (const juce::String& message) { actionListenerCallback (message); }

    std::function<void()> onDockStateChanged;
    std::map<DockPanel::DockDirection, DockPanel*> dockPanels;

private:
    void timerCallback() override;
    void actionListenerCallback (const juce::String& message) override;
    void updateFloatingWindows();
    DockPanel* findHolder (const juce::String& title) const;
    static juce::String stemOf (const juce::Component& component);

    std::map<juce::String, juce::Component*> components;
    std::map<juce::String, juce::String> icons;
    std::map<juce::String, std::unique_ptr<DockableWindow>> floatingWindows;
    std::map<juce::String, juce::String> lastFloatingStates;
    juce::ResizableWindow* mainWindow;
    juce::ActionBroadcaster* mainWindowActions;
    bool appIsActive = true;
    bool mainWindowMinimised = false;
};
