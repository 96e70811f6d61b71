// The command handler over a controller with a real loaded clip (a WAV made
// by sox), without a window and without starting the catalogue.
#include "CommandIds.h"
#include "DatabaseFieldNames.h"
#include "HelpInfoText.h"
#include "MarlComponent.h"
#include "PlaybackWiring.h"
#include "Options.h"

#include <TemporaryFolder.h>

#include <gtest/gtest.h>

namespace
{
// Drives a controller through perform() with command ids and checks what each command leaves
// behind in the loaded clip's tree, the audio transport, the views and the stored options. Every
// case gets a new controller from the fixture, while the desktop scale and the options belong to
// the process. Some effects are complete when perform() returns and are checked at once. Others
// arrive through the message loop, and for those pumpUntil() runs the loop in 10 ms slices until a
// condition holds or the time is up. It reports no timeout, so the caller has to check the awaited
// state itself.
void pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// The folder is declared before the controller because members are destroyed in reverse order: the
// controller, which may have a WAV from the folder loaded, has to go first. TearDown() already
// resets it, and the declaration order keeps the rule if that changes.
struct Commands : ::testing::Test
{
    harkwell::test::TemporaryFolder folder;
    std::unique_ptr<MarlComponent> controller;

    void SetUp() override
    {
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        // Timer callbacks arrive through the message loop. Stopping the timer before anything
        // pumps that loop means its callback cannot run in the middle of a case.
        controller->startupFlow().stopTimer (StartupWiring::startupTimer);
        // Gives the child components a real layout without a window. The selection drag at the end
        // depends on it, as it needs a waveform overlay more than 400 pixels wide.
        controller->setSize (1200, 800);
    }

    void TearDown() override
    {
        // The scale belongs to the Desktop singleton and outlives the controller. Without this
        // reset, a case that zooms or rescales would pass its last factor, 0.5 for example, on to
        // whichever case runs next.
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        controller.reset();
    }

    /** Loads a two-second stereo WAV into the audition and waits for its clip. */
    void loadClip()
    {
        const auto wav = folder.getChildFile ("tone.wav");
        // No input file, 48 kHz, two channels, 24 bits, two seconds of a 440 Hz sine: 2 * 48000 =
        // 96000 frames, the loop end that the selection case expects later. The quotes keep a
        // folder path with spaces in one piece.
        const auto command = "sox -n -r 48000 -c 2 -b 24 \"" + wav.getFullPathName() + "\" synth 2 sine 440";
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);
        MarlSound sound;
        sound.setProperty (metadata::uuid, "tone");
        sound.setProperty (metadata::filePath, wav.getFullPathName());
        // The duration, rate and channel count are written by hand and have to agree with the sox
        // command above. The channel count is text, not a number.
        sound.setProperty (metadata::durationSeconds, 2.0);
        sound.setProperty (metadata::sampleRate, 48000.0);
        sound.setProperty (metadata::channelNumber, "2");
        controller->services().soundLoader().loadFile (sound, true);
        // Waits for both conditions, as a ready clip alone does not say that the audition has
        // finished its load. The ten seconds are only an upper bound; the wait ends as soon as
        // both hold.
        pumpUntil ([this] { return controller->hasReadyClip() && ! controller->audition().isLoadPending(); }, 10000);
        ASSERT_TRUE (controller->hasReadyClip());
    }

    // A ValueTree is a handle on shared data, so a tree fetched once shows what later commands
    // write. Call it only after loadClip(), because it dereferences the current clip.
    juce::ValueTree clipTree() { return controller->services().soundLoader().getClip()->state; }
};
} // namespace

TEST_F (Commands, OwnsExactlyItsIdsAndActsOnlyOnAReadyClip)
{
    // False means that the id is not one this handler answers. True only says that the id was
    // handled, not that anything changed, which is why the clip commands below return it even
    // without a clip.
    EXPECT_FALSE (controller->perform (CommandIds::about));
    EXPECT_FALSE (controller->perform (CommandIds::runUnitTests));
    EXPECT_TRUE (controller->perform (CommandIds::newScene));

    // Without a clip the clip commands still answer and change nothing.
    EXPECT_FALSE (controller->hasReadyClip());
    for (int id : { CommandIds::speedPreset7, CommandIds::fadeIn, CommandIds::increaseGain, CommandIds::clearSelection,
                    CommandIds::rewind5Seconds, CommandIds::seekToStart })
        EXPECT_TRUE (controller->perform (id)) << id;
}

