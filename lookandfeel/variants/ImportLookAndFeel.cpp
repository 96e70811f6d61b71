/*
 * Draws the import panel's controls in a flat style, with most colours looked up from the theme at
 * paint time. The combo box is split over several methods: one creates the label, one places it
 * and one paints the frame behind it, and the label's inset has to suit that frame. The radio
 * button draws its own ring, dot and text in a single pass, where the order of the steps decides
 * what is dimmed.
 */
#include "ImportLookAndFeel.h"

#include "ColourIds.h"

void ImportLookAndFeel::setDependentColours()
{
    MainLookAndFeel::setDependentColours();
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff536067));
}

juce::Font ImportLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (20.0f);
}

juce::Font ImportLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (20.0f);
}

// Ownership of the label passes to the combo box.
juce::Label* ImportLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = new juce::Label ({}, {});
    label->setFont (getComboBoxFont (box));
    return label;
}

// Keeps 14 pixels free on both sides, so a 120 x 30 box gets a label of 92 x 28.
void ImportLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (14, 1, box.getWidth() - 28, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

// Uses the look's colours alone, so colours set on a single combo box have no effect on the frame.
void ImportLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox&)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (colourOrBlack (ColourIds::backgroundC));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (colourOrBlack (juce::ComboBox::textColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

// Draws a radio button in a square of side d at the left, centred vertically, with the text after
// it.
void ImportLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const int W = button.getWidth(), H = button.getHeight();
    const int d = juce::jmin (W, H);
    const float y0 = std::floor ((H - d) / 2.0f);
    g.setColour (colourOrBlack (ColourIds::textB));

    // The ring is inset by one pixel so that its stroke stays inside the component.
    const float ring = (float) juce::jmax (d - 2, 0);
    g.drawEllipse (1.0f, y0 + 1.0f, ring, ring, 1.0f);
    if (button.getToggleState())
    {
        // The inset is 21 % of the side but at least 4. For d = 20 that is 4, leaving a dot 12
        // across; for d = 40 it is 8, leaving 24.
        const int inset = juce::jmax ((int) (0.21f * d), 4);
        const float s = (float) juce::jmax (d - 2 * inset, 0);
        g.fillEllipse ((float) inset, y0 + (float) inset, s, s);
    }

    g.setFont (juce::Font (20.0f));
    // Set only after ring and dot are drawn, so a disabled button dims its text alone.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    // The text starts 10 pixels after the square. The clamp to 2 before taking 2 off keeps the
    // width from going below 0.
    g.drawFittedText (button.getButtonText(), d + 10, 0, juce::jmax (W - d - 10, 2) - 2, H,
                      juce::Justification::centredLeft, 10, 0.0f);
}

// Paints just the bottom pixel row, so whatever lies behind the editor shows through elsewhere.
// The line is faint while the editor is empty and takes the text colour once it holds text.
void ImportLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (height <= 0)
        return;
    g.setColour (editor.isEmpty() ? juce::Colour (0x4cffffffu) : colourOrBlack (ColourIds::textB));
    g.fillRect (0, height - 1, width, 1);
}

// Fills the whole row without rounding, so the corner size is ignored. A collapsed row that has an
// item also gets a translucent line on its bottom row, which darkens the normal and the hover
// colour alike.
void ImportLookAndFeel::drawCollectionTreeItem (juce::Graphics& g, const Row& row, int)
{
    const int w = row.width, h = row.height;
    g.setColour (colourOrBlack (row.hovered ? ColourIds::importTreeItemHover : ColourIds::importTreeItem));
    g.fillRect (0, 0, w, h);
    if (row.hasItem && ! row.expanded)
    {
        g.setColour (juce::Colour (0x33000000u));
        g.fillRect (0, h - 1, w, 1);
    }
}
