/*
 * Turns mouse gestures over the waveform into selection, fade and view values in the selected
 * clip's state, and lays out and paints the markers that show them. mouseDown classifies the press
 * through categorizeMouseEvent and stores a mode with a start value; mouseDrag computes from both
 * on each move, and mouseUp finishes the drag, handles a plain click and resets the mode. Writes
 * to the clip's trees come back through valueTreePropertyChanged, which refreshes the markers. A
 * drag has no effect until setClipSelected has supplied a valid clip. A 30 ms timer keeps the
 * playhead on the transport's read position.
 */
#include "FadeOverlay.h"

#include "AudioConstants.h"
#include "Clip.h"
#include "ColourIds.h"
#include "DatabaseFieldNames.h"
#include "MarlSoundLoader.h"
#include "Options.h"
#include "ReversibleAudioTransportSource.h"
#include "SvgImageProvider.h"
#include "TransportComponent.h"
#include "WaveformComponent.h"

namespace
{
// The int constants are ids for findColour, so a look-and-feel can change what they yield;
// slopeColour is a fixed ARGB value.
constexpr int colourAnchor = 0x2000004;
constexpr int colourCrop = 0x2000047;
constexpr int colourFadeFlag = 0x2000048;
constexpr int colourFadeFill = 0x2000051;
constexpr int colourShade = 0x2000052;
const juce::Colour slopeColour { 0xFF8CA8B4 };

} // namespace

void AnchorCursor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (colourAnchor));
}

// The icon's colour is taken once, here, while paint looks up the line's colour on each call. If
// no icon can be made, the handle still works as a bare line.
CropHandle::CropHandle (Orientation o) : orientation (o)
{
    setInterceptsMouseClicks (false, false);
    SvgImageProvider provider (o == start ? "icons/Crop_Handle_In.svg" : "icons/Crop_Handle_Out.svg");
    icon = provider.createRecolouredCopy (findColour (colourCrop));
    if (icon != nullptr)
    {
        icon->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*icon);
    }
}

void CropHandle::resized()
{
    if (icon != nullptr)
        icon->setTransformToFit ({ 0.0f, 0.0f, 9.0f, 16.0f }, juce::RectanglePlacement::stretchToFit);
}

// The line sits in the last column for the start handle and the first for the end handle, the
// column that updateFadeRegions puts on the selection edge. It begins under the 16-pixel icon; in
// a lower component its height becomes 0, not negative.
void CropHandle::paint (juce::Graphics& g)
{
    const int top = juce::jmin (16, getHeight());
    g.setColour (findColour (colourCrop));
    g.fillRect (orientation == start ? getWidth() - 1 : 0, top, 1, getHeight() - top);
}

FadeHandle::FadeHandle (Orientation o) : orientation (o)
{
    setInterceptsMouseClicks (false, false);
    SvgImageProvider provider (o == fadeIn ? "icons/Fade_In_Flag.svg" : "icons/Fade_Out_Flag.svg");
    icon = provider.createRecolouredCopy (juce::Colours::white);
    if (icon != nullptr)
    {
        // Only the flag's body follows the skin; its glyph keeps its colour.
        if (auto* background = SvgImageProvider::findDrawableWithId ("background", icon.get()))
            SvgImageProvider::recolourDrawable (background, findColour (colourFadeFlag));
        icon->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*icon);
    }
}

void FadeHandle::resized()
{
    if (icon != nullptr)
        icon->setTransformToFit ({ 0.0f, 0.0f, 17.0f, 16.0f }, juce::RectanglePlacement::stretchToFit);
}

// Mirror image of CropHandle: the fade-in line is in the first column and the fade-out line in the
// last, so each flag points into the selection, away from its own fade.
void FadeHandle::paint (juce::Graphics& g)
{
    const int top = juce::jmin (16, getHeight());
    g.setColour (findColour (colourFadeFlag));
    g.fillRect (orientation == fadeIn ? 0 : getWidth() - 1, top, 1, getHeight() - top);
}

