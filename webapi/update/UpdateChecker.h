#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Finds out whether a newer version has been published: downloads the
    version text ("major.minor.patch") into "misc/downloaded_version.txt"
    of the application-data folder and compares it with the running
    version. Announces the end of every completed check through `changes`;
    a check without a connection or with an unreadable text announces
    nothing. */
class UpdateChecker : private juce::URL::DownloadTaskListener
{
public:
    UpdateChecker() = default;
    ~UpdateChecker() override;

    /** Starts a check on the message thread; replaces a running one. */
    void performCheck (bool userInitiated);

    /** Whether the published text names a newer version than the running
        one; false when either is not three numbers (exposed for tests). */
    static bool isNewer (const juce::String& published, const juce::String& running, bool& readable);

    juce::ChangeBroadcaster changes;
    std::atomic<bool> updateAvailable { false };
    std::atomic<bool> userInitiated { false };

    /** The address of the version text; the build's web API base by default. */
    juce::String versionUrl;

    /** The running version; the bundle's short version string when empty. */
    juce::String runningVersion;

private:
    void finished (juce::URL::DownloadTask* task, bool success) override;
    static juce::File downloadedFile();

    std::unique_ptr<juce::URL::DownloadTask> downloadTask;
};
