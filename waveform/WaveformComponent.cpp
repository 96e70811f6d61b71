/*
 * Shows the waveforms of the sound being loaded, with ruler, overlays, channel labels and zoom, or
 * a message panel when there is nothing to draw. The loader's notifications drive it: the start of
 * a load resets the flags, progress retries whatever could not be set up yet, "loaded enough"
 * selects the clip, and the finish decides between waveforms and an error text. The selected
 * clip's tree then reports changes of view and selection, which end in resized(). That method does
 * the whole layout from the current state, so code that changes this state calls it afterwards.
 * Waveforms and ruler keep margins of 24 pixels at each side, and the conversions between time and
 * pixels rely on them.
 */
#include "WaveformComponent.h"

#include "AudioConstants.h"
#include "Clip.h"
#include "ColourIds.h"
#include "DatabaseFieldNames.h"
#include "Fonts.h"
#include "HelpInfoText.h"
#include "MarlLogger.h"
#include "MarlSoundLoader.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "SvgImageProvider.h"

namespace
{
constexpr int colourBackground = 0x2000052;
constexpr int colourBottomLine = 0x2000053;
constexpr int colourTitle = 0x2000003;
constexpr int colourMessage = 0x2000058;
constexpr int colourLabel = 0x2000056;
constexpr int colourPlayhead = 0x2000008;
constexpr int commandRelink = 0x20002A;
constexpr int commandRemap = 0x20002B;

void setHelp (SettableHelpInfoClient& c, const juce::String& id, const juce::String& title, const juce::String& text)
{
    c.helpId = id;
    c.title = title;
    c.description = text;
}

// A fresh, empty text each time, so that the parts appended after one failed load do not pile up
// on those of an earlier one.
juce::AttributedString defaultDetails()
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
    return text;
}
} // namespace

WaveformComponent::MessagePanel::MessagePanel()
{
    // An opaque component has to cover its whole area, which the fillAll() in paint() does.
    setOpaque (true);
    details.setJustification (juce::Justification::centred);
    details.setWordWrap (juce::AttributedString::byWord);
}

void WaveformComponent::MessagePanel::paint (juce::Graphics& g)
{
    // Laid out from the panel's own bounds: a repaint of part of it draws
    // that part where the whole panel has it.
    const auto area = getLocalBounds();
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.fillAll (findColour (colourBackground));
    g.setFont (Fonts::browser());
    g.setColour (findColour (colourTitle));
    g.drawFittedText (title, x, y, w, 20, juce::Justification::centredTop, 3);
    g.setColour (findColour (colourMessage));
    g.drawFittedText (message, x, y + 20, w, 20, juce::Justification::centredTop, 3);
    // The details take 60 % of the width and 70 % of the height, centred but 10 pixels lower. A
    // panel of 500 × 200 gives a box of 300 × 140 at x = 100, y = 40.
    const int bw = (int) (w * 0.6), bh = (int) (h * 0.7);
    details.draw (g, juce::Rectangle<int> (x + (w - bw) / 2, y + 10 + (h - bh) / 2, bw, bh).toFloat());
}

//==============================================================================
WaveformComponent::WaveformComponent (MarlSoundLoader& loader, ReversibleAudioTransportSource* transportSource,
                                      TransportComponent* transportControls, WaveformExportController* controller,
                                      juce::Component* mainWindow, WaveformHost* h)
    : soundLoader (loader),
      exportController (controller),
      fadeOverlay (loader, transportControls, transportSource, *this),
      dragDropOverlay (controller, mainWindow),
      host (h)
{
    using namespace HelpInfoText::WaveformArea;

    {
        SvgImageProvider handle ("icons/Playhead_Handle.svg");
        fadeOverlay.playhead.setHandle (handle.createRecolouredCopy (fadeOverlay.playhead.findColour (colourPlayhead)));
    }

    bottomLine.getProperties().set ("backgroundColourId", colourBottomLine);
    messageDetails = defaultDetails();

    setHelp (*this, WaveformViewId, WaveformViewTitle, WaveformViewDescription);
    setHelp (thumbnails, WaveformViewId, WaveformViewTitle, WaveformViewDescription);
    setHelp (timeRuler, TimelineId, TimelineTitle, TimelineDescription);
    setHelp (zoomSlider, WaveformZoomId, WaveformZoomTitle, WaveformZoomDescription);
    setHelp (dragDropOverlay, WaveformDnDId, WaveformDnDTitle, WaveformDnDDescription);
    soundLoader.addMarlListener (this);

    // Children added later lie in front: the fade overlay covers the waveforms, and the drag
    // overlay covers both.
    addAndMakeVisible (thumbnails);
    addAndMakeVisible (timeRuler);
    addAndMakeVisible (fadeOverlay);
    zoomSlider.slider.addListener (this);
    // Hidden until setClipSelected() shows it.
    addChildComponent (zoomSlider);
    addAndMakeVisible (dragDropOverlay);
    addAndMakeVisible (bottomLine);
    messagePanel = std::make_unique<MessagePanel>();
    addChildComponent (*messagePanel);

    // Added after the opaque message panel, so that the two buttons appear on top of it.
    for (auto* button : { &relinkButton, &remapButton })
    {
        button->setButtonIcon (button == &relinkButton ? "icons/Relinker.svg" : "icons/Remapper.svg", false);
        button->setButtonIconHeight (12, ColouredButton::All);
        button->setIconJustification (juce::Justification::centredLeft);
        button->iconXOffset = 7;
        // Called by hand so that the button's layout runs with the new icon offset.
        button->resized();
        button->addListener (this);
        addChildComponent (button);
    }

    if (exportController != nullptr)
        exportController->addChangeListener (this);
}