//==============================================================================
FadeOverlay::FadeOverlay (MarlSoundLoader& l, TransportComponent* t, ReversibleAudioTransportSource* ts,
                          WaveformComponent& w)
    : loader (l), transport (t), transportSource (ts), waveform (w)
{
    // Later children lie in front of earlier ones, so the playhead, added last, is drawn over the
    // anchor and the handles.
    for (auto* c : std::initializer_list<juce::Component*> { &startCrop, &endCrop, &fadeInHandle, &fadeOutHandle,
                                                             &anchor, &playhead })
        addAndMakeVisible (c);
    setMouseClickGrabsKeyboardFocus (false);
    if (transport != nullptr)
    {
        transport->anchorChanged.addChangeListener (this);
        transport->playbackEnded.addChangeListener (this);
    }
    // All six children were just made visible; with no clip yet, this hides them again.
    updateUI();
    Options::getInstance()->addOptionListener (this);
    startTimer (0, 30);
}

// Undoes each registration made by the constructor and setClipSelected. setClipEmpty ends in
// updateUI, which uses the waveform and the transport, so both must outlive this object.
FadeOverlay::~FadeOverlay()
{
    stopTimer (0);
    Options::getInstance()->removeOptionListener (this);
    if (transport != nullptr)
    {
        transport->anchorChanged.removeChangeListener (this);
        transport->playbackEnded.removeChangeListener (this);
    }
    setClipEmpty();
}

bool FadeOverlay::hasValidClip() const
{
    return clip != nullptr && clip->isValid();
}

juce::ValueTree FadeOverlay::getClipTree() const
{
    return hasValidClip() ? clip->state : juce::ValueTree();
}

bool FadeOverlay::selectionIsValid() const
{
    return hasValidClip() && (bool) clip->state.getProperty (ids::clip::selectionValid, false);
}

double FadeOverlay::duration() const
{
    return hasValidClip() ? (double) clip->sound.getProperty (metadata::durationSeconds) : 0.0;
}

double FadeOverlay::fadeIn() const
{
    return hasValidClip() ? (double) clip->getFadeInTree().getProperty (ids::fade::duration, 0.0) : 0.0;
}

double FadeOverlay::fadeOut() const
{
    return hasValidClip() ? (double) clip->getFadeOutTree().getProperty (ids::fade::duration, 0.0) : 0.0;
}

// Needs a valid clip, which the callers check first. The null undo manager keeps the edit out of
// any undo history.
void FadeOverlay::setFadeIn (double seconds)
{
    clip->getFadeInTree().setProperty (ids::fade::duration, seconds, nullptr);
}

void FadeOverlay::setFadeOut (double seconds)
{
    clip->getFadeOutTree().setProperty (ids::fade::duration, seconds, nullptr);
}

// Returns 0 when there is no transport source as well as when its rate is 0, so a test for a rate
// above 0 also guards the pointer.
double FadeOverlay::rate() const
{
    return transportSource != nullptr ? transportSource->getSampleRate() : 0.0;
}

double FadeOverlay::playPosition() const
{
    const double r = rate();
    return r > 0.0 ? (double) transportSource->getNextReadPosition() / r : 0.0;
}

// A null or invalid clip does not deselect: the current clip stays and only the markers are
// refreshed. Use setClipEmpty to drop it.
void FadeOverlay::setClipSelected (Clip* c)
{
    if (c != nullptr && c->isValid())
    {
        // Must come first, while the members still refer to the old clip's trees, so that their
        // listeners are removed.
        setClipEmpty();
        clip = c;
        // A ValueTree listener belongs to the ValueTree object it was added to, not to the shared
        // data. These member copies therefore have to live as long as the clip is selected; a
        // listener on a temporary would vanish with it.
        listenedClip = clip->state;
        listenedFadeIn = clip->getFadeInTree();
        listenedFadeOut = clip->getFadeOutTree();
        for (auto* tree : { &listenedClip, &listenedFadeIn, &listenedFadeOut })
            tree->addListener (this);
        updateFadeRegions();
    }
    updateHandleVisibility (false);
    updateUI();
}

void FadeOverlay::setClipEmpty()
{
    if (clip != nullptr)
    {
        for (auto* tree : { &listenedClip, &listenedFadeIn, &listenedFadeOut })
        {
            // Removed before the reassignment, so that emptying the member does not itself notify
            // this object.
            tree->removeListener (this);
            *tree = {};
        }
        clip = nullptr;
    }
    updateUI();
}

