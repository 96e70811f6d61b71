/*
 * Takes the loaded sound from a send request to a rendered file, then on to the chosen target.
 * startExport fixes the location, the quality and a free file path and checks the target.
 * runContinuation then picks the cloud or the local route, and exportToFile or spotToTarget starts
 * the render. The exporter reports back through exportProgress; a value of 1 leads to
 * finishExport, which for editing applications hands over the file and its spot range before
 * exportCompleted runs. The steps share location, exportFilePath and exportedFiles, so these must
 * be set before the render begins. Folder watching is paused at the start and resumed by the
 * endings.
 */
#include "ExportController.h"

#include "AccessibilityPermissionsPopup.h"
#include "ApiRequestJob.h"
#include "AudioConstants.h"
#include "DatabaseFieldNames.h"
#include "DesktopLauncher.h"
#include "FolderWatcher.h"
#include "HoltApiClient.h"
#include "HoltMcpClient.h"
#include "MarlLogger.h"
#include "MarlSoundLoader.h"
#include "MarlSpotting.h"
#include "formats/MetadataFormats.h"
#include "Options.h"
#include "ProToolsLink.h"
#include "ResourceUtilities.h"
#include "ResponseStatus.h"
#include "RunningApplications.h"
#include "SearchSessionTracker.h"
#include "sound/SoundAccount.h"
#include "URLSoundLoader.h"

#include <cmath>

namespace
{
constexpr int dialogWidth = 400;
constexpr int dialogHeight = 183;

// These targets take the longer route: the default folder may be the open session's, the
// application must be running, and finishExport hands the rendered file over to it by spotting.
bool isEditingApplication (const juce::String& loc)
{
    return loc == ExportLocations::ProTools || loc == ExportLocations::Reaper || loc == ExportLocations::Premiere;
}

// For these targets the written file is itself the result. Media Composer belongs here because its
// import request is sent from exportCompleted, after the file exists, and not through spotting.
bool isFileTarget (const juce::String& loc)
{
    return loc == ExportLocations::Folder || loc == ExportLocations::DragNDrop || loc == ExportLocations::FromWaveform
           || loc == ExportLocations::MediaComposer;
}

// Returns -1 for a location that is not spotted to; setSpottingTargetFor accepts positive numbers
// and so leaves the previous target alone.
int spottingNumberFor (const juce::String& loc)
{
    if (loc == ExportLocations::ProTools)
        return MarlSpotting::proTools;
    if (loc == ExportLocations::Reaper)
        return MarlSpotting::reaper;
    if (loc == ExportLocations::Premiere)
        return MarlSpotting::premiere;
    return -1;
}

// Null means that the target has no such option, so readers fall back to a default and writers
// store nothing. The pointer leads into the map itself and stays valid while that entry exists.
const juce::Identifier* keyIn (const std::map<juce::String, juce::Identifier>& family, const juce::String& target)
{
    const auto found = family.find (target);
    return found != family.end() ? &found->second : nullptr;
}

} // namespace

// The keys serve both as the stored text and as the lookup key. They must be lower case, because
// dragActivationSize lowers the stored text before it searches.
const std::map<juce::String, ExportController::DragActivationSize> ExportController::dragActivationOptionsMap {
    { "small", ExportController::small },
    { "normal", ExportController::normal },
    { "large", ExportController::large },
};

// Shown when the server health request fails, when the panel answers with a status other than 200
// or 404, and when the import request fails for a reason other than notFound.
const juce::String ExportController::needsMCPanelServerCheck {
    "Make sure the HOLT Media Composer Panel is installed and the server is running, see the troubleshooting section of its manual."
};
// Chosen for status 404 from the panel health request, even if the server check before it failed
// too.
const juce::String ExportController::needsMCPanelClientCheck {
    "The HOLT Media Composer Panel is not running. Please make sure that Media Composer is open with a project loaded and that you "
    "started the panel via Tools - Holtmark."
};
// Belongs to the notFound outcome of the import request, which is sent after the file has been
// exported.
const juce::String ExportController::needsMCPanelHarkwellExportCheck {
    "The HOLT Media Composer Panel reported an error while trying to import the clip. Please make sure that your audio file exports "
    "to your selected folder."
};

// Besides storing its collaborators, the constructor fills the std::function members with working
// defaults, so the effects on other applications and on the screen can be replaced by assignment.
// The shared atomic in alive points back to this object; code that keeps a copy of the shared
// pointer can tell from a null value that the controller has gone.
ExportController::ExportController (MarlSoundLoader* loader, MarlSpotting* spottingObject, HoltApiClient* client,
                                    SearchSessionTracker* tracker, FolderWatcher* watcher)
    : soundLoader (loader),
      spotting (spottingObject),
      apiClient (client),
      searchSessionTracker (tracker),
      folderWatcher (watcher),
      alive (std::make_shared<std::atomic<ExportController*>> (this))
{
    revealFile = [] (const juce::File& file) { return DesktopLauncher::revealFile (file); };
    // The application is looked up at the moment of the call, so one that has quit since the
    // export began is simply not activated.
    focusTarget = [] (int target) {
        if (const auto app = RunningApplications::firstWithPrefix (MarlSpotting::bundlePrefixFor (target)))
            RunningApplications::activate (app->pid);
    };
    promptForAccessibility = [] {
        if (const auto app = RunningApplications::firstWithPrefix (MarlSpotting::bundlePrefixFor (MarlSpotting::proTools)))
            ProToolsLink::isTrusted (app->pid, true);
    };
    presentDialog = [] (MessageDialog& dialog, int width, int height) { dialog.showAnimated (width, height); };
    // The popup is created on first use and then kept. Both callbacks are assigned again on each
    // call, because those of an earlier attempt would otherwise still be in place.
    showAccessibilityPopup = [this] (std::function<void()> confirm, std::function<void()> dismiss) {
        if (accessibilityPopup == nullptr)
            accessibilityPopup = std::make_unique<AccessibilityPermissionsPopup>();
        accessibilityPopup->onOkay = confirm;
        accessibilityPopup->onCancel = dismiss;
        accessibilityPopup->show();
    };
    exporter.addMarlListener (this);
}

