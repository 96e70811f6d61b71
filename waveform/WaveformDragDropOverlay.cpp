/*
 * Turns a press on the waveform's handle into an export and then into a drag of the exported file
 * out of the application. The press registers the overlay as the export controller's listener and
 * starts the export; a small icon with a progress ring follows the pointer until the controller
 * reports completion, failure or cancellation. Completion starts the external drag, and each
 * ending leaves the controller, brings the main window back and raises a corner notice that fades
 * out after four seconds. Hover animations on the handle only change the values that paint reads.
 */
#include "WaveformDragDropOverlay.h"

#include "ColourIds.h"
#include "ExportConstants.h"
#include "ExternalFileDrag.h"
#include "MarlLogger.h"
#include "MessageDialog.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "SvgImageProvider.h"

#include <cmath>
#include <filesystem>

namespace
{
// Colour ids, not colours: they are resolved through findColour, so the result depends on the
// component and its look and feel.
constexpr int colourDot = 0x2000007;
constexpr int colourRingDone = 0x2000008;
constexpr int colourNotice = 0x2000014;
constexpr int colourNoticeBackground = 0x2000149;
constexpr int colourNoticeOutline = 0x2000150;
constexpr int colourBar = 0x2000156;

void logDebug (const juce::String& text)
{
    MarlLogger::getInstance().logDebug (text, {});
}

// The copy lets the drawing outlive the local provider. Returns null when the provider holds no
// drawable, so each painter checks before drawing.
std::unique_ptr<juce::Drawable> loadDrawable (const juce::String& path)
{
    SvgImageProvider provider (path);
    return provider.drawable != nullptr ? provider.drawable->createCopy() : nullptr;
}

// The colour is fixed at load time: a later change of the look's colours does not reach a drawing
// made here.
std::unique_ptr<juce::Drawable> loadRecoloured (const juce::String& path, juce::Colour colour)
{
    SvgImageProvider provider (path);
    return provider.createRecolouredCopy (colour);
}

// Goes through JUCE's image cache, so repeated loads of one file can share the pixels. An
// unreadable file gives an invalid image, which paint skips.
juce::Image loadImage (const juce::String& path)
{
    return juce::ImageCache::getFromFile (ResourceUtilities::getImagesFolder().getChildFile (path));
}

// Maps 0..1 to 0..255 with rounding and clamping: 0.15 gives 38.25, so 38, and 1.2 is held at 255.
// The byte type matters, because Colour::withAlpha has separate overloads for a byte and for a
// float fraction.
juce::uint8 alphaByte (float a)
{
    return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (a * 255.0f));
}

// Draws the remaining arc in half-transparent black, then the done arc, both clockwise from the
// top. The inner circle takes 0.8 of the size, so a 26-pixel square gets a band 2.6 pixels thick.
void fillRing (juce::Graphics& g, juce::Rectangle<float> square, float progress, juce::Colour done)
{
    const float full = juce::MathConstants<float>::twoPi;
    // Progress below one per cent is drawn as one per cent, so a ring at zero still shows a
    // sliver. At 1.0 the angle equals the full turn and the remaining arc is skipped.
    const float a = progress < 0.01f ? full * 0.01f : full * progress;
    if (a < full)
    {
        juce::Path rest;
        rest.addPieSegment (square, a, full, 0.8f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.fillPath (rest);
    }
    juce::Path part;
    part.addPieSegment (square, 0.0f, a, 0.8f);
    g.setColour (done);
    g.fillPath (part);
}
} // namespace

//==============================================================================
WaveformDownloadProgressIcon::WaveformDownloadProgressIcon()
{
    // The icon travels under the pointer, so it must not become the mouse target itself.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    background = loadImage ("icons/Drag_Progress_Background.png");
    qualityCaption = loadImage ("icons/HI_Quality_Text.png");
    downloadGlyph = loadDrawable ("icons/Download_Icon.svg");
}