void FadeOverlay::setCursorPosition (double seconds)
{
    const double r = rate();
    // Skips the seek when the position is already right. A rate of 0 gives no way to turn seconds
    // into samples.
    if (r > 0.0 && playPosition() != seconds)
    {
        transportSource->setNextReadPosition ((juce::int64) (seconds * r));
        placePlayhead();
    }
}

// The top 20 pixels belong to the fade flags and the rest to the crop handles, so the two kinds do
// not compete. Within a kind the first test wins: where zones overlap, start beats end and fade-in
// beats fade-out.
int FadeOverlay::categorizeMouseEvent (juce::Point<float> p) const
{
    if (! hasValidClip())
        return none;

    if (selectionIsValid())
    {
        const float h = (float) getHeight();
        // A zone of 28 pixels around the edge: an edge at pixel 100 is hit for x from 86 up to,
        // but not including, 114.
        auto inCropZone = [&] (double t) {
            const int xs = waveform.timeToPixel (t) - 14;
            return p.x >= xs && p.x < xs + 28 && p.y >= 20 && p.y < h;
        };
        if (inCropZone (clip->selectionStart.get()))
            return selectionStartCrop;
        if (inCropZone (clip->selectionEnd.get()))
            return selectionEndCrop;

        // Extends the fade's region by 28 pixels on both sides, so a fade of length 0 can still be
        // grabbed. A region from pixel 100 with width 51 is hit from 72 up to, but not including,
        // 179.
        auto inFlagZone = [&] (const juce::Rectangle<int>& r) {
            return p.x >= r.getX() - 28 && p.x < r.getX() - 28 + r.getWidth() + 56 && p.y >= fadeInRegion.getY()
                   && p.y < fadeInRegion.getY() + 20;
        };
        if (inFlagZone (fadeInRegion))
            return fadeInFlag;
        if (inFlagZone (fadeOutRegion))
            return fadeOutFlag;
    }
    return Options::enableClipSelectors() ? newSelection : none;
}

// Converts the horizontal distance from the press into seconds at the current zoom. With 10 s
// visible over 500 pixels, a move of 50 pixels gives 1 s.
double FadeOverlay::dragTimeOffset (const juce::MouseEvent& e) const
{
    const int dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    const double span = waveform.visibleRange.getLength();
    return getWidth() > 0 ? dx * (span / getWidth()) : 0.0;
}

void FadeOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (! hasValidClip())
        return;
    setWantsKeyboardFocus (true);
    // Returns before dragMode is set, so moving with Ctrl or the right button held edits nothing.
    if (e.mods.isCtrlDown() || e.mods.isRightButtonDown())
        return;

    const int c = categorizeMouseEvent (e.position);
    if (c == none)
        return;

    // For flags and crops the start value is the quantity being edited, to which mouseDrag adds
    // the total offset since the press. For a new selection it is the time pressed, which stays
    // one end of the range.
    switch (c)
    {
        case fadeInFlag:
            dragStartValue = fadeIn();
            break;
        case fadeOutFlag:
            dragStartValue = fadeOut();
            break;
        case selectionStartCrop:
            dragStartValue = clip->selectionStart.get();
            break;
        case selectionEndCrop:
            dragStartValue = clip->selectionEnd.get();
            break;
        default:
            dragStartValue = waveform.pixelToTime ((double) e.getPosition().x);
            // The old selection survives until the drag is long enough to replace it, or until
            // mouseUp finds this flag still set.
            newSelectionPending = true;
            break;
    }
    dragMode = c;
}

void FadeOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (! hasValidClip() || dragMode == none)
        return;

    // Read afresh on each move, so a fade shortened by a crop drag does not grow back when the
    // handle is dragged back.
    const double s = clip->selectionStart.get(), e0 = clip->selectionEnd.get();
    const double fi = fadeIn(), fo = fadeOut(), dur = duration();
    const double dt = dragTimeOffset (e);
    // Clamps in single precision and needs lo <= hi, which is why the upper limits below are
    // themselves kept at 0 or more.
    auto clampF = [] (double v, double lo, double hi) { return (double) juce::jlimit ((float) lo, (float) hi, (float) v); };

    if (dragMode == newSelection)
    {
        const double t = waveform.pixelToTime ((double) e.getPosition().x);
        const double a = juce::jmin (t, dragStartValue), b = juce::jmax (t, dragStartValue);
        // Ranges of 0.01 s or less are ignored: before that the old selection stays, and
        // afterwards the last longer range stays. Ordering a and b first lets the drag run in
        // either direction.
        if (b - a > 0.01)
        {
            if (newSelectionPending)
            {
                newSelectionPending = false;
                clearSelection();
            }
            setRangeValid (a, b);
        }
        constrainFadeTimes();
        updateHandleVisibility (true);
        updateFadeRegions();
        updateUI();
        return;
    }

    switch (dragMode)
    {
        case fadeInFlag:
            // The fade may take what the other one leaves: in a selection from 2 to 10 s with a 3
            // s fade-out, the fade-in stops at 5 s.
            setFadeIn (clampF (dragStartValue + dt, 0.0, juce::jmax (e0 - s - fo, 0.0)));
            break;
        case fadeOutFlag:
            // The offset is subtracted because the fade-out's handle is at its beginning, so
            // dragging left lengthens it.
            setFadeOut (clampF (dragStartValue - dt, 0.0, juce::jmax (e0 - s - fi, 0.0)));
            break;
        case selectionStartCrop:
        {
            const double s2 = clampF (juce::jmin (e0, dragStartValue + dt), 0.0, juce::jmax (dur, 0.0));
            setRangeValid (s2, e0);
            if (fi + s2 > e0 - fo)
            {
                // The two fades never fill more than the selection and never
                // go negative: the fade-in gives way first, then the fade-out.
                const double len = juce::jmax (0.0, e0 - s2);
                // With a selection of 0 to 10 s, a 4 s fade-in and a 3 s fade-out, moving the
                // start to 5 leaves a fade-in of 2. Moving it to 8 gives -1, so the fade-in
                // becomes 0 and the fade-out is cut to the remaining 2.
                const double newFadeIn = e0 - s2 - fo;
                setFadeIn (juce::jmax (0.0, newFadeIn));
                if (newFadeIn < 0.0)
                    setFadeOut (juce::jmin (fo, len));
            }
            break;
        }
        case selectionEndCrop:
        {
            const double e2 = clampF (juce::jmax (s, dragStartValue + dt), 0.0, juce::jmax (dur, 0.0));
            setRangeValid (s, e2);
            if (s + fi > e2 - fo)
            {
                const double len = juce::jmax (0.0, e2 - s);
                // Here the fade-out gives way first. With 0 to 10 s and fades of 4 and 3, an end
                // at 6 leaves a fade-out of 2; an end at 3 gives -1, so the fade-out becomes 0 and
                // the fade-in 3.
                const double newFadeOut = e2 - s - fi;
                setFadeOut (juce::jmax (0.0, newFadeOut));
                if (newFadeOut < 0.0)
                    setFadeIn (juce::jmin (fi, len));
            }
            break;
        }
        default:
            break;
    }
    constrainFadeTimes();
    updateHandleVisibility (false);
    updateFadeRegions();
    updateUI();
}

void FadeOverlay::mouseUp (const juce::MouseEvent& e)
{
    if (! hasValidClip())
        return;

    // The window system reports the release where the button went up, which
    // the last move may not have reached: the drag ends there, so that the
    // selection, its shading, the crop markers and the drag-out bar all show
    // the range that is delivered.
    if (dragMode != none && juce::roundToInt (e.position.x - e.mouseDownPosition.x) != 0)
        mouseDrag (e);

    // Still pending means the drag never got past 0.01 s, so a plain click outside the handles
    // removes the selection.
    if (newSelectionPending)
    {
        newSelectionPending = false;
        clearSelection();
    }

    const double t = waveform.pixelToTime ((double) e.getPosition().x);
    const int dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    const double r = rate();

    // A release less than about half a pixel from the press, measured horizontally, counts as a
    // click. When stopped, the anchor and read position are set before "play" is sent, so playback
    // starts there; while playing, the sound just jumps.
    if (dx == 0 && transport != nullptr && transportSource != nullptr)
    {
        if (! transportSource->isPlaying())
        {
            transport->setAnchorTime (t);
            if (r > 0.0)
                transportSource->setNextReadPosition ((juce::int64) (t * r));
            updateUI();
            transport->provideMessage ("play");
        }
        else
        {
            if (r > 0.0)
                transportSource->setNextReadPosition ((juce::int64) (t * r));
            transport->setAnchorTime (t);
        }
    }
    dragMode = none;
}