// The order matters. The back pointer is nulled first and the listeners are dropped before the
// popup, the download and the render are torn down, so whatever those still report reaches no
// listener. The render thread gets up to 5000 ms to end before the controller detaches from the
// exporter.
ExportController::~ExportController()
{
    alive->store (nullptr);
    stopTimer();
    listeners.clear();
    purchaseSubscription.reset();
    accessibilityPopup.reset();
    currentDownload.reset();
    exporter.stopThread (5000);
    exporter.removeMarlListener (this);
}

//==============================================================================

void ExportController::addListener (Listener* listener)
{
    // A null pointer is ignored, and a second registration of the same listener has no effect, so
    // one event does not reach it twice.
    if (listener != nullptr && ! listeners.contains (listener))
        listeners.add (listener);
}

void ExportController::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

//==============================================================================
juce::String ExportController::getLocation (const juce::String& source) const
{
    // A drag from the waveform uses the Drag & Drop options. This holds when the caller names the
    // waveform as source and also for as long as location says that such a send is under way; the
    // saved target is then not consulted.
    if (location == ExportLocations::FromWaveform || source == ExportLocations::FromWaveform)
        return ExportLocations::DragNDrop;
    return Options::getExportTarget();
}

// An empty target stands for the current one, which lets callers pass {} for it.
juce::String ExportController::resolve (const juce::String& target) const
{
    return target.isNotEmpty() ? target : getLocation ({});
}

// FromWaveform is mapped through getLocation, which gives Drag & Drop while location is
// FromWaveform and the saved target otherwise. That is why startExport sets location before it
// asks for settings or a path.
juce::String ExportController::resolveNotWaveform (const juce::String& target) const
{
    const auto t = resolve (target);
    return t == ExportLocations::FromWaveform ? getLocation ({}) : t;
}

// Clearing location first ends the waveform override in getLocation. Without that, the newly saved
// target would stay hidden behind Drag & Drop.
void ExportController::setLocation (const juce::String& target)
{
    location.clear();
    Options::getInstance()->writeStringOption (Options::optionCurrentExportTarget, target);
    sendChangeMessage();
}

// With nothing stored, Drag & Drop gets standard quality and the other targets that have this
// option get high quality. A target without the option counts as high quality.
ExportController::ExportQuality ExportController::exportQuality (const juce::String& target) const
{
    const auto t = resolve (target);
    if (const auto* key = keyIn (Options::optionExportHighQuality, t))
        return Options::readBoolOption (*key, t != ExportLocations::DragNDrop) ? highQuality : standardQuality;
    return highQuality;
}

// An empty stored value counts as unset. Pro Tools then gets a fixed 48000, while the others get
// "Original", a marker that getExportSettings replaces with the sound's own rate.
juce::String ExportController::getSampleRateString (const juce::String& target) const
{
    const auto t = resolve (target);
    if (const auto* key = keyIn (Options::optionTransferSampleRate, t))
    {
        const auto value = Options::readStringOption (*key, {});
        if (value.isNotEmpty())
            return value;
    }
    return t == ExportLocations::ProTools ? "48000" : "Original";
}

// Works like getSampleRateString: Pro Tools falls back to 24 bits, the others to the "Original"
// marker.
juce::String ExportController::getBitDepthString (const juce::String& target) const
{
    const auto t = resolve (target);
    if (const auto* key = keyIn (Options::optionTransferBitDepth, t))
    {
        const auto value = Options::readStringOption (*key, {});
        if (value.isNotEmpty())
            return value;
    }
    return t == ExportLocations::ProTools ? "24" : "Original";
}

// Turns the stored texts into numbers for the exporter and resolves "Original" against the loaded
// sound through two optional callbacks. Without them the values are 48000 and 24.
ExportSettings ExportController::getExportSettings (const juce::String& target) const
{
    const auto t = resolveNotWaveform (target);
    ExportSettings settings;
    settings.formatId = Options::transferFormat();

    const auto rate = getSampleRateString (t);
    if (rate == "Original")
    {
        const int soundRate = getSoundSampleRate != nullptr ? getSoundSampleRate() : 48000;
        // The sound's own rate is kept from 44100 to 192000, both included; anything else becomes
        // 48000. A sound at 96000 stays at 96000, while one at 22050 is exported at 48000.
        settings.sampleRate = soundRate >= 44100 && soundRate <= 192000 ? soundRate : 48000;
    }
    else
    {
        settings.sampleRate = rate.getIntValue();
    }

    const auto depth = getBitDepthString (t);
    settings.bitDepth = depth == "Original" ? (getSoundBitDepth != nullptr ? getSoundBitDepth() : 24) : depth.getIntValue();
    settings.location = t;
    // computeSpotRange converts the handle lengths only when this flag is set.
    settings.isSet = true;
    return settings;
}

// Automatic is the default, both for a target with nothing stored and for one that has no such
// option.
bool ExportController::autoPathSelected (const juce::String& target) const
{
    if (const auto* key = keyIn (Options::optionAutoFindPath, resolve (target)))
        return Options::readBoolOption (*key, true);
    return true;
}

