#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small waveform thumbnail. It paints its own background and message;
    its look still implements the drawing interface below. */
class ThumbnailComponent : public juce::Component
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawWaveformThumbnailBackground (juce::Graphics&, ThumbnailComponent&, int x, int y, int width,
                                                      int height) = 0;
        virtual void drawWaveformThumbnailErrorText (juce::Graphics&, ThumbnailComponent&, int x, int y, int width,
                                                     int height) = 0;
    };
};
