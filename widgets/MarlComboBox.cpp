/*
 * Lays its own arrow icon over the right end of a combo box and hides it while the box is
 * disabled.
 */
#include "MarlComboBox.h"

MarlComboBox::MarlComboBox() : juce::ComboBox (juce::String())
{
    getProperties().set ("drawArrow", false);
    addAndMakeVisible (arrowIcon);
}

void MarlComboBox::enablementChanged()
{
    juce::ComboBox::enablementChanged();
    // isEnabled() answers false when any ancestor is disabled.
    arrowIcon.setVisible (isEnabled());
}

void MarlComboBox::resized()
{
    juce::ComboBox::resized();
    auto area = getLocalBounds();
    area = area.removeFromRight (juce::jmin (20, area.getWidth()));
    area.removeFromTop (juce::jmin (2, area.getHeight()));
    // A 120 x 24 box gives the arrow 10 x 12 at (105, 7); a very small box shrinks it.
    const int w = juce::jmin (10, area.getWidth());
    const int h = juce::jmin (12, area.getHeight());
    arrowIcon.setBounds (area.getX() + (area.getWidth() - w) / 2, area.getY() + (area.getHeight() - h) / 2, w, h);
}
