#pragma once

#include <juce_events/juce_events.h>

#include <string>

// The extension's work, one tick every 100 ms on the host's main thread:
// publish the host's project path in "ReaperProjectPath" when it changes, then
// insert every spot file waiting in the spot folder into the open project and
// delete it.
class ReaperFileTimer : public juce::Timer
{
public:
    ReaperFileTimer();

    // Deletes the spot folder and the project-path file.
    ~ReaperFileTimer() override;

    void timerCallback() override;

    // "…/Application Support/Holtmark/Harkwell/REAPERSpotFiles" below the
    // user's application-data folder, and "ReaperProjectPath" beside it.
    static juce::File getReaperSpotDir();
    static juce::File getProjectPathFile();

    // Deletes the spot folder with everything in it, then the project-path file.
    static void cleanupFiles();

private:
    void publishProjectPath();
    void importSpotFiles();
    bool writeProjectPathFile (const std::string& path) const;

    // The path last published; changes only once a write succeeded, so a
    // failed write is tried again on the next tick.
    std::string lastProjectPath;

    // Both locations are fixed for a run; working them out reads a file of the
    // user's settings, so they are taken once per load instead of every tick.
    const std::string spotFolder;
    const std::string projectPathFile;

    JUCE_DECLARE_NON_COPYABLE (ReaperFileTimer)
};