void ExportController::setSpottingTargetFor (const juce::String& loc)
{
    const auto number = spottingNumberFor (loc);
    if (number > 0 && spotting != nullptr)
        spotting->target = number;
}

// Finds the folder in steps: the open session's folder for an editing application on automatic,
// the default folder for other targets on automatic, and the configured folder when automatic is
// off. The call has side effects, since it may switch the spotting target and create folders. If
// even the default cannot be created, the returned path is not a folder, so the caller has to test
// it.
juce::File ExportController::resolveExportFolder (const juce::String& target)
{
    static const juce::String source ("ExportController::resolveExportFolder:");
    auto& log = MarlLogger::getInstance();
    const auto t = resolveNotWaveform (target);
    const auto defaultFolder = Options::getDefaultExportFolder();

    // Starts from the default folder, so an empty or relative stored path leaves a usable value
    // here. juce::File expects an absolute path, hence the test before one is built.
    juce::File configured = defaultFolder;
    if (const auto* key = keyIn (Options::optionExportPath, t))
    {
        const auto path = Options::readStringOption (*key, {});
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
            configured = juce::File (path);
    }

    juce::File result;
    if (autoPathSelected (t))
    {
        if (isEditingApplication (t))
        {
            // Done before getSessionPath is called, so that the spotting object already points at
            // this application when the session is asked for.
            setSpottingTargetFor (t);
            const auto session = getSessionPath != nullptr ? getSessionPath() : juce::String();
            // A project-path file is written by another program: only an
            // absolute path naming an existing folder is taken.
            if (session.isNotEmpty() && juce::File::isAbsolutePath (session) && juce::File (session).isDirectory())
            {
                result = juce::File (session);
            }
            else
            {
                log.logWarning (source, "Auto export path is unavailable for " + t + ". Falling back to " + configured.getFullPathName());
                result = configured;
            }
        }
        else
        {
            // On automatic, a path configured for this target is ignored; it counts once automatic
            // is switched off.
            result = defaultFolder;
        }
    }
    else
    {
        result = configured;
    }

    if (result == juce::File())
        result = defaultFolder;

    if (! result.isDirectory())
    {
        const auto created = result.createDirectory();
        if (created.failed())
            log.logWarning (source, "Could not create export folder " + result.getFullPathName() + ". " + created.getErrorMessage());
    }

    if (result.isDirectory())
        return result;

    // The fallback is tried when the failed folder was a different one. If it was the default
    // itself, a second attempt would repeat the failure just logged. The comparison ignores case.
    if (! result.getFullPathName().equalsIgnoreCase (defaultFolder.getFullPathName()))
    {
        log.logWarning (source, "Export folder does not exist: " + result.getFullPathName() + ". Falling back to " + defaultFolder.getFullPathName());
        result = defaultFolder;
        if (! result.isDirectory())
        {
            const auto created = result.createDirectory();
            if (created.failed())
                log.logError (source, "Could not create fallback export folder " + result.getFullPathName() + ". " + created.getErrorMessage());
        }
    }
    return result;
}

// The value is stored for the current target. A target without this option stores nothing, but the
// change message still goes out, so views read the state again.
void ExportController::setAutoPathSelected (bool selected)
{
    if (const auto* key = keyIn (Options::optionAutoFindPath, getLocation ({})))
        Options::getInstance()->writeBoolOption (*key, selected);
    sendChangeMessage();
}

void ExportController::setWholeFileEnabled (bool enabled)
{
    if (const auto* key = keyIn (Options::optionWholeFileEnabled, getLocation ({})))
        Options::getInstance()->writeBoolOption (*key, enabled);
    sendChangeMessage();
}

void ExportController::setHandleSize (double seconds)
{
    // Only the editing applications have a handle size; for the others
    // nothing is stored.
    if (const auto* key = keyIn (Options::optionHandleSize, getLocation ({})))
        Options::getInstance()->writeDoubleOption (*key, seconds);
    sendChangeMessage();
}

void ExportController::setBinOnlySelected (bool selected)
{
    if (const auto* key = keyIn (Options::optionSendToBinOnly, getLocation ({})))
        Options::getInstance()->writeBoolOption (*key, selected);
    sendChangeMessage();
}

bool ExportController::binOnlySelected() const
{
    return Options::sendToBinOnly (getLocation ({}));
}

// With FromWaveform as source this reads the Drag & Drop setting even before a waveform send has
// begun.
bool ExportController::exportInMonoEnabled (const juce::String& source) const
{
    return Options::exportInMonoEnabled (getLocation (source));
}

void ExportController::setExportInMonoEnabled (bool enabled)
{
    if (const auto* key = keyIn (Options::optionExportInMonoEnabled, getLocation ({})))
        Options::getInstance()->writeBoolOption (*key, enabled);
}

// Unknown stored text gives normal rather than an error, and capitals make no difference: "Large"
// is found as "large".
ExportController::DragActivationSize ExportController::dragActivationSize() const
{
    const auto text = Options::readStringOption (Options::optionDragActivationSize, Options::defaultDragActivationSize).toLowerCase();
    const auto found = dragActivationOptionsMap.find (text);
    return found != dragActivationOptionsMap.end() ? found->second : normal;
}

// Searches the map by value to find the text to store. A size that is not in the map writes
// nothing and sends no change message.
void ExportController::setDragActivationSize (DragActivationSize size)
{
    for (const auto& [text, value] : dragActivationOptionsMap)
    {
        if (value == size)
        {
            Options::getInstance()->writeStringOption (Options::optionDragActivationSize, text);
            sendChangeMessage();
            return;
        }
    }
}

