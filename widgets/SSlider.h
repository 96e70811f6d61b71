#pragma once

#include "SettableHelpInfoClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The slider of the clip controls: its own number format (separate decimal
    places below one), lenient text entry, Ctrl-click back to a centre value,
    an optional mapping that puts the centre value mid-track, and after each
    value change the keyboard focus goes back to the window. */
class SSlider : public juce::Slider,
                public SettableHelpInfoClient
{
public:
    SSlider();

    /** Marks the middle of the track (property "drawFromCenter"). */
    void setDrawFromCenter (bool shouldDraw);

    void mouseDown (const juce::MouseEvent& e) override;
    void valueChanged() override;
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

    int numDecimalPlaces = 1;
    int numDecimalPlacesBelowOne = 3;
    double centreValue = 0.0;
    bool mapAroundCentre = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SSlider)
};