WaveformComponent::~WaveformComponent()
{
    // No loader notification may reach the panel once it is gone.
    soundLoader.removeMarlListener (this);
    // Only the pointer is dropped. The listener is removed through listenedClip, a handle to the
    // tree held here, so the clip itself need not exist any more.
    selectedClip = nullptr;
    if (listenedClip.isValid())
        listenedClip.removeListener (this);
    if (exportController != nullptr)
        exportController->removeChangeListener (this);
    zoomSlider.slider.removeListener (this);
    thumbnails.clearAllThumbnails();
    messagePanel.reset();
}

bool WaveformComponent::clipIsValid() const
{
    return selectedClip != nullptr && selectedClip->isValid();
}

double WaveformComponent::soundDuration() const
{
    return clipIsValid() ? (double) selectedClip->sound.getProperty (metadata::durationSeconds) : 0.0;
}

// Maps the visible range onto the width between the margins. With a width of 1048 and a view from
// 0 to 10 s, 5 s lands on 5 * 1000 / 10 + 24 = 524. The result is not clamped: times outside the
// view give pixels outside the margins. Without a clip or a duration it is the left margin, and
// for an empty view the right one.
int WaveformComponent::timeToPixel (double t) const
{
    const int W = getWidth();
    if (! clipIsValid() || soundDuration() == 0.0)
        return 24;
    const double vs = visibleRange.getStart(), ve = visibleRange.getEnd();
    if (ve == vs)
        return W - 24;
    return (int) ((t - vs) * (W - 48) / (ve - vs) + 24);
}

// The inverse of timeToPixel(): pixel 524 in the same example gives 5 s. That method truncates to
// whole pixels, so a round trip can be off by up to a pixel's worth of time.
double WaveformComponent::pixelToTime (double x) const
{
    const int W = getWidth();
    if (! clipIsValid() || soundDuration() == 0.0)
        return 0.0;
    const double vs = visibleRange.getStart(), ve = visibleRange.getEnd();
    // No pixels are left between the margins, and the division below would be by zero.
    if (W == 48)
        return ve;
    return (ve - vs) * (x - 24) / (W - 48) + vs;
}

// Passes a changed range on to the ruler and the waveforms. An unchanged one returns early, which
// saves repaints when several notifications report the same view.
void WaveformComponent::setVisibleRange (juce::Range<double> range)
{
    if (range.getStart() == visibleRange.getStart() && range.getEnd() == visibleRange.getEnd())
        return;
    visibleRange = range;
    timeRuler.setVisibleRange (visibleRange);
    if (thumbnails.visibleRange != range)
    {
        thumbnails.visibleRange = range;
        thumbnails.repaint();
    }
}

// Lets the fade overlay work with the loader's clip before this component selects it. If the clip
// is missing or invalid, overlayHasClip stays false and updateSound() tries again at the next
// notification.
void WaveformComponent::handOverlayTheLoaderClip()
{
    auto* clip = soundLoader.getClip();
    overlayHasClip = clip != nullptr && clip->isValid();
    if (overlayHasClip)
    {
        fadeOverlay.setClipSelected (clip);
        fadeOverlay.setCursorPosition (0.0);
    }
}