// One dialog object serves the controller's messages, so a later message replaces the text of an
// earlier one. lastDialog keeps a copy of the options shown last.
void ExportController::showDialog (const juce::String& title, const juce::String& message)
{
    MessageDialog::Options options;
    options.title = title;
    options.message = message;
    options = options.withConfirmButton ("Got it");
    lastDialog = options;
    errorDialog.setupDialog (options);
    presentDialog (errorDialog, dialogWidth, dialogHeight);
}

void ExportController::showExportFolderError()
{
    showDialog ("Export folder unavailable",
                "Harkwell could not create or access the export folder. Choose another export folder or check that Harkwell has "
                "permission to write there.");
}

//==============================================================================
void ExportController::pauseFolderWatching()
{
    if (folderWatcher != nullptr && folderWatcher->isThreadRunning())
        folderWatcher->pauseScanning();
}

void ExportController::resumeFolderWatching()
{
    // Unlike the pause, this does not test whether the watcher thread runs. The endings call it
    // without knowing whether the pause had any effect.
    if (folderWatcher != nullptr)
        folderWatcher->resumeScanning();
}

void ExportController::startExport()
{
    const auto loc = getLocation ({});
    startExport (loc, exportQuality (loc), false);
}

// Plans the path without creating the file, so something else can take the name before the render
// begins; spotToTarget therefore checks it again. An empty result means that no folder was usable,
// and startExport ends the attempt on it.
juce::String ExportController::computeExportFilePath (const juce::String& loc)
{
    const auto extension = MarlAudioExporter::extensionForFormat (getExportSettings (loc).formatId);
    const auto folder = resolveExportFolder (loc);

    auto baseName = safeFileName (soundLoader->getCurrentSound().getProperty (metadata::filename).toString());
    // Cuts at the last dot, so "door.slam.wav" keeps "door.slam". A name like ".wav" has nothing
    // before its dot and becomes "sound" below.
    if (baseName.containsChar ('.'))
        baseName = baseName.upToLastOccurrenceOf (".", false, false);
    if (baseName.isEmpty() || baseName == "." || baseName == "..")
        baseName = "sound";

    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        auto file = folder.getChildFile (baseName + extension);
        // JUCE adds a number in brackets: if "door.wav" is taken, the next candidate is
        // "door(2).wav". spotToTarget recognises this pattern later.
        if (file.exists())
            file = folder.getNonexistentChildFile (baseName, extension, true);
        // getChildFile resolves separators and parent steps in a name, so the result could lie
        // outside the folder. Such a path is refused and ends in the error below.
        if (file.getParentDirectory() == folder)
            return file.getFullPathName();
    }

    MarlLogger::getInstance().logError ("ExportController::getExportFilePath:", "Could not resolve export folder for " + loc);
    return {};
}

// Prepares the send and checks the target; the render itself starts further on. Once watching is
// paused, each early return here must either resume it and report exportCanceled or, as with the
// accessibility popup, leave that to a callback.
void ExportController::startExport (const juce::String& target, ExportQuality quality, bool fromWaveform)
{
    // Returns before anything has changed, so there is no watching to resume and no cancellation
    // to report.
    if (soundLoader == nullptr || ! soundLoader->getHasSound())
        return;

    pauseFolderWatching();

    // Must come before the path is computed, because the settings and the folder depend on it
    // through getLocation and resolveNotWaveform.
    location = target.isNotEmpty() ? target : getLocation ({});
    setSpottingTargetFor (location);
    currentQuality = quality;

    exportFilePath = computeExportFilePath (location);
    cancelled = false;

    if (exportFilePath.isEmpty())
    {
        showExportFolderError();
        resumeFolderWatching();
        callListeners ([] (Listener& l) { l.exportCanceled(); });
        return;
    }

    // From here getLocation answers Drag & Drop, so views that show the options of the current
    // target have to read them again.
    if (location == ExportLocations::FromWaveform)
        sendChangeMessage();
    // The Media Composer import sends the first entry of this list, so a file left from an earlier
    // export would be imported instead of the new one.
    exportedFiles.clear();
    // Listeners get a copy, because one of them may call back into the controller and change
    // location while the others are still being told.
    const auto loc = location;
    callListeners ([&loc] (Listener& l) { l.willStartExport (loc); });

    if (location == ExportLocations::MediaComposer)
    {
        if (! mediaComposerChecksPass())
        {
            // mediaComposerChecksPass has already filled errorDialog with the matching message, so
            // it just needs to be shown.
            presentDialog (errorDialog, dialogWidth, dialogHeight);
            resumeFolderWatching();
            callListeners ([] (Listener& l) { l.exportCanceled(); });
            return;
        }
    }
    else if (isEditingApplication (location))
    {
        setSpottingTargetFor (location);
        bool permission = false;
        // The call answers two questions: whether the application runs, and, through the pointer,
        // whether permission is granted. Permission is handled first. Without a spotting object
        // both stay false, the permission branch is skipped and the attempt ends with the "Can't
        // find" dialog.
        const bool running = spotting != nullptr && spotting->isTargetRunning (&permission);

        if (spotting != nullptr && ! permission)
        {
            if (promptForAccessibility != nullptr)
                promptForAccessibility();
            accessibilityPending = true;
            // The flag is cleared before the export goes on, so a dismissal that arrives after the
            // confirmation returns at once and does not cancel a running send. The permission is
            // not tested again here. Passing false is right because this branch is reached with an
            // editing application as location, not the waveform.
            auto confirm = [this] {
                accessibilityPending = false;
                runContinuation (false);
            };
            // Closing the instructions without confirming ends the attempt
            // like every other end: watching resumes, listeners are told.
            auto dismiss = [this] {
                if (! accessibilityPending)
                    return;
                accessibilityPending = false;
                resumeFolderWatching();
                callListeners ([] (Listener& l) { l.exportCanceled(); });
            };
            // Without a popup there is nobody to confirm, so the attempt ends as if it had been
            // dismissed.
            if (showAccessibilityPopup != nullptr)
                showAccessibilityPopup (confirm, dismiss);
            else
                dismiss();
            return;
        }

        if (! running)
        {
            const auto name = MarlSpotting::nameFor (spotting != nullptr ? spotting->target : 0);
            showDialog ("Can't find " + name, "Make sure " + name + " is running with a project/session open which has been saved locally.");
            resumeFolderWatching();
            callListeners ([] (Listener& l) { l.exportCanceled(); });
            return;
        }
    }

    runContinuation (fromWaveform);
}