TEST_F (Commands, SpeedFadeAndGainCommandsWriteTheLoadedClip)
{
    loadClip();
    auto clip = clipTree();

    struct SpeedCase
    {
        int id;
        double semitones;
    };
    // A preset is stored as a transposition of 12 * log2 (speed) semitones. Preset 3 at 60 % gives
    // 12 * log2 (0.6) = -8.84, preset 0 at 5 % gives -51.86, 100 % gives 0, 200 % gives 12 and 400
    // % gives 24.
    for (auto c : { SpeedCase { CommandIds::speedPreset0, -51.86313713864835 }, SpeedCase { CommandIds::speedPreset3, -8.843587129862675 },
                    SpeedCase { CommandIds::speedPreset5, 0.0 }, SpeedCase { CommandIds::speedPreset7, 12.0 },
                    SpeedCase { CommandIds::speedPreset9, 24.0 } })
    {
        EXPECT_TRUE (controller->perform (c.id));
        EXPECT_NEAR ((double) clip["base_transposition"], c.semitones, 1e-9) << c.id;
    }
    // 200 % doubles the playback speed of the chain.
    controller->perform (CommandIds::speedPreset7);
    EXPECT_NEAR (controller->services().audio().transport->getSpeed(), 2.0, 1e-9);

    auto fadeIn = controller->services().soundLoader().getClip()->getFadeInTree();
    // Starts from no fade so that the first command has a known result. The command is a toggle: 0
    // becomes 0.1, and 0.1 becomes 0.
    fadeIn.setProperty ("fadeDuration", 0.0, nullptr);
    controller->perform (CommandIds::fadeIn);
    // The command stores a float widened to double, about 0.1000000015. An exact comparison with
    // the double 0.1 would fail, hence the cast from 0.1f.
    EXPECT_EQ ((double) fadeIn["fadeDuration"], (double) 0.1f);
    controller->perform (CommandIds::fadeIn);
    EXPECT_EQ ((double) fadeIn["fadeDuration"], 0.0);
    // A length that is neither 0 nor the command's own 0.1 is replaced by 0.1 and not switched
    // off.
    fadeIn.setProperty ("fadeDuration", 0.25, nullptr);
    controller->perform (CommandIds::fadeIn);
    EXPECT_EQ ((double) fadeIn["fadeDuration"], (double) 0.1f);

    // Sets a known start: two increases take the gain from 0 to 10, and one decrease takes 5 off
    // again.
    clip.setProperty ("base_gain", 0.0, nullptr);
    controller->perform (CommandIds::increaseGain);
    controller->perform (CommandIds::increaseGain);
    EXPECT_EQ ((double) clip["base_gain"], 10.0);
    controller->perform (CommandIds::decreaseGain);
    EXPECT_EQ ((double) clip["base_gain"], 5.0);

    clip.setProperty ("selection_valid", 1.0, nullptr);
    // Toggles the fade-out before clearing, so the checks below cover the fade as well as the
    // selection flag. Clearing the selection has to leave both at 0.
    controller->perform (CommandIds::fadeOut);
    controller->perform (CommandIds::clearSelection);
    EXPECT_EQ ((double) clip["selection_valid"], 0.0);
    EXPECT_EQ ((double) controller->services().soundLoader().getClip()->getFadeOutTree()["fadeDuration"], 0.0);
}