void WaveformComponent::postVisibilityUpdate()
{
    // The call runs later from the message loop, when this component may already be deleted; the
    // weak reference is then null and nothing happens.
    juce::WeakReference<WaveformComponent> weak (this);
    juce::MessageManager::callAsync (
        [weak] {
            if (weak != nullptr)
                weak->updateComponentVisibility();
        });
}

// Shows the whole sound. Returns false while the loader has none, so that the caller can try
// again; a negative duration counts as 0.
bool WaveformComponent::updateRange()
{
    if (! soundLoader.getHasSound())
        return false;
    const double d = juce::jmax (0.0, (double) soundLoader.getCurrentSound().getProperty (metadata::durationSeconds));
    setVisibleRange ({ 0.0, d });
    return true;
}

// Does up to three pieces of set-up, each guarded by its own flag: the range, the overlay's clip
// and the waveform files. The loader's notifications call it repeatedly, and a piece that is not
// ready yet waits for the next call.
void WaveformComponent::updateSound()
{
    if (! rangeSet)
        rangeSet = updateRange();
    if (! overlayHasClip)
        handOverlayTheLoaderClip();
    if (! thumbnailsPending || ! soundLoader.getHasSound())
        return;

    // A local sound is drawn from its own files, which are complete from the
    // start: its waveform never waits for the copy into the preview cache.
    // They are tried once per load (another try would only log again).
    const auto& source = soundLoader.getSourceFile();
    if (source != juce::File())
    {
        // A failed attempt is not repeated for this load. thumbnailsPending then stays true, and
        // soundHasLoadedEnough() logs a warning.
        if (sourceFilesTried)
            return;
        sourceFilesTried = true;
        auto files = soundLoader.getCurrentSound().getMultimonoFiles();
        files.removeEmptyStrings();
        if (files.isEmpty())
            files.add (source.getFullPathName());
        thumbnailsPending = ! thumbnails.setFiles (files, 0, false);
        // With waveforms present, resized() takes its other branch and gives them their bounds at
        // once, without waiting for the load to end.
        if (thumbnails.getNumThumbnails() > 0)
            resized();
        return;
    }

    // Without a source file the paths come from the sound or, failing that, from the clip, which
    // has to be valid first. An empty list leaves the request pending.
    auto* clip = soundLoader.getClip();
    if (! soundLoader.getHasSound() || clip == nullptr || ! clip->isValid())
        return;
    auto files = soundLoader.getCurrentSound().getMultimonoFiles();
    if (files.isEmpty())
        files = clip->getFilePaths();
    files.removeEmptyStrings();
    if (files.isEmpty())
        return;
    thumbnailsPending = ! thumbnails.setFiles (files, soundLoader.getExpectedLengthInSamples());
}

// Lets go of the clip but leaves the waveforms and the zoom slider alone; setClipEmpty() clears
// those as well. Resetting clipValidWhenEnough makes soundLoaderFinished() select a clip again.
void WaveformComponent::releaseClip()
{
    if (listenedClip.isValid())
        listenedClip.removeListener (this);
    listenedClip = {};
    selectedClip = nullptr;
    clipValidWhenEnough = false;
    fadeOverlay.setClipEmpty();
}

void WaveformComponent::soundHasBeenCleared (MarlBroadcaster*)
{
    // The sound and its clip are gone: so are its waveforms.
    releaseClip();
    setClipEmpty();
}

void WaveformComponent::soundLoadingHasStarted (MarlBroadcaster*)
{
    // Never keep a clip that is not the loader's current one.
    if (selectedClip != nullptr && selectedClip != soundLoader.getClip())
    {
        releaseClip();
        setClipEmpty();
    }
    // These flags are reset before updateSound() runs, because it reads them to decide what is
    // still to be done for the new load. isLoading also keeps the message panel hidden until the
    // result is known.
    isLoading = true;
    fileExists = false;
    fileOffline = false;
    thumbnailsPending = true;
    sourceFilesTried = false;
    overlayHasClip = false;
    rangeSet = updateRange();
    handOverlayTheLoaderClip();
    updateSound();
    thumbnails.setProgress (0.0);
    postVisibilityUpdate();
}

void WaveformComponent::soundLoaderProgress (MarlBroadcaster*, double fraction)
{
    updateSound();
    thumbnails.setProgress (fraction);
    // Shown right away: updateComponentVisibility() may have hidden the waveforms while there were
    // none.
    thumbnails.setVisible (true);
}

