/*
 * Exercises the overlay that edits a clip's selection, fades and view, using made-up mouse events
 * and no audio device. The events reach the overlay inside a full waveform view, the overlay
 * writes to the clip's state tree, and the tests read the result back from the clip, the transport
 * and the handles. Changes made in the clip tree show at once, while option changes need the
 * message loop. Pixel positions follow from a view 1048 pixels wide showing 10 s.
 */
#include "MarlAudio.h"
#include "MarlSoundLoader.h"
#include "MouseTool.h"
#include "Options.h"
#include "TemporaryFolder.h"
#include "TransportComponent.h"
#include "WaveformComponent.h"
#include "WaveformTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// 10 s over 1048 pixels: the visible part spans x = 24 .. 1024, 100 px a second.
constexpr float y = 100.0f;
// For example 4 s lies at 24 + 400 = 424. This holds only at a width of 1048 with all 10 s in
// view.
float px (double seconds) { return (float) (24 + seconds * 100.0); }
// Crop handles convert a distance over the whole width of 1048 pixels, not the 1000 between the
// margins, so a pixel is worth slightly less than the 10 ms that px() uses.
constexpr double handleSecondsPerPixel = 10.0 / 1048.0;

struct OverlayFixture
{
    OverlayFixture()
    {
        auto file = folder.getChildFile ("ten.wav");
        wftest::writeWav (file, { 0.5f }, 10 * 48000);
        EXPECT_TRUE (audio.loadFiles ({ file }, 0));
        // No device prepares the transport here, so the rate is given by hand; position() divides
        // by the same 48000.
        audio.transport->prepareToPlay (512, 48000.0);
        transport.transportSource = audio.transport.get();
        transport.loopingSource = audio.loopingSource.get();

        clip = std::make_unique<Clip> (wftest::soundFor (file, 10.0));
        clip->state.setProperty (ids::clip::viewEnd, 10.0, nullptr);
        view.setSize (1048, 200);
        // Set by hand because the clip goes straight to the view instead of through the loader.
        view.fileExists = true;
        view.setClipSelected (clip.get());
        transport.setClipSelected (clip.get());
        Options::getInstance()->writeBoolOption (Options::optionEnableClipSelectors, true);
    }
    ~OverlayFixture()
    {
        audio.transport->playing = false; // no audio thread here to fade out
        // The clip is the last member and is destroyed first, so the view and the transport must
        // let go of it here.
        view.setClipEmpty();
        transport.setClipEmpty();
    }

    // Writes the properties one by one, so listeners see states in between, such as a new start
    // with the old end.
    void select (double s, double e, double fi = 0.0, double fo = 0.0)
    {
        clip->state.setProperty (ids::clip::selectionValid, 1.0, nullptr);
        clip->state.setProperty (ids::clip::selectionStart, s, nullptr);
        clip->state.setProperty (ids::clip::selectionEnd, e, nullptr);
        clip->getFadeInTree().setProperty (ids::fade::duration, fi, nullptr);
        clip->getFadeOutTree().setProperty (ids::fade::duration, fo, nullptr);
    }
    bool valid() const { return (bool) clip->state.getProperty (ids::clip::selectionValid); }
    double start() const { return clip->selectionStart.get(); }
    double end() const { return clip->selectionEnd.get(); }
    double fi() const { return clip->getFadeInTree().getProperty (ids::fade::duration); }
    double fo() const { return clip->getFadeOutTree().getProperty (ids::fade::duration); }
    double position() const { return (double) audio.transport->getNextReadPosition() / 48000.0; }

    harkwell::test::TemporaryFolder folder;
    MarlAudio audio;
    TransportComponent transport;
    MarlSoundLoader loader;
    wftest::FakeExportController exporter;
    WaveformComponent view { loader, audio.transport.get(), &transport, &exporter, nullptr, nullptr };
    FadeOverlay& overlay { view.fadeOverlay };
    wftest::MouseTool mouse { view.fadeOverlay };
    std::unique_ptr<Clip> clip;
};
} // namespace