TEST_F (Commands, TheGainSliderAndTheVolumePresetsSetThePlayersGainWhichTheAudioCallbackKeeps)
{
    auto& player = controller->getAudioSourcePlayer();
    auto& slider = controller->getClipParameterEditor()->getGainSlider();
    float left[64] = {}, right[64] = {};
    float* outputs[] = { left, right };
    // Stands in for the audio device: no input channels, two outputs of 64 samples, one block for
    // each call. The case decides when a block runs and needs no open device.
    auto callback = [&] { controller->playback().audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 64, {}); };

    // Presets, with or without a clip: the player has the gain at once.
    controller->perform (CommandIds::volumePreset6);
    EXPECT_EQ (player.getGain(), 1.0f);
    controller->perform (CommandIds::volumePreset0);
    // Gain is 10 to the power of dB / 20. Preset 0 is -70 dB, so the exponent is -70 / 20 = -3.5.
    // Likewise 0.01 is -40 dB, and 15.848932 is 24 dB with an exponent of 1.2.
    EXPECT_EQ (player.getGain(), (float) std::pow (10.0, -3.5));
    controller->perform (CommandIds::volumePreset1);
    EXPECT_FLOAT_EQ (player.getGain(), 0.01f);
    controller->perform (CommandIds::volumePreset9);
    EXPECT_FLOAT_EQ (player.getGain(), 15.848932f);
    EXPECT_NEAR (slider.getValue(), 24.0, 1e-4) << "the slider shows the preset";

    // The slider while audio runs: the next blocks keep what it set.
    loadClip();
    callback();
    // The synchronous notification runs the slider's listeners inside setValue(), so the new gain
    // is in place before the next block without pumping the loop.
    slider.setValue (-12.0, juce::sendNotificationSync);
    // Several blocks are run because the callback must not put an older gain back over the
    // slider's. -12 dB has to remain 10 to the power of -0.6, about 0.501.
    for (int block = 0; block < 3; ++block)
        callback();
    EXPECT_FLOAT_EQ (player.getGain(), (float) std::pow (10.0, -0.6)) << "the slider's gain lasts";

    controller->perform (CommandIds::volumePreset5);
    callback();
    EXPECT_FLOAT_EQ (player.getGain(), (float) std::pow (10.0, -0.4));
    EXPECT_NEAR (slider.getValue(), -8.0, 1e-4);
    slider.setValue (3.0, juce::sendNotificationSync);
    callback();
    EXPECT_FLOAT_EQ (player.getGain(), (float) std::pow (10.0, 0.15)) << "a preset does not hold the slider back";
}

TEST_F (Commands, TheGainAndSpeedSlidersTellTheHelpPanelWhatTheyAre)
{
    auto& editor = *controller->getClipParameterEditor();
    auto& help = controller->getHelpInfoHandler();
    struct Row
    {
        juce::Component* pointedAt;
        juce::String id, title;
    };
    // The pointer is over a slider's track or over its number box.
    const Row rows[] = {
        { &editor.getGainSlider(), HelpInfoText::WaveformArea::GainSliderId, HelpInfoText::WaveformArea::GainSliderTitle },
        { editor.getGainSlider().getChildComponent (0), HelpInfoText::WaveformArea::GainSliderId,
          HelpInfoText::WaveformArea::GainSliderTitle },
        { &editor.getPercentSlider(), HelpInfoText::WaveformArea::SpeedSliderId, HelpInfoText::WaveformArea::SpeedSliderTitle },
        { &editor.getSemitoneSlider(), HelpInfoText::WaveformArea::SpeedSliderId, HelpInfoText::WaveformArea::SpeedSliderTitle },
    };
    // Kept so that it can be put back after the loop. The replacements capture a loop variable by
    // reference and must not be called once the loop is over.
    const auto pointer = help.componentUnderPointer;
    for (const auto& row : rows)
    {
        ASSERT_NE (row.pointedAt, nullptr);
        // Neighbouring rows expect the same id and title. Without clearing, a row whose event did
        // nothing would pass on what the row before it left.
        help.currentHelpInfo = {};
        // The handler asks this function which component is under the pointer, so the case can
        // choose the component without moving a real mouse.
        help.componentUnderPointer = [&row] { return row.pointedAt; };
        help.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                           row.pointedAt, row.pointedAt, juce::Time::getCurrentTime(), {},
                                           juce::Time::getCurrentTime(), 1, false));
        EXPECT_EQ (help.currentHelpInfo.id, row.id) << row.title;
        EXPECT_EQ (help.currentHelpInfo.title, row.title);
    }
    help.componentUnderPointer = pointer;
    EXPECT_EQ (editor.getGainSlider().description, HelpInfoText::WaveformArea::GainSliderDescription);
    EXPECT_EQ (editor.getPercentSlider().description, HelpInfoText::WaveformArea::SpeedSliderDescription);
}

