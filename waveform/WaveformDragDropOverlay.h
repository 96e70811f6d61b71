#pragma once

#include "MultilineLabel.h"
#include "PropertyAnimation.h"
#include "SettableHelpInfoClient.h"
#include "WaveformExportController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <functional>

/** The icon with a progress ring that follows the mouse while the drag-out's
    export runs; never takes clicks or focus, never leaves its window. */
class WaveformDownloadProgressIcon : public juce::Component
{
public:
    WaveformDownloadProgressIcon();
    void paint (juce::Graphics& g) override;

    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    juce::Image background;
    juce::Image qualityCaption;
    std::unique_ptr<juce::Drawable> downloadGlyph;
    float progress = 0.0f;
};

/** The notice at the bottom right of the main display that reports the
    drag-out's outcome and fades away. */
class WaveformDragProgressWindow : public juce::Component
{
public:
    enum DisplayState
    {
        inProgress = 0,
        error = 1,
        completed = 2
    };

    WaveformDragProgressWindow();
    ~WaveformDragProgressWindow() override;

    void show (int, int);
    void setDisplayState (DisplayState state);
    void hide();
    void resized() override;
    void paint (juce::Graphics& g) override;

    static const juce::String inProgressText, errorText, completedText;

    MultilineLabel label;
    std::unique_ptr<juce::Drawable> downloadGlyph, completedIcon, errorIcon;
    DisplayState displayState = inProgress;
    float progress = 0.0f;
    PropertyAnimation fadeOutAnimation { 0.0, 1.0, 500, EasingCurve::easeInOutQuad };
    PropertyAnimation fadeInAnimation { 0.0, 1.0, 500, EasingCurve::easeInOutQuad };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformDragProgressWindow)
};

/** The drag handle under the waveform's selection. A press starts an export
    of the clip through the export controller; when it completes, the file
    is handed to the platform's file drag. Releasing or Escape before then
    cancels. Every press ends at release, at the drag's end or in one of the
    export's end callbacks: the listener is removed, the icon hidden, and a
    file is deleted only when this press's export made it. */
class WaveformDragDropOverlay : public juce::Component,
                                public WaveformExportController::Listener,
                                public SettableHelpInfoClient
{
public:
    /** Starts the platform's file drag; false when it did not start (the
        callback is then never called). */
    using ExternalDrag = std::function<bool (const juce::StringArray& files, juce::Component* source,
                                             std::function<void()> onFinished)>;

    WaveformDragDropOverlay (WaveformExportController* exportController, juce::Component* mainWindow);
    ~WaveformDragDropOverlay() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void exportStarted (bool isCloudExport) override;
    void exportProgressUpdated (float totalProgress, float downloadProgress) override;
    void exportFailedWithError (int errorType, int code) override;
    void exportCompleted (juce::StringArray exportedFiles) override;
    void soundWillBeExported (bool highQualityDownload) override;
    void exportCanceled() override;

    void cleanUpExportFile();
    void startExternalDrag();
    /** The hover check, hoverDelayMs after the mouse entered the handle. */
    void checkHover();

    static constexpr int hoverDelayMs = 120;

    juce::Component dragHandle;
    float glowHeight = 8.0f, dotSize = 6.0f, idleAlpha = 1.0f, hoverAlpha = 0.0f;
    int selectionWidth = 0;
    bool selectionValid = false;
    int handleHeight = 40;
    std::unique_ptr<juce::Drawable> dragIcon, bubbleIcon;
    WaveformDownloadProgressIcon downloadIcon;
    WaveformDragProgressWindow progressWindow;
    bool hovering = false;
    bool externalDragActive = false;
    PropertyAnimation hoverInAnimation { 0.0, 1.0, 100, EasingCurve::easeInOutQuad };
    PropertyAnimation hoverOutAnimation { 0.0, 1.0, 100, EasingCurve::easeInOutQuad };
    PropertyAnimation windowFadeAnimation { 0.0, 1.0, 500, EasingCurve::easeInOutQuad };

    /** The platform drag; tests replace it. */
    ExternalDrag externalDrag;
    /** Whether the mouse is over the handle; tests replace it. */
    std::function<bool()> isMouseOverHandle;

private:
    void scheduleHoverCheck (int delayMs);
    void hideDownloadIcon();
    void restoreMainWindow();
    void leaveController();
    juce::Component* iconParent() const;

    WaveformExportController* exportController;
    juce::Component* mainWindow;
    std::filesystem::file_time_type pressTime {};
    double enteredMs = 0.0; ///< millisecond counter when the mouse entered the handle

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformDragDropOverlay)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDragDropOverlay)
};