void ExportController::runContinuation (bool fromWaveform)
{
    // The sound may have been cleared while the user read the accessibility
    // instructions: the attempt then ends instead of sending nothing.
    if (soundLoader == nullptr || ! soundLoader->getHasSound() || soundLoader->getClip() == nullptr)
    {
        resumeFolderWatching();
        callListeners ([] (Listener& l) { l.exportCanceled(); });
        return;
    }

    auto& sound = soundLoader->getCurrentSound();
    // A preview URL marks a cloud sound, which takes the route through exportCloudSound. Without
    // one, the sound is exported from its own file.
    if (sound.getProperty (metadata::previewUrl).toString().isNotEmpty())
        exportCloudSound (MarlSound (sound), fromWaveform);
    else
        exportLocalSound (MarlSound (sound));
}

void ExportController::exportLocalSound (MarlSound sound)
{
    callListeners ([] (Listener& l) { l.exportStarted (false); });

    if (isEditingApplication (location))
    {
        if (soundLoader == nullptr || ! soundLoader->getHasSound())
        {
            resumeFolderWatching();
            callListeners ([] (Listener& l) { l.exportCanceled(); });
            return;
        }
        // True means that the render has started, not that the application has the file; that
        // happens in finishExport. On false, spotToTarget has told no listener, so the failure is
        // reported here.
        if (! spotToTarget (MarlSound (soundLoader->getCurrentSound()), false))
            exportFailedWithError (exportFailure, 12,
                                   "Failed to spot the file to " + MarlSpotting::nameFor (spotting != nullptr ? spotting->target : 0) + ".");
        return;
    }

    if (isFileTarget (location))
    {
        if (! URLSoundLoader::isDownloadRunning())
        {
            exportToFile (sound, false);
            return;
        }
        // A download holds the lock: test again every 100 ms on a timer, so
        // the interface stays live while it finishes.
        waitingSound = sound;
        // isExportInProgress reads this flag, which is how cancelExport can end the wait although
        // no thread is running yet.
        waitingForLock = true;
        // Counts the test just made above, so the limit in timerCallback covers the first test as
        // well as the ticks.
        lockTests = 1;
        startTimer (lockFileTestIntervalMs);
    }
}

void ExportController::timerCallback()
{
    // A tick that finds no wait under way just stops the timer.
    if (! waitingForLock)
    {
        stopTimer();
        return;
    }

    ++lockTests;
    if (! URLSoundLoader::isDownloadRunning())
    {
        stopTimer();
        waitingForLock = false;
        // The sound is taken out and the waiting state cleared before the export starts, so the
        // wait is over by the time listeners are called.
        auto sound = waitingSound;
        waitingSound = MarlSound();
        exportToFile (sound, false);
        return;
    }

    // The first test was counted before the timer started. A limit of 5, for example, would mean
    // that test plus four ticks, about 400 ms of waiting.
    if (lockTests >= lockFileTests)
    {
        stopTimer();
        waitingForLock = false;
        waitingSound = MarlSound();
        exportFailedWithError (exportFailure, 12, "Timed out waiting for an existing download to finish.");
    }
}

// Starts the render to the path planned by startExport. The downloaded flag tells whether the
// sound was fetched for this send. Success here means that the render was accepted; its end
// arrives later through exportProgress or exportFailed.
void ExportController::exportToFile (MarlSound sound, bool downloaded)
{
    const auto settings = getExportSettings ({});

    if (exportFilePath.isEmpty())
    {
        showExportFolderError();
        resumeFolderWatching();
        callListeners ([] (Listener& l) { l.exportCanceled(); });
        return;
    }

    if (soundLoader == nullptr || soundLoader->getClip() == nullptr)
    {
        resumeFolderWatching();
        callListeners ([] (Listener& l) { l.exportCanceled(); });
        return;
    }

    const auto result = exporter.exportToFile (sound, juce::File (exportFilePath), settings, Clip (*soundLoader->getClip()), downloaded);
    if (result.failed())
    {
        showDialog ("Export failed", "Harkwell could not write the exported file. Choose another export folder or check that Harkwell has "
                                     "permission to write there.\n\n"
                                         + result.getErrorMessage());
        resumeFolderWatching();
        callListeners ([] (Listener& l) { l.exportCanceled(); });
        return;
    }

    // High quality is reported when the sound was downloaded and high quality was asked for. A
    // local file counts as false whatever the setting.
    const bool hq = downloaded && currentQuality == highQuality;
    callListeners ([hq] (Listener& l) { l.soundWillBeExported (hq); });
}