TEST (FadeOverlay, CropDragsShortenTheFadesAndNeverMakeThemNegative)
{
    // A value of 0 or more in fiAfter or foAfter is the expected fade in seconds. A -1 leaves that
    // fade to the check of the sum, and a -2 says it must be cut to the length of the new
    // selection.
    struct Row
    {
        const char* what;
        double s, e, fi, fo;     // before
        double fromT, toT;       // the handle and where the mouse goes
        double fiAfter, foAfter; // expected, with e or s as the handle left them
    };
    // The handle's time follows the mouse at span / overlay width per pixel.
    const Row rows[] = {
        { "end to 7 s: fade-out 4", 0, 10, 3, 5, 10, 7, 3, -1 },
        { "start to 3 s: fade-in 2", 0, 10, 3, 5, 0, 3, -1, 5 },
        { "start to 7 s past a 5 s fade-out", 0, 10, 0, 5, 0, 7, 0, -2 },
        { "end to 2 s past a 5 s fade-in", 0, 10, 5, 0, 10, 2, -2, 0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        OverlayFixture fx;
        fx.select (r.s, r.e, r.fi, r.fo);
        // From 10 to 7 s this is -3 / (10 / 1048) = -314.4, sent as -314 pixels, so the end lands
        // near 7.004 s. The 0.01 tolerance below covers that rounding.
        const float dx = (float) ((r.toT - r.fromT) / handleSecondsPerPixel);
        fx.mouse.dragFromTo (px (r.fromT), y, px (r.fromT) + std::round (dx), y);

        const double len = fx.end() - fx.start();
        EXPECT_GE (fx.fi(), 0.0);
        EXPECT_GE (fx.fo(), 0.0);
        // In the first row 3 + 5 = 8 s of fades meet a selection of about 7 s: the sum becomes 7,
        // the fade-in keeps its 3 and the fade-out drops to about 4.
        EXPECT_NEAR (fx.fi() + fx.fo(), juce::jmin (len, r.fi + r.fo), 1e-4) << "the fades fill the selection";
        if (r.fiAfter >= 0)
        {
            EXPECT_NEAR (fx.fi(), r.fiAfter, 0.01);
        }
        if (r.foAfter >= 0)
        {
            EXPECT_NEAR (fx.fo(), r.foAfter, 0.01);
        }
        if (r.fiAfter == -2)
        {
            EXPECT_NEAR (fx.fi(), len, 1e-4) << "the other fade gives way to the selection";
        }
        if (r.foAfter == -2)
        {
            EXPECT_NEAR (fx.fo(), len, 1e-4) << "the other fade gives way to the selection";
        }
    }
}

TEST (FadeOverlay, CropHandlesStopAtTheOtherEdgeAndFadeFlagsAtTheSelection)
{
    OverlayFixture fx;
    fx.select (2, 6);
    fx.mouse.dragFromTo (px (2), y, px (9), y); // start dragged past the end
    // Strictly less: a handle pushed past the other edge stops short of it, so the selection never
    // becomes empty or reversed.
    EXPECT_LT (fx.start(), fx.end());
    EXPECT_EQ (fx.end(), 6.0);
    fx.select (2, 6);
    // Ends at x = 4, in the left margin, so the target time is before 0 as well as before the
    // start.
    fx.mouse.dragFromTo (px (6), y, px (0) - 20, y); // end dragged past the start
    EXPECT_LT (fx.start(), fx.end());
    EXPECT_EQ (fx.start(), 2.0);

    // The fade-in flag (top strip) never makes the fades outgrow the selection.
    fx.select (0, 10, 0, 5);
    // The mouse asks for a fade-in of about 9.5 s, but the fade-out already takes 5 of the 10 s,
    // which leaves 5.
    fx.mouse.dragFromTo (px (0), 10, px (9.5), 10);
    EXPECT_NEAR (fx.fi(), 5.0, 1e-4);
    // The flag now stands at 5 s; the press is 2 pixels left of its line. The drag ends far
    // outside the view, and the fade stops at 0.
    fx.mouse.dragFromTo (px (5) - 2, 10, px (0) - 200, 10);
    EXPECT_EQ (fx.fi(), 0.0);
}

TEST (FadeOverlay, NewSelectionsAreOrderedClampedAndNeedMoreThan10Ms)
{
    OverlayFixture fx;
    fx.mouse.dragFromTo (px (5), y, px (3), y);
    EXPECT_TRUE (fx.valid());
    EXPECT_NEAR (fx.start(), 3.0, 1e-9);
    EXPECT_NEAR (fx.end(), 5.0, 1e-9);
    // Without this the next press, at 3 s, would land on the start handle of the selection just
    // made and move that edge.
    fx.clip->state.setProperty (ids::clip::selectionValid, false, nullptr);
    fx.mouse.dragFromTo (px (3), y, px (5), y);
    EXPECT_NEAR (fx.start(), 3.0, 1e-9) << "forwards gives the same selection";
    EXPECT_NEAR (fx.end(), 5.0, 1e-9);

    // 12 s is x = 1224, beyond the view's right edge; dragging on outside the view must not select
    // past the sound.
    fx.mouse.dragFromTo (px (8), y, px (12), y);
    EXPECT_EQ (fx.end(), 10.0) << "cut at the duration";
    // x = 2 lies in the left margin and converts to a time below 0.
    fx.mouse.dragFromTo (px (4), y, 2, y);
    EXPECT_EQ (fx.start(), 0.0) << "cut at 0";

    // At 200 px a second one pixel is 5 ms: the old selection goes, no new
    // one comes, and neither the anchor nor playback change (the mouse moved).
    fx.view.setSize (2048, 200);
    fx.select (1, 2, 0.2, 0.2);
    const auto anchor = fx.transport.anchorTime;
    // The positions are written out because px() does not fit this width. 1200 / 200 is 6 s, clear
    // of the handles at 1 and 2 s.
    fx.mouse.dragFromTo (24 + 1200, y, 24 + 1201, y);
    EXPECT_FALSE (fx.valid());
    EXPECT_EQ (fx.fi(), 0.0);
    EXPECT_EQ (fx.transport.anchorTime, anchor);
    EXPECT_FALSE (fx.audio.transport->isPlaying());
}

TEST (FadeOverlay, AClickClearsTheSelectionSetsTheAnchorAndPlays)
{
    OverlayFixture fx;
    fx.select (1, 2, 0.5, 0.1);
    fx.mouse.click (px (4), y);
    EXPECT_FALSE (fx.valid());
    EXPECT_EQ (fx.fi(), 0.0);
    // The anchor is an optional value; reading it here relies on the click having set it.
    EXPECT_NEAR (*fx.transport.anchorTime, 4.0, 1e-9);
    EXPECT_NEAR (fx.position(), 4.0, 1e-3);
    EXPECT_TRUE (fx.audio.transport->isPlaying());

    // While playing a click only moves the position and the anchor.
    fx.select (1, 2);
    // The transport still runs from the first click, which makes this the playing case.
    fx.mouse.click (px (7), y);
    EXPECT_FALSE (fx.valid());
    EXPECT_NEAR (*fx.transport.anchorTime, 7.0, 1e-9);
    EXPECT_NEAR (fx.position(), 7.0, 1e-3);
    EXPECT_TRUE (fx.audio.transport->isPlaying());

    // A double click removes the selection and both fades.
    fx.select (1, 2, 0.3, 0.3);
    // The handler is called without the clicks that come before a real double click, so the
    // cleared selection is its own work.
    fx.overlay.mouseDoubleClick (fx.mouse.event (px (1.5), y));
    EXPECT_FALSE (fx.valid());
    EXPECT_EQ (fx.fi() + fx.fo(), 0.0);
}

TEST (FadeOverlay, ClipSelectorsOptionGatesNewSelectionsAndClearsOnChange)
{
    OverlayFixture fx;
    fx.select (1, 3, 0.5, 0.5);
    Options::getInstance()->writeBoolOption (Options::optionEnableClipSelectors, false);
    // The selection goes only after the option's change has come through the message loop.
    ASSERT_TRUE (wftest::pumpUntil ([&] { return ! fx.valid(); }));
    EXPECT_EQ (fx.fi() + fx.fo(), 0.0);

    fx.mouse.dragFromTo (px (5), y, px (8), y);
    EXPECT_FALSE (fx.valid()) << "no selection while the selectors are off";
    fx.mouse.click (px (6), y);
    EXPECT_NEAR (*fx.transport.anchorTime, 6.0, 1e-9) << "clicks still set the anchor";
    EXPECT_TRUE (fx.audio.transport->isPlaying());

    // Playback is ended by hand, since the click above started it and no audio thread runs.
    fx.audio.transport->playing = false;
    fx.select (1, 3, 0.5, 0.5);
    Options::getInstance()->writeBoolOption (Options::optionEnableClipSelectors, true);
    // Switching the selectors back on clears the selection too: a change in either direction
    // removes it.
    EXPECT_TRUE (wftest::pumpUntil ([&] { return ! fx.valid(); }));
}

TEST (FadeOverlay, HandlesShowWithTheSelectionAndFlagsWithFadesOrHover)
{
    OverlayFixture fx;
    fx.clip->state.setProperty (ids::clip::selectionValid, false, nullptr);
    EXPECT_FALSE (fx.overlay.startCrop.isVisible());
    fx.select (2, 4);
    EXPECT_TRUE (fx.overlay.startCrop.isVisible());
    EXPECT_TRUE (fx.overlay.endCrop.isVisible());
    EXPECT_FALSE (fx.overlay.fadeInHandle.isVisible());
    // y = 10 is in the top strip, where hovering shows the flags although both fades are 0; at y =
    // 60 the mouse has left the strip.
    fx.overlay.mouseMove (fx.mouse.event (px (3), 10));
    EXPECT_TRUE (fx.overlay.fadeInHandle.isVisible());
    fx.overlay.mouseMove (fx.mouse.event (px (3), 60));
    EXPECT_FALSE (fx.overlay.fadeOutHandle.isVisible());
    // A fade longer than 0 keeps its flag visible without any hover.
    fx.clip->getFadeOutTree().setProperty (ids::fade::duration, 0.5, nullptr);
    EXPECT_TRUE (fx.overlay.fadeOutHandle.isVisible());
    // Lines on the edges: the start crop's line on its right edge at the start pixel.
    EXPECT_EQ (fx.overlay.startCrop.getRight() - 1, (int) px (2));
    // JUCE's getRight() is one past the last column, hence the -1 above. The start handle ends on
    // x = 224 and the end handle begins on x = 424, so both lie outside the selection they bound.
    EXPECT_EQ (fx.overlay.endCrop.getX(), (int) px (4));
}

TEST (FadeOverlay, WheelZoomsAroundTheMouseAndPansWithinTheSound)
{
    OverlayFixture fx;
    auto range = [&] { return juce::Range<double> (fx.clip->viewStart.get(), fx.clip->viewEnd.get()); };

    fx.mouse.wheel (px (5), y, 0.0f, 0.5f);
    // Half a wheel unit shrinks the 10 s span to 9 s. The mouse is at the middle, so both ends
    // give up 0.5 s.
    EXPECT_NEAR (range().getStart(), 0.5, 1e-9);
    EXPECT_NEAR (range().getEnd(), 9.5, 1e-9);
    EXPECT_EQ (fx.view.visibleRange, range());
    EXPECT_NEAR (fx.view.pixelToTime (px (5)), 5.0, 1e-9) << "the point stays under the mouse";

    for (int i = 0; i < 80; ++i)
        fx.mouse.wheel (px (5), y, 0.0f, 1.0f);
    // Going from 9 s to 0.01 s is a factor of 900; the remaining steps must hold the span at the
    // floor.
    EXPECT_NEAR (range().getLength(), 0.01, 1e-6) << "never shorter than 10 ms";

    for (int i = 0; i < 80; ++i)
        fx.mouse.wheel (30, y, 0.0f, -1.0f);
    // Zooming out near the left edge adds nearly all the new time on the right, so the range has
    // to be held at the sound's end as well as at 0.
    EXPECT_GE (range().getStart(), 0.0);
    EXPECT_LE (range().getEnd(), 10.0);

    // Pan: the span stays, the view never leaves the sound.
    fx.clip->state.setProperty (ids::clip::viewStart, 0.0, nullptr);
    fx.clip->state.setProperty (ids::clip::viewEnd, 5.0, nullptr);
    fx.mouse.wheel (px (2), y, 0.5f, 0.0f);
    // A positive sideways wheel moves the view towards the start. It is already there, so neither
    // end moves and the span is not squeezed.
    EXPECT_EQ (range(), juce::Range<double> (0.0, 5.0));
    fx.mouse.wheel (px (2), y, -0.05f, 0.0f);
    EXPECT_GT (range().getStart(), 0.0);
    EXPECT_NEAR (range().getLength(), 5.0, 1e-9);
    fx.mouse.wheel (px (2), y, -5.0f, 0.0f);
    // The wheel asks for far more than the 5 s left. The view stops at 5 to 10 s with its span
    // whole instead of being cut short at the end.
    EXPECT_NEAR (range().getEnd(), 10.0, 1e-9);
    EXPECT_NEAR (range().getLength(), 5.0, 1e-9);
    EXPECT_EQ (fx.view.visibleRange, range()) << "the view follows the clip tree";
}