TEST_F (Commands, ZoomStepsDriftAndStopAtTheScaleLimits)
{
    controller->perform (CommandIds::actualSize);
    for (int i = 0; i < 5; ++i)
        controller->perform (CommandIds::zoomIn);
    // Five steps of 0.1 end at 1.4, not 1.5. The rounding error adds up in the float scale, so the
    // fifth step comes to about 1.5000001, just over the limit, and is dropped. Going down, the
    // fifth step falls just under 0.5 in the same way and the scale stays at 0.6.
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.4f, 1e-5f);

    controller->perform (CommandIds::actualSize);
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    for (int i = 0; i < 5; ++i)
        controller->perform (CommandIds::zoomOut);
    EXPECT_NEAR (juce::Desktop::getInstance().getGlobalScaleFactor(), 0.6f, 1e-5f);

    // Out-of-range scales are dropped and not stored.
    controller->handleUIRescale (1.0);
    controller->handleUIRescale (1.51);
    controller->handleUIRescale (0.49);
    // Still the 1.0 stored before the two rejected values. The fallback of 0.0 makes a missing
    // option fail the check instead of passing unnoticed.
    EXPECT_EQ (Options::readDoubleOption ("optionUIScaleFactor", 0.0), 1.0);
    // The limits themselves are accepted: 1.5 and, below, 0.5 are both stored.
    controller->handleUIRescale (1.5);
    EXPECT_EQ (Options::readDoubleOption ("optionUIScaleFactor", 0.0), 1.5);
    controller->handleUIRescale (0.5);
    EXPECT_EQ (Options::readDoubleOption ("optionUIScaleFactor", 0.0), 0.5);
}

namespace
{
/** A source behind the transport that only keeps the read positions asked of it. */
struct PositionRecorder : juce::PositionableAudioSource
{
    juce::Array<juce::int64> asked;
    juce::int64 position = 0;

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    // Delivers silence and leaves the position alone, so playing a block cannot be mistaken for a
    // seek.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override { info.clearActiveBufferRegion(); }
    void setNextReadPosition (juce::int64 p) override
    {
        asked.add (p);
        position = p;
    }
    juce::int64 getNextReadPosition() const override { return position; }
    // Ten seconds at 48 kHz, 480000 samples, so a step forward from two seconds stays inside the
    // sound.
    juce::int64 getTotalLength() const override { return 10 * 48000; }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}
};
} // namespace

TEST_F (Commands, FiveSecondStepsMoveTheReadPositionUnboundedAndNeedAnOutputRate)
{
    // Two seconds into a sound at 48 kHz; the transport passes positions on
    // unchanged when the sound's rate is the output's.
    struct Case
    {
        int id;
        double outputRate;
        juce::Array<juce::int64> asked;
    };
    // From two seconds, back five is (2 - 5) * 48000 = -144000 and forward five is (2 + 5) * 48000
    // = 336000. The negative value shows that the step is not clamped at the start. With an output
    // rate of 0 the transport cannot turn seconds into samples, so it asks for nothing.
    const Case cases[] = {
        { CommandIds::rewind5Seconds, 48000.0, { -144000 } },
        { CommandIds::fastForward5Seconds, 48000.0, { 336000 } },
        { CommandIds::rewind5Seconds, 0.0, {} },
    };
    auto& transport = *controller->services().audio().transport;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        PositionRecorder source;
        transport.prepareToPlay (512, c.outputRate);
        transport.setSource (&source, 2, 48000.0);
        // Written straight to the field, as a call to setNextReadPosition() would itself be
        // recorded. The list is cleared after the setup so that it holds only what the command
        // asks for.
        source.position = 2 * 48000;
        source.asked.clear();

        EXPECT_TRUE (controller->perform (c.id));
        EXPECT_EQ (source.asked, c.asked);
        // The transport keeps a plain pointer to the source, which is destroyed at the end of this
        // pass, so it has to be detached first.
        transport.setSource (nullptr, 2, 0.0);
    }
}

