#include "AttributedTextComponent.h"

AttributedTextComponent::AttributedTextComponent() = default;

void AttributedTextComponent::setString (const juce::AttributedString& text)
{
    string = text;
    resized();
    repaint();
}

void AttributedTextComponent::resized()
{
    layout.createLayout (string, (float) getWidth(), 10000000.0f);
}

void AttributedTextComponent::paint (juce::Graphics& g)
{
    layout.draw (g, getLocalBounds().toFloat());
}
