/*
 * Searches upwards for a font size in resized(); text changed later keeps the old size until the
 * next resize.
 */
#include "FontResizeLabel.h"

FontResizeLabel::FontResizeLabel()
{
    label.setColour (juce::Label::textColourId, findColour (0x2000004));
    addAndMakeVisible (label);
}

void FontResizeLabel::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const auto heightLimit = (float) (int) ((float) H * 0.7f);

    float size = 8.0f;
    auto width = juce::Font (size).getStringWidthFloat (label.getText());
    // Stops at the first size to reach either limit. At height 40 the size limit is 28; empty text
    // has no width and grows to that limit.
    while (width < (float) W * 0.8f && size < heightLimit)
    {
        size += 1.0f;
        width = juce::Font (juce::jmin (size, 10000.0f)).getStringWidthFloat (label.getText());
    }

    label.setFont (juce::Font (juce::jmin (size, 10000.0f), juce::Font::bold));
    label.setBounds (0, 0, W, H);
}