TEST_F (Commands, ResetSortAndViewPresetsReachTheResultsTable)
{
    // A preset without a stored layout gets a new header: ask for it anew.
    auto header = [this]() -> juce::TableHeaderComponent& { return controller->view().resultsComponent().table.getHeader(); };
    // The window restore the constructor posted hands the stored preset (1)
    // to the table.
    pumpUntil ([this] { return controller->view().resultsComponent().getCurrentViewPreset() > 0; }, 2000);
    EXPECT_EQ (controller->view().resultsComponent().getCurrentViewPreset(), 1);

    // A sort chosen in the header goes into the search query; "Reset Sort"
    // takes it out of both.
    constexpr int fileNameColumn = 3;
    header().setSortColumnId (fileNameColumn, false);
    // The header reports a new sort column asynchronously, so the query gets its field only once
    // the message loop has run. "Reset Sort" needs no such wait: header and query are both clear
    // when perform() returns.
    pumpUntil ([this] { return controller->services().searchManager().query.sort.field.isNotEmpty(); }, 2000);
    ASSERT_EQ (controller->services().searchManager().query.sort.field, "filename_normalized");
    EXPECT_TRUE (controller->perform (CommandIds::resetSort));
    EXPECT_EQ (header().getSortColumnId(), 0);
    EXPECT_TRUE (controller->services().searchManager().query.sort.field.isEmpty());

    // Stores a preset other than the current 1, so the table can only show 4 if
    // restoreMainWindow() reads the option again.
    Options::getInstance()->writeIntOption ("CurrentViewPreset", 4, {});
    controller->restoreMainWindow();
    EXPECT_EQ (controller->view().resultsComponent().getCurrentViewPreset(), 4);

    // Each preset keeps its own layout: one changed under preset 2 is gone
    // under preset 3 and back when 2 is recalled.
    const int column = header().getColumnIdOfIndex (4, true);
    ASSERT_TRUE (controller->perform (CommandIds::recallViewPreset2));
    EXPECT_EQ (controller->view().resultsComponent().getCurrentViewPreset(), 2);
    EXPECT_EQ (Options::readIntOption ("CurrentViewPreset", 0), 2);
    EXPECT_EQ (controller->getCurrentViewPreset(), 2);
    // The width serves as a marker: preset 3 must not show it, and preset 2 must show it again
    // when recalled. The column is addressed by its id, which still names the same column after
    // the header is replaced.
    header().setColumnWidth (column, 321);

    ASSERT_TRUE (controller->perform (CommandIds::recallViewPreset3));
    EXPECT_EQ (controller->view().resultsComponent().getCurrentViewPreset(), 3);
    EXPECT_EQ (Options::readIntOption ("CurrentViewPreset", 0), 3);
    EXPECT_NE (header().getColumnWidth (column), 321);

    ASSERT_TRUE (controller->perform (CommandIds::recallViewPreset2));
    EXPECT_EQ (header().getColumnWidth (column), 321);
}