void WaveformComponent::soundHasLoadedEnough (MarlBroadcaster*)
{
    isLoading = false;
    updateSound();
    // Sets the view to the whole sound first; setClipSelected() below then replaces it with the
    // view stored in the clip. The other way round, the stored view would be lost.
    updateRange();
    if (auto* clip = soundLoader.getClip())
    {
        // Remembered so that soundLoaderFinished() selects the clip only if it was missing or
        // invalid at this point.
        clipValidWhenEnough = clip->isValid();
        setClipSelected (clip);
    }
    else
    {
        clipValidWhenEnough = false;
    }
    timeRuler.showTicks = soundLoader.getHasSound();
    timeRuler.repaint();
    if (thumbnailsPending)
        MarlLogger::getInstance().logWarning ("WaveformComponent::soundHasLoadedEnough",
                                              "Warning: Failed to update thumbnail files for: "
                                                  + soundLoader.getCurrentSound().getProperty (metadata::filePath).toString());
    postVisibilityUpdate();
}

// Settles the outcome of a load. It counts as failed unless there are waveforms, the clip is
// valid, the status is completed and the clip's first file exists. A failure is logged and its
// text prepared here; whether the text is seen is up to updateComponentVisibility().
void WaveformComponent::soundLoaderFinished (MarlBroadcaster*, CompletionStatus status)
{
    isLoading = false;
    updateSound();
    updateRange();
    if (! clipValidWhenEnough)
        if (auto* clip = soundLoader.getClip())
            setClipSelected (clip);

    thumbnails.setProgress (1.0);

    bool loadFailed = true;
    if (thumbnails.getNumThumbnails() > 0 && clipIsValid())
    {
        const auto paths = selectedClip->getFilePaths();
        // The test for an absolute path comes first because juce::File expects one. An empty list
        // gives an empty string, which fails that test.
        fileExists = juce::File::isAbsolutePath (paths[0]) && juce::File (paths[0]).existsAsFile();
        loadFailed = ! (status == completed && fileExists);
    }
    else
    {
        fileExists = false;
    }

    if (loadFailed)
    {
        auto& sound = soundLoader.getCurrentSound();
        const auto path = sound.getProperty (metadata::filePath).toString();
        const bool pathExists = ResourceUtilities::pathExists (path);
        MarlLogger::getInstance().logError ("WaveformComponent::soundLoaderFinished",
                                            "Error: " + juce::String ((int) status) + " loading sound: " + path
                                                + " exists: " + (pathExists ? "1" : "0"));

        // Only a local sound whose path does not exist is reported as offline, which also offers
        // the relink and remap buttons. Cloud sounds, and files that exist but could not be read,
        // get the general message.
        if (soundLoader.getHasSound() && ! sound.isCloudSound() && ! fileExists && ! pathExists)
        {
            fileOffline = true;
            messageTitle = "\"" + path + "\"";
            messageText = "Could not be found.";
            messageDetails = defaultDetails();
            const juce::Font plain (17.0f), bold (17.0f, juce::Font::bold);
            const auto dim = juce::Colours::white.withAlpha ((juce::uint8) 0x66);
            const auto bright = juce::Colours::white.withAlpha ((juce::uint8) 0x99);
            messageDetails.append ("Use ", plain, dim);
            messageDetails.append ("REMAP", bold, bright);
            messageDetails.append (" to map the source folder of a system or shared sound file to a custom location for "
                                   "the local user / machine, or ",
                                   plain, dim);
            messageDetails.append ("RELINK", bold, bright);
            messageDetails.append (" to permanently update the location of one or more sound files.", plain, dim);
        }
        else
        {
            fileOffline = false;
            messageTitle = "Unable to Load Preview.";
            messageText = "Please ensure proper internet access and if this issue persists, send us feedback through "
                          "the help menu.";
            messageDetails = defaultDetails();
        }
    }

    updateComponentVisibility();
    timeRuler.showTicks = soundLoader.getHasSound();
    timeRuler.repaint();
}

