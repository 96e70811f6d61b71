/*
 * Checks three variant looks by painting single widgets onto a black image and comparing chosen
 * pixels. Each test fills its look through colourIn and then calls the look's drawing methods
 * directly, so no window or paint cycle is involved. Toggle buttons go through paintToggle, while
 * combo boxes and text editors are set up inside the tests. The expected pixels and bounds follow
 * from the integer arithmetic in the looks, so a change to that arithmetic needs new numbers here.
 */
#include "AudioSettingsLookAndFeel.h"
#include "ColourIds.h"
#include "ImportLookAndFeel.h"
#include "LookTestSupport.h"
#include "SharingLookAndFeel.h"

using namespace harkwell::test;
using namespace ColourIds;

namespace
{
// The theme colours go in before setDependentColours, because that call copies their current
// values into other ids; a colour set afterwards would not reach those copies.
template <typename Look>
void colourIn (Look& look)
{
    look.setColour (backgroundA, juce::Colour (0xff101010));
    look.setColour (backgroundC, juce::Colour (0xff202020));
    look.setColour (selectedItem, juce::Colour (0xff0000c0));
    look.setColour (textA, juce::Colour (0xffe0e0e0));
    look.setColour (textB, juce::Colour (0xffd0d0d0));
    look.setColour (iconButtonOn, juce::Colour (0xff00c000));
    look.setDependentColours();
}

// Paints into a new image on each call, so the on and off states cannot leave pixels in each
// other. The look is detached again before the button is destroyed.
juce::Image paintToggle (juce::LookAndFeel& look, int w, int h, bool on, const juce::String& text = {})
{
    juce::ToggleButton button (text);
    button.setLookAndFeel (&look);
    button.setSize (w, h);
    button.setToggleState (on, juce::dontSendNotification);
    auto image = canvas (w, h, juce::Colours::black);
    juce::Graphics g (image);
    look.drawToggleButton (g, button, false, false);
    button.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST_F (LookTest, AudioSettingsSwitchAndComboBox)
{
    ScopedBundle bundle; // no bundle images: empty paths
    AudioSettingsLookAndFeel look;
    colourIn (look);
    EXPECT_TRUE (look.getSmallArrowPath().isEmpty());
    EXPECT_EQ (look.findColour (juce::TextButton::buttonColourId).getARGB(), 0xff0000c0u);
    EXPECT_EQ (look.findColour (juce::ListBox::textColourId).getARGB(), 0xffe0e0e0u);

    // A 60 x 24 button gets a 56 x 18 track at (2, 2). When on, its knob spans x 40 to 58, so x =
    // 20 shows bare track and x = 48 the knob.
    const auto on = paintToggle (look, 60, 24, true);
    EXPECT_EQ (pixel (on, 20, 10), 0xff00c000u); // track in iconButtonOn
    EXPECT_EQ (pixel (on, 48, 10), 0xffffffffu); // knob on the right
    // When off, the knob spans x 2 to 20, which leaves x = 40 on the dark track.
    const auto off = paintToggle (look, 60, 24, false);
    EXPECT_EQ (pixel (off, 40, 10), 0xff0d0d0du);
    EXPECT_EQ (pixel (off, 12, 10), 0xffffffffu);      // knob on the left
    // Height 6 loses 4 pixels and then 2 more, so track and knob are both 0 high.
    const auto flat = paintToggle (look, 60, 6, true); // too low: no track, no knob
    EXPECT_EQ (pixel (flat, 30, 2), 0xff000000u);

    juce::ComboBox box;
    box.setSize (100, 24);
    box.getProperties().set ("drawArrow", false);
    box.getProperties().set ("drawBorder", true);
    look.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff303030));
    auto image = canvas (100, 24, juce::Colours::black);
    juce::Graphics g (image);
    look.drawComboBox (g, 100, 24, false, 0, 0, 0, 0, box);
    // The border is translucent white over the fill, so the test asks only that this row differs
    // from the plain fill.
    EXPECT_NE (pixel (image, 50, 0), 0xff303030u); // the border
    EXPECT_EQ (pixel (image, 50, 12), 0xff303030u);
    // The look hands back a raw pointer that the caller owns.
    std::unique_ptr<juce::Label> label (look.createComboBoxTextBox (box));
    look.positionComboBoxText (box, *label);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (8, 1, 84, 22));
}

TEST_F (LookTest, ImportRadioTextFieldAndComboBox)
{
    ImportLookAndFeel look;
    colourIn (look);
    EXPECT_EQ (look.findColour (juce::ScrollBar::thumbColourId).getARGB(), 0xff536067u);

    const auto on = paintToggle (look, 200, 20, true, "Option");
    // At height 20 the dot is inset by 4 and 12 across, so it covers (10, 10). The ring runs from
    // 1 to 19 and leaves that pixel black when the button is off.
    EXPECT_EQ (pixel (on, 10, 10), 0xffd0d0d0u); // the dot
    const auto off = paintToggle (look, 200, 20, false, "Option");
    EXPECT_EQ (pixel (off, 10, 10), 0xff000000u);

    juce::TextEditor editor;
    editor.setSize (100, 20);
    // An empty editor gets a translucent white line, one with text a line in textB. Row 19 is the
    // last of the 20 rows, and the check on row 18 shows that the line is one pixel high.
    for (const auto& [text, colour] : { std::pair<const char*, juce::uint32> { "", 0x4cffffff }, { "x", 0xffd0d0d0 } })
    {
        editor.setText (text);
        auto image = canvas (100, 20, juce::Colours::black);
        juce::Graphics g (image);
        look.fillTextEditorBackground (g, 100, 20, editor);
        EXPECT_EQ (pixel (image, 50, 19), juce::Colours::black.overlaidWith (juce::Colour (colour)).getARGB()) << text;
        EXPECT_EQ (pixel (image, 50, 18), 0xff000000u);
    }

    juce::ComboBox box;
    box.setSize (120, 30);
    std::unique_ptr<juce::Label> label (look.createComboBoxTextBox (box));
    look.positionComboBoxText (box, *label);
    // 120 - 2 * 14 = 92 wide and 30 - 2 = 28 high.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (14, 1, 92, 28));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 20.0f);
}

TEST_F (LookTest, SharingSwitchAndFocusRing)
{
    SharingLookAndFeel look;
    colourIn (look);
    EXPECT_EQ (look.findColour (checkboxOn).getARGB(), 0xff0000c0u);
    EXPECT_EQ (look.findColour (checkboxOff).getARGB(), 0xffd0d0d0u);

    // With text the track is at most twice the height wide; without, the whole width.
    const auto withText = paintToggle (look, 200, 20, true, "Can edit");
    EXPECT_EQ (pixel (withText, 10, 1), 0xff0000c0u);
    // Height 20 caps the track at 40, so x = 45 lies beyond it.
    EXPECT_EQ (pixel (withText, 45, 10), 0xff000000u);
    const auto noText = paintToggle (look, 200, 20, true);
    EXPECT_EQ (pixel (noText, 150, 1), 0xff0000c0u);
    EXPECT_EQ (pixel (noText, 188, 10), 0xff202020u); // knob near the right end

    juce::TextEditor editor;
    editor.setSize (100, 20);
    auto image = canvas (100, 20, juce::Colours::black);
    juce::Graphics g (image);
    look.fillTextEditorBackground (g, 100, 20, editor); // no focus: no ring
    EXPECT_EQ (pixel (image, 50, 0), juce::Colours::black.overlaidWith (juce::Colour (0x1affffffu)).getARGB());
}
