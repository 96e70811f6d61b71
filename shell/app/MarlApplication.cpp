#include "MarlApplication.h"

#include "ApplicationQuitHooks.h"
#include "CrashHandler.h"
#include "InstanceChannel.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "MarlDatabase.h"
#include "MarlLogger.h"
#include "Options.h"
#include "QuitSignals.h"
#include "ResourceUtilities.h"
#include "UrlHandOver.h"
#include "VersionUtilities.h"

#include "AnalyticsSession.h"
#include "AudioDeviceMonitor.h"
#include "HOLTAnalyticsDestination.h"

#if __has_include("URIHandler.h")
#include "URIHandler.h"
#define HARKWELL_HAS_URI_HANDLER 1
#else
#define HARKWELL_HAS_URI_HANDLER 0
#endif

#include "ApplicationLook.h"

#if HARKWELL_HAS_MARL_AUTH
#include "SchemeRegistration.h"
#endif

namespace
{
juce::File socketFile()
{
    return InstanceChannel::defaultSocketFile (ResourceUtilities::getApplicationSupportDirectory());
}

/** "GenuineIntel:Intel(R) Xeon(R) ..." from /proc/cpuinfo: the vendor (at
    most 12 characters) and the model name (at most 64); parts left empty when
    they cannot be read. */
juce::String cpuText()
{
    const auto cpuInfo = juce::File ("/proc/cpuinfo").loadFileAsString();
    return AnalyticsSession::processorValueFrom (cpuInfo, "vendor_id").substring (0, 12) + ":"
           + AnalyticsSession::processorValueFrom (cpuInfo, "model name").substring (0, 64);
}

/** The operating system as the analytics session names it: "Linux " and the
    release's name from /etc/os-release. */
juce::String osText()
{
    return AnalyticsSession::operatingSystemFrom (juce::File ("/etc/os-release").loadFileAsString());
}
} // namespace

MarlApplication* MarlApplication::getApp()
{
    return dynamic_cast<MarlApplication*> (juce::JUCEApplication::getInstance());
}

MarlApplication::MarlApplication()
    : mongoInstance (mongocxx::instance::current()), startTime (juce::Time::currentTimeMillis())
{
    CrashHandler::install (MarlLogger::getInstance().getLogFile());
    quitSequence = std::make_unique<QuitSequence> (makeQuitHooks());
}

MarlApplication::~MarlApplication()
{
    // The device monitor listens to this object's device manager and its
    // device types: it goes before them, not with the framework's other
    // objects deleted at shutdown, which go after this object.
    AudioDeviceMonitor::deleteInstance();
#if HARKWELL_HAS_MARL_AUTH
    if (auto* auth = MarlAuth::getInstanceWithoutCreating())
        auth->removeMarlListener (this);
#endif
    QuitSignals::uninstall();
    instanceChannel.reset();
    commander.reset();
    mainWindow.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    ApplicationLook look { std::move (lookAndFeelCache), std::move (skinController) };
    look.reset();
}

juce::StringArray MarlApplication::buildVersionBlock()
{
    return { "Version Info:",
             "Harkwell:" + VersionUtilities::getVersionString(),
             "Database:14",
             "JUCE:" + juce::SystemStats::getJUCEVersion(),
             "OS:" + osText(),
             "CPU:" + cpuText(),
             "API:" + Options::interalApiHostUrl() };
}

void MarlApplication::initialise (const juce::String&)
{
    // One instance per user: a later launch hands its command line over and ends.
    juce::String keptCommandLine;
    if (! InstanceChannel::acquireInstanceLock (socketFile()))
    {
        // A running instance that is quitting would lose what this launch
        // brings (a sign-in link among it): this launch then waits for it
        // to end and runs as the program itself.
        if (handOverToRunningInstance (keptCommandLine) != UrlHandOver::SecondLaunch::startHere)
        {
            refused = true;
            quit();
            return;
        }
    }

    initialised = true;
    auto& log = MarlLogger::getInstance();
    log.logVerbose ("MarlApplication::initialise:", {});
    log.outputDebugString (buildVersionBlock().joinIntoString ("\r\n"));

    // Logging out and kill send SIGTERM; both it and SIGINT go through the
    // quit sequence so the database server never outlives the program, and
    // a sync under way does not hold it (no one is there to answer).
    QuitSignals::install ([this] { quitSequence->quitBySignal(); });
    startListeningForOtherInstances();

    // The ten looks, "Dark Mode" applied to them, the default look and font.
    auto look = ApplicationLook::create();
    lookAndFeelCache = std::move (look.cache);
    skinController = std::move (look.skin);

    mainWindow.reset (new MainWindow (getApplicationName(), lookAndFeelCache.get(), skinController.get()));
    mainWindow->setUsingNativeTitleBar (true);
    mainWindow->setResizeLimits (1000, 600, 10000, 10000);

    juce::MessageManager::callAsync ([this] {
        MarlLogger::getInstance().logVerbose ("MarlApplication::initialise:", "launchAuthenticator...");
#if HARKWELL_HAS_MARL_AUTH
        auto* auth = MarlAuth::getInstance();
        auth->addMarlListener (this);
        // The browser's callback reaches this program only through its desktop entry.
        MarlAuth::schemeRegistration() = [] { SchemeRegistration::registerRunningApplication(); };
        auth->startAuthentication();
#else
        // Without the sign-in service the session starts as signed in.
        handleAuthStatus (3);
#endif
        if (Options::readBoolOption ("IsFirstLaunch", true))
            Options::getInstance()->writeBoolOption ("IsFirstLaunch", false);
    });

    // What a launch kept while the instance before it quit, handed over as
    // if it had come from a launch now that the sign-in listens.
    if (keptCommandLine.isNotEmpty())
        juce::MessageManager::callAsync ([this, keptCommandLine] { anotherInstanceStarted (keptCommandLine); });
}

