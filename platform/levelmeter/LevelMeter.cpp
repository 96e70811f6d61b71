/*
 * Redraws a level meter on a timer and turns mouse clicks into listener calls. Each tick only
 * requests a repaint; painting then reads the source and hands all drawing to the look and feel.
 * Setters store their value and repaint, except the refresh rate, which restarts a running timer.
 * Hiding the component stops the timer, and showing it starts it again.
 */
#include "LevelMeter.h"

namespace FFAU
{
LevelMeter::LevelMeter (MeterFlags f, int hz) : flags (f), refreshRate (juce::jmax (1, hz))
{
    startTimerHz (refreshRate);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

void LevelMeter::setMeterFlags (MeterFlags f)
{
    flags = f;
    repaint();
}

void LevelMeter::setMeterSource (LevelMeterSource* s)
{
    source = s;
    repaint();
}

void LevelMeter::setSelectedChannel (int channel)
{
    selectedChannel = channel;
    repaint();
}

void LevelMeter::setFixedNumChannels (int n)
{
    fixedNumChannels = n;
    repaint();
}

void LevelMeter::setRefreshRateHz (int hz)
{
    refreshRate = juce::jmax (1, hz);
    // A stopped timer stays stopped; visibilityChanged picks up the new rate when the meter is
    // shown.
    if (isTimerRunning())
        startTimerHz (refreshRate);
}

void LevelMeter::addListener (Listener* l)
{
    listeners.add (l);
}

void LevelMeter::removeListener (Listener* l)
{
    listeners.remove (l);
}

void LevelMeter::paint (juce::Graphics& g)
{
    auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());
    if (methods == nullptr)
        return;

    const auto bounds = getLocalBounds().toFloat();
    auto* s = source.get();
    methods->drawBackground (g, flags, bounds);
    // Without a source the channel count is 0, and the background is still drawn.
    methods->drawMeterBarsBackground (g, flags, bounds, s != nullptr ? s->getNumChannels() : 0, fixedNumChannels);
    methods->drawMeterBars (g, flags, bounds, s, fixedNumChannels, selectedChannel);

    if (s != nullptr)
        s->decayIfNeeded();
}

void LevelMeter::visibilityChanged()
{
    if (isVisible())
        startTimerHz (refreshRate);
    else
        stopTimer();
}

void LevelMeter::timerCallback()
{
    repaint();
}

void LevelMeter::mouseDown (const juce::MouseEvent& e)
{
    auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());
    if (methods == nullptr)
        return;

    const auto inner = methods->getMeterInnerBounds (getLocalBounds().toFloat(), flags);
    const auto position = e.getPosition();
    const int clip = methods->hitTestClipIndicator (position, flags, inner, source.get());
    if (clip >= 0)
        listeners.call ([this, clip, &e] (Listener& l) { l.clipLightClicked (this, clip, e.mods); });
    // Tested independently of the clip light, so one click can reach both callbacks.
    const int max = methods->hitTestMaxNumber (position, flags, inner, source.get());
    if (max >= 0)
        listeners.call ([this, max, &e] (Listener& l) { l.maxLevelClicked (this, max, e.mods); });
}
} // namespace FFAU
