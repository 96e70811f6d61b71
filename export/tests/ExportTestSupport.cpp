/*
 * Builds the surroundings the export tests run in: a scratch folder, generated audio, a loaded
 * sound, an engine whose dialogs and callbacks are recorded, and processes that pose as running
 * applications. The engine reports through the message loop, so a test starts an action, pumps the
 * loop until a condition holds, and then reads what was recorded. The fixture points HOME into its
 * scratch folder and changes the table of running applications, both of which are shared by the
 * whole process. A sound must be loaded before an export of it is started.
 */
#include "ExportTestSupport.h"

#include "DatabaseFieldNames.h"
#include "Options.h"
#include "RunningApplications.h"
#include "QueuedXEventDispatcher.h"

namespace exporttest
{
// Runs the loop for the full time, which also lets a test show that no further callback arrives.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool pumpUntil (const std::function<bool()>& condition, int ms)
{
    // X events left in Xlib's queue are taken meanwhile (on a display).
    const juce::SharedResourcePointer<QueuedXEventDispatcher> queuedXEvents;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    // Short slices of 5 ms let the condition be tested again soon after a message is handled. The
    // final call below counts a condition that came true in the last slice.
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

// The path is returned even when sox failed: a fatal gtest assertion needs a void function, so
// failures are recorded and the test goes on.
juce::File makeSource (const juce::File& file, double seconds, int channels, int rate, int bits)
{
    file.getParentDirectory().createDirectory();
    juce::ChildProcess sox;
    const juce::StringArray args { "sox", "-n", "-r", juce::String (rate), "-c", juce::String (channels), "-b", juce::String (bits),
                                   file.getFullPathName(), "synth", juce::String (seconds), "sine", "440", "vol", "0.5" };
    EXPECT_TRUE (sox.start (args));
    sox.waitForProcessToFinish (30000);
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    return file;
}

juce::String soxi (const juce::File& file, const juce::String& flag)
{
    juce::ChildProcess p;
    p.start (juce::StringArray { "soxi", flag, file.getFullPathName() });
    // Reading waits for the process to end; the trim drops the line break so that answers compare
    // with plain text.
    return p.readAllProcessOutput().trim();
}

MarlSound localSound (const juce::File& file, const juce::String& filename)
{
    MarlSound s;
    s.setProperty (metadata::uuid, "id-" + filename);
    s.setProperty (metadata::filename, filename);
    s.setProperty (metadata::filePath, file.getFullPathName());
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A file without a reader still gives a record, with id, name and path only. For 24000 samples
    // at 48000 the duration is 0.5.
    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
    {
        s.setProperty (metadata::durationSeconds, (double) reader->lengthInSamples / reader->sampleRate);
        s.setProperty (metadata::sampleRate, reader->sampleRate);
        s.setProperty (metadata::bitDepth, (int) reader->bitsPerSample);
        s.setProperty (metadata::channelNumber, juce::String ((int) reader->numChannels));
    }
    return s;
}

EngineFixture::EngineFixture (HoltApiClient* client)
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("export-test-" + juce::Uuid().toString());
    folder.createDirectory();
    // The default export folder lies in the home folder's Downloads.
    setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    exports = Options::getDefaultExportFolder();
    // Only the peers this test starts count as running applications: a
    // REAPER of the machine's own must not receive the test's spots.
    RunningApplications::unregisterExecutable ("reaper");

    watcher.beginScanning (catalogue, panel);
    engine = std::make_unique<ExportController> (&loader, &spotting, client, nullptr, &watcher);
    recorder.watcher = &watcher;
    engine->revealFile = [this] (const juce::File& f) { revealed.add (f); return true; };
    engine->focusTarget = [this] (int t) { focused.add (t); };
    engine->promptForAccessibility = [] {};
    // The real instructions need a display: here an export that asks for
    // the permission is recorded and ends as cancelled, so a test that did
    // not expect it fails on its events instead of taking the run down.
    engine->showAccessibilityPopup = [this] (std::function<void()>, std::function<void()> dismiss) {
        dialogsShown.add ("accessibility");
        dismiss();
    };
    engine->logEvent = nullptr;
    engine->presentDialog = [this] (MessageDialog&, int w, int h) { dialogsShown.add (juce::String (w) + "x" + juce::String (h)); };
    engine->addListener (&recorder);
    // The providers as the application controller installs them.
    engine->getSoundSampleRate = [this] {
        if (! loader.getHasSound())
            return 48000;
        const int rate = (int) loader.getCurrentSound().getProperty (metadata::sampleRate);
        return rate >= 44100 && rate <= 196000 ? rate : 48000;
    };
    engine->getSoundBitDepth = [this] {
        if (! loader.getHasSound())
            return 24;
        const int bits = (int) loader.getCurrentSound().getProperty (metadata::bitDepth);
        return bits >= 1 && bits <= 64 ? bits : 24;
    };
}

EngineFixture::~EngineFixture()
{
    // The recorder and the lists are declared after the engine and would be destroyed before it,
    // while its callbacks still point at them. Cancelling and resetting the engine here ends that
    // use in time.
    engine->cancelExport();
    engine.reset();
    folder.deleteRecursively();
}

void EngineFixture::load (const MarlSound& sound)
{
    loader.loadFile (sound, true);
    // A failed assertion leaves only this method; the calling test goes on.
    ASSERT_TRUE (pumpUntil ([this] { return loader.getHasSound() && loader.getClip() != nullptr && loader.getClip()->isValid(); }));
    pump (50);
}
} // namespace exporttest

namespace exporttest
{
Peer::Peer (const juce::File& folder, const juce::String& bundleIdentifier, const juce::StringArray& extraArgs, const juce::File& program)
    : name ("peer-" + juce::Uuid().toString().substring (0, 12))
{
    auto exe = folder.getChildFile (name);
    folder.createDirectory();
    program.copyFileTo (exe);
    exe.setExecutePermission (true);
    // The name is registered before the process starts, so the wait below can find it by its
    // identifier.
    RunningApplications::registerExecutable (name, bundleIdentifier);
    juce::StringArray args { exe.getFullPathName() };
    args.addArray (extraArgs);
    EXPECT_TRUE (process.start (args, 0));
    pumpUntil ([this] { return RunningApplications::firstWithPrefix (RunningApplications::identifierForExecutable (name)).has_value(); }, 5000);
}

Peer::~Peer()
{
    process.kill();
    process.waitForProcessToFinish (2000);
    // Unregistering comes after the process has been killed, so later tests do not find this peer.
    RunningApplications::unregisterExecutable (name);
}
} // namespace exporttest
