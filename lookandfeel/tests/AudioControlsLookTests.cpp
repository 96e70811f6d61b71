// The player's clip controls draw through the main look.
#include "ChannelPicker.h"
#include "ColourIds.h"
#include "LookTestSupport.h"
#include "MainLookAndFeel.h"
#include "SSlider.h"

using namespace harkwell::test;

// The buttons are found by casting the picker's children, so the count of two also proves that
// each channel became a juce::TextButton. The look is handed the button's own height, yet the font
// must stay at 13.
TEST_F (LookTest, ChannelButtonsAreStandardButtonsOfTheMainLook)
{
    MainLookAndFeel look;
    ChannelPicker picker;
    picker.setLookAndFeel (&look);
    picker.setChannels ({ true, false }, { "L", "R" });
    picker.setSize (120, 24);

    int buttons = 0;
    for (auto* child : picker.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            ++buttons;
            const auto font = look.getTextButtonFont (*button, button->getHeight());
            EXPECT_EQ (font.getTypefaceName() + "|" + font.getTypefaceStyle(), "Roboto|Medium");
            EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
        }
    EXPECT_EQ (buttons, 2);
    const auto image = snapshot (picker);
    EXPECT_FALSE (image.isNull());
    picker.setLookAndFeel (nullptr);
}

TEST_F (LookTest, ClipSlidersMarkTheirCentre)
{
    MainLookAndFeel look;
    // Red makes the mark easy to tell from the rest of the slider's drawing.
    look.setColour (ColourIds::shade5, juce::Colour (0xffff0000));
    SSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (0.0, 400.0);
    slider.setDrawFromCenter (true);
    slider.setLookAndFeel (&look);
    slider.setBounds (0, 0, 200, 40);
    auto image = canvas (200, 40, juce::Colours::black);
    {
        juce::Graphics g (image);
        // The slider position passed is 50, while half of the 200-pixel width is 100, so red at x
        // = 100 shows that the mark follows the middle of the bounds and not the position. The
        // black pixel at x = 0 rules out a mark at the low end of the range.
        look.drawLinearSliderBackground (g, 0, 0, 200, 40, 50.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
    }
    EXPECT_EQ (pixel (image, 100, 11), 0xffff0000u); // the dot above the track's middle, not at the value 0
    EXPECT_EQ (pixel (image, 0, 11), 0xff000000u);
    slider.setLookAndFeel (nullptr);
}
