#pragma once

#include "ColouredLabel.h"
#include "SSlider.h"
#include "UpdatesFromSelectedClip.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Shows the selected clip's playback speed (as a transposition in
    semitones or as a speed in percent; a popup-menu click on either speed
    slider switches) and the player's gain in decibels, and writes changes
    back: the transposition into the clip, the gain into the player.
    Message thread only. */
class ClipParameterEditor : public juce::Component,
                            public UpdatesFromSelectedClip,
                            public juce::Slider::Listener
{
public:
    /** player: the application's audio player whose gain is set; not owned,
        must outlive the editor. */
    explicit ClipParameterEditor (juce::AudioSourcePlayer* player);
    ~ClipParameterEditor() override;

    void setClipSelected (Clip* clip) override;
    void setClipEmpty() override;
    void updateUI();

    void sliderValueChanged (juce::Slider* slider) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void resized() override;

    /** Flips between the percent and the semitone slider. */
    void toggleSpeedDisplay();

    SSlider& getSemitoneSlider() noexcept { return *semitoneSlider; }
    SSlider& getPercentSlider() noexcept { return *percentSlider; }
    SSlider& getGainSlider() noexcept { return *gainSlider; }
    ColouredLabel& getSpeedLabel() noexcept { return speedLabel; }
    ColouredLabel& getGainLabel() noexcept { return gainLabel; }
    bool isShowingPercent() const noexcept { return showPercent; }

private:
    bool hasUsableClip() const;
    void setTransposition (double semitones);

    juce::AudioSourcePlayer* player;
    ColouredLabel speedLabel { "Speed", 0x2000126 };
    std::unique_ptr<SSlider> semitoneSlider;
    std::unique_ptr<SSlider> percentSlider;
    ColouredLabel gainLabel { "Gain", 0x2000126 };
    std::unique_ptr<SSlider> gainSlider;
    juce::UndoManager* undoManager = nullptr;
    Clip* clip = nullptr;
    bool showPercent = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipParameterEditor)
};
