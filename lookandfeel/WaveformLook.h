#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look's drawing of the waveform panel's thumbnail background and
    error text and of its missing-file message, in the look's own terms: the
    component hands the look itself and what to show; the look knows nothing
    of the waveform panel. (The panel's components paint these themselves
    today; the look keeps the interface.) */
class WaveformLook
{
public:
    virtual ~WaveformLook() = default;

    virtual void drawWaveformThumbnailBackground (juce::Graphics&, juce::Component& thumbnails, int x, int y, int width,
                                                  int height) = 0;
    virtual void drawWaveformThumbnailErrorText (juce::Graphics&, juce::Component& thumbnails, int x, int y, int width,
                                                 int height) = 0;
    /** The title and the detail line centred on the waveform's middle. */
    virtual void drawWaveformMissingFileText (juce::Graphics&, juce::Component& waveform, const juce::String& title,
                                              const juce::String& detail) = 0;
};
