#pragma once

#include "Commander.h"
#include "QuitSequence.h"
#include "SyncQuitDialog.h"
#include "UrlHandOver.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "AudioResourceManager.h"
#include "MongoInstance.h"

#if __has_include("MarlAuth.h")
#include "MarlAuth.h"
#define HARKWELL_HAS_MARL_AUTH 1
#else
#define HARKWELL_HAS_MARL_AUTH 0
#endif

class InstanceChannel;
class LookAndFeelCache;
class MainWindow;
class ApplicationController;
class SkinController;

/** The application object: owns the top-level objects of the run (driver
    instance, main window, command manager, look-and-feel cache, skin, command
    table), starts up in two steps (initialise, then sign-in), takes URLs from
    second launches and runs the quit sequence. The root through which the
    rest of the program reaches the interface: getApp() → mainWindow →
    mainComponent → the application controller. */
class MarlApplication : public juce::JUCEApplication,
                        public juce::AudioAppComponent
#if HARKWELL_HAS_MARL_AUTH
    ,
                        public MarlAuthListener
#endif
{
public:
    MarlApplication();
    ~MarlApplication() override;

    /** The running application object, or null (tests, other programs). */
    static MarlApplication* getApp();

    const juce::String getApplicationName() override { return "Harkwell"; }
    const juce::String getApplicationVersion() override { return "2026.9.25"; }
    /** The framework's own check uses one lock for every user of the machine
        (in /var/tmp), so the application checks per user itself, at the top
        of initialise; see acquireInstanceLock. */
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

#if HARKWELL_HAS_MARL_AUTH
    void authStatusChanged (MarlBroadcaster*, Auth::Status status) override
    {
        handleAuthStatus ((int) status);
    }
#endif
    /** Sign-in results: 1 signed out, 2 waiting for the browser, 3 signed in. */
    void handleAuthStatus (int status);

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override { bufferToFill.clearActiveBufferRegion(); }

    /** The application controller, or null before the window exists. */
    ApplicationController* getController() const;

    /** The version block written to the log at start-up (seven lines). */
    static juce::StringArray buildVersionBlock();

    mongocxx::instance& mongoInstance;
    std::unique_ptr<MainWindow> mainWindow;
    AudioResourceManager audioResourceManager;
    juce::ApplicationCommandManager commandManager;
    std::unique_ptr<LookAndFeelCache> lookAndFeelCache;
    std::unique_ptr<SkinController> skinController;
    std::unique_ptr<Commander> commander;
    juce::int64 startTime;

private:
    void checkBeforeShutdown();
    void completeInitialization();
    void startListeningForOtherInstances();
    UrlHandOver::SecondLaunch handOverToRunningInstance (juce::String& keptCommandLine);
    QuitSequence::Hooks makeQuitHooks();

    std::unique_ptr<InstanceChannel> instanceChannel;
    std::unique_ptr<QuitSequence> quitSequence;
    SyncQuitDialog shutdownConfirmationDialog;
    bool initialised = false;
    bool refused = false;
    bool signedIn = false;
};
