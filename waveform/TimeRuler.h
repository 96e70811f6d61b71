#pragma once

#include "Icon.h"
#include "SettableHelpInfoClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The time axis under the waveforms: labelled major ticks every 1, 2 or 5
    times a power of ten (at least about 51 pixels apart) with 2 or 5 minor
    divisions between them. */
class TimeRuler : public juce::Component,
                  public SettableHelpInfoClient
{
public:
    TimeRuler() = default;

    void setVisibleRange (const juce::Range<double>& range);
    void paint (juce::Graphics& g) override;

    /** Interval and divisions for a range over a width (interval 0: nothing). */
    static std::pair<double, int> ticksFor (juce::Range<double> range, int width);

    juce::Range<double> visibleRange;
    double tickInterval = 0.0;
    int subdivisions = 2;
    bool showTicks = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeRuler)
};

/** The playhead marker: a 1-pixel line with a 9 × 16 handle on top, centred
    on the line. Takes no mouse events. */
class PlayheadCursor : public juce::Component
{
public:
    PlayheadCursor();
    void setHandle (std::unique_ptr<juce::Drawable> drawable);
    void paint (juce::Graphics& g) override;
    void resized() override;

    std::unique_ptr<juce::Drawable> handle;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayheadCursor)
};

/** The vertical amplitude zoom between a zoom-in and a zoom-out icon:
    0 to 10, 1.0 in the middle of the track and on a double click. */
class ZoomSliderComponent : public juce::Component,
                            public SettableHelpInfoClient
{
public:
    ZoomSliderComponent();
    void resized() override;

    Icon zoomInIcon { "icons/Zoom_In_Icon.svg", 0x2000056 };
    Icon zoomOutIcon { "icons/Zoom_Out_Icon.svg", 0x2000054 };
    juce::Slider slider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomSliderComponent)
};
