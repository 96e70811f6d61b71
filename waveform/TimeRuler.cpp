/*
 * Computes and draws a time axis, a playhead marker and a vertical zoom slider.
 * TimeRuler::setVisibleRange() stores the range and derives the tick spacing from it and the
 * current width, and paint() works from those stored values, so the range must be set again after
 * a change of width. The playhead and the slider only lay out and draw themselves; their owner
 * positions them and listens to the slider.
 */
#include "TimeRuler.h"

#include "ColourIds.h"
#include "MarlUtility.h"

std::pair<double, int> TimeRuler::ticksFor (juce::Range<double> range, int width)
{
    // The time that 51 pixels cover; a ruler 0 or 1 pixel wide has none.
    const double span = width > 1 ? range.getLength() * 51.0 / (double) (width - 1) : 0.0;
    if (! (span > 0.0) || ! std::isfinite (span))
        return { 0.0, 2 };

    // The power of ten at or above the span, so that f lies between 0.1 and 1 apart from rounding.
    // For 5 s over 1001 pixels the span is 0.255, p is 1 and f is 0.255: a tick every 0.5 s with 5
    // divisions of 0.1 s.
    const double p = std::pow (10.0, (double) (int) std::ceil (std::log10 ((float) span)));
    const double f = span / p;
    if (f <= 0.1)
        return { p * 0.1, 2 };
    if (f <= 0.2)
        return { p * 0.2, 2 };
    if (f <= 0.5)
        return { p * 0.5, 5 };
    return { p, 2 };
}

void TimeRuler::setVisibleRange (const juce::Range<double>& range)
{
    visibleRange = range;
    std::tie (tickInterval, subdivisions) = ticksFor (range, getWidth());
    repaint();
}

void TimeRuler::paint (juce::Graphics& g)
{
    if (! showTicks || tickInterval <= 0.0)
        return;

    const double T = tickInterval;
    const double s = visibleRange.getStart(), e = visibleRange.getEnd();
    const int w = getWidth(), h = getHeight();
    auto x = [&] (double t) { return e == s ? w - 1 : (int) ((t - s) * (w - 1) / (e - s)); };

    // The cast to float absorbs division error: 0.3 / 0.1 is just under 3 in double, and floor
    // would turn that into 2.
    const double first = std::floor ((float) (s / T)) * T;
    const double last = std::floor ((float) (e / T)) * T;

    g.setColour (findColour (ColourIds::shade5));
    g.setFont (juce::Font (12.0f));
    // Count steps instead of adding T, so long ranges do not drift.
    for (int i = 0;; ++i)
    {
        const double t = first + i * T;
        // Goes one tick past last, so that the minor ticks between last and the right edge are
        // drawn too; the extra 0.1 T allows for rounding.
        if (t > last + 1.1 * T)
            break;
        const int xt = x (t);
        if (xt < w)
        {
            g.fillRect (xt, 0, 1, h - 2);
            g.drawText (MarlUtility::secondsToHMS_Pretty (t), xt + 3, 4, 50, h - 5, juce::Justification::left, true);
        }
        if (subdivisions > 1)
        {
            const int x0 = x (t - T), x1 = xt;
            // Whole pixels, so the remainder ends up in the last gap: 58 pixels in 5 parts give a
            // step of 11 and a last gap of 14.
            const int step = (x1 - x0 + 1) / subdivisions;
            for (int k = 1; k < subdivisions; ++k)
            {
                const int xi = (int) (k * step + x0);
                if (xi < w)
                    g.fillRect (xi, 0, 1, 3);
            }
        }
        if (i > 100000)
            break;
    }
}

PlayheadCursor::PlayheadCursor()
{
    setInterceptsMouseClicks (false, false);
}

void PlayheadCursor::setHandle (std::unique_ptr<juce::Drawable> drawable)
{
    handle = std::move (drawable);
    if (handle != nullptr)
    {
        handle->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*handle);
        // A new drawable has not been fitted yet, and the component's own size need not change
        // again.
        resized();
    }
}

void PlayheadCursor::paint (juce::Graphics& g)
{
    const int h = getHeight();
    const int top = juce::jmin (16, h);
    g.setColour (findColour (ColourIds::selectedItem));
    g.fillRect ((getWidth() - 1) / 2, top, 1, h - top);
}

void PlayheadCursor::resized()
{
    if (handle != nullptr)
        handle->setTransformToFit (juce::Rectangle<float> ((float) ((getWidth() - 9) / 2),
                                                           (float) ((juce::jmin (getHeight(), 16) - 16) / 2), 9.0f,
                                                           16.0f),
                                   juce::RectanglePlacement::stretchToFit);
}

ZoomSliderComponent::ZoomSliderComponent()
{
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (0.0, 10.0, 0.000001);
    slider.setDoubleClickReturnValue (true, 1.0);
    // The factor is about 0.301. The value 1.0 is 0.1 of the range, and 0.1 to that power is 0.5,
    // the middle of the track.
    slider.setSkewFactor (std::log (0.5) / std::log (0.1));
    // Asynchronous, so a listener added right after construction still hears the starting value.
    slider.setValue (1.0, juce::sendNotificationAsync);
    addAndMakeVisible (zoomInIcon);
    addAndMakeVisible (zoomOutIcon);
    addAndMakeVisible (slider);
}

void ZoomSliderComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    zoomInIcon.setBounds ((w - 13) / 2, 0, 13, 13);
    zoomOutIcon.setBounds ((w - 13) / 2, h - 13, 13, 13);
    slider.setBounds (0, 13, w, juce::jmax (0, h - 26));
}
