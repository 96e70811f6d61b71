/*
 * Renders coded test files through MarlAudioExporter and checks the written result sample by
 * sample. ExportFixture makes the source file and the options, builds the sound, clip and
 * settings, starts the export and runs the message loop until the render thread has ended. The
 * sample values encode channel and position, so a test can tell from an output sample which source
 * sample it came from. Outcome collects what the exporter reports, since a successful start says
 * nothing about the end. Headers are also read with soxi and exiftool, which must be installed for
 * those checks to pass.
 */
#include "DatabaseFieldNames.h"
#include "ExportConstants.h"
#include "MarlAudioExporter.h"
#include "Options.h"
#include "TempFolder.h"
#include "TestSignals.h"

#include "Unprivileged.h"

#include <gtest/gtest.h>

#include <cstdio>

using audiotest::codedValue;

namespace
{
constexpr double rate = 48000.0;

// Sorts the exporter's reports into progress, finish and failure, so a test can check that exactly
// one ending was told.
struct Outcome : MarlAudioExportListener
{
    void exportProgress (MarlAudioExporter*, float p) override
    {
        // The finish has no callback of its own: it is the progress report that reaches 1.0.
        if (p >= 1.0f)
            ++finishedCount;
        else
            ++progressCount;
    }
    void exportFailed (MarlAudioExporter*, const juce::String& reason) override { failures.add (reason); }

    int progressCount = 0;
    int finishedCount = 0;
    juce::StringArray failures;
};

struct ExportFixture
{
    // Options are shared by the whole process, so the Pro Tools values are written again for each
    // fixture: selection only, all channels kept, one second of handle. A test that wants other
    // values must set them after building its fixture.
    ExportFixture()
    {
        source = folder.getChildFile ("src").getChildFile ("coded.wav");
        source.getParentDirectory().createDirectory();
        // Ten seconds at 48 kHz give 480000 samples in each of two channels.
        audiotest::writeCodedWav (source, 2, (int) (10 * rate), rate);
        exporter.addMarlListener (&outcome);
        setOption (Options::optionWholeFileEnabled, ExportLocations::ProTools, false);
        setOption (Options::optionExportInMonoEnabled, ExportLocations::ProTools, false);
        Options::getInstance()->writeDoubleOption (Options::optionHandleSize.at (ExportLocations::ProTools), 1.0);
    }

    // The thread is stopped before the listener goes. The outcome member is declared after the
    // exporter and so is destroyed first; a listener left registered would dangle.
    ~ExportFixture()
    {
        exporter.stopThread (5000);
        exporter.removeMarlListener (&outcome);
    }

    static void setOption (const std::map<juce::String, juce::Identifier>& family, const juce::String& target, bool value)
    {
        // Throws std::out_of_range when the option family has no entry for the target.
        Options::getInstance()->writeBoolOption (family.at (target), value);
    }

    MarlSound soundFor (const juce::File& file, double duration, int channels) const
    {
        MarlSound s;
        s.setProperty (metadata::uuid, "sound-1");
        s.setProperty (metadata::filePath, file.getFullPathName());
        s.setProperty (metadata::durationSeconds, duration);
        s.setProperty (metadata::channelNumber, juce::String (channels));
        return s;
    }

    // Times are in seconds. The clip starts with the whole file selected and fades of length zero,
    // and these four values replace that.
    Clip clipFor (const MarlSound& s, double start, double end, double fadeIn = 0, double fadeOut = 0) const
    {
        Clip c (s);
        c.state.setProperty (ids::clip::selectionStart, start, nullptr);
        c.state.setProperty (ids::clip::selectionEnd, end, nullptr);
        c.getFadeInTree().setProperty (ids::fade::duration, fadeIn, nullptr);
        c.getFadeOutTree().setProperty (ids::fade::duration, fadeOut, nullptr);
        return c;
    }

    // The default rate equals the source's and the default depth is 32 bits, which lets tests
    // compare samples for equality. Format 1 gives WAV, 2 AIFF and 3 FLAC, as the tests below
    // check.
    ExportSettings settingsFor (const juce::String& location, int format = 1, int bits = 32, int outRate = 48000) const
    {
        ExportSettings s;
        s.sampleRate = outRate;
        s.bitDepth = bits;
        s.formatId = format;
        s.isSet = true;
        s.location = location;
        return s;
    }

