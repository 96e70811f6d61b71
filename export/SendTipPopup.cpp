/*
 * Draws the card with the Send tip and records, in one boolean option, that the user has closed
 * it. The constructor styles the children, while painting and layout derive the same inset card
 * rectangle from the component's size and must stay in step. A click on the close button stores
 * the option, hides the card and has the parent lay itself out again. The static check reads that
 * same option, so a caller can decide about the tip before it creates one.
 */
#include "SendTipPopup.h"

#include "Options.h"

const juce::Identifier SendTipPopup::optionSendTipSeen { "SendTipSeen" };

SendTipPopup::SendTipPopup()
{
    closeButton.setButtonIcon ("icons/Window_Close_Icon.svg", true);
    closeButton.setButtonIconHeight (13, ColouredButton::All);
    closeButton.overrideBackgroundColour (0x2000043, ColouredButton::Hover);
    closeButton.overrideCornerRadius (ColouredButton::Both, 4);
    closeButton.overrideContentColour (0x2000012, ColouredButton::Off);
    closeButton.addListener (this);

    for (auto* text : { &firstText, &secondText })
    {
        text->font = juce::Font (18.0f);
        text->justification = juce::Justification::centred;
        text->maximumLines = 2;
        text->overrideColour (0x2000004);
    }
    firstText.text = "When you're ready to transfer a sound, choose a destination from the list, then hit";
    secondText.text = "(or use keyboard shortcut \"S\")\n to initiate the transfer.";

    sendIcon.setButtonIcon ("icons/Send_Icon_Small.svg", false);
    sendIcon.setButtonIconHeight (16, ColouredButton::All);
    sendIcon.iconXOffset = 1;
    sendIcon.setToggleState (true, juce::dontSendNotification);
    // Disabled, the icon takes no clicks: it is a picture inside the sentence that the two texts
    // form around it.
    sendIcon.setEnabled (false);
    sendIcon.useDisabledIcon = false;

    for (auto* c : std::initializer_list<juce::Component*> { &closeButton, &firstText, &secondText, &sendIcon })
        addAndMakeVisible (c);
}

bool SendTipPopup::shouldShow()
{
    return ! Options::readBoolOption (optionSendTipSeen, false);
}

void SendTipPopup::paint (juce::Graphics& g)
{
    // The margin of 10 gives the shadow, whose radius is 5, room inside the component's own
    // bounds. The clamp to 0 keeps the size from going negative in a component less than 20 pixels
    // wide or high.
    const auto box = juce::Rectangle<float> (10.0f, 10.0f, (float) juce::jmax (getWidth() - 20, 0), (float) juce::jmax (getHeight() - 20, 0));
    juce::Path outline;
    outline.addRoundedRectangle (box, 4.0f);
    shadow.drawForPath (g, outline);
    g.setColour (findColour (0x2000000, true));
    g.fillPath (outline);
}

void SendTipPopup::resized()
{
    auto box = juce::Rectangle<int> (10, 10, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 20, 0));
    closeButton.setBounds (juce::Rectangle<int> (box.getRight() - 36, box.getY(), 36, 36).withSizeKeepingCentre (24, 24));

    auto rows = box;
    rows.removeFromTop (36);
    // Centres a child of fixed size on its row, even when the row is lower than the child. With a
    // component height of 180 the card is 160 high, and 36, 48 and 40 leave 36 for the last row:
    // the 48 high text then reaches 6 pixels past it above and below.
    auto place = [] (juce::Component& c, juce::Rectangle<int> row, int w, int h) {
        c.setBounds (row.getCentreX() - w / 2, row.getCentreY() - h / 2, w, h);
    };
    const auto first = rows.removeFromTop (juce::jmin (48, rows.getHeight()));
    place (firstText, first, box.getWidth(), 48);
    const auto iconRow = rows.removeFromTop (juce::jmin (40, rows.getHeight()));
    place (sendIcon, iconRow, 64, 24);
    const auto second = rows.removeFromTop (juce::jmin (48, rows.getHeight()));
    place (secondText, second, box.getWidth(), 48);
}

void SendTipPopup::buttonClicked (juce::Button* button)
{
    if (button != &closeButton)
        return;
    // Stored before the parent is laid out, so a parent that asks shouldShow() in its resized()
    // already gets false.
    Options::getInstance()->writeBoolOption (optionSendTipSeen, true);
    setVisible (false);
    if (auto* parent = getParentComponent())
        parent->resized();
}