void FadeOverlay::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! hasValidClip())
        return;
    clip->state.setProperty (ids::clip::selectionValid, 0, nullptr);
    setFadeIn (0.0);
    setFadeOut (0.0);
    updateUI();
}

// Limits both ends to the sound and stores them only if a positive length remains. An empty or
// reversed range leaves the earlier selection untouched.
void FadeOverlay::setRangeValid (double start, double end)
{
    if (! hasValidClip())
        return;
    const double dur = juce::jmax (0.0, duration());
    start = juce::jlimit (0.0, dur, start);
    end = juce::jlimit (0.0, dur, end);
    if (end > start)
    {
        // Each write that changes a value calls valueTreePropertyChanged before the next line
        // runs, so the listener can run with the new start and the old end.
        clip->state.setProperty (ids::clip::selectionValid, 1.0, nullptr);
        clip->state.setProperty (ids::clip::selectionStart, start, nullptr);
        clip->state.setProperty (ids::clip::selectionEnd, end, nullptr);
    }
}

// Caps each fade at the selection length separately, not their sum; the sum is kept within bounds
// by the cases in mouseDrag.
void FadeOverlay::constrainFadeTimes()
{
    if (! hasValidClip())
        return;
    const double len = clip->selectionEnd.get() - clip->selectionStart.get();
    setFadeIn (juce::jmin (fadeIn(), len));
    setFadeOut (juce::jmin (fadeOut(), len));
}

// Start and end keep their values in the tree; only the valid flag and the fades are reset, so
// readers must check the flag first.
void FadeOverlay::clearSelection()
{
    if (! hasValidClip())
        return;
    clip->state.setProperty (ids::clip::selectionValid, false, nullptr);
    setFadeIn (0.0);
    setFadeOut (0.0);
}

void FadeOverlay::mouseMove (const juce::MouseEvent& e)
{
    const bool inZone = e.y < 25;
    // Acts only when the mouse crosses the border of the top 25 pixels, sparing a repaint on each
    // move. The flag brings up the fade handles and slopes even for fades of length 0.
    if (inZone != mouseInFlagZone)
    {
        mouseInFlagZone = inZone;
        updateHandleVisibility (false);
        repaint();
    }
}

void FadeOverlay::mouseExit (const juce::MouseEvent&)
{
    if (mouseInFlagZone)
    {
        mouseInFlagZone = false;
        updateHandleVisibility (false);
        repaint();
    }
}

juce::MouseCursor FadeOverlay::getMouseCursor()
{
    // Tested first, so the I-beam stays while a selection drag passes over handles. Without a
    // drag, an empty spot shows the normal cursor.
    if (dragMode == newSelection)
        return juce::MouseCursor::IBeamCursor;
    switch (categorizeMouseEvent (getMouseXYRelative().toFloat()))
    {
        case fadeInFlag:
        case fadeOutFlag:
            return juce::MouseCursor::CrosshairCursor;
        case selectionStartCrop:
            return juce::MouseCursor::RightEdgeResizeCursor;
        case selectionEndCrop:
            return juce::MouseCursor::LeftEdgeResizeCursor;
        default:
            return juce::MouseCursor::NormalCursor;
    }
}