void MarlApplication::startListeningForOtherInstances()
{
    // Only the holder of the framework's instance lock gets here, so a socket
    // left by a killed instance may be replaced.
    instanceChannel = std::make_unique<InstanceChannel> (socketFile(), [this] (const juce::String& commandLine) {
        anotherInstanceStarted (commandLine);
    });
    if (! instanceChannel->listen())
        MarlLogger::getInstance().logError ("MarlApplication::initialise:",
                                            "Cannot listen for other launches: " + instanceChannel->getLastError());
}

void MarlApplication::handleAuthStatus (int status)
{
    MarlLogger::getInstance().logVerbose ("MarlApplication::authStatusChanged:", juce::String (status));
    if (status != 3 || signedIn)
        return;

    signedIn = true;
#if HARKWELL_HAS_MARL_AUTH
    MarlAuth::getInstance()->removeMarlListener (this);
#endif
    completeInitialization();
}

void MarlApplication::completeInitialization()
{
    auto& log = MarlLogger::getInstance();
    log.logVerbose ("MarlApplication::completeInitialization:", {});

    // The device monitor is made with the program's device manager before
    // its device name is read for the session's first event.
    auto* monitor = AudioDeviceMonitor::getInstance (&deviceManager);
#if HARKWELL_HAS_MARL_AUTH
    auto* auth = MarlAuth::getInstance();
    const auto user = auth->getUser();
    AnalyticsSession::start (user.id, auth->getApiKey(), user.agreedToHarkwellAnalytics,
                             AnalyticsSession::readMachineFacts (monitor->getCurrentDeviceName()),
                             HOLTAnalyticsDestination::defaultEventsFile());
#else
    juce::ignoreUnused (monitor);
#endif

    log.logVerbose ("MarlApplication::completeInitialization:", "Initializing commandeManager...");
    commander = std::make_unique<Commander> (&commandManager, getController());
    commandManager.registerAllCommandsForTarget (this);
}

void MarlApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    UrlHandOver::handOver (commandLine, [] (const juce::String& url) {
#if HARKWELL_HAS_URI_HANDLER
        return URIHandler::getInstance()->dispatchUri (url);
#else
            juce::ignoreUnused (url);
            return false;
#endif
    });
}

ApplicationController* MarlApplication::getController() const
{
    return mainWindow != nullptr && mainWindow->mainComponent != nullptr ? mainWindow->mainComponent->getController()
                                                                         : nullptr;
}

void MarlApplication::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    if (commander != nullptr)
        commander->getAllCommands (commands);
}

void MarlApplication::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commander != nullptr)
        commander->getCommandInfo (commandID, result);
}

bool MarlApplication::perform (const InvocationInfo& info)
{
    if (auto* controller = getController(); controller != nullptr && controller->perform (info.commandID))
        return true;
    if (commander != nullptr && commander->perform (info))
        return true;
    if (info.commandID == juce::StandardApplicationCommandIDs::quit)
    {
        systemRequestedQuit();
        return true;
    }
    return false;
}

void MarlApplication::systemRequestedQuit()
{
    checkBeforeShutdown();
}

void MarlApplication::checkBeforeShutdown()
{
    quitSequence->check();
}

QuitSequence::Hooks MarlApplication::makeQuitHooks()
{
    ApplicationQuitParts parts;
    parts.controller = [this] { return getController(); };
    parts.syncDialog = &shutdownConfirmationDialog;
    parts.sequence = [this] { return quitSequence.get(); };
    parts.quitBegins = [this] {
        // A link handed over from now on would be lost with this program:
        // the launch that brings it waits for this one to end instead.
        if (instanceChannel != nullptr)
            instanceChannel->refuseFromNowOn();
    };
    parts.recheck = [this] { systemRequestedQuit(); };
    parts.stopLoop = [] { juce::MessageManager::getInstance()->stopDispatchLoop(); };
    return makeApplicationQuitHooks (std::move (parts));
}

UrlHandOver::SecondLaunch MarlApplication::handOverToRunningInstance (juce::String& keptCommandLine)
{
    // The command line in the framework's quoted form.
    juce::StringArray arguments;
    for (auto& a : getCommandLineParameterArray())
        arguments.add (UrlHandOver::quoteArgument (a));
    const auto commandLine = arguments.joinIntoString (" ");

    // The quit's own bound (15 s) and a margin.
    const auto outcome = UrlHandOver::handOverOrWait (
        socketFile(), commandLine, [] {
            return InstanceChannel::acquireInstanceLock (socketFile());
        },
        20000);
    if (outcome == UrlHandOver::SecondLaunch::startHere)
        keptCommandLine = commandLine;
    return outcome;
}

void MarlApplication::shutdown()
{
    if (! initialised)
    {
        // A refused launch: it handed its command line over in initialise.
        Options::unloadOptions();
        return;
    }

    QuitSignals::uninstall();
    instanceChannel.reset();

    if (mainWindow != nullptr)
    {
        const auto minutes = (double) (juce::Time::currentTimeMillis() - startTime) * 0.001 / 60.0;
        AnalyticsSession::close (minutes);
        MarlLogger::getInstance().logVerbose ("MarlApplication::shutdown:", "Closed Session after " + juce::String (minutes) + " min");

        shutdownAudio();
        deviceManager.closeAudioDevice();

        if (quitSequence->isAboutToQuitPending())
            if (auto* c = getController())
                c->aboutToQuit();

        mainWindow.reset();
    }

    Options::unloadOptions();
}
