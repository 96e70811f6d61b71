/*
 * Keeps the text and check mark of a toggle and hands the drawing to the look and feel, in the
 * order background, icon, text.
 */
#include "Checkbox.h"

#include "SvgImageProvider.h"

Checkbox::Checkbox (const juce::String& t)
    : juce::Button (juce::String()), text (t)
{
    SvgImageProvider provider ("icons/Checkmark.svg");
    // Without the drawable the path stays empty.
    if (provider.drawable != nullptr)
        checkPath = provider.drawable->getOutlineAsPath();
    getProperties().set ("fontSize", (double) fontSize);
    setClickingTogglesState (true);
}

void Checkbox::setText (const juce::String& newText)
{
    text = newText;
    repaint();
}

void Checkbox::enablementChanged()
{
    juce::Button::enablementChanged();
    repaint();
}

void Checkbox::paintButton (juce::Graphics& g, bool, bool)
{
    auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());
    // A look and feel without these methods draws nothing.
    if (methods == nullptr)
        return;
    methods->drawCheckboxBackground (g, *this);
    // The icon is drawn only while the toggle is on.
    if (getToggleState())
        methods->drawCheckboxIcon (g, *this, checkPath, text);
    methods->drawCheckboxText (g, *this, text);
}
