/*
 * Declares a meter component split into three roles: the component keeps the settings and the
 * timing, a look and feel supplies geometry, drawing and hit tests, and listeners receive the
 * clicks. The component passes its flags, bounds and source into each drawing or hit-test call, so
 * the look and feel need not store them per meter. A look and feel that lacks the drawing
 * interface leaves the meter blank and deaf to clicks.
 */
#pragma once

#include "LevelMeterSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace FFAU
{
/** The level-meter component: repaints at a fixed rate from a
    LevelMeterSource and draws entirely through the LookAndFeelMethods of
    its look and feel (found by dynamic_cast; nothing is drawn without
    them). Clicks on a clip light or a maximum number reach its listeners. */
class LevelMeter : public juce::Component,
                   private juce::Timer
{
public:
    /** Bit flags of the meter's kind. */
    enum MeterFlags
    {
        // Each kind has its own bit, so kinds combine: Horizontal with MaxNumber gives 0x41.
        // Default has no bit set and therefore cannot be tested for with a bitwise and.
        Default = 0x00,
        Horizontal = 0x01,
        Vintage = 0x02,
        SingleChannel = 0x04,
        HasBorder = 0x08,
        Reduction = 0x10,
        Minimal = 0x20,
        MaxNumber = 0x40
    };

    /** Colour ids of the meter's drawing. */
    enum ColourIds
    {
        // The later ids count up from this one, so lmTextDeactiveColour is 0x2200002 and
        // lmMeterReductionColour is 0x2200011. Inserting an id in the middle shifts all those
        // after it.
        lmTextColour = 0x2200001,
        lmTextDeactiveColour,
        lmTextClipColour,
        lmTicksColour,
        lmOutlineColour,
        lmBackgroundColour,
        lmBackgroundClipColour,
        lmMeterForegroundColour,
        lmMeterOutlineColour,
        lmMeterBackgroundColour,
        lmMeterMaxNormalColour,
        lmMeterMaxWarnColour,
        lmMeterMaxOverColour,
        lmMeterGradientLowColour,
        lmMeterGradientMidColour,
        lmMeterGradientMaxColour,
        lmMeterReductionColour
    };

    // To be implemented by the look and feel class itself, since the meter finds it by a cast from
    // getLookAndFeel. Apart from the destructor all methods are pure virtual, so an implementation
    // must supply the whole set. The meter calls only drawBackground, drawMeterBarsBackground,
    // drawMeterBars, getMeterInnerBounds and the two hit tests; the finer steps are for the
    // implementation to use.
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void setupDefaultMeterColours() = 0;
        virtual void updateMeterGradients() = 0;
        virtual juce::Rectangle<float> getMeterInnerBounds (juce::Rectangle<float> bounds, MeterFlags flags) const = 0;
        virtual juce::Rectangle<float> getMeterBounds (juce::Rectangle<float> bounds, MeterFlags flags, int numChannels, int channel) const = 0;
        virtual juce::Rectangle<float> getMeterBarBounds (juce::Rectangle<float> bounds, MeterFlags flags) const = 0;
        virtual juce::Rectangle<float> getMeterTickmarksBounds (juce::Rectangle<float> bounds, MeterFlags flags) const = 0;
        virtual juce::Rectangle<float> getMeterClipIndicatorBounds (juce::Rectangle<float> bounds, MeterFlags flags) const = 0;
        virtual juce::Rectangle<float> drawBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        // The source is null when the meter has none or it was destroyed, so an implementation
        // must cope with that. Default arguments come from the static type of the call, so an
        // override that declares other defaults does not change calls made through this interface.
        virtual void drawMeterBars (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, const LevelMeterSource* source,
                                    int fixedNumChannels = -1, int selectedChannel = -1) = 0;
        // Takes a channel count instead of the source; the meter passes 0 when it has no source.
        virtual void drawMeterBarsBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, int numChannels,
                                              int fixedNumChannels = -1) = 0;
        virtual void drawMeterChannel (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, const LevelMeterSource* source,
                                       int channel) = 0;
        virtual void drawMeterChannelBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        virtual void drawMeterBar (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, float rms, float peak) = 0;
        virtual void drawMeterReduction (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, float reduction) = 0;
        virtual void drawMeterBarBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        virtual void drawTickMarks (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        virtual void drawClipIndicator (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, bool hasClipped) = 0;
        virtual void drawClipIndicatorBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        virtual juce::Rectangle<float> getMeterMaxNumberBounds (juce::Rectangle<float> bounds, MeterFlags flags) const = 0;
        virtual void drawMaxNumber (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds, float maxGain) = 0;
        virtual void drawMaxNumberBackground (juce::Graphics&, MeterFlags flags, juce::Rectangle<float> bounds) = 0;
        // Returns the channel whose clip light is at the position, or a negative number for none;
        // channel 0 is a valid hit. The meter passes the inner bounds here, not the full ones.
        virtual int hitTestClipIndicator (juce::Point<int> position, MeterFlags flags, juce::Rectangle<float> bounds,
                                          const LevelMeterSource* source) const = 0;
        // Follows the same convention as hitTestClipIndicator: any result from 0 up is reported to
        // the listeners.
        virtual int hitTestMaxNumber (juce::Point<int> position, MeterFlags flags, juce::Rectangle<float> bounds,
                                      const LevelMeterSource* source) const = 0;
    };

    // Called from mouseDown with the channel that the hit test returned and the modifier keys of
    // the click. The meter itself changes nothing on a click, so any reset is up to the listener.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void clipLightClicked (LevelMeter* meter, int channel, juce::ModifierKeys mods) = 0;
        virtual void maxLevelClicked (LevelMeter* meter, int channel, juce::ModifierKeys mods) = 0;
    };

    // The timer starts at once, at the given rate or at 1 Hz for zero and negative values.
    explicit LevelMeter (MeterFlags flags = Default, int refreshRateHz = 30);
    ~LevelMeter() override;

    void setMeterFlags (MeterFlags flags);
    MeterFlags getMeterFlags() const noexcept { return flags; }

    /** The source is held by weak reference: a destroyed source shows as
        none. */
    void setMeterSource (LevelMeterSource* source);
    LevelMeterSource* getMeterSource() const noexcept { return source.get(); }

    void setSelectedChannel (int channel);
    void setFixedNumChannels (int numChannels);
    // Rates below 1 are raised to 1, so getRefreshRateHz may return a different value from the one
    // set.
    void setRefreshRateHz (int hz);
    int getRefreshRateHz() const noexcept { return refreshRate; }

    // The meter keeps only the pointer and does not own the listener, which must be removed before
    // it is destroyed.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void timerCallback() override;

    MeterFlags flags;
    int refreshRate;
    // Becomes null when the source is destroyed, so each use has to check it or pass it on as
    // possibly null.
    juce::WeakReference<LevelMeterSource> source;
    // This and fixedNumChannels go to the look and feel unchecked; -1 matches the defaults of
    // drawMeterBars.
    int selectedChannel = -1;
    int fixedNumChannels = -1;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

// Without this overload, combining two flags would give an int, which does not convert back to
// MeterFlags implicitly.
inline LevelMeter::MeterFlags operator| (LevelMeter::MeterFlags a, LevelMeter::MeterFlags b)
{
    return (LevelMeter::MeterFlags) ((int) a | (int) b);
}
} // namespace FFAU
