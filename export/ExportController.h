#pragma once

#include "ExportConstants.h"
#include "MarlAudioExporter.h"
#include "MessageDialog.h"
#include "sound/PurchaseResolutions.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

class AccessibilityPermissionsPopup;
class ApiRequestJob;
class FolderWatcher;
class HoltApiClient;
class MarlSoundLoader;
class MarlSpotting;
class SearchSessionTracker;
class URLSoundLoader;

/** The Send engine: turns the loaded sound, or the clip cut from it, into an
    audio file for one of six targets ("Pro Tools", "Reaper", "Adobe
    Premiere", "Media Composer", "Folder on Disk", "Drag & Drop"), buying and
    downloading a cloud sound first when needed, and hands the file over.

    Settings live in Options and are read again on every call. Every export
    ends in exactly one of exportCompleted, exportFailedWithError or
    exportCanceled, and every end resumes folder watching.

    Message thread only, except the download reports (progress, finished),
    which only post to it. */
class ExportController : public juce::ChangeBroadcaster,
                         public MarlAudioExportListener,
                         public juce::URL::DownloadTaskListener,
                         private juce::Timer
{
public:
    enum ExportQuality
    {
        standardQuality = 0, ///< a cloud sound's cached preview is rendered
        highQuality = 1      ///< the full file is downloaded first
    };

    enum DragActivationSize
    {
        small = 1,
        normal = 2,
        large = 3
    };

    /** The kind of failure; every failure raises exportFailure and is told
        apart by its code and detail text. */
    enum ErrorType
    {
        exportFailure = 4
    };

    /** What an export is doing. Every operation has an empty default; all
        calls arrive on the message thread, the last registered listener
        first, and a listener may remove itself during a call. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void willStartExport (const juce::String& /*location*/) {}
        virtual void exportStarted (bool /*cloud*/) {}
        virtual void exportProgressUpdated (float /*overall*/, float /*stage*/) {}
        virtual void exportFailedWithError (ExportController::ErrorType /*type*/, int /*code*/) {}
        virtual void exportCompleted (juce::StringArray /*files*/) {}
        virtual void soundWillBeExported (bool /*highQuality*/) {}
        virtual void soundPurchased (MarlSound /*sound*/, int /*creditCost*/, int /*creditsRemaining*/) {}
        virtual void exportCanceled() {}
        virtual void exportEnabled (bool /*enabled*/) {}
    };

    /** The pointers are not owned; any may be null (the engine then skips
        what needs it). The exporter's thread is not started here. */
    ExportController (MarlSoundLoader* soundLoader, MarlSpotting* spotting, HoltApiClient* apiClient,
                      SearchSessionTracker* searchSessionTracker, FolderWatcher* folderWatcher);
    ~ExportController() override;

    //==============================================================================
    // Providers, installed by the application controller.
    std::function<int()> getProToolsSampleRate = [] { return -1; };
    std::function<juce::String()> getSessionPath = [] { return juce::String(); };
    std::function<int()> getSoundSampleRate = [] { return 48000; };
    std::function<int()> getSoundBitDepth = [] { return 24; };

    /** Starts the store's purchase of a sound (BuySoundController::buySound);
        its result arrives through PurchaseResolutions. Without it a sound
        that must be bought fails at once. */
    std::function<void (const MarlSound&)> buySound;

    /** Platform hooks, replaced by tests: show a file in the file manager,
        bring an editing application (target number) to the front, ask the
        accessibility trust of Pro Tools with the system prompt, and show the
        accessibility instructions whose confirmation runs the given step. */
    std::function<bool (const juce::File&)> revealFile;
    std::function<void (int target)> focusTarget;
    std::function<void()> promptForAccessibility;
    std::function<void (std::function<void()> confirm, std::function<void()> dismiss)> showAccessibilityPopup;

    /** Shows the error dialog (MessageDialog::showAnimated); tests without a
        display record it instead. */
    std::function<void (MessageDialog&, int width, int height)> presentDialog;

    /** Usage events (name, properties, type); the controller hands it the
        analytics object. None by default: nothing is logged. */
    std::function<void (const juce::String&, const juce::StringPairArray&, int)> logEvent;

    //==============================================================================
    // Targets and settings
    juce::String getLocation (const juce::String& source) const;
    void setLocation (const juce::String& target);
    ExportQuality exportQuality (const juce::String& target) const;
    ExportSettings getExportSettings (const juce::String& target) const;
    juce::String getSampleRateString (const juce::String& target) const;
    juce::String getBitDepthString (const juce::String& target) const;
    juce::File resolveExportFolder (const juce::String& target);
    bool autoPathSelected (const juce::String& target) const;
    void setAutoPathSelected (bool selected);
    void setWholeFileEnabled (bool enabled);
    void setHandleSize (double seconds);
    void setBinOnlySelected (bool selected);
    bool binOnlySelected() const;
    bool exportInMonoEnabled (const juce::String& source) const;
    void setExportInMonoEnabled (bool enabled);
    DragActivationSize dragActivationSize() const;
    void setDragActivationSize (DragActivationSize size);
    void showExportFolderError();

    static const std::map<juce::String, DragActivationSize> dragActivationOptionsMap;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    // Starting and cancelling
    void startExport();
    void startExport (const juce::String& target, ExportQuality quality, bool fromWaveform);
    void exportLocalSound (MarlSound sound);
    void exportToFile (MarlSound sound, bool downloaded);
    bool spotToTarget (MarlSound sound, bool downloaded);
    void cancelExport();

    /** True while a sound-information request, a download, the lock-file
        wait or the render of the current export runs. */
    bool isExportInProgress() const;

    /** The file the next (or running) file export writes; "" when none. */
    const juce::String& getExportFilePath() const noexcept { return exportFilePath; }
    const juce::StringArray& getExportedFiles() const noexcept { return exportedFiles; }
    /** The location member: the running or last export's location. */
    const juce::String& getCurrentLocation() const noexcept { return location; }

    //==============================================================================
    // Cloud sounds
    void exportCloudSound (MarlSound sound, bool fromWaveform);
    bool hasGracePeriod (MarlSound& sound) const;
    void updateGracePeriod (const MarlSound& sound, int creditCost, int creditsRemaining);
    void updatePurchaseAnalytics (const MarlSound& sound, int creditCost);
    void startAudioFileDownload (MarlSound sound, const juce::String& extraHeaders);

    /** The download's destination: ".DownloadsCache/<sound id>/<name>" below
        the application-data folder, the name being the last path component
        of the decoded "filename" made legal; "" when none can be made. */
    static juce::File downloadDestinationFor (const MarlSound& sound);

    /** A legal last path component of a server's or record's file name:
        escapes decoded, any folder part dropped, characters the file system
        refuses replaced; "" for nothing usable ("", ".", ".."). */
    static juce::String safeFileName (const juce::String& name);

    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    //==============================================================================
    // Ends of an export
    void exportCompleted();
    void exportFailedWithError (ErrorType type, int code, const juce::String& detail);

    void exportProgress (MarlAudioExporter* exporter, float progress) override;
    void exportFailed (MarlAudioExporter* exporter, const juce::String& reason) override;

    /** The spot range in samples of the exported file for handles given in
        source samples; false when it is inverted. */
    struct SpotRange
    {
        juce::int64 length = 0, startHandle = 0, endHandle = 0, spotStart = 0, spotEnd = 0;
        bool valid = true;
    };
    static SpotRange computeSpotRange (juce::int64 length, const ExportSettings& settings, double transposition, bool reversed,
                                       double sourceSampleRate);

    /** The Media Composer messages. */
    static const juce::String needsMCPanelServerCheck;
    static const juce::String needsMCPanelClientCheck;
    static const juce::String needsMCPanelHarkwellExportCheck;

    /** How often and how many times an export tests for a running
        download's lock file (about 30 s in all). */
    int lockFileTestIntervalMs = 100;
    int lockFileTests = 301;

    /** The engine's one error dialog and what it was last set up with. */
    MessageDialog errorDialog;
    MessageDialog::Options lastDialog;

    MarlAudioExporter exporter;