// Starts the render for an editing application. It returns false without a dialog or a call to the
// listeners, which leaves the report to the caller and avoids announcing one failure twice.
bool ExportController::spotToTarget (MarlSound sound, bool downloaded)
{
    if (soundLoader == nullptr || soundLoader->getClip() == nullptr)
        return false;

    const juce::File source (sound.getProperty (metadata::filePath).toString());
    {
        // Opens the source just to learn whether a registered format can read it. The block closes
        // the reader again before the render needs the file.
        juce::AudioFormatManager formats;
        chunked::registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (source.existsAsFile() ? formats.createReaderFor (source) : nullptr);
        if (reader == nullptr)
            return false;
    }

    const auto settings = getExportSettings ({});
    // The folder chosen when the send started (the project's folder read
    // once per send), else resolved again.
    const auto folder = exportFilePath.isNotEmpty() ? juce::File (exportFilePath).getParentDirectory() : resolveExportFolder (location);
    const auto extension = MarlAudioExporter::extensionForFormat (settings.formatId);
    // The record's own file name: the loader plays (and renders) a cached
    // copy whose name carries a cache prefix.
    auto name = safeFileName (sound.getProperty (metadata::filename).toString());
    if (name.containsChar ('.'))
        name = name.upToLastOccurrenceOf (".", false, false);
    if (name.isEmpty())
        name = safeFileName (source.getFileNameWithoutExtension());
    if (name.isEmpty())
        name = "sound";
    // The free name found when the send started, unless something took it
    // since; otherwise the next free one.
    const juce::File planned (exportFilePath);
    const auto plannedName = planned.getFileNameWithoutExtension();
    auto file = folder.getChildFile (name + extension);
    // The planned file is used if it lies in this folder, has this extension, is still free and
    // carries the record's name, plain or with a bracketed suffix. With the record "door.wav" and
    // the plan "door(2).wav", the stem starts with "door(" and ends with ")", so the plan holds. A
    // plan made for another name fails the test, and the name is worked out afresh.
    if (planned.getParentDirectory() == folder && planned.getFileExtension() == extension
        && (plannedName == name || (plannedName.startsWith (name + "(") && plannedName.endsWithChar (')'))) && ! planned.exists())
        file = planned;
    else if (file.exists())
        file = folder.getNonexistentChildFile (name, extension, true);

    const auto result = exporter.exportToFile (sound, file, settings, Clip (*soundLoader->getClip()), downloaded);
    if (result.failed())
    {
        MarlLogger::getInstance().logError ("ExportController::spotToTarget:", "The render was refused: " + result.getErrorMessage());
        return false;
    }

    const bool hq = downloaded && currentQuality == highQuality;
    callListeners ([hq] (Listener& l) { l.soundWillBeExported (hq); });
    return true;
}

// Covers the stages before and during the render: request, purchase, download, waiting for another
// download, and rendering. A request pointer that is not null counts even if its job is no longer
// in the pool, and a thread that has been told to stop counts as well as a running one.
bool ExportController::isExportInProgress() const
{
    const bool requestRunning = pendingSoundInfoRequest != nullptr && apiClient != nullptr
                                && apiClient->requestPool.getThreadPool().contains (static_cast<juce::ThreadPoolJob*> (pendingSoundInfoRequest));
    const bool downloading = currentDownload != nullptr && (currentDownload->isThreadRunning() || currentDownload->threadShouldExit());
    const bool rendering = exporter.isThreadRunning() || exporter.threadShouldExit();
    return requestRunning || pendingSoundInfoRequest != nullptr || downloading || rendering || waitingForLock || purchaseSubscription != nullptr;
}

void ExportController::cancelExport()
{
    // Has to be read before location is cleared, since the change message at the end depends on
    // it.
    const bool wasWaveform = location == ExportLocations::FromWaveform;
    location.clear();

    if (isExportInProgress())
    {
        cancelled = true;
        if (pendingSoundInfoRequest != nullptr && apiClient != nullptr)
            apiClient->requestPool.withdrawJob (static_cast<TimerDeleteThreadJobBase*> (pendingSoundInfoRequest));
        pendingSoundInfoRequest = nullptr;
        purchaseSubscription.reset();
        if (currentDownload != nullptr && currentDownload->isThreadRunning() && ! currentDownload->threadShouldExit())
        {
            // The loader's destructor cancels a read that is blocked on the
            // network before it waits for its thread; a plain stop would
            // wait for the read and then kill the thread.
            const auto target = currentDownload->getTargetLocation();
            // The target path was copied first because it can't be asked for once the loader is
            // destroyed. The files are deleted after this, when the loader no longer writes to
            // them.
            currentDownload.reset();
            // Nothing of a cancelled download stays in the cache.
            for (auto file : { target, juce::File (downloadDestination) })
                if (file != juce::File() && file.existsAsFile())
                    file.deleteFile();
        }
        // Gives the render up to 1000 ms to end. A render already told to stop is left to finish
        // by itself.
        if (exporter.isThreadRunning() && ! exporter.threadShouldExit())
            exporter.stopThread (1000);
        if (waitingForLock)
        {
            stopTimer();
            waitingForLock = false;
            waitingSound = MarlSound();
        }
        callListeners ([] (Listener& l) { l.exportCanceled(); });
    }

    // Runs even when nothing was in progress, so a call to cancelExport also ends a pause that was
    // left over.
    resumeFolderWatching();
    // Sent after location was cleared, so a view that asks getLocation now gets the saved target
    // again and not Drag & Drop.
    if (wasWaveform)
        sendChangeMessage();
}