TEST_F (Commands, PlayReverseAndClearSelectionGoThroughTheTransport)
{
    loadClip();
    auto& transport = controller->view().transportComponent();
    auto clip = clipTree();
    // Play is a toggle. If loading has already started playback, one command stops it, and the
    // steps below begin from a stopped transport.
    if (controller->services().audio().transport->isPlaying())
        controller->perform (CommandIds::play); // autoplay

    // Play starts at the selection, as a click on the play button does.
    int started = 0;
    struct Counter : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c) : count (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (started);
    transport.playbackStarted.addChangeListener (&counter);
    clip.setProperty ("selection_valid", 1.0, nullptr);
    clip.setProperty ("selection_start", 0.5, nullptr);
    clip.setProperty ("selection_end", 1.0, nullptr);
    EXPECT_TRUE (controller->perform (CommandIds::play));
    EXPECT_TRUE (controller->services().audio().transport->isPlaying());
    EXPECT_TRUE (transport.playButton.getToggleState());
    ASSERT_TRUE (transport.anchorTime.has_value());
    EXPECT_DOUBLE_EQ (*transport.anchorTime, 0.5);
    // Change messages are delivered through the message loop, so the count is still 0 when
    // perform() returns. The check after the wait also rules out a second message delivered by
    // then.
    pumpUntil ([&] { return started > 0; }, 1000);
    EXPECT_EQ (started, 1);
    EXPECT_TRUE (controller->perform (CommandIds::play));
    EXPECT_FALSE (controller->services().audio().transport->isPlaying());
    EXPECT_FALSE (transport.playButton.getToggleState());
    // The counter is a local object, so it has to be off the broadcaster's list before the
    // function ends.
    transport.playbackStarted.removeChangeListener (&counter);

    // Reverse flips the clip's direction and the button shows it.
    EXPECT_TRUE (controller->perform (CommandIds::reverse));
    EXPECT_TRUE ((bool) clip["reverse"]);
    EXPECT_TRUE (transport.reverseButton.getToggleState());
    EXPECT_TRUE (controller->perform (CommandIds::reverse));
    EXPECT_FALSE ((bool) clip["reverse"]);
    EXPECT_FALSE (transport.reverseButton.getToggleState());

    // Clearing the selection hands the whole sound back to the looping
    // source, also when no fade changes to say so.
    transport.updateAudioSourcesFromClipSelection();
    // The selection from 0.5 to 1.0 s set above is still valid, so the loop starts at 0.5 * 48000
    // = 24000. Clearing it has to restore the full range of 0 to 96000 samples.
    ASSERT_EQ (controller->services().audio().loopingSource->getLoopStartSample(), 24000);
    EXPECT_TRUE (controller->perform (CommandIds::clearSelection));
    EXPECT_EQ (controller->services().audio().loopingSource->getLoopStartSample(), 0);
    EXPECT_EQ (controller->services().audio().loopingSource->getLoopEndSample(), 96000);
}

TEST_F (Commands, ImportCommandsOpenThePanelOnceAndTheShowCommandToggles)
{
    ASSERT_FALSE (controller->view().importComponent().isVisible());
    EXPECT_TRUE (controller->perform (CommandIds::importFromCsv));
    EXPECT_TRUE (controller->view().importComponent().isVisible());
    EXPECT_TRUE (controller->isShowingPanel ("Import"));

    // Open already: "Import from CSV..." leaves it, "Show Import Panel" closes it.
    EXPECT_TRUE (controller->perform (CommandIds::importFromCsv));
    EXPECT_TRUE (controller->view().importComponent().isVisible());
    EXPECT_TRUE (controller->perform (CommandIds::showImportPanel));
    EXPECT_FALSE (controller->view().importComponent().isVisible());
    EXPECT_TRUE (controller->perform (CommandIds::showImportPanel));
    EXPECT_TRUE (controller->view().importComponent().isVisible());
}

TEST_F (Commands, TheSendBarFollowsTheExportStateOneLoopTurnLaterAndOnlyOnAChange)
{
    auto& button = controller->view().exportComponent().sendButton;
    // The condition is never true, so this simply runs the loop for 50 ms and delivers whatever
    // the controller's construction posted. A late call would otherwise change the button during
    // the checks.
    pumpUntil ([] { return false; }, 50);

    // Enabled from the start: enabling again posts nothing, so a Send bar
    // switched off behind the controller's back stays off.
    controller->view().exportComponent().exportEnabled (false);
    controller->setExportEnabled (true);
    pumpUntil ([] { return false; }, 50);
    EXPECT_FALSE (button.isEnabled());

    // Brings the button back in line with the controller, which still counts the export as
    // enabled. The next call is then a real change and gets posted.
    controller->view().exportComponent().exportEnabled (true);
    controller->setExportEnabled (false);
    EXPECT_TRUE (button.isEnabled()) << "not before the posted call runs";
    pumpUntil ([&] { return ! button.isEnabled(); }, 1000);
    EXPECT_FALSE (button.isEnabled());
    controller->setExportEnabled (true);
    pumpUntil ([&] { return button.isEnabled(); }, 1000);
    EXPECT_TRUE (button.isEnabled());
}

