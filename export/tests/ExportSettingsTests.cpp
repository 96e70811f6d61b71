// Targets and settings of the Send engine: defaults, the waveform's
// override, the folder a target resolves to, the setters.

#include "ExportTestSupport.h"

#include "Options.h"
#include "ResourceUtilities.h"

using namespace exporttest;

namespace
{
// Counts delivered change callbacks. JUCE change messages arrive through the message loop, and
// several sent before it runs are joined into one callback, so a test must pump before it reads
// the count. The tests declare the counter after the fixture, so it is destroyed while the engine
// still lives and has to be removed as a listener first.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

// The test stores no options itself, so each value read here is the default for its target.
TEST (ExportSettings, DefaultsOfAFreshSettingsFile)
{
    EngineFixture fx;
    auto& e = *fx.engine;
    // An empty name asks for the current target, which is Folder on Disk while none has been
    // chosen.
    EXPECT_EQ (e.getLocation ({}), ExportLocations::Folder);

    struct Row
    {
        juce::String target;
        int rate, depth;
        ExportController::ExportQuality quality;
    };
    // With no sound loaded the fixture's own providers would give 48000 and 24, the same as the
    // Pro Tools row. Using 96000 and 16 shows which targets follow the sound and which have a
    // fixed default.
    e.getSoundSampleRate = [] { return 96000; };
    e.getSoundBitDepth = [] { return 16; };
    // Pro Tools keeps 48000/24 whatever the sound is; the other rows take 96000/16 from the
    // providers. Drag & Drop is the one row with standard quality.
    const Row rows[] = {
        { ExportLocations::ProTools, 48000, 24, ExportController::highQuality },
        { ExportLocations::Reaper, 96000, 16, ExportController::highQuality },
        { ExportLocations::Premiere, 96000, 16, ExportController::highQuality },
        { ExportLocations::MediaComposer, 96000, 16, ExportController::highQuality },
        { ExportLocations::Folder, 96000, 16, ExportController::highQuality },
        { ExportLocations::DragNDrop, 96000, 16, ExportController::standardQuality },
    };
    for (const auto& r : rows)
    {
        const auto s = e.getExportSettings (r.target);
        EXPECT_EQ (s.sampleRate, r.rate) << r.target;
        EXPECT_EQ (s.bitDepth, r.depth) << r.target;
        EXPECT_EQ (s.formatId, 1) << r.target;
        EXPECT_TRUE (s.isSet);
        EXPECT_EQ (s.handleInSamples, 0);
        EXPECT_EQ (s.location, r.target);
        EXPECT_EQ (e.exportQuality (r.target), r.quality) << r.target;
        EXPECT_TRUE (e.autoPathSelected (r.target)) << r.target;
    }
    EXPECT_TRUE (Options::wholeFileEnabled (ExportLocations::ProTools));
    EXPECT_FALSE (Options::wholeFileEnabled (ExportLocations::DragNDrop));
    EXPECT_EQ (Options::handleSize (ExportLocations::MediaComposer), 10.0);
}

TEST (ExportSettings, OriginalRateAndStoredRates)
{
    EngineFixture fx;
    auto& e = *fx.engine;
    struct Row
    {
        juce::String stored;
        int soundRate, expected;
    };
    // "Original" takes the sound's rate only inside the engine's range: 192000 is kept, while
    // 22050 and 196000 become 48000. A stored number wins over the sound, so 44100 stays 44100 for
    // a 96000 sound. An empty value acts like "Original", and text that is no number gives 0, not
    // the default.
    const Row rows[] = {
        { "Original", 22050, 48000 },
        { "Original", 96000, 96000 },
        { "Original", 192000, 192000 },
        { "Original", 196000, 48000 },
        { "44100", 22050, 44100 },
        { "44100", 96000, 44100 },
        { "", 96000, 96000 },
        { "abc", 96000, 0 },
    };
    for (const auto& r : rows)
    {
        fx.setOption (Options::optionTransferSampleRate, ExportLocations::Reaper, r.stored);
        // The provider stays installed after the loop and is called again by the depth checks
        // below, so it holds its own copy of the rate.
        e.getSoundSampleRate = [rate = r.soundRate] { return rate; };
        EXPECT_EQ (e.getExportSettings (ExportLocations::Reaper).sampleRate, r.expected) << r.stored << " " << r.soundRate;
    }
    // Depth "Original" takes the sound's depth without a range check.
    e.getSoundBitDepth = [] { return 8; };
    EXPECT_EQ (e.getExportSettings (ExportLocations::Folder).bitDepth, 8);
    // A stored depth replaces the 8 bits that the sound still reports.
    fx.setOption (Options::optionTransferBitDepth, ExportLocations::Folder, "16");
    EXPECT_EQ (e.getExportSettings (ExportLocations::Folder).bitDepth, 16);
    // The format has one key for all targets, unlike rate and depth, whose keys are looked up by
    // target.
    Options::getInstance()->writeIntOption (Options::optionTransferFormat, 3);
    EXPECT_EQ (e.getExportSettings (ExportLocations::Folder).formatId, 3);
}

// Stored text is matched without regard to case ("LARGE" gives large), and unknown or empty text
// reads as normal.
TEST (ExportSettings, DragActivationSizeTable)
{
    EngineFixture fx;
    auto& e = *fx.engine;
    ChangeCounter changes;
    e.addChangeListener (&changes);
    const std::pair<juce::String, ExportController::DragActivationSize> rows[] = {
        { "LARGE", ExportController::large },
        { "small", ExportController::small },
        { "normal", ExportController::normal },
        { "huge", ExportController::normal },
        { "", ExportController::normal },
    };
    for (const auto& [stored, expected] : rows)
    {
        Options::getInstance()->writeStringOption (Options::optionDragActivationSize, stored);
        EXPECT_EQ (e.dragActivationSize(), expected) << stored;
    }
    e.setDragActivationSize (ExportController::small);
    EXPECT_EQ (Options::readStringOption (Options::optionDragActivationSize, {}), "small");
    // The cast value 0 must leave the stored text as it was.
    e.setDragActivationSize ((ExportController::DragActivationSize) 0);
    EXPECT_EQ (Options::readStringOption (Options::optionDragActivationSize, {}), "small");
    pump (50);
    // The loop has not run since the listener was added, so all messages sent up to here arrive as
    // one callback. The count proves that a change was announced, not how many were.
    EXPECT_EQ (changes.count, 1);
    e.removeChangeListener (&changes);
}

// These setters take no target: they write to the current location, so the target has to be set
// before they are called.
TEST (ExportSettings, SettersWorkOnTheCurrentLocationAndMonoSendsNoChange)
{
    EngineFixture fx;
    auto& e = *fx.engine;
    ChangeCounter changes;
    e.addChangeListener (&changes);
    fx.setTarget (ExportLocations::Reaper);

    e.setWholeFileEnabled (false);
    e.setHandleSize (2.5);
    e.setAutoPathSelected (false);
    pump (50);
    EXPECT_FALSE (Options::wholeFileEnabled (ExportLocations::Reaper));
    EXPECT_EQ (Options::handleSize (ExportLocations::Reaper), 2.5);
    EXPECT_FALSE (e.autoPathSelected (ExportLocations::Reaper));
    // Pro Tools still has its default, which shows that the write went to Reaper's key alone.
    EXPECT_TRUE (e.autoPathSelected (ExportLocations::ProTools));
    // Three setters ran before the pump, and their messages may have been joined, so only a lower
    // bound is certain. The value serves as the baseline for the mono check.
    const int before = changes.count;
    EXPECT_GE (before, 1);

    e.setExportInMonoEnabled (true);
    pump (50);
    EXPECT_TRUE (e.exportInMonoEnabled ({}));
    EXPECT_FALSE (Options::exportInMonoEnabled (ExportLocations::ProTools));
    EXPECT_EQ (changes.count, before);

    // A handle size for a target without the key stores nothing.
    fx.setTarget (ExportLocations::MediaComposer);
    e.setHandleSize (3.0);
    // The 10.0 is the default for this target; the 3.0 passed to the setter is not found anywhere.
    EXPECT_EQ (Options::handleSize (ExportLocations::MediaComposer), 10.0);
    e.removeChangeListener (&changes);
}

TEST (ExportSettings, WaveformDragWorksOnDragAndDrop)
{
    EngineFixture fx;
    auto& e = *fx.engine;
    fx.setTarget (ExportLocations::ProTools);
    // The waveform name is mapped to Drag & Drop even while no export runs, and the stored target
    // stays Pro Tools.
    EXPECT_EQ (e.getLocation (ExportLocations::FromWaveform), ExportLocations::DragNDrop);
    EXPECT_EQ (e.getLocation ({}), ExportLocations::ProTools);

    // A running drag: every accessor of the current location works on "Drag & Drop".
    fx.load (localSound (makeSource (fx.folder.getChildFile ("src/a.wav"), 1.0, 1, 48000, 16), "a.wav"));
    // The checks that follow run before the message loop is pumped again, while the drag is still
    // the current export. getCurrentLocation gives the raw waveform name, getLocation the target
    // it maps to.
    e.startExport (ExportLocations::FromWaveform, e.exportQuality (ExportLocations::DragNDrop), true);
    EXPECT_EQ (e.getCurrentLocation(), ExportLocations::FromWaveform);
    EXPECT_EQ (e.getLocation ({}), ExportLocations::DragNDrop);
    EXPECT_EQ (e.getExportSettings ({}).location, ExportLocations::DragNDrop);
    e.setExportInMonoEnabled (true);
    EXPECT_TRUE (Options::exportInMonoEnabled (ExportLocations::DragNDrop));
    // Pro Tools is still the stored target, yet the setter must not touch its value during the
    // drag.
    EXPECT_FALSE (Options::exportInMonoEnabled (ExportLocations::ProTools));
    ASSERT_TRUE (fx.waitForEnd());
}

TEST (ExportSettings, ExportFolderResolution)
{
    EngineFixture fx;
    auto& e = *fx.engine;
    const auto chosen = fx.folder.getChildFile ("chosen");
    const auto project = fx.folder.getChildFile ("project");
    project.createDirectory();

    // Folder on Disk with AutoFind on ignores its ExportPath.
    fx.setOption (Options::optionExportPath, ExportLocations::Folder, chosen.getFullPathName());
    EXPECT_EQ (e.resolveExportFolder (ExportLocations::Folder), fx.exports);
    EXPECT_TRUE (fx.exports.isDirectory());

    // AutoFind off: the chosen folder, created.
    Options::getInstance()->writeBoolOption (Options::optionAutoFindPath.at (ExportLocations::Folder), false);
    EXPECT_EQ (e.resolveExportFolder (ExportLocations::Folder), chosen);
    EXPECT_TRUE (chosen.isDirectory());
    // An empty path counts as no choice, so even with AutoFind off the default folder is used.
    fx.setOption (Options::optionExportPath, ExportLocations::Folder, "");
    EXPECT_EQ (e.resolveExportFolder (ExportLocations::Folder), fx.exports);

    // Reaper with AutoFind on: the project folder, else ExportPathReaper,
    // else the default folder. Relative or missing project paths are not taken.
    struct Row
    {
        juce::String session;
        juce::String configured;
        juce::File expected;
    };
    const Row rows[] = {
        { project.getFullPathName(), {}, project },
        { {}, chosen.getFullPathName(), chosen },
        { {}, {}, fx.exports },
        { "relative/folder", {}, fx.exports },
        { fx.folder.getChildFile ("no-such").getFullPathName(), {}, fx.exports },
    };
    for (const auto& r : rows)
    {
        e.getSessionPath = [s = r.session] { return s; };
        fx.setOption (Options::optionExportPath, ExportLocations::Reaper, r.configured);
        EXPECT_EQ (e.resolveExportFolder (ExportLocations::Reaper), r.expected) << r.session << " | " << r.configured;
        // Resolving a folder for Reaper also has to leave Reaper selected as the spotting target,
        // whichever folder wins.
        EXPECT_EQ (fx.spotting.target, MarlSpotting::reaper);
    }

    // A folder that cannot be made falls back to the default folder.
    const auto blocker = fx.folder.getChildFile ("a-file");
    blocker.replaceWithText ("x");
    Options::getInstance()->writeBoolOption (Options::optionAutoFindPath.at (ExportLocations::MediaComposer), false);
    fx.setOption (Options::optionExportPath, ExportLocations::MediaComposer, blocker.getChildFile ("sub").getFullPathName());
    EXPECT_EQ (e.resolveExportFolder (ExportLocations::MediaComposer), fx.exports);
}
