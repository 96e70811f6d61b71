#pragma once

#include "ExportController.h"
#include "FolderWatcher.h"
#include "InMemoryCatalogue.h"
#include "MarlSoundLoader.h"
#include "MarlSpotting.h"
#include "Options.h"

#include <gtest/gtest.h>

namespace exporttest
{
/** Runs the message loop until the condition holds or the time is up. */
bool pumpUntil (const std::function<bool()>& condition, int ms = 10000);
void pump (int ms);

/** Makes an audio file with sox ("synth" of a sine); channels, rate, bits and
    the extension's format. */
juce::File makeSource (const juce::File& file, double seconds, int channels, int rate, int bits);

/** The soxi answer for a file ("-r", "-c", "-b", "-s"). */
juce::String soxi (const juce::File& file, const juce::String& flag);

/** A local sound record for a file. */
MarlSound localSound (const juce::File& file, const juce::String& filename);

/** A running application of a given bundle identifier: a copy of a program
    (by default "sleep 60") under a unique name registered in the table. */
struct Peer
{
    Peer (const juce::File& folder, const juce::String& bundleIdentifier, const juce::StringArray& extraArgs = { "60" },
          const juce::File& program = juce::File ("/bin/sleep"));
    ~Peer();
    juce::String name;
    juce::ChildProcess process;
};

/** Records every listener call as one line of text, and whether folder
    watching was paused at that moment. */
struct Recorder : ExportController::Listener
{
    void willStartExport (const juce::String& loc) override { add ("will " + loc); }
    void exportStarted (bool cloud) override { add (cloud ? "started cloud" : "started"); }
    void exportProgressUpdated (float overall, float stage) override { progress.add ({ overall, stage }); }
    void exportFailedWithError (ExportController::ErrorType type, int code) override { add ("failed " + juce::String ((int) type) + " " + juce::String (code)); }
    void exportCompleted (juce::StringArray files) override
    {
        add ("completed");
        completedFiles = files;
    }
    void soundWillBeExported (bool hq) override { add (hq ? "render hq" : "render"); }
    void soundPurchased (MarlSound, int cost, int credits) override { add ("purchased " + juce::String (cost) + " " + juce::String (credits)); }
    void exportCanceled() override { add ("canceled"); }

    void add (const juce::String& event)
    {
        events.add (event);
        if (watcher != nullptr)
            paused.add (watcher->isPaused());
    }

    /** The events at which watching was paused, e.g. "will Folder on Disk,render". */
    juce::String eventsWhilePaused() const
    {
        juce::StringArray result;
        for (int i = 0; i < events.size() && i < paused.size(); ++i)
            if (paused[i])
                result.add (events[i]);
        return result.joinIntoString (",");
    }

    void clear()
    {
        events.clear();
        paused.clear();
    }

    bool ended() const
    {
        for (const auto& e : events)
            if (e == "completed" || e == "canceled" || e.startsWith ("failed"))
                return true;
        return false;
    }

    const FolderWatcher* watcher = nullptr;
    juce::StringArray events;
    juce::Array<bool> paused;
    juce::Array<std::pair<float, float>> progress;
    juce::StringArray completedFiles;
};

/** A scratch export folder, the default export folder pointed into it, a
    loader holding a loaded sound, a running folder watcher (over a catalogue
    in memory) and an engine over them. */
struct EngineFixture
{
    explicit EngineFixture (HoltApiClient* client = nullptr);
    ~EngineFixture();

    /** Loads the file into the loader and waits until its clip exists. */
    void load (const MarlSound& sound);
    void setTarget (const juce::String& target) { Options::getInstance()->writeStringOption (Options::optionCurrentExportTarget, target); }
    void setOption (const std::map<juce::String, juce::Identifier>& family, const juce::String& target, const juce::String& value)
    {
        Options::getInstance()->writeStringOption (family.at (target), value);
    }
    bool waitForEnd (int ms = 20000)
    {
        return pumpUntil ([this] { return recorder.ended(); }, ms);
    }

    /** Whether folder watching runs (not paused). */
    bool watching() const { return watcher.isThreadRunning() && ! watcher.isPaused(); }

    juce::File folder;
    juce::File exports;
    MarlSoundLoader loader;
    MarlSpotting spotting;
    scanning::test::InMemoryCatalogue catalogue;
    scanning::test::FakeCollectionsPanel panel { catalogue };
    FolderWatcher watcher;
    std::unique_ptr<ExportController> engine;
    Recorder recorder;
    juce::Array<juce::File> revealed;
    juce::Array<int> focused;
    /** "WxH" of every dialog shown, "accessibility" for the permission
        instructions. */
    juce::StringArray dialogsShown;
};
} // namespace exporttest
