#pragma once

#include <juce_events/juce_events.h>

class MarlSound;

/** What the waveform needs of the export controller: its change messages
    (the drag handle's size follows them), the drag activation size, and the
    export of the loaded clip that a drag-out runs, followed through
    listeners. The application's export controller implements it; tests use
    a double. Every call and callback is on the message thread. */
class WaveformExportController : public juce::ChangeBroadcaster
{
public:
    enum DragActivationSize
    {
        unknownSize = 0,
        small = 1,
        normal = 2,
        large = 3
    };

    /** The export listener's callbacks, all empty by default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void willStartExport (const juce::String&) {}
        virtual void exportStarted (bool isCloudExport) { juce::ignoreUnused (isCloudExport); }
        virtual void exportProgressUpdated (float totalProgress, float downloadProgress)
        {
            juce::ignoreUnused (totalProgress, downloadProgress);
        }
        virtual void exportFailedWithError (int errorType, int code) { juce::ignoreUnused (errorType, code); }
        virtual void exportCompleted (juce::StringArray exportedFiles) { juce::ignoreUnused (exportedFiles); }
        virtual void soundWillBeExported (bool highQualityDownload) { juce::ignoreUnused (highQualityDownload); }
        virtual void soundPurchased (MarlSound&, int, int) {}
        virtual void exportCanceled() {}
        virtual void exportEnabled (bool) {}
    };

    ~WaveformExportController() override = default;

    /** Appends the listener unless it is in the list already. */
    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;
    virtual bool hasListener (Listener* listener) const = 0;

    /** Exports the loaded clip for the source. With allowPurchase set, a cloud
        sound that costs credits turns to the purchase flow instead; nothing
        is then reported to the listeners. */
    virtual void startExport (const juce::String& source, int quality, bool allowPurchase) = 0;
    /** Cancels a running export (listeners get exportCanceled) and resets
        the controller's export state. */
    virtual void cancelExport() = 0;

    /** True while an export job is queued or running or its download or
        render is active. */
    virtual bool isExportInProgress() const = 0;
    /** The file the current export writes. */
    virtual juce::File getCurrentExportFile() const = 0;

    virtual int exportQuality (const juce::String& target) const = 0;
    virtual juce::String getLocation (const juce::String& source) const = 0;
    virtual DragActivationSize dragActivationSize() const = 0;
};

/** What the waveform needs of the application controller. */
class WaveformHost
{
public:
    virtual ~WaveformHost() = default;

    /** Sets the export-enabled flag and tells the send controls when it changed. */
    virtual void setExportEnabled (bool enabled) = 0;
    virtual bool isExportEnabled() const = 0;
    /** Performs a command of the command table ("Relink..." 0x20002A, "Remap..." 0x20002B). */
    virtual bool perform (int commandId) = 0;
};
