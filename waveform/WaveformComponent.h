#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The waveform view. What its look reads: the two lines of its
    missing-file message (a heading and a detail line). */
class WaveformComponent : public juce::Component
{
public:
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawWaveformMissingFileText (juce::Graphics&, WaveformComponent&) = 0;
    };

    const juce::String& getMissingFileTitle() const noexcept { return missingFileTitle; }
    const juce::String& getMissingFileDetail() const noexcept { return missingFileDetail; }
    void setMissingFileMessage (const juce::String& title, const juce::String& detail)
    {
        missingFileTitle = title;
        missingFileDetail = detail;
        repaint();
    }

private:
    juce::String missingFileTitle;
    juce::String missingFileDetail;
};