void FadeOverlay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! hasValidClip())
        return;

    // Events of other components and those without movement go to the base class, which passes
    // them on to the parent.
    if (e.eventComponent != this || (wheel.deltaY == 0.0f && wheel.deltaX == 0.0f))
    {
        Component::mouseWheelMove (e, wheel);
        updateFadeRegions();
        return;
    }

    const double vs = clip->viewStart.get(), ve = clip->viewEnd.get();
    const double dur = duration();

    if (wheel.deltaY != 0.0f)
    {
        // Zoom around the time under the mouse.
        const double t = waveform.pixelToTime ((double) e.getPosition().x);
        // With a view of 0 to 10 s, the mouse at 4 s and deltaY 1, f is 0.8 and the view becomes
        // 0.8 to 8.8: the mouse time stays 40 % across.
        const double f = 1.0 - 0.2 * wheel.deltaY;
        double newStart = t + f * (vs - t), newEnd = t + f * (ve - t);
        if (newEnd - newStart == 0.0)
            return;
        // Holds the span at 0.01 s, still split around t as before: 0 to 10 s with t at 4 becomes
        // 3.996 to 4.006. This also catches a negative span from deltaY above 5, and ve > vs
        // prevents a division by 0.
        if (newEnd - newStart < 0.01 && ve > vs)
        {
            newStart = t - 0.01 * (t - vs) / (ve - vs);
            newEnd = t + 0.01 * (ve - t) / (ve - vs);
        }
        const double viewEnd = juce::jmin (newEnd, dur);
        const double viewStart = juce::jmin (juce::jmax (newStart, 0.0), viewEnd);
        clip->state.setProperty (ids::clip::viewStart, viewStart, nullptr);
        clip->state.setProperty (ids::clip::viewEnd, viewEnd, nullptr);
        // The tree writes above already ran the listener, before the waveform had its new range,
        // so regions, anchor and playhead are laid out again after this call.
        waveform.setVisibleRange ({ viewStart, viewEnd });
        waveform.repaint();
        updateFadeRegions();
        updateUI();
        placePlayhead();
        return;
    }

    // Pan with a constant span.
    const double span = ve - vs;
    // A negative deltaX moves the view later. At 1000 pixels for 10 s, -0.01953 shifts it by 10
    // pixels, or 0.1 s. Only the limit in the direction of travel is applied.
    const double shift = wheel.deltaX * (span / juce::jmax (1, getWidth())) / -0.001953;
    const double newStart = wheel.deltaX < 0.0f ? juce::jmin (vs + shift, dur - span) : juce::jmax (vs + shift, 0.0);
    clip->state.setProperty (ids::clip::viewStart, newStart, nullptr);
    clip->state.setProperty (ids::clip::viewEnd, newStart + span, nullptr);
    updateFadeRegions();
}

void FadeOverlay::updateFadeRegions()
{
    if (! hasValidClip())
        return;
    const double s = clip->selectionStart.get(), e = clip->selectionEnd.get();
    const int h = getHeight();
    const int xs = waveform.timeToPixel (s);
    // The extra pixel makes both end columns part of the region, so a fade of length 0 is 1 pixel
    // wide and getRight() - 1 is the column where the fade ends.
    fadeInRegion = { xs, 0, waveform.timeToPixel (s + fadeIn()) - xs + 1, h };
    const int xo = waveform.timeToPixel (e - fadeOut());
    fadeOutRegion = { xo, 0, waveform.timeToPixel (e) - xo + 1, h };

    // Each offset puts the handle's own line on its edge: the fade-out handle starts 16 pixels
    // early because its line is in column 16 of 17, the start crop 8 early for column 8 of 9.
    fadeInHandle.setBounds (fadeInRegion.getRight() - 1, 0, 17, h);
    fadeOutHandle.setBounds (fadeOutRegion.getX() - 16, 0, 17, h);
    startCrop.setBounds (waveform.timeToPixel (s) - 8, 0, 9, h);
    endCrop.setBounds (waveform.timeToPixel (e), 0, 9, h);
    repaint();
}

// force affects the crop handles alone. The fade handles need a valid selection, plus either the
// mouse in the top band or a fade above 0.
void FadeOverlay::updateHandleVisibility (bool force)
{
    const bool valid = selectionIsValid();
    startCrop.setVisible (force || valid);
    endCrop.setVisible (force || valid);
    const bool showHandles = valid && (mouseInFlagZone || fadeIn() > 0.0 || fadeOut() > 0.0);
    fadeInHandle.setVisible (showHandles);
    fadeOutHandle.setVisible (showHandles);
}

void FadeOverlay::updateUI()
{
    const double anchorTime = transport != nullptr ? transport->anchorTime.value_or (0.0) : 0.0;
    anchor.setBounds (waveform.timeToPixel (anchorTime), 18, 1, juce::jmax (0, getHeight() - 18));
    updateHandleVisibility (false);
    // Anchor and selection exclude each other on screen: the anchor shows only while no valid
    // selection exists.
    anchor.setVisible (hasValidClip() && ! selectionIsValid());
    playhead.setVisible (hasValidClip());
}