// Chooses between two views. With waveforms, their components show and the panel stays hidden,
// even after a failed load. With none, the panel shows once loading is over. While loading without
// waveforms, neither does.
void WaveformComponent::updateComponentVisibility()
{
    const bool hasWaveforms = thumbnails.getNumThumbnails() > 0;
    timeRuler.setVisible (hasWaveforms);
    thumbnails.setVisible (hasWaveforms);
    dragDropOverlay.setVisible (hasWaveforms);

    const bool showPanel = ! hasWaveforms && ! isLoading;
    messagePanel->setVisible (showPanel);
    if (showPanel)
    {
        relinkButton.setVisible (fileOffline);
        remapButton.setVisible (fileOffline);
        messagePanel->title = messageTitle;
        messagePanel->message = messageText;
        messagePanel->details = messageDetails;
        messagePanel->repaint();
        // An offline sound leaves no clip to work on, so the selection, the overlay's clip and the
        // zoom slider go too.
        if (fileOffline)
            setClipEmpty();
    }
    else
    {
        relinkButton.setVisible (false);
        remapButton.setVisible (false);
    }

    // The host hears only of real changes. Export stays enabled during a load and is disabled only
    // while the panel shows.
    if (host != nullptr && host->isExportEnabled() != ! showPanel)
        host->setExportEnabled (! showPanel);

    resized();
}

void WaveformComponent::setClipSelected (Clip* clip)
{
    if (clip == nullptr || ! clip->isValid())
        return;
    // Has to happen before listenedClip is assigned below, while the handle still refers to the
    // old clip's tree.
    if (listenedClip.isValid())
        listenedClip.removeListener (this);
    selectedClip = clip;
    fadeOverlay.setClipSelected (clip);
    zoomSlider.setVisible (true);
    const double vs = clip->viewStart.get();
    setVisibleRange ({ vs, juce::jmax (clip->viewEnd.get(), vs) });
    listenedClip = clip->state;
    listenedClip.addListener (this);
    resized();
    repaint();
}

// Clears the clip and everything drawn from it. resized() comes after the waveforms are cleared,
// since their number decides which layout it uses.
void WaveformComponent::setClipEmpty()
{
    if (listenedClip.isValid())
        listenedClip.removeListener (this);
    listenedClip = {};
    selectedClip = nullptr;
    fadeOverlay.setClipEmpty();
    thumbnails.clearAllThumbnails();
    zoomSlider.setVisible (false);
    dragDropOverlay.selectionValid = false;
    dragDropOverlay.repaint();
    resized();
    repaint();
}

void WaveformComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == ids::clip::viewStart || property == ids::clip::viewEnd)
    {
        const double vs = tree.getProperty (ids::clip::viewStart, 0.0);
        const double ve = tree.getProperty (ids::clip::viewEnd, 0.0);
        // Start and end arrive as separate changes. When a view of 0 to 2 s moves to 5 to 8 s with
        // the start written first, the end is still 2; the maximum gives an empty range at 5 until
        // the second change arrives.
        setVisibleRange ({ vs, juce::jmax (ve, vs) });
    }
    else if (property == ids::clip::selectionStart || property == ids::clip::selectionEnd
             || property == ids::clip::selectionValid)
    {
        dragDropOverlay.selectionValid = (bool) tree.getProperty (ids::clip::selectionValid, false);
        dragDropOverlay.repaint();
    }
    else
    {
        // Other properties do not affect the layout, so they skip resized().
        return;
    }
    resized();
}

void WaveformComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The controller's drag activation size sets the handle height that resized() computes.
    if (source == exportController)
        resized();
}

void WaveformComponent::setChannels (const juce::Array<bool>& enableds, const juce::StringArray& names)
{
    // Applied before the early return below, because the channels can be switched while their
    // names stay the same.
    thumbnails.channelEnableds = enableds;
    thumbnails.repaint();

    auto shown = names;
    if (! enableds.isEmpty() && (names.isEmpty() || names.contains ({})))
    {
        shown.clear();
        // Missing or empty names become channel numbers counted from 1: the names "L" and "" for
        // three channels give "L", "2" and "3".
        for (int i = 0; i < enableds.size(); ++i)
            shown.add (i < names.size() && names[i].isNotEmpty() ? names[i] : juce::String (i + 1));
    }
    if (shown == channelNames)
        return;

    channelNames = shown;
    // The array owns the labels, so clearing it deletes them, and a deleted component leaves its
    // parent by itself.
    channelLabels.clear();
    for (const auto& name : channelNames)
    {
        auto* label = channelLabels.add (new ColouredLabel (name, colourLabel));
        label->setFont (juce::Font (14.0f));
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    }
    resized();
}

void WaveformComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider != &zoomSlider.slider)
        return;
    thumbnails.verticalZoom = (float) slider->getValue();
    thumbnails.repaint();
}