    /** Starts the render and runs the message loop until it has told its end. */
    juce::Result render (const MarlSound& s, const Clip& c, const ExportSettings& settings, const juce::String& name = "out",
                         bool deleteSource = false)
    {
        // An ok result means only that the render was started. Errors found later, such as a
        // missing source file, arrive through the listener.
        auto result = exporter.exportToFile (s, folder.getChildFile ("exports").getChildFile (name), settings, c, deleteSource);
        if (result.wasOk())
            waitForEnd();
        return result;
    }

    // Gives up silently after the time limit, so callers still have to check the outcome.
    void waitForEnd (int ms = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            // Reports reach the listener through the message loop, so this thread must run the
            // loop and not simply sleep until the render thread ends.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            if (! exporter.isThreadRunning() && (outcome.finishedCount > 0 || ! outcome.failures.isEmpty() || ! exporter.isThreadRunning()))
            {
                // The thread may end just after posting its last report; this extra turn of the
                // loop delivers it.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
                return;
            }
        }
    }

    std::unique_ptr<juce::AudioFormatReader> readOutput() const
    {
        juce::AudioFormatManager fm;
        fm.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (fm.createReaderFor (exporter.outputFile));
    }

    // Call it only after a render has left a readable file. Samples come back as floats whatever
    // the bit depth of the file.
    juce::AudioBuffer<float> readAll() const
    {
        auto reader = readOutput();
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, (int) reader->lengthInSamples, 0, true, true);
        return b;
    }

    audiotest::TempFolder folder;
    juce::File source;
    MarlAudioExporter exporter;
    Outcome outcome;
};

/** Runs a tool with one file argument and returns what it printed. */
juce::String run (const juce::String& command, const juce::File& file)
{
    // The path is put in single quotes, and a quote inside it closes the string, adds an escaped
    // quote and opens it again: it's.wav becomes 'it'\''s.wav'. Error output is dropped, so a
    // missing tool shows up as an empty result.
    const auto line = command + " '" + file.getFullPathName().replace ("'", "'\\''") + "' 2>/dev/null";
    juce::String out;
    if (auto* pipe = ::popen (line.toRawUTF8(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0)
            out += juce::String::fromUTF8 (buffer, (int) n);
        ::pclose (pipe);
    }
    // Removes the final line break, so "48000" can be compared directly. Breaks between lines
    // stay, as in the "2\n4" expected for two channel indexes.
    return out.trim();
}
} // namespace

// The selection from 2 s to 5 s is 144000 samples; one second of handle on either side makes
// 240000. Output therefore starts at source sample 96000 - 48000 = 48000.
TEST (MarlAudioExporter, SelectionWithHandlesAtFullLevel)
{
    ExportFixture fx;
    auto s = fx.soundFor (fx.source, 10.0, 2);
    ASSERT_TRUE (fx.render (s, fx.clipFor (s, 2.0, 5.0), fx.settingsFor (ExportLocations::ProTools)).wasOk());
    ASSERT_EQ (fx.outcome.finishedCount, 1) << fx.outcome.failures.joinIntoString (";");
    EXPECT_EQ (fx.exporter.settings.handleInSamples, 48000);
    EXPECT_EQ (fx.exporter.settings.handleOutSamples, 48000);
    EXPECT_DOUBLE_EQ (fx.exporter.sourceSampleRate, 48000.0);
    EXPECT_EQ (fx.exporter.outputFile.getFileName(), "out.wav");
    EXPECT_GE (fx.outcome.progressCount, 240000 / MarlAudioExporter::renderBlockSize) << "one report per block";

    auto out = fx.readAll();
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), 240000);
    // The positions cover both ends of the file and both sides of the border between handle and
    // selection: 47999 is the last handle sample and 48000 the first selected one.
    for (int k : { 0, 1, 47999, 48000, 120000, 239999 })
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (out.getSample (c, k), codedValue (c, 48000 + k)) << c << " " << k;

    EXPECT_EQ (run ("soxi -r", fx.exporter.outputFile), "48000");
    EXPECT_EQ (run ("soxi -c", fx.exporter.outputFile), "2");
    EXPECT_EQ (run ("soxi -s", fx.exporter.outputFile), "240000");
}

// One row of the table below. Start, end and fades are in seconds; handles, length and the
// positions in gains are in samples.
struct HandleCase
{
    const char* name;
    juce::String location;
    bool wholeFile;
    double start, end, fadeIn, fadeOut;
    juce::int64 handleIn, handleOut, length;
    std::vector<std::pair<int, double>> gains; // output sample → expected gain of the source sample under it
};