// Layout for the 54 by 72 size set in mouseDown: the caption starts at y = 72 - 7 - 12 = 53, which
// leaves 33 pixels below the top 20. The ring then lands at x = 14, y = 20 + (33 - 7 - 26) / 2 =
// 20.
void WaveformDownloadProgressIcon::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (background.isValid())
    {
        // The smaller of the two ratios fits the whole image inside the component without
        // distorting it; the spare space is split evenly on both sides.
        const float scale = juce::jmin ((float) W / background.getWidth(), (float) H / background.getHeight());
        const float w = background.getWidth() * scale, h = background.getHeight() * scale;
        g.drawImage (background, { (W - w) * 0.5f, (H - h) * 0.5f, w, h });
    }

    const int t = juce::jmin (20, H);
    const int captionY = H - 7 - 12;
    if (qualityCaption.isValid())
        g.drawImage (qualityCaption, juce::Rectangle<int> ((W - 42) / 2, captionY, 42, 12).toFloat(),
                     juce::RectanglePlacement::centred);

    const int R = captionY - t;
    const juce::Rectangle<int> ring ((W - 26) / 2, t + (R - juce::jmin (7, R) - 26) / 2, 26, 26);
    if (downloadGlyph != nullptr)
        downloadGlyph->drawWithin (g, ring.reduced (6).toFloat(), juce::RectanglePlacement::centred, 1.0f);
    fillRing (g, ring.toFloat(), progress, findColour (colourRingDone));
}

//==============================================================================
const juce::String WaveformDragProgressWindow::inProgressText { "Download in progress.\n Wait to drop" };
// Shown for cancelled exports and for drags that did not start too, since both use the error
// state.
const juce::String WaveformDragProgressWindow::errorText { "Download failed.\n Dropped before download was completed." };
const juce::String WaveformDragProgressWindow::completedText { "Download successful!" };

// The notice is built hidden. The first fade-in step makes it visible, and the end of the fade-out
// hides it and takes it off the desktop, so show can add it again.
WaveformDragProgressWindow::WaveformDragProgressWindow()
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    label.font = juce::Font (18.0f);
    label.justification = juce::Justification::centred;
    label.maximumLines = 3;
    addAndMakeVisible (label);
    downloadGlyph = loadDrawable ("icons/Download_Icon.svg");
    // Both icon colours are looked up here, before the window has a parent, so they come from the
    // look and feel in force at construction.
    completedIcon = loadRecoloured ("icons/Send_Complete_Icon.svg", findColour (colourDot));
    errorIcon = loadRecoloured ("icons/Send_Error_Icon.svg", findColour (colourNotice));

    fadeOutAnimation.setPropertyCallback ([this] (juce::var v) { setAlpha (1.0f - (float) v); });
    fadeOutAnimation.onFinished = [this] {
        // Clears the ring so the next notice does not open with the last export's progress.
        progress = 0.0f;
        setVisible (false);
        if (isOnDesktop())
            removeFromDesktop();
    };
    fadeInAnimation.setPropertyCallback ([this] (juce::var v) {
        if (! isVisible())
            setVisible (true);
        setAlpha ((float) v);
    });
}

WaveformDragProgressWindow::~WaveformDragProgressWindow()
{
    // The animation callbacks capture this, so both are stopped before the members go away.
    fadeInAnimation.stopAnimation();
    fadeOutAnimation.stopAnimation();
    if (isOnDesktop())
        removeFromDesktop();
}

// Resets the notice to the in-progress state and starts the fade-in; both arguments are ignored.
// Callers that want a final state must call setDisplayState afterwards, or this reset would
// overwrite it.
void WaveformDragProgressWindow::show (int, int)
{
    fadeOutAnimation.stopAnimation();
    displayState = inProgress;
    label.text = inProgressText;
    label.overrideColour (colourNotice);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1280, 800);
    // On the 1280 by 800 fallback area this puts the window at 990, 650 with a size of 280 by 150.
    setBounds (area.getWidth() - 290, area.getHeight() - 150, 280, 150);
    // Without a display (headless tests) the notice only keeps its state.
    if (display != nullptr && ! isOnDesktop())
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks
                      | juce::ComponentPeer::windowIgnoresKeyPresses);
    // Starts fully transparent, so the window does not flash at full strength before the first
    // fade-in step.
    setAlpha (0.0f);
    fadeInAnimation.startAnimation();
}

