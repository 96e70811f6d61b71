/*
 * The flags in channelEnableds are the truth and the buttons only mirror them. A click passes
 * through buttonClicked to handleClick, which edits the flags, has updateUI copy them to the
 * buttons and then tells the listeners.
 */
#include "ChannelPicker.h"

ChannelPicker::ChannelPicker() = default;

ChannelPicker::~ChannelPicker()
{
    for (auto* b : buttons)
        b->removeListener (this);
}

void ChannelPicker::setChannels (const juce::Array<bool>& enabled, const juce::StringArray& names)
{
    channelEnableds = enabled;
    numChannels = enabled.size();
    channelNames = names;

    for (auto* b : buttons)
        b->removeListener (this);
    buttons.clear();

    for (int n = 1; n <= numChannels; ++n)
    {
        auto* button = buttons.add (new ColouredButton (juce::String (n)));
        button->setButtonType ("StandardButton");
        // The button must not flip itself: its state is set from the flags in updateUI.
        button->setClickingTogglesState (false);
        button->addListener (this);
        button->setTooltip ("Channel Selector");

        // Corner overrides make the row read as one segmented control.
        if (numChannels > 1)
        {
            if (n == 1)
                button->overrideCornerRadius (ColouredButton::Right, 1);
            else if (n == numChannels)
                button->overrideCornerRadius (ColouredButton::Left, 1);
            else
                button->overrideCornerRadius (ColouredButton::Both, 1);
        }

        addAndMakeVisible (button);
    }

    resized();
    repaint();
    updateUI();
}

void ChannelPicker::updateUI()
{
    for (int i = 0; i < juce::jmin (channelEnableds.size(), buttons.size()); ++i)
    {
        auto* button = buttons[i];
        button->setToggleState (channelEnableds[i], juce::dontSendNotification);
        // An index past the end gives an empty name, so two channels with the single name "L" read
        // "L" and "2".
        const auto name = channelNames[i];
        button->setButtonText (name.isNotEmpty() ? name : juce::String (i + 1));
    }
    // New texts change the measured widths, so the row is laid out again.
    resized();
}

void ChannelPicker::resized()
{
    int x = 0;
    const int width = getWidth();
    for (auto* button : buttons)
    {
        const int left = juce::jmax (0, width - x);
        // A text width of 40 gives 56 pixels, 3 gives 23 and 200 gives 120. What is left of the
        // row caps the result, down to 0.
        const int best = juce::jlimit (7, 104, getBestButtonWidth (buttons.indexOf (button))) + 16;
        const int w = juce::jmin (best, left);
        button->setBounds (x, 0, w, getHeight());
        x += w;
        // One pixel separates neighbouring buttons.
        if (x < width)
            x += 1;
    }
}

int ChannelPicker::getBestButtonWidth (int index) const
{
    auto* button = buttons[index];
    if (button == nullptr)
        return 0;
    // Measured at the row's height: the default look measures nothing at height 0.
    return getLookAndFeel().getTextButtonWidthToFitText (*button, getHeight());
}

void ChannelPicker::buttonClicked (juce::Button* button)
{
    handleClick (buttons.indexOf (dynamic_cast<ColouredButton*> (button)), juce::ModifierKeys::currentModifiers.isCommandDown());
}

// With three channels all on, clicking the second leaves only that one on, and clicking it again
// turns all on. From on, on, off, a click on the first also turns all on, while one on the third
// solos it.
void ChannelPicker::handleClick (int index, bool commandDown)
{
    const bool all = ! channelEnableds.contains (false);
    // A button that is not in the row has index -1 and counts as the first channel; with no flags
    // at all nothing happens.
    const int i = juce::jmax (0, index);
    if (i >= channelEnableds.size())
        return;

    if (commandDown)
    {
        channelEnableds.set (i, ! channelEnableds[i]);
    }
    else if (all || ! channelEnableds[i])
    {
        for (int c = 0; c < channelEnableds.size(); ++c)
            channelEnableds.set (c, c == i);
    }
    else
    {
        for (int c = 0; c < channelEnableds.size(); ++c)
            channelEnableds.set (c, true);
    }

    updateUI();
    // Listeners have already run when this returns, so they see the new flags within the click.
    changeBroadcaster.sendSynchronousChangeMessage();
}