//==============================================================================
bool ExportController::mediaComposerChecksPass()
{
    // Both requests are made even if the first fails, and the panel's status can replace the
    // server message. A failed server check with status 404 shows the panel message; with status
    // 200 the server message remains. The export goes ahead when the server check passes and the
    // status is 200. On failure the dialog is prepared here and shown by startExport.
    const bool server = HoltMcpClient::makeMcpServerHealthRequest();
    MessageDialog::Options options;
    options.title = "Send Clip Error";
    options = options.withConfirmButton ("Got it");

    juce::String message;
    if (! server)
        message = needsMCPanelServerCheck;

    const int status = HoltMcpClient::makeMcpPanelHealthRequest();
    if (status == 404)
        message = needsMCPanelClientCheck;
    else if (status != 200)
        message = needsMCPanelServerCheck;

    if (message.isEmpty())
        return true;

    options.message = message;
    lastDialog = options;
    errorDialog.setupDialog (options);
    return false;
}

void ExportController::sendMediaComposerImport()
{
    MarlSound sound;
    if (soundLoader != nullptr && soundLoader->getHasSound())
        sound = MarlSound (soundLoader->getCurrentSound());
    // The exporter's sound takes precedence over the loaded one, because another sound may have
    // been loaded since the render began.
    if (exporter.sound.hasTree())
        sound = MarlSound (exporter.sound);

    const auto json = HoltMcpClient::createImportFileRequestJson (exportedFiles.isEmpty() ? juce::String() : exportedFiles[0], sound);
    MarlLogger::getInstance().logVerbose ("HoltMcpClient::createImportFileRequestJson:", json);

    const auto outcome = HoltMcpClient::makePostRequest (json);
    if (outcome == HoltMcpClient::PostOutcome::success)
        return;
    showDialog ("Send Clip Error", outcome == HoltMcpClient::PostOutcome::notFound ? needsMCPanelHarkwellExportCheck : needsMCPanelServerCheck);
}

//==============================================================================
void ExportController::exportCompleted()
{
    // A copy, because a listener that starts the next export at once would clear the list while it
    // is being passed round.
    const auto files = exportedFiles;
    callListeners ([&files] (Listener& l) { l.exportCompleted (files); });

    // Comes after the listeners were told. A failed import therefore shows its own dialog but does
    // not turn the finished export into a failed one.
    if (location == ExportLocations::MediaComposer)
        sendMediaComposerImport();
}

// The common end for failures: it drops the pending request, resumes watching, tells the
// listeners, ends the waveform override and shows the dialog. The detail goes into both the log
// and the dialog, while listeners get just the type and the code.
void ExportController::exportFailedWithError (ErrorType type, int code, const juce::String& detail)
{
    pendingSoundInfoRequest = nullptr;
    MarlLogger::getInstance().logError ("ExportController::exportFailedWithError:",
                                        "Export failed. errorType=" + juce::String ((int) type) + " code=" + juce::String (code) + " detail="
                                            + (detail.isEmpty() ? juce::String ("(none)") : detail) + " location=" + location);
    resumeFolderWatching();
    callListeners ([type, code] (Listener& l) { l.exportFailedWithError (type, code); });

    if (location == ExportLocations::FromWaveform)
    {
        // Ends the waveform override, so the options shown are those of the saved target again.
        location.clear();
        sendChangeMessage();
    }

    juce::String message ("Your request could not be completed.\n");
    if (detail.isNotEmpty())
        message << detail << "\n";
    message << "Error Code: " << code;
    showDialog ("Error", message);
}

//==============================================================================
ExportController::SpotRange ExportController::computeSpotRange (juce::int64 length, const ExportSettings& settings, double transposition,
                                                                bool reversed, double sourceSampleRate)
{
    // Maps the handles, given in source samples, to positions in the rendered file, which may have
    // another rate and another length through transposition.
    SpotRange range;
    range.length = length;

    if (settings.isSet)
    {
        // The factors 100.0 and 0.01 cancel out, so the ratio depends on the transposition alone:
        // 0 gives 1, 12 gives about 2. A handle of 44100 samples at a source rate of 44100 becomes
        // 48000 samples in a 48000 export at ratio 1, and about half that at ratio 2, because the
        // transposed sound is shorter.
        const double ratio = std::pow (1.0594630944, transposition) * 100.0 * 0.01;
        auto convert = [&] (juce::int64 h) -> juce::int64 {
            // Without a known source rate the division has no meaning; handles of 0 let the range
            // cover the whole file.
            if (sourceSampleRate <= 0.0)
                return 0;
            // 64-bit: a long handle at a high rate must not wrap.
            return (juce::int64) std::floor ((double) settings.sampleRate * ((double) h / ratio) / sourceSampleRate);
        };
        // Each handle is limited to the file's length by itself. Their sum can still exceed it,
        // which the valid flag reports.
        range.startHandle = juce::jlimit ((juce::int64) 0, length, convert (settings.handleInSamples));
        range.endHandle = juce::jlimit ((juce::int64) 0, length, convert (settings.handleOutSamples));
    }

    if (! reversed)
    {
        // With a length of 240000, a start handle of 48000 and an end handle of 24000, the range
        // runs from 48000 to 216000.
        range.spotStart = range.startHandle;
        range.spotEnd = length - range.endHandle;
    }
    else
    {
        // Reversed audio has its end handle at the front, so the two change places: the same
        // numbers give 24000 to 192000.
        range.spotStart = range.endHandle;
        range.spotEnd = length - range.startHandle;
    }
    // Handles that overlap make the range invalid: a length of 1000 with two handles of 600 gives
    // start 600 and end 400. Equal ends, an empty range, still pass.
    range.valid = range.spotEnd >= range.spotStart;
    return range;
}

