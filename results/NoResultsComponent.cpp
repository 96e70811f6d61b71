/*
 * Stacks an icon, two lines of text and a button as one centred block and passes the button's
 * click on through onClearFilters. The constructor sets the label fonts because resized() measures
 * the texts with them.
 */
#include "NoResultsComponent.h"

#include "ColourIds.h"

NoResultsComponent::NoResultsComponent()
    : icon ("icons/No_Results_Icon.svg", -1),
      titleLabel ("No Search Results found", ::ColourIds::textA),
      messageLabel ("Please try different keywords or remove search filters.", ::ColourIds::dimText),
      clearFiltersButton ("Remove All Filters", "icons/Restart_Icon.svg")
{
    titleLabel.setFont (juce::Font (18.0f));
    messageLabel.setFont (juce::Font (14.0f));
    clearFiltersButton.getProperties().set ("buttonType", "IconTextButton");
    clearFiltersButton.addListener (this);

    addAndMakeVisible (icon);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageLabel);
    addAndMakeVisible (clearFiltersButton);
}

void NoResultsComponent::resized()
{
    const int w = getWidth();
    // Half the spare height goes above the block: a height of 400 gives floor (203 / 2.0) = 101.
    // In a component lower than the block this is negative, and top and bottom are cut off about
    // equally.
    const int top = (int) std::floor ((getHeight() - contentHeight) / 2.0);
    const auto centredX = [w] (int width) { return (int) std::floor ((w - width) / 2.0); };

    icon.setBounds (centredX (87), top, 87, 87);

    const int titleWidth = (int) std::ceil (titleLabel.getFont().getStringWidthFloat (titleLabel.getText()));
    titleLabel.setBounds (centredX (titleWidth), top + 105, titleWidth, 20);

    const int messageWidth = (int) std::ceil (messageLabel.getFont().getStringWidthFloat (messageLabel.getText()));
    messageLabel.setBounds (centredX (messageWidth), top + 133, messageWidth, 16);

    const auto buttonFont = getLookAndFeel().getTextButtonFont (clearFiltersButton, 24);
    // The 40 extra pixels are room beside the text. The last offset and the button's height, 173 +
    // 24, make up contentHeight, so moving the button means changing that constant too.
    const int buttonWidth = (int) std::ceil (buttonFont.getStringWidthFloat (clearFiltersButton.getButtonText())) + 40;
    clearFiltersButton.setBounds (centredX (buttonWidth), top + 173, buttonWidth, 24);
}

void NoResultsComponent::buttonClicked (juce::Button* b)
{
    // The default callback does nothing, so a click is harmless before the owner sets one; an
    // empty std::function would throw here.
    if (b == &clearFiltersButton)
        onClearFilters();
}
