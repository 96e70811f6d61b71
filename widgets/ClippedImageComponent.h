#pragma once

#include "SettableHelpInfoClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A bitmap fitted into the bounds and clipped to a path (artwork,
    avatars). An empty path means no clip. */
class ClippedImageComponent : public juce::Component,
                              public SettableHelpInfoClient
{
public:
    ClippedImageComponent();

    void setClipPath (const juce::Path& path);
    const juce::Path& getClipPath() const noexcept { return clipPath; }
    void paint (juce::Graphics& g) override;

    juce::Image image;
    juce::RectanglePlacement placement { juce::RectanglePlacement::centred };

private:
    juce::Path clipPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClippedImageComponent)
};
