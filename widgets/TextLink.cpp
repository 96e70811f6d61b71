/*
 * Leaves drawing to the look and feel and opening to a replaceable function; a look without
 * LookAndFeelMethods draws nothing.
 */
#include "TextLink.h"

#include "DesktopLauncher.h"

TextLink::TextLink (const juce::String& t, const juce::URL& u)
    : text (t), url (u), openLink ([] (const juce::URL& link) { return DesktopLauncher::openLink (link); })
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TextLink::paint (juce::Graphics& g)
{
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawLinkText (g, *this);
}

void TextLink::mouseUp (const juce::MouseEvent& e)
{
    // A drag or a release outside the bounds opens nothing.
    if (e.mouseWasClicked() && getLocalBounds().contains (e.getPosition()) && openLink)
        openLink (url);
}