void ExportController::exportProgress (MarlAudioExporter* source, float value)
{
    if (source == nullptr)
    {
        MarlLogger::getInstance().logError ("ExportController::exportProgress:", "Received export progress update with null exporter.");
        exportFailedWithError (exportFailure, 12, "Internal error: export progress reported for a null exporter.");
        return;
    }

    const float clamped = juce::jlimit (0.0f, 1.0f, value);
    // The render of a cloud sound fills the last fifth of the bar, so half a render shows as 0.9.
    // For a local sound the render is the whole bar and half shows as 0.5.
    const float shown = source->sound.isCloudSound() ? 0.8f + clamped * (1.0f - 0.8f) : clamped;
    callListeners ([shown] (Listener& l) { l.exportProgressUpdated (shown, 1.0f); });

    // A full value is also the signal that the render is done. Listeners have been shown it by
    // then, and finishExport follows.
    if (clamped < 1.0f)
        return;

    finishExport (*source);
}

// Must not be called on the render thread, since it waits up to 2000 ms for that thread to end.
// Later steps read the clip, settings and file from the exporter, so they describe what was
// rendered even if another sound is loaded by now.
void ExportController::finishExport (MarlAudioExporter& source)
{
    // The render has posted its last report and only tidies up now; its
    // members are read below and the next export may start at once.
    source.waitForThreadToExit (2000);
    resumeFolderWatching();
    exportedFiles.add (source.outputFile.getFullPathName());

    if (! isEditingApplication (location))
    {
        if (location == ExportLocations::Folder && Options::focusFolderAfterExport() && revealFile != nullptr)
            revealFile (source.outputFile);
        exportCompleted();
        return;
    }

    // The length is read back from the written file, because the spot range must fit the samples
    // that are really there.
    juce::int64 length = 0;
    {
        juce::AudioFormatManager formats;
        chunked::registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (source.outputFile.existsAsFile() ? formats.createReaderFor (source.outputFile) : nullptr);
        if (reader == nullptr)
        {
            showExportedFileReadError (source);
            return;
        }
        length = reader->lengthInSamples;
    }

    const double transposition = source.clip.state.getProperty (ids::clip::baseTransposition);
    const bool reversed = source.clip.state.getProperty (ids::clip::reverse);
    const auto range = computeSpotRange (length, source.settings, transposition, reversed, source.sourceSampleRate);

    if (! range.valid)
    {
        MarlLogger::getInstance().logError ("ExportController::exportProgress:",
                                            "Invalid DAW spotting range after export. file=" + source.outputFile.getFullPathName()
                                                + " samples=" + juce::String (length) + " startHandle=" + juce::String (range.startHandle)
                                                + " endHandle=" + juce::String (range.endHandle) + " reverse=" + juce::String (reversed ? 1 : 0)
                                                + " spotStart=" + juce::String (range.spotStart) + " spotEnd=" + juce::String (range.spotEnd));
        exportFailedWithError (exportFailure, 12, "Internal error: invalid spotting range calculated after export.");
        return;
    }

    // Kept in a local so that the failure message and the focus call refer to the application that
    // the file was offered to.
    const int target = spotting != nullptr ? spotting->target : 0;
    const bool handedOver = spotting != nullptr
                            && spotting->spotToTarget (source.outputFile, source.outputFile.getFileName(), range.spotStart, range.spotEnd, length);

    // A spot that did not arrive is a failure, never "complete".
    if (! handedOver)
    {
        exportFailedWithError (exportFailure, 12, "Failed to spot the file to " + MarlSpotting::nameFor (target) + ".");
        return;
    }

    // The application is brought to the front after a successful hand-over, and before the
    // listeners hear of the completion.
    if (Options::focusDAWAfterExport() && focusTarget != nullptr)
        focusTarget (target);
    exportCompleted();
}

// Ends the export like exportFailedWithError but with its own dialog, since a file may have been
// written here and the general message would hide that. The log entry records the file's state and
// the settings used, which helps to tell a missing file from an unreadable one.
void ExportController::showExportedFileReadError (MarlAudioExporter& source)
{
    const auto& file = source.outputFile;
    const auto& s = source.settings;
    MarlLogger::getInstance().logError (
        "ExportController::showExportedFileReadError:",
        "Exported audio file could not be reopened for DAW spotting. location=" + location + " file=" + file.getFullPathName()
            + " exists=" + juce::String (file.existsAsFile() ? 1 : 0) + " size=" + juce::String (file.existsAsFile() ? file.getSize() : 0)
            + " parent=" + file.getParentDirectory().getFullPathName() + " parentExists=" + juce::String (file.getParentDirectory().isDirectory() ? 1 : 0)
            + " expectedExtension=" + MarlAudioExporter::extensionForFormat (s.formatId) + " actualExtension=" + file.getFileExtension()
            + " sampleRate=" + juce::String (s.sampleRate) + " bitDepth=" + juce::String (s.bitDepth) + " handlesEnabled=" + juce::String (s.isSet ? 1 : 0)
            + " startHandle=" + juce::String (s.handleInSamples) + " endHandle=" + juce::String (s.handleOutSamples)
            + " source=" + source.sound.getProperty (metadata::filePath).toString());

    pendingSoundInfoRequest = nullptr;
    resumeFolderWatching();
    callListeners ([] (Listener& l) { l.exportFailedWithError (exportFailure, 12); });

    if (location == ExportLocations::FromWaveform)
    {
        // As in exportFailedWithError, the waveform override must end with the export, or
        // getLocation would go on answering Drag & Drop.
        location.clear();
        sendChangeMessage();
    }

    showDialog ("Export failed", "Harkwell exported the file, but could not reopen it to finish spotting. The file may be incomplete, "
                                 "unavailable, or in an unsupported format.");
}

void ExportController::exportFailed (MarlAudioExporter*, const juce::String& reason)
{
    // A render that ended without a file ends the export as a failure, so
    // the dialog, the listeners and folder watching never stay waiting.
    exportFailedWithError (exportFailure, 12, reason);
}
