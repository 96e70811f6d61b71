#pragma once

#include "ColouredButton.h"
#include "SettableHelpInfoClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A row of toggle buttons, one per channel of the loaded sound, choosing
    which channels are heard. A click solos its channel (or, on a soloed
    channel, enables every channel again); a command-click flips only its
    channel. Changes are told synchronously through changeBroadcaster.

    The buttons are the program's standard buttons (type "StandardButton"),
    their corners overridden so that the row reads as one segmented control.
    Message thread only. */
class ChannelPicker : public juce::Component,
                      public juce::Button::Listener,
                      public SettableHelpInfoClient
{
public:
    ChannelPicker();
    ~ChannelPicker() override;

    /** Rebuilds the row: one flag and one button per channel. names may be
        shorter than the flags or hold empty names. */
    void setChannels (const juce::Array<bool>& enabled, const juce::StringArray& names);

    juce::Array<bool> getChannelEnableds() const { return channelEnableds; }

    void updateUI();
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** The click rule for the button at index, with or without the command key. */
    void handleClick (int index, bool commandDown);

    int getNumChannels() const noexcept { return numChannels; }
    /** The text width the look gives the button at index, as the row
        measures it: a button takes this, limited to 7 ... 104, plus 16. The
        controller sizes the row's slot from the same widths. */
    int getBestButtonWidth (int index) const;
    juce::Button* getButton (int index) const { return buttons[index]; }

    juce::ChangeBroadcaster changeBroadcaster;

private:
    int numChannels = 0;
    juce::Array<bool> channelEnableds;
    juce::OwnedArray<ColouredButton> buttons;
    juce::StringArray channelNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelPicker)
};