void FadeOverlay::placePlayhead()
{
    playhead.setBounds (waveform.timeToPixel (playPosition()) - 4, 0, 9, getHeight());
}

void FadeOverlay::resized()
{
    updateFadeRegions();
    placePlayhead();
}

void FadeOverlay::timerCallback (int timerId)
{
    if (timerId == 0)
        placePlayhead();
}

// Switching the option either way drops the selection and its fades.
void FadeOverlay::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (key == Options::optionEnableClipSelectors && hasValidClip())
        clearSelection();
}

// Serves all three listened trees, so a fade's duration arrives here as well as the clip's own
// properties.
void FadeOverlay::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == ids::clip::selectionStart || property == ids::clip::selectionEnd || property == ids::fade::duration
        || property == ids::clip::selectionValid)
    {
        updateHandleVisibility (false);
        updateFadeRegions();
    }
    else if (property == ids::clip::viewStart || property == ids::clip::viewEnd)
    {
        updateUI();
        placePlayhead();
    }
}

void FadeOverlay::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (transport == nullptr)
        return;
    if (source == &transport->anchorChanged)
    {
        const double anchorTime = transport->anchorTime.value_or (0.0);
        anchor.setBounds (waveform.timeToPixel (anchorTime), 18, 1, juce::jmax (0, getHeight() - 18));
    }
    else if (source == &transport->playbackEnded)
    {
        // Asks the loader for its clip instead of using the selected one. The read position is
        // then parked at the end of the selection, or of the sound if nothing is selected.
        auto* current = loader.getClip();
        if (current == nullptr || ! current->isValid())
            return;
        const double target = (bool) current->state.getProperty (ids::clip::selectionValid, false)
                                  ? current->selectionEnd.get()
                                  : (double) current->sound.getProperty (metadata::durationSeconds);
        if (playPosition() != target)
        {
            if (rate() > 0.0)
                transportSource->setNextReadPosition ((juce::int64) (target * rate()));
            placePlayhead();
        }
    }
}

void FadeOverlay::paint (juce::Graphics& g)
{
    if (! hasValidClip() || ! selectionIsValid())
        return;

    const double s = clip->selectionStart.get(), e = clip->selectionEnd.get();
    const double fi = fadeIn(), fo = fadeOut();
    const int x0 = waveform.timeToPixel (0.0), xs = waveform.timeToPixel (s), xe = waveform.timeToPixel (e);
    const int H = getHeight(), W = getWidth(), top = juce::jmin (18, H);

    // The cast selects the overload taking 0 to 255, not the float one taking 0 to 1; 0xE6 is 230,
    // about 90 % opaque.
    g.setColour (findColour (colourShade).withAlpha ((juce::uint8) 0xE6));
    if (xs > x0)
        g.fillRect (0, top, xs + 1, H - top);
    if (W - xe > 0)
        g.fillRect (xe, top, W - xe, H - top);

    const int xi = waveform.timeToPixel (s + fi), xo = waveform.timeToPixel (e - fo);
    g.setColour (slopeColour);
    // Fades of length 0 get their slopes, then vertical lines, only while the mouse is in the top
    // band.
    if (mouseInFlagZone || fi > 0.0 || fo > 0.0)
    {
        g.drawLine ((float) xs, (float) H, (float) xi, 18.0f, 1.0f);
        g.drawLine ((float) xo, 18.0f, (float) xe, (float) H, 1.0f);
    }

    g.setColour (findColour (colourFadeFill).withAlpha ((juce::uint8) 0xE6));
    juce::Path in, out;
    // The triangles cover the area above the slopes, the part of the level that the fade takes
    // away. A fade of length 0 gives a triangle without area, so nothing is filled.
    in.addTriangle ((float) xs, 18.0f, (float) xi, 18.0f, (float) xs, (float) H);
    out.addTriangle ((float) xo, 18.0f, (float) xe, 18.0f, (float) xe, (float) H);
    g.fillPath (in);
    g.fillPath (out);

    g.setColour (findColour (colourFadeFlag).withAlpha ((juce::uint8) 0x66));
    g.fillRect (fadeInRegion.getRight() - 1, 0, 1, H);
    g.fillRect (fadeOutRegion.getX(), 0, 1, H);
}
