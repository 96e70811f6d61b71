/*
 * Loads the arrow's outline once at construction and leaves painting to the look and feel.
 */
#include "PopoutButton.h"

#include "SvgImageProvider.h"

PopoutButton::PopoutButton (const juce::String& buttonText) : juce::Button (buttonText)
{
    setButtonText (buttonText);
    setClickingTogglesState (false);
    SvgImageProvider provider ("icons/Small_Arrow_Down_Icon.svg");
    // If the icon cannot be loaded, the path stays empty.
    if (provider.drawable != nullptr)
        arrowPath = provider.drawable->getOutlineAsPath();
}

void PopoutButton::paintButton (juce::Graphics& g, bool, bool)
{
    auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());
    if (methods == nullptr)
        return;
    // A disabled button shows its text without the arrow.
    if (isEnabled())
        methods->drawPopoutButtonIcon (g, *this, arrowPath);
    methods->drawPopoutButtonText (g, *this);
}