// Hands both commands to the host, if there is one. The relink folder is stored before the command
// is sent, since the command reads it.
void WaveformComponent::buttonClicked (juce::Button* button)
{
    if (button == &remapButton)
    {
        if (host != nullptr)
            host->perform (commandRemap);
    }
    else if (button == &relinkButton)
    {
        // The relink command reads its folder from this option.
        Options::getInstance()->writeStringOption (
            Options::optionRelinkFolder, soundLoader.getCurrentSound().getProperty (metadata::filePath).toString());
        if (host != nullptr)
            host->perform (commandRelink);
    }
}

void WaveformComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (colourBackground));
}

void WaveformComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    bottomLine.setBounds (0, H - 2, W, 1);
    timeRuler.setBounds (24, H - 18, juce::jmax (0, W - 48), 16);
    // Set again after the bounds, because the ruler derives its tick spacing from its width.
    timeRuler.setVisibleRange (visibleRange);
    fadeOverlay.setBounds (0, 4, W, juce::jmax (0, H - 26));
    const int h = juce::jmax (0, H - 44);

    // The message panel's place only while it can show: never over waveforms.
    if (! isLoading && ! fileExists && thumbnails.getNumThumbnails() == 0)
    {
        messagePanel->setBounds (0, 22, W, h);
        if (fileOffline)
        {
            // The buttons sit in the bottom fifth of the panel, at either side of the middle. With
            // a width of 600 and h = 200 the strip starts at 182, y is 200, relink covers x = 210
            // to 290 and remap 310 to 390.
            const int stripH = (int) (h * 0.2);
            const int stripTop = 22 + h - stripH;
            const int w1 = (int) (W * 0.5);
            const int y = stripTop + (stripH - 24) / 2 + 10;
            const int leftSpace = juce::jmin (w1, 100), rightSpace = juce::jmin (W - w1, 100);
            relinkButton.setBounds (w1 - leftSpace + (int) std::floor ((leftSpace - 80) / 2.0), y, 80, 24);
            remapButton.setBounds (w1 + (int) std::floor ((rightSpace - 80) / 2.0), y, 80, 24);
        }
        // There are no waveforms, so the placement of zoom, labels and overlay below is left out.
        return;
    }

    // The waveforms need no clip: a local sound's show from the start of its load.
    zoomSlider.setBounds (W - 24, 22, 24, h);
    if (! channelLabels.isEmpty())
    {
        // Rounded down, so a few pixels can stay free at the bottom: 200 pixels for three channels
        // give rows of 66 and 2 left over.
        const int rowH = h / channelLabels.size();
        for (int i = 0; i < channelLabels.size(); ++i)
            channelLabels[i]->setBounds (0, 22 + i * rowH, 24, rowH);
    }
    thumbnails.setBounds (24, 22, juce::jmax (0, W - 48), h);

    if (! clipIsValid())
        return;

    // Without a valid selection the drag area spans the whole waveform between the margins.
    int xs = 24, xe = W - 24;
    if ((bool) selectedClip->state.getProperty (ids::clip::selectionValid, false))
    {
        xs = timeToPixel (selectedClip->selectionStart.get());
        xe = timeToPixel (selectedClip->selectionEnd.get());
    }
    const int sw = xe - xs;
    dragDropOverlay.selectionWidth = sw;

    int extra = 0;
    if (exportController != nullptr)
    {
        // Added to a base height of 8. With h = 200 the handle becomes 16 for small, 48 for
        // normal, 108 for large and 8 for an unknown size.
        switch (exportController->dragActivationSize())
        {
            case WaveformExportController::small:
                extra = 8;
                break;
            case WaveformExportController::normal:
                extra = (int) (h * 0.2);
                break;
            case WaveformExportController::large:
                extra = (int) (h * 0.5);
                break;
            case WaveformExportController::unknownSize:
            default:
                break;
        }
    }
    dragDropOverlay.handleHeight = 8 + extra;
    // A narrow selection still gets an area of 80 pixels, centred on it: from 100 to 120, sw is 20
    // and the area is moved to 100 + 10 - 40 = 70, so it reaches to 150.
    const int dw = juce::jmax (sw, 80);
    dragDropOverlay.setBounds (0, 22, dw, h + 8);
    // The horizontal position is a transform and not part of the bounds, so half pixels are kept
    // when the widths differ by an odd number.
    dragDropOverlay.setTransform (juce::AffineTransform::translation ((float) (xs + sw * 0.5 - dw * 0.5), 0.0f));
    // setBounds() calls resized() only when the size changes, but the handle height or the
    // selection width may be new at the same size.
    dragDropOverlay.resized();
}