private:
    /** Calls every listener, the last registered first; the index is limited
        to the list's size before each call, so a listener may remove itself
        (or another) meanwhile, and one added meanwhile is not called. */
    template <typename Fn>
    void callListeners (Fn&& fn)
    {
        for (int i = listeners.size(); --i >= 0;)
        {
            if (i >= listeners.size())
            {
                i = listeners.size();
                continue;
            }
            if (auto* l = listeners.getUnchecked (i))
                fn (*l);
        }
    }

    juce::String resolve (const juce::String& target) const;
    juce::String resolveNotWaveform (const juce::String& target) const;
    void setSpottingTargetFor (const juce::String& loc);
    juce::String computeExportFilePath (const juce::String& loc);
    void resumeFolderWatching();
    void pauseFolderWatching();
    void showDialog (const juce::String& title, const juce::String& message);
    void runContinuation (bool fromWaveform);
    bool mediaComposerChecksPass();
    void sendMediaComposerImport();
    void showExportedFileReadError (MarlAudioExporter& source);
    void finishExport (MarlAudioExporter& source);
    void clearExportState();
    void releasePurchaseSubscriptionLater();
    void proceedWithCloudSound (MarlSound s, bool purchased, int creditsRemaining, MarlSound requested);
    void handleSoundInfoReply (MarlSound r, int creditCost, int creditsRemaining, const juce::String& extraHeaders, int outcome,
                               bool purchased, MarlSound requested);
    void downloadFinished (URLSoundLoader* loader, bool success, MarlSound s, juce::String destination);
    void timerCallback() override;

    MarlSoundLoader* soundLoader;
    MarlSpotting* spotting;
    HoltApiClient* apiClient;
    SearchSessionTracker* searchSessionTracker;
    FolderWatcher* folderWatcher;

    std::set<juce::String> gracePeriod;
    std::unique_ptr<URLSoundLoader> currentDownload;
    ApiRequestJob* pendingSoundInfoRequest = nullptr;
    juce::StringArray exportedFiles;
    juce::String location;
    juce::String exportFilePath;
    ExportQuality currentQuality = highQuality;
    bool cancelled = false;
    std::unique_ptr<PurchaseResolutions::Listener> purchaseSubscription;
    juce::Array<Listener*> listeners;

    // The lock-file wait of a file export.
    MarlSound waitingSound;
    bool waitingForLock = false;
    int lockTests = 0;

    // The running download's record and destination, and the purchase whose
    // result is awaited (an older one's late result is ignored).
    MarlSound downloadSound;
    juce::String downloadDestination;
    int purchaseSerial = 0;
    int requestSerial = 0;

    std::unique_ptr<AccessibilityPermissionsPopup> accessibilityPopup;

    // Whether the accessibility popup is up for an attempt.
    bool accessibilityPending = false;

    std::shared_ptr<std::atomic<ExportController*>> alive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportController)
};
