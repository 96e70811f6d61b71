#pragma once

#include "CommandState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LookAndFeelCache;
class MainComponent;
class MainWindow;
class SkinController;

/** The application controller as the shell sees it: the component that fills
    the main window below the menu bar, answers the command table and carries
    out the commands, and takes part in the quit. The controller library
    implements it (MarlComponent); the shell links no controller and makes it
    through the factory the executable installs before the application
    starts. Message thread only. */
class ApplicationController : public CommandState
{
public:
    using Factory = std::function<std::unique_ptr<ApplicationController> (MainWindow*, MainComponent*, LookAndFeelCache*,
                                                                          SkinController*)>;
    /** Makes the controller of a new main component; without one the window
        stays empty (tests of the window alone). */
    static Factory& factory();

    virtual juce::Component& getComponent() = 0;
    /** Carries out a command; false when it is not the controller's. */
    virtual bool perform (int commandId) = 0;
    virtual void showAbout() = 0;
    virtual void showPreferences() = 0;

    /** For the quit sequence: whether the catalogue is still searching or
        storing, whether its server runs, and the steps of the quit. */
    virtual bool isSearchBusy() const = 0;
    virtual bool isStoreBusy() const = 0;
    virtual bool isServerProcessRunning() = 0;
    /** Stops the work and the server; does not wait. */
    virtual void aboutToQuit() = 0;
    virtual void killOwnServer() = 0;
    virtual void pauseSyncing() = 0;
};
