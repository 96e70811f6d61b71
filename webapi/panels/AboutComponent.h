#pragma once

#include "PseudoModalPresenter.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The about box: the splash picture, covering the whole box, and the
    program's version along its bottom edge. */
class AboutComponent : public juce::Component
{
public:
    AboutComponent();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows the box over the main window, 800 pixels wide and as high as the
        picture's proportions give. */
    void show();

    juce::Image background;
    juce::Label versionLabel;
    PseudoModalPresenter presenter;

    static constexpr int boxWidth = 800;
};