// Switches text and colour for the two final states and schedules the fade-out for them. The
// in-progress text is set by show, not here.
void WaveformDragProgressWindow::setDisplayState (DisplayState state)
{
    displayState = state;
    if (state == completed)
    {
        label.text = completedText;
        label.overrideColour (colourDot);
    }
    else if (state == error)
    {
        label.text = errorText;
        label.overrideColour (colourNotice);
    }
    if (state == completed || state == error)
        hide();
    label.repaint();
    repaint();
}

void WaveformDragProgressWindow::hide()
{
    // The window may be deleted during the four-second wait; the weak reference then turns the
    // callback into a no-op.
    juce::WeakReference<WaveformDragProgressWindow> weak (this);
    juce::Timer::callAfterDelay (4000,
                                 [weak] {
                                     if (weak != nullptr)
                                         weak->fadeOutAnimation.startAnimation();
                                 });
}

// Places the label in the lowest 50 pixels inside a 20-pixel margin. At 280 by 150 the inner area
// is 240 by 110, so the label sits at y = 20 + 110 - 50 = 80.
void WaveformDragProgressWindow::resized()
{
    const int cw = juce::jmax (getWidth() - 40, 0), ch = juce::jmax (getHeight() - 40, 0);
    label.setBounds (20, 20 + ch - juce::jmin (50, ch), cw, juce::jmin (50, ch));
}