TEST_F (Commands, WithNoOpenOutputDeviceNothingShowsPlaying)
{
    loadClip();
    // The program's device manager with nothing open (no ALSA device, no
    // JACK server).
    juce::AudioDeviceManager noOutput;
    // The accessor returns a reference to the controller's pointer, so the assignment redirects
    // the controller to the empty manager. The clip is loaded beforehand, which leaves the missing
    // output as the only obstacle to playing.
    controller->getDeviceManager() = &noOutput;
    auto& transport = controller->view().transportComponent();
    const struct
    {
        const char* how;
        std::function<void()> play;
    } rows[] = {
        { "the Play command", [this] { controller->perform (CommandIds::play); } },
        { "a click on the play button", [&] { transport.buttonClicked (&transport.playButton); } },
        { "a click on the waveform", [&] { transport.provideMessage ("play"); } },
        { "autoplay's start", [&] { transport.play(); } },
    };
    for (const auto& row : rows)
    {
        row.play();
        // Also matters for the rows that follow: if one start left the transport running, the next
        // toggle would stop it and appear to pass.
        EXPECT_FALSE (controller->services().audio().transport->isPlaying()) << row.how;
        EXPECT_FALSE (transport.playButton.getToggleState()) << row.how << ": the button does not show Stop";
    }
    // The local manager is destroyed when this function ends, before TearDown() destroys the
    // controller, so the controller must not keep pointing at it.
    controller->getDeviceManager() = nullptr;
}

// A drag across the waveform ends where the mouse is released: the shading
// outside the selection, the crop marker and the drag-out bar under the
// selection all show the range that is delivered.
TEST_F (Commands, TheSelectionsShadingAndBarFollowTheDragToTheReleasePoint)
{
    Options::getInstance()->writeBoolOption (Options::optionEnableClipSelectors, true);
    loadClip();
    auto& wave = *controller->getWaveformComponent();
    auto& overlay = wave.fadeOverlay;
    // The drag below runs to x = 340, which has to lie inside the overlay.
    ASSERT_GT (overlay.getWidth(), 400);
    // Builds an event at x on a fixed height of 60. The press point stays at x = 100 in each
    // event, as it does for the events of one real drag.
    auto at = [&overlay] (float x) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, 60.0f }, juce::ModifierKeys::leftButtonModifier,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay, juce::Time::getCurrentTime(), { 100.0f, 60.0f },
                                 juce::Time::getCurrentTime(), 1, false);
    };
    // The window system reports the release at a point the last move did not
    // reach.
    overlay.mouseDown (at (100.0f));
    for (float x : { 180.0f, 260.0f })
        overlay.mouseDrag (at (x));
    // The last move was at 260, so a selection that followed only the moves would end 80 pixels
    // short of the release.
    overlay.mouseUp (at (340.0f));

    auto clip = clipTree();
    ASSERT_TRUE ((bool) clip["selection_valid"]);
    const int xs = wave.timeToPixel ((double) clip["selection_start"]);
    const int xe = wave.timeToPixel ((double) clip["selection_end"]);
    // The expected pixel goes through the same conversion to time and back as the selection does,
    // so rounding to whole pixels affects both sides alike.
    EXPECT_EQ (xe, wave.timeToPixel (wave.pixelToTime (340.0))) << "the selection ends at the release";
    // The right edge of a JUCE rectangle is exclusive: a value of xe + 1 means that the last
    // column covered is xe.
    EXPECT_EQ (overlay.fadeOutRegion.getRight(), xe + 1) << "the shading starts at the selection's end";
    EXPECT_EQ (overlay.fadeInRegion.getX(), xs);
    const auto bar = wave.dragDropOverlay.getBoundsInParent();
    // Both centres are rounded to whole pixels, so an odd width can put them one pixel apart.
    EXPECT_NEAR (bar.getCentreX(), (xs + xe) / 2, 1) << "the drag-out bar sits under the selection";
    EXPECT_EQ (wave.dragDropOverlay.selectionWidth, xe - xs);
}