TEST (MarlAudioExporter, HandlesFadesAndTargets)
{
    // Fades of 0.5 s span 24000 samples. In the first row the fade-in starts at output sample
    // 48000, so sample 60000 has gain 12000 / 24000 = 0.5. In the second, only 24000 samples lie
    // before 0.5 s, so the leading handle is cut to that. With the whole file, everything outside
    // the selection counts as handle: 96000 samples before it and 240000 after.
    const std::vector<HandleCase> cases {
        { "fade-in silences the leading handle", ExportLocations::ProTools, false, 2.0, 5.0, 0.5, 0.0, 48000, 48000, 240000, { { 0, 0.0 }, { 47999, 0.0 }, { 48000, 0.0 }, { 60000, 0.5 }, { 72000, 1.0 }, { 239999, 1.0 } } },
        { "handles stop at the file's start", ExportLocations::ProTools, false, 0.5, 5.0, 0.0, 0.0, 24000, 48000, 24000 + 216000 + 48000, { { 0, 1.0 } } },
        { "no handles for a folder", ExportLocations::Folder, false, 2.0, 5.0, 0.0, 0.0, 0, 0, 144000, { { 0, 1.0 } } },
        { "no handles for drag and drop", ExportLocations::DragNDrop, false, 2.0, 5.0, 0.0, 0.0, 0, 0, 144000, { { 0, 1.0 } } },
        { "whole file with fades is silent outside the selection", ExportLocations::ProTools, true, 2.0, 5.0, 0.5, 0.5, 96000, 240000, 480000, { { 0, 0.0 }, { 95999, 0.0 }, { 108000, 0.5 }, { 200000, 1.0 }, { 228000, 0.5 }, { 240000, 0.0 }, { 479999, 0.0 } } },
        { "an empty selection gives silent handles", ExportLocations::ProTools, false, 3.0, 3.0, 0.0, 0.0, 48000, 48000, 96000, { { 0, 0.0 }, { 95999, 0.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ExportFixture fx;
        // Set after the fixture is built, because its constructor turns the option off.
        ExportFixture::setOption (Options::optionWholeFileEnabled, ExportLocations::ProTools, c.wholeFile);
        auto s = fx.soundFor (fx.source, 10.0, 2);
        ASSERT_TRUE (fx.render (s, fx.clipFor (s, c.start, c.end, c.fadeIn, c.fadeOut), fx.settingsFor (c.location)).wasOk());
        ASSERT_EQ (fx.outcome.finishedCount, 1);
        EXPECT_EQ (fx.exporter.settings.handleInSamples, c.handleIn);
        EXPECT_EQ (fx.exporter.settings.handleOutSamples, c.handleOut);
        auto out = fx.readAll();
        EXPECT_EQ (out.getNumSamples(), c.length);
        // The source sample under output sample 0. For a start of 2 s with a full handle it is
        // 96000 - 48000 = 48000; for 0.5 s with the shortened handle it is 0.
        const auto first = (juce::int64) (c.wholeFile ? 0.0 : c.start * rate - (double) c.handleIn);
        for (auto [k, gain] : c.gains)
            EXPECT_NEAR (out.getSample (1, k), codedValue (1, first + k) * gain, 2e-6) << "sample " << k;
    }
}

TEST (MarlAudioExporter, TranspositionReverseAndMono)
{
    {
        SCOPED_TRACE ("+12 semitones");
        ExportFixture fx;
        auto s = fx.soundFor (fx.source, 10.0, 2);
        auto clip = fx.clipFor (s, 4.0, 6.0);
        clip.state.setProperty (ids::clip::baseTransposition, 12.0, nullptr);
        ASSERT_TRUE (fx.render (s, clip, fx.settingsFor (ExportLocations::ProTools)).wasOk());
        ASSERT_EQ (fx.outcome.finishedCount, 1);
        // Twelve equal-tempered semitones, very slightly more than 2 because the semitone ratio is
        // rounded.
        const double speed = std::pow (1.0594630944, 12.0);
        EXPECT_EQ (fx.exporter.settings.handleInSamples, (juce::int64) (rate * speed)) << "1 s of handle in the output is 2 s of source";
        auto out = fx.readAll();
        // Handles are measured in output time, so they take 96000 source samples each at this
        // speed. Selection and handles make 6 s of source, or 288000 samples. Divided by a speed
        // just above 2 that is a little under 144000, and the floor gives 143999.
        const auto expected = (juce::int64) std::floor ((6.0 - 4.0 + 2.0 * (double) fx.exporter.settings.handleInSamples / rate) * rate / speed);
        EXPECT_EQ (out.getNumSamples(), expected);
        // Every output sample comes from the source at twice the speed.
        const auto firstSource = 4.0 * rate - (double) fx.exporter.settings.handleInSamples;
        // The first source sample is 192000 - 96000 = 96000, so output sample 1000 should decode
        // to about 98000. Interpolation between source samples is allowed an error of two
        // positions.
        for (int k : { 1000, 50000, 90000 })
            EXPECT_NEAR (audiotest::decodeIndex (out.getSample (0, k), 0), (juce::int64) (firstSource + 2.0 * k), 2) << k;
    }
    {
        SCOPED_TRACE ("reverse");
        ExportFixture fx;
        auto s = fx.soundFor (fx.source, 10.0, 2);
        auto clip = fx.clipFor (s, 2.0, 5.0, 0.0, 0.5);
        clip.state.setProperty (ids::clip::reverse, true, nullptr);
        // The Folder target adds no handles, so the output is exactly the 144000 selected samples.
        ASSERT_TRUE (fx.render (s, clip, fx.settingsFor (ExportLocations::Folder)).wasOk());
        auto out = fx.readAll();
        ASSERT_EQ (out.getNumSamples(), 144000);
        // Read backwards from the selection end; the fade-out stays at the end
        // of the selection, which now opens the file.
        EXPECT_NEAR (out.getSample (0, 0), codedValue (0, 239999) * (1.0 / 24000.0), 1e-6);
        // Output sample 12000 is source sample 239999 - 12000 = 227999. It lies 12001 samples
        // before the selection end at 240000, which gives the gain 12001 / 24000.
        EXPECT_NEAR (out.getSample (0, 12000), codedValue (0, 227999) * (12001.0 / 24000.0), 1e-6);
        EXPECT_EQ (out.getSample (1, 143999), codedValue (1, 96000));
    }
    {
        SCOPED_TRACE ("mono");
        ExportFixture fx;
        // The option belongs to the Pro Tools target, so the render below must use that location
        // for it to apply.
        ExportFixture::setOption (Options::optionExportInMonoEnabled, ExportLocations::ProTools, true);
        auto s = fx.soundFor (fx.source, 10.0, 2);
        ASSERT_TRUE (fx.render (s, fx.clipFor (s, 2.0, 3.0), fx.settingsFor (ExportLocations::ProTools, 3, 24)).wasOk());
        ASSERT_EQ (fx.outcome.finishedCount, 1);
        EXPECT_EQ (fx.exporter.outputFile.getFileExtension(), ".flac");
        auto reader = fx.readOutput();
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (run ("soxi -b", fx.exporter.outputFile), "24");
        EXPECT_EQ (run ("soxi -c", fx.exporter.outputFile), "1");
    }
}

TEST (MarlAudioExporter, ChosenChannelsMultimonoAndTheIXMLTrackList)
{
    ExportFixture fx;
    auto four = fx.folder.getChildFile ("src").getChildFile ("four.wav");
    audiotest::writeCodedWav (four, 4, 48000, rate);
    auto s = fx.soundFor (four, 1.0, 4);
    s.setProperty (metadata::iXMLDump,
                   "<?xml version=\"1.0\"?><BWFXML><IXML_VERSION>1.61</IXML_VERSION><TRACK_LIST><TRACK_COUNT>4</TRACK_COUNT>"
                   "<TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>L</NAME></TRACK>"
                   "<TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>R</NAME></TRACK>"
                   "<TRACK><CHANNEL_INDEX>3</CHANNEL_INDEX><INTERLEAVE_INDEX>3</INTERLEAVE_INDEX><NAME>Ls</NAME></TRACK>"
                   "<TRACK><CHANNEL_INDEX>4</CHANNEL_INDEX><INTERLEAVE_INDEX>4</INTERLEAVE_INDEX><NAME>Rs</NAME></TRACK>"
                   "</TRACK_LIST></BWFXML>");
    auto clip = fx.clipFor (s, 0.0, 1.0);
    // Only the second and fourth channels stay on, so the output has two channels.
    clip.setChannelEnableds ({ false, true, false, true });
    ASSERT_TRUE (fx.render (s, clip, fx.settingsFor (ExportLocations::Folder, 1, 24), "quad").wasOk());
    ASSERT_EQ (fx.outcome.finishedCount, 1);
    auto reader = fx.readOutput();
    ASSERT_EQ (reader->numChannels, 2u);
    // The names come from the iXML track list of the source: channels 2 and 4 are R and Rs.
    EXPECT_EQ (fx.exporter.sound.getProperty (metadata::channelOrder).toString(), "R,Rs");
    EXPECT_EQ (run ("exiftool -s -s -s -XML:BwfxmlTrackListTrackCount", fx.exporter.outputFile), "2");
    // The kept tracks hold on to their channel index from the source, 2 and 4, and are not
    // numbered again from 1.
    EXPECT_EQ (run ("exiftool -a -s -s -s -XML:BwfxmlTrackListTrackChannelIndex", fx.exporter.outputFile), "2\n4");
    EXPECT_EQ (run ("exiftool -s -s -s -RIFF:Originator", fx.exporter.outputFile), "Harkwell") << "the bext chunk is there";

    // Six mono files and no channel flags: six channels, channel c from file c.
    ExportFixture mm;
    juce::Array<juce::var> paths;
    for (int f = 0; f < 6; ++f)
    {
        auto file = mm.folder.getChildFile ("src").getChildFile ("mm" + juce::String (f) + ".wav");
        // The last argument makes file f carry the code of channel f, so files read in the wrong
        // order would give wrong samples.
        audiotest::writeCodedWav (file, 1, 4800, rate, f);
        paths.add (file.getFullPathName());
    }
    auto set = mm.soundFor (juce::File (paths[0].toString()), 0.1, 6);
    set.setProperty (metadata::multimonoFiles, paths);
    auto setClip = mm.clipFor (set, 0.0, 0.1);
    // A new clip gets its flags from the record's channel count; clearing them tests that the
    // files alone decide the number of channels.
    setClip.setChannelEnableds ({});
    ASSERT_TRUE (mm.render (set, setClip, mm.settingsFor (ExportLocations::Folder)).wasOk());
    auto out = mm.readAll();
    ASSERT_EQ (out.getNumChannels(), 6);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ (out.getSample (c, 100), codedValue (c, 100));
}

TEST (MarlAudioExporter, FileNamesAndFormats)
{
    ExportFixture fx;
    auto s = fx.soundFor (fx.source, 10.0, 2);
    auto exports = fx.folder.getChildFile ("exports");
    exports.createDirectory();
    // The requested name has no extension and a file of exactly that name exists. It must survive,
    // while the old file with the final name is replaced.
    exports.getChildFile ("take1").replaceWithText ("keep me");
    exports.getChildFile ("take1.aiff").replaceWithText ("old");

    ASSERT_TRUE (fx.render (s, fx.clipFor (s, 1.0, 2.0), fx.settingsFor (ExportLocations::Folder, 2, 16, 44100), "take1").wasOk());
    ASSERT_EQ (fx.outcome.finishedCount, 1);
    EXPECT_EQ (fx.exporter.outputFile, exports.getChildFile ("take1.aiff"));
    EXPECT_EQ (exports.getChildFile ("take1").loadFileAsString(), "keep me");
    const auto path = fx.exporter.outputFile;
    EXPECT_EQ (run ("soxi -t", path), "aiff");
    EXPECT_EQ (run ("soxi -r", path), "44100");
    EXPECT_EQ (run ("soxi -b", path), "16");
    // One second selected at 48 kHz becomes 44100 samples at the new rate.
    EXPECT_EQ (run ("soxi -s", path), "44100");
}

TEST (MarlAudioExporter, ShortRenderSendsOnlyTheFinish)
{
    ExportFixture fx;
    auto s = fx.soundFor (fx.source, 10.0, 2);
    // The selection is 1000 samples long and has no handles, which is too short for a progress
    // report before the finish.
    ASSERT_TRUE (fx.render (s, fx.clipFor (s, 1.0, 1.0 + 1000.0 / rate), fx.settingsFor (ExportLocations::Folder)).wasOk());
    EXPECT_EQ (fx.outcome.progressCount, 0);
    EXPECT_EQ (fx.outcome.finishedCount, 1);
    EXPECT_EQ (fx.readAll().getNumSamples(), 1000);
}

TEST (MarlAudioExporter, EveryFailureIsReportedAndLeavesNoFile)
{
    // Describes one export that starts normally but cannot end well. The settings differ from a
    // working export in a single point, so the reported failure belongs to that point.
    struct FailCase
    {
        const char* name;
        int format, bits, outRate;
        bool missingSource;
    };
    const std::vector<FailCase> cases {
        { "format 4 has no writer", 4, 24, 48000, false },
        { "a bit depth the format refuses", 1, 12, 48000, false },
        { "sample rate 0", 1, 24, 0, false },
        { "the source file is gone", 1, 24, 48000, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ExportFixture fx;
        auto s = fx.soundFor (c.missingSource ? fx.folder.getChildFile ("gone.wav") : fx.source, 10.0, 2);
        // The last argument asks for the source to be deleted, which makes the final check of the
        // loop meaningful. The start still succeeds: these errors show up only in the listener.
        ASSERT_TRUE (fx.render (s, fx.clipFor (s, 1.0, 2.0), fx.settingsFor (ExportLocations::Folder, c.format, c.bits, c.outRate), "out", true).wasOk());
        EXPECT_EQ (fx.outcome.finishedCount, 0);
        EXPECT_EQ (fx.outcome.failures.size(), 1);
        EXPECT_FALSE (fx.exporter.outputFile.exists()) << fx.exporter.outputFile.getFullPathName();
        // Counts the files in the whole folder, so a partial file left under another name would be
        // noticed too.
        EXPECT_EQ (fx.folder.getChildFile ("exports").getNumberOfChildFiles (juce::File::findFiles), 0);
        EXPECT_TRUE (c.missingSource || fx.source.existsAsFile()) << "the source is never deleted after a failed render";
    }
}

TEST (MarlAudioExporter, SourceIsDeletedOnlyAfterSuccessAndCancelLeavesNothing)
{
    {
        ExportFixture fx;
        // The copy is the file to be deleted, while the fixture's own source stays.
        auto copy = fx.folder.getChildFile ("src").getChildFile ("download.wav");
        fx.source.copyFileTo (copy);
        auto s = fx.soundFor (copy, 10.0, 2);
        ASSERT_TRUE (fx.render (s, fx.clipFor (s, 1.0, 2.0), fx.settingsFor (ExportLocations::Folder), "out", true).wasOk());
        EXPECT_EQ (fx.outcome.finishedCount, 1);
        EXPECT_FALSE (copy.exists());
    }
    {
        ExportFixture fx;
        auto s = fx.soundFor (fx.source, 10.0, 2);
        auto clip = fx.clipFor (s, 0.0, 10.0);
        // Two octaves down is a quarter of the speed, so 10 s of source become 40 s of output and
        // the render is still running when it is stopped.
        clip.state.setProperty (ids::clip::baseTransposition, -24.0, nullptr); // a long render
        ASSERT_TRUE (fx.exporter.exportToFile (s, fx.folder.getChildFile ("exports").getChildFile ("cancelled"), fx.settingsFor (ExportLocations::Folder),
                                               clip, true)
                         .wasOk());
        // Waits until part of the audio has been rendered, so the stop comes in the middle of the
        // work and not before it.
        while (fx.exporter.progress < 0.05f)
            juce::Thread::sleep (1);
        fx.exporter.stopThread (1000);
        // Runs the loop after the stop so that a finish or failure posted by the thread would be
        // counted; a cancelled export must report neither.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (fx.outcome.finishedCount, 0);
        EXPECT_TRUE (fx.outcome.failures.isEmpty());
        EXPECT_FALSE (fx.folder.getChildFile ("exports").getChildFile ("cancelled.wav").exists());
        EXPECT_TRUE (fx.source.existsAsFile());
    }
}

TEST (MarlAudioExporter, RefusesAReadOnlyFolder)
{
    ExportFixture fx;
    auto locked = fx.folder.getChildFile ("locked");
    locked.createDirectory();
    locked.setReadOnly (true);
    auto s = fx.soundFor (fx.source, 10.0, 2);
    // As an unprivileged user, for whom the read-only folder binds.
    auto result = juce::Result::ok();
    // The call runs inside the lambda and hands its result out by reference. The returned text is
    // empty when the change of user worked, and is checked first because a privileged user could
    // write to the folder anyway.
    const auto dropped = harkwell::test::runUnprivileged ([&] {
        result = fx.exporter.exportToFile (s, locked.getChildFile ("x.wav"), fx.settingsFor (ExportLocations::Folder), fx.clipFor (s, 0, 1), false);
    });
    EXPECT_TRUE (dropped.isEmpty()) << dropped;
    fx.exporter.stopThread (5000);
    locked.setReadOnly (false);
    EXPECT_TRUE (result.failed());
    // The refusal comes back from exportToFile itself, not through the listener as the render
    // errors do.
    EXPECT_EQ (result.getErrorMessage(), "parent directory is read-only.");
}
