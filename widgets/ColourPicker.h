#pragma once

#include "ColouredButton.h"
#include "Icon.h"

#include <functional>

/** A 9 × 2 grid of colour swatches for a pop-up menu item or a panel; the
    first swatch means no colour. Colours are read once, at construction. */
class ColourPicker : public juce::PopupMenu::CustomComponent,
                     public juce::Button::Listener
{
public:
    ColourPicker();
    ~ColourPicker() override;

    void resized() override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void buttonClicked (juce::Button* button) override;

    /** Makes swatch index the selected one (negative counts as 0; an index
        past the last swatch selects none and gives transparent black). */
    void selectIndex (int index);

    std::function<void (int, juce::Colour)> onColourChanged = [] (int, juce::Colour) {};

    juce::Array<juce::Colour> colours;
    juce::OwnedArray<ColouredButton> buttons;
    Icon noColourIcon { "icons/No_Colour_Icon.svg", 0x2000169 };
    int selectedIndex = 0;
    juce::Colour selectedColour { juce::Colours::transparentBlack };
    float swatchSize = 20.0f;
    int columns = 9;
    int rows = 2;
    int gap = 5;
    int leftInset = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourPicker)
};