void WaveformDragProgressWindow::paint (juce::Graphics& g)
{
    // The background is drawn only when the current look implements the dialog drawing methods;
    // with another look just the icon and label appear.
    if (auto* look = dynamic_cast<MessageDialog::LookAndFeelMethods*> (&getLookAndFeel()))
        look->drawMessageDialogBackground (g, getWidth(), getHeight(), findColour (colourNoticeBackground),
                                           findColour (colourNoticeOutline));

    const int cw = juce::jmax (getWidth() - 40, 0), ch = juce::jmax (getHeight() - 40, 0);
    // A 40-pixel box centred at the top of the inner area: x = 20 + (240 - 40) / 2 = 120 and y =
    // 20 at the normal size, clear of the label that starts at 80.
    const juce::Rectangle<int> box (20 + (cw - 40) / 2, 20 + (juce::jmin (40, ch) - 40) / 2, 40, 40);
    if (displayState == inProgress)
    {
        fillRing (g, box.toFloat(), progress, findColour (colourRingDone));
        if (downloadGlyph != nullptr)
            downloadGlyph->drawWithin (g, box.reduced (10).toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    else if (auto* icon = (displayState == error ? errorIcon : completedIcon).get())
    {
        icon->drawWithin (g, box.toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
}

//==============================================================================
WaveformDragDropOverlay::WaveformDragDropOverlay (WaveformExportController* controller, juce::Component* window)
    : exportController (controller), mainWindow (window)
{
    // Clicks on the overlay itself fall through to the layers beneath, while its children still
    // receive them. Presses on the handle come back through the mouse listener added below.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (dragHandle);
    dragHandle.addMouseListener (this, true);

    dragIcon = loadDrawable ("icons/Waveform_Drag_Icon.svg");
    bubbleIcon = loadDrawable ("icons/Waveform_Drag_Bubble.svg");

    // Runs from the idle look to the hover look. With a height of 100 the glow grows from 8 to 92
    // pixels and the dot from 6 to 24, while the idle layer fades out as the hover layer fades in.
    hoverInAnimation.setPropertyCallback ([this] (juce::var value) {
        const float v = (float) value, H = (float) getHeight();
        glowHeight = 8.0f + v * (H - 16.0f);
        dotSize = 6.0f + 18.0f * v;
        idleAlpha = 1.0f - v;
        hoverAlpha = v;
        repaint();
    });
    // The exact reverse of the hover-in steps, starting at the end values: glow 92 down to 8 and
    // dot 24 down to 6 for a height of 100. A change to one formula needs the matching change in
    // the other.
    hoverOutAnimation.setPropertyCallback ([this] (juce::var value) {
        const float v = (float) value, H = (float) getHeight();
        glowHeight = (H - 8.0f) - v * (H - 16.0f);
        dotSize = 24.0f - 18.0f * v;
        idleAlpha = v;
        hoverAlpha = 1.0f - v;
        repaint();
    });
    windowFadeAnimation.setPropertyCallback ([this] (juce::var value) {
        if (mainWindow != nullptr)
            mainWindow->setAlpha (1.0f - (float) value);
    });
    // Once transparent, the window is also hidden. restoreMainWindow therefore has to undo both
    // the visibility and the alpha.
    windowFadeAnimation.onFinished = [this] {
        if (mainWindow != nullptr)
            mainWindow->setVisible (false);
    };

    externalDrag = [] (const juce::StringArray& files, juce::Component* source, std::function<void()> onFinished) { return filedrag::startExternalFileDrag (files, true, source, std::move (onFinished)); };
    isMouseOverHandle = [this] { return dragHandle.isMouseOver (true); };
}

// The download icon may be a child of another top-level window, so it is detached here explicitly.
// Leaving the controller keeps it from notifying a deleted listener.
WaveformDragDropOverlay::~WaveformDragDropOverlay()
{
    hoverInAnimation.stopAnimation();
    hoverOutAnimation.stopAnimation();
    windowFadeAnimation.stopAnimation();
    if (auto* parent = downloadIcon.getParentComponent())
        parent->removeChildComponent (&downloadIcon);
    leaveController();
}

// The overlay listens only from a press to the end of its export, so exports begun elsewhere do
// not move its icon or raise its notice. Each ending calls this, and some paths call it twice.
void WaveformDragDropOverlay::leaveController()
{
    if (exportController != nullptr)
        exportController->removeListener (this);
}

// The icon needs a parent larger than the overlay so it can follow the pointer beyond the
// waveform. The overlay's own top-level component serves when JUCE lists no top-level window.
juce::Component* WaveformDragDropOverlay::iconParent() const
{
    if (auto* window = juce::TopLevelWindow::getTopLevelWindow (0))
        return window;
    return const_cast<WaveformDragDropOverlay*> (this)->getTopLevelComponent();
}

// Detaches the icon as well as hiding it, since the next press may choose a different parent.
void WaveformDragDropOverlay::hideDownloadIcon()
{
    downloadIcon.setVisible (false);
    if (auto* parent = downloadIcon.getParentComponent())
        parent->removeChildComponent (&downloadIcon);
}

// A running fade is stopped first, because its next step would lower the alpha again after it was
// reset.
void WaveformDragDropOverlay::restoreMainWindow()
{
    if (windowFadeAnimation.isAnimationRunning())
        windowFadeAnimation.stopAnimation();
    if (mainWindow != nullptr)
    {
        mainWindow->setVisible (true);
        mainWindow->setAlpha (1.0f);
    }
}

// The overlay can also receive its own mouse events, hence the test for the handle. The entry time
// lets checkHover measure the real delay.
void WaveformDragDropOverlay::mouseEnter (const juce::MouseEvent& e)
{
    if (e.eventComponent != &dragHandle || hovering)
        return;
    enteredMs = juce::Time::getMillisecondCounterHiRes();
    scheduleHoverCheck (hoverDelayMs);
}

void WaveformDragDropOverlay::scheduleHoverCheck (int delayMs)
{
    juce::WeakReference<WaveformDragDropOverlay> weak (this);
    juce::Timer::callAfterDelay (delayMs,
                                 [weak] {
                                     if (weak != nullptr)
                                         weak->checkHover();
                                 });
}

void WaveformDragDropOverlay::checkHover()
{
    if (hovering || ! isMouseOverHandle())
        return;

    // JUCE's timer thread can run a new timer early: while it waits for the
    // message thread to take its last callback, a timer added meanwhile is
    // charged with the whole wait. The rest of the delay is waited for.
    const auto left = hoverDelayMs - (juce::Time::getMillisecondCounterHiRes() - enteredMs);
    if (left > 0.0)
    {
        // Rounding up keeps a remainder such as 0.4 ms from becoming a zero delay.
        scheduleHoverCheck ((int) std::ceil (left));
        return;
    }
    // The two animations write the same four values, so the opposite one is stopped before this
    // one starts; mouseExit does the same in reverse.
    hoverOutAnimation.stopAnimation();
    hovering = true;
    dragHandle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    resized();
    hoverInAnimation.startAnimation();
}

// Moving onto a child of the handle also produces an exit, so the pointer is tested again. If the
// hover had not begun, nothing is undone: the pending check will find the pointer gone.
void WaveformDragDropOverlay::mouseExit (const juce::MouseEvent&)
{
    if (! hovering || isMouseOverHandle())
        return;
    hoverInAnimation.stopAnimation();
    hovering = false;
    dragHandle.setMouseCursor (juce::MouseCursor::NormalCursor);
    hoverOutAnimation.startAnimation();
}

// Prepares everything the controller's callbacks rely on before starting the export: listener,
// icon and press time. Keyboard focus is taken so that Escape reaches keyPressed.
void WaveformDragDropOverlay::mouseDown (const juce::MouseEvent& e)
{
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
    externalDragActive = false;

    if (e.eventComponent != &dragHandle || exportController == nullptr)
        return;

    // Registered before startExport, so notifications sent during that call are not missed.
    if (! exportController->hasListener (this))
        exportController->addListener (this);

    const auto quality = exportController->exportQuality (exportController->getLocation (ExportLocations::FromWaveform));

    downloadIcon.progress = 0.0f;
    if (auto* parent = iconParent())
    {
        // Added hidden; exportStarted reveals it, so a press whose export never starts shows no
        // icon.
        parent->addChildComponent (downloadIcon);
        downloadIcon.toFront (false);
        const auto p = parent->getLocalPoint (e.eventComponent, e.getPosition());
        // The bounds must be set before the dragger starts, because it records the press position
        // relative to the icon.
        downloadIcon.setBounds (juce::Rectangle<int> (54, 72).withCentre (p));
        downloadIcon.dragger.startDraggingComponent (&downloadIcon, e.getEventRelativeTo (&downloadIcon));
    }

    // Taken before the export starts, so that cleanUpExportFile can tell this export's file from
    // an older one.
    pressTime = std::filesystem::file_time_type::clock::now();
    exportController->startExport (ExportLocations::FromWaveform, quality, true);
}

void WaveformDragDropOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (downloadIcon.isVisible())
        downloadIcon.dragger.dragComponent (&downloadIcon, e.getEventRelativeTo (&downloadIcon), &downloadIcon.constrainer);
}

// Releasing before the external drag has begun abandons the export. During an external drag the
// release is ignored, because that drag's own callback does the tidying.
void WaveformDragDropOverlay::mouseUp (const juce::MouseEvent&)
{
    if (externalDragActive)
        return;
    setWantsKeyboardFocus (false);
    hideDownloadIcon();
    if (exportController == nullptr)
        return;
    exportController->cancelExport();
    // A press whose export reported nothing (it turned to the purchase flow,
    // or there was nothing to cancel) ends here too.
    leaveController();
}

// Escape is consumed only while an export runs; otherwise the key is passed on.
bool WaveformDragDropOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && exportController != nullptr && exportController->isExportInProgress())
    {
        exportController->cancelExport();
        return true;
    }
    return false;
}

void WaveformDragDropOverlay::resized()
{
    const int H = getHeight(), h = juce::jmin (H, handleHeight);
    dragHandle.setBounds (0, H - h, getWidth(), h);
    // Demanding far more visible pixels than the icon has makes the constrainer keep it wholly
    // inside its parent. A quarter of the int maximum leaves headroom for sums.
    const int big = std::numeric_limits<int>::max() / 4;
    downloadIcon.constrainer.setMinimumOnscreenAmounts (big, big, big, big);
}

void WaveformDragDropOverlay::exportStarted (bool isCloudExport)
{
    logDebug ("WaveformDragDropOverlay::exportStarted: isCloudExport = " + juce::String (isCloudExport ? "TRUE" : "FALSE"));
    downloadIcon.setVisible (true);
}

// Only the total drives the two rings; the download share is just logged.
void WaveformDragDropOverlay::exportProgressUpdated (float totalProgress, float downloadProgress)
{
    downloadIcon.progress = totalProgress;
    downloadIcon.repaint();
    progressWindow.progress = totalProgress;
    progressWindow.repaint();
    logDebug ("WaveformDragDropOverlay::exportProgressUpdated: totalProgress = " + juce::String (totalProgress)
              + ", downloadProgress = " + juce::String (downloadProgress));
}

void WaveformDragDropOverlay::exportFailedWithError (int errorType, int code)
{
    logDebug ("WaveformDragDropOverlay::exportFailedWithError: error = " + juce::String (errorType)
              + ", code = " + juce::String (code));
    hideDownloadIcon();
    progressWindow.show (0, 0);
    // Has to follow show, which resets the state to in progress. This call also schedules the
    // fade-out.
    progressWindow.setDisplayState (WaveformDragProgressWindow::error);
    leaveController();
    cleanUpExportFile();
    restoreMainWindow();
}

// The received paths are only logged; the file to drag is asked of the controller in
// startExternalDrag.
void WaveformDragDropOverlay::exportCompleted (juce::StringArray exportedFiles)
{
    logDebug ("WaveformDragDropOverlay::exportCompleted: exportedFiles.size() = " + juce::String (exportedFiles.size()));
    for (const auto& path : exportedFiles)
    {
        const juce::File file (path);
        logDebug ("-- WaveformDragDropOverlay::exportCompleted: file = " + path
                  + (file.existsAsFile() ? " (" + juce::String (file.getSize()) + " bytes)" : " ERROR: does not exist"));
    }
    // Must come before the drag: its end calls cancelExport, and an overlay still listening could
    // get exportCanceled, which deletes the file and shows the error notice.
    leaveController();
    if (downloadIcon.isVisible())
        hideDownloadIcon();
    logDebug ("WaveformDragDropOverlay starting external drag");
    startExternalDrag();
}

void WaveformDragDropOverlay::soundWillBeExported (bool highQualityDownload)
{
    logDebug ("WaveformDragDropOverlay::soundWillBeExported: highQualityDownload = "
              + juce::String (highQualityDownload ? "TRUE" : "FALSE"));
}

// Ends like a failure: the partial file is removed, the window comes back and the error notice is
// shown.
void WaveformDragDropOverlay::exportCanceled()
{
    logDebug ("WaveformDragDropOverlay::exportCanceled");
    restoreMainWindow();
    cleanUpExportFile();
    hideDownloadIcon();
    progressWindow.show (0, 0);
    progressWindow.setDisplayState (WaveformDragProgressWindow::error);
    leaveController();
}

// Deletes the controller's current export file, but only if it exists and was written since the
// press. With the 50 ms allowance, a file stamped 10 ms before the press is deleted and one
// stamped a second before it is kept.
void WaveformDragDropOverlay::cleanUpExportFile()
{
    if (exportController == nullptr)
        return;
    const auto file = exportController->getCurrentExportFile();
    if (! file.existsAsFile())
        return;

    // Only what this press's export wrote: an earlier export of the same
    // name in the user's folder is older than the press and stays. (File
    // times come from the kernel's coarse clock, a few ms behind.)
    std::error_code error;
    // The error_code form reports failure without throwing; if the time cannot be read, the file
    // is kept.
    const auto written = std::filesystem::last_write_time (file.getFullPathName().toStdString(), error);
    if (error || written < pressTime - std::chrono::milliseconds (50))
        return;

    MarlLogger::getInstance().logDebug ("WaveformDragDropOverlay::cleanUpExportFile: deleting file " + file.getFullPathName(),
                                        {});
    file.deleteFile();
}

// Hands the exported file to the external drag. The active flag blocks a second start and tells
// mouseUp to leave the clean-up to the finished callback.
void WaveformDragDropOverlay::startExternalDrag()
{
    setWantsKeyboardFocus (false);
    if (externalDragActive)
        return;
    externalDragActive = true;

    if (Options::autoHideDuringDragDrop())
        windowFadeAnimation.startAnimation();

    juce::WeakReference<WaveformDragDropOverlay> weak (this);
    // The drag may end after the overlay is gone, so the callback holds a weak reference. Its
    // argument tells whether the drag started, not whether a target accepted the file.
    auto finished = [weak] (bool started) {
        if (weak == nullptr)
            return;
        auto& self = *weak;
        logDebug ("WaveformDragDropOverlay::performExternalDragDropOfFiles callback, result = "
                  + juce::String (started ? 1 : 0));
        self.externalDragActive = false;
        self.restoreMainWindow();
        if (self.exportController != nullptr)
            self.exportController->cancelExport();
        self.progressWindow.show (0, 0);
        self.progressWindow.setDisplayState (started ? WaveformDragProgressWindow::completed
                                                     : WaveformDragProgressWindow::error);
    };

    const juce::StringArray files { exportController != nullptr ? exportController->getCurrentExportFile().getFullPathName()
                                                                : juce::String() };
    logDebug ("WaveformDragDropOverlay::performExternalDragDropOfFiles");
    // A drag that does not start never calls back: end it here the same way,
    // so the main window never stays hidden.
    if (! externalDrag (files, this, [finished] { finished (true); }))
        finished (false);
}

// Paints from back to front: hover glow, idle bar, dot, then the drag icon and bubble. During an
// animation the idle and hover layers overlap with alphas that add up to 1.
void WaveformDragDropOverlay::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int b = H - juce::jmin (8, H);
    const int sw = selectionWidth;
    // floor rounds downwards for negative values too: a selection of 151 on a width of 100 starts
    // at -26, where integer division would give -25.
    const int x0 = (int) std::floor ((W - sw) / 2.0);

    if (hoverAlpha > 0.0f)
    {
        // Limited to the space above the bottom 8 pixels. With a height of 100, b is 92, so the
        // full glow of 92 reaches exactly to the top.
        const int gh = juce::jmin ((int) glowHeight, b);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0D), (float) (W / 2),
                                                 (float) (b - gh), findColour (colourBar).withAlpha ((juce::uint8) 0x4C),
                                                 (float) (W / 2), (float) b, false));
        g.fillRect (x0, b - gh, sw, gh);
    }
    if (idleAlpha > 0.0f)
    {
        const int h8 = juce::jmin (8, b), y8 = b - h8;
        g.setColour (findColour (colourBar).withAlpha (alphaByte (idleAlpha * 0.15f)));
        g.fillRect (x0, y8, sw, h8);
        if (selectionValid)
        {
            g.setColour (juce::Colours::white.withAlpha (alphaByte (idleAlpha * 0.05f)));
            // Tints the selection above the idle bar and leaves a one-pixel gap: with the bar at
            // 84 to 92, the tint covers 0 to 83.
            g.fillRect (x0, 0, sw, y8 - juce::jmin (1, y8));
        }
    }

    const int d = (int) dotSize;
    const int h24 = juce::jmin (24, H);
    g.setColour (findColour (colourDot));
    // The dot is centred in the bottom 24 pixels. At a height of 100 its centre is y = 88, level
    // with the middle of the idle bar. JUCE limits the corner size to half the side, so the large
    // radius gives a circle.
    g.fillRoundedRectangle (juce::Rectangle<int> ((W - d) / 2, (H - h24) + (h24 - d) / 2, d, d).toFloat(),
                            (float) (H / 2));

    if (hoverAlpha > 0.0f)
    {
        // The icon grows with the dot: nothing at 6 pixels, and (24 - 6) * 0.8 = 14.4, drawn as
        // 14, at full size. Sizes below one pixel are skipped.
        const float s = (dotSize - 6.0f) * 0.8f;
        const juce::Rectangle<int> dot ((W - d) / 2, (H - h24) + (h24 - d) / 2, d, d);
        if (s >= 1.0f && dragIcon != nullptr)
            dragIcon->drawWithin (g, juce::Rectangle<float> ((float) (int) s, (float) (int) s).withCentre (dot.getCentre().toFloat()),
                                  juce::RectanglePlacement::centred, hoverAlpha);
        // At a height of 100 the bubble spans y = 43 to 71, five pixels above the full-size dot.
        // The caption uses only its upper 22 pixels.
        const juce::Rectangle<int> bubble ((W - 80) / 2, (H - h24) + (h24 - 24) / 2 - 33, 80, 28);
        if (bubbleIcon != nullptr)
            bubbleIcon->drawWithin (g, bubble.toFloat(), juce::RectanglePlacement::centred, hoverAlpha);
        g.setColour (juce::Colours::white.withAlpha (alphaByte (hoverAlpha * 0.7f)));
        g.setFont (juce::Font (14.0f));
        g.drawFittedText ("Drag & Drop", bubble.getX(), bubble.getY(), 80, 22, juce::Justification::centred, 1);
    }
}
