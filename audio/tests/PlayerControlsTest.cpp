/*
 * Drives the channel picker and a clip's speed and gain controls without a window: clicks are
 * direct calls or triggered buttons, sliders are set with synchronous notification, and the
 * results are read back from the flags, the clip's state and the player's gain. Speed is one
 * stored value, base_transposition in semitones, shown either as a percentage or as semitones, so
 * each test value has to come out right in both. Snapshots are checked for their size alone.
 */
#include "ChannelPicker.h"
#include "ClipParameterEditor.h"
#include "Clip.h"
#include "DatabaseFieldNames.h"

#include <gtest/gtest.h>

namespace
{
// Counts notifications, so that a click that changes something can be told from one that does not.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

juce::Array<bool> flags (std::initializer_list<bool> list) { return juce::Array<bool> (list); }
} // namespace

TEST (ChannelPicker, ClicksSoloRestoreAndCommandClicksFlip)
{
    ChannelPicker picker;
    ChangeCounter counter;
    picker.changeBroadcaster.addChangeListener (&counter);
    picker.setSize (300, 20);
    picker.setChannels (flags ({ true, true, true, true }), {});
    ASSERT_EQ (picker.getNumChannels(), 4);

    // Each step starts from the flags left by the one before, so the order of the list matters.
    struct Step
    {
        int index;
        bool command;
        juce::Array<bool> expected;
    };
    const std::vector<Step> steps {
        { 2, false, flags ({ false, false, true, false }) }, // solo channel 3
        { 2, false, flags ({ true, true, true, true }) },    // again: all back
        { 2, false, flags ({ false, false, true, false }) },
        { 0, false, flags ({ true, false, false, false }) }, // another channel: solo it
        { 1, true, flags ({ true, true, false, false }) },   // command: flip only it
        { 0, true, flags ({ false, true, false, false }) },
        { 1, true, flags ({ false, false, false, false }) },  // everything can be cleared
        { 7, false, flags ({ false, false, false, false }) }, // no such button
    };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        picker.handleClick (steps[i].index, steps[i].command);
        EXPECT_EQ (picker.getChannelEnableds(), steps[i].expected) << "step " << i;
    }
    // Seven of the eight steps change the flags; index 7 has no button and sends nothing. The
    // count is read before the message loop has run, so the notifications have to be synchronous.
    EXPECT_EQ (counter.count, 7);

    // A triggered click is only posted as a message, so the loop has to run for a moment before
    // the flags change. All channels were off, and a plain click then solos channel 4.
    picker.getButton (3)->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (picker.getChannelEnableds(), flags ({ false, false, false, true }));
    EXPECT_TRUE (picker.getButton (3)->getToggleState());
    EXPECT_FALSE (picker.getButton (0)->getToggleState());
    // The counter is declared after the picker and so is destroyed first; it has to be removed
    // while both exist.
    picker.changeBroadcaster.removeChangeListener (&counter);
}

TEST (ChannelPicker, NamesLayoutAndPainting)
{
    ChannelPicker picker;
    picker.setSize (400, 22);
    picker.setChannels (flags ({ true, true, true }), { "L", "", "Centre Channel" });
    EXPECT_EQ (picker.getButton (0)->getButtonText(), "L");
    // An empty name is replaced by the channel's number, counted from 1, so index 1 shows 2.
    EXPECT_EQ (picker.getButton (1)->getButtonText(), "2");
    EXPECT_EQ (picker.getButton (2)->getButtonText(), "Centre Channel");
    EXPECT_EQ (picker.getButton (0)->getProperties()["buttonType"].toString(), "StandardButton");
    // The middle button has a neighbour on either side and so carries both properties.
    EXPECT_TRUE (picker.getButton (1)->getProperties().contains ("overrideLeftRadius"));
    EXPECT_TRUE (picker.getButton (1)->getProperties().contains ("overrideRightRadius"));
    EXPECT_EQ (picker.getButton (0)->getTooltip(), "Channel Selector");

    EXPECT_EQ (picker.getButton (0)->getX(), 0);
    // The buttons stand side by side with a gap of one pixel. Their widths differ, and the long
    // name gets more room than the single digit.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ (picker.getButton (i)->getX(), picker.getButton (i - 1)->getRight() + 1);
    EXPECT_EQ (picker.getButton (0)->getHeight(), 22);
    EXPECT_GT (picker.getButton (2)->getWidth(), picker.getButton (1)->getWidth());

    auto image = picker.createComponentSnapshot (picker.getLocalBounds());
    EXPECT_EQ (image.getWidth(), 400);

    picker.setSize (30, 22); // too narrow: later buttons get what is left
    EXPECT_LE (picker.getButton (2)->getRight(), 30);
}

TEST (ClipParameterEditor, SpeedAndGainRoundTrip)
{
    // The editor is given a pointer to the player, so the player is declared first and outlives
    // it.
    juce::AudioSourcePlayer player;
    ClipParameterEditor editor (&player);
    editor.setSize (600, 24);
    EXPECT_FALSE (editor.isEnabled());

    MarlSound sound;
    sound.setProperty (metadata::filePath, "/sounds/x.wav");
    sound.setProperty (metadata::durationSeconds, 2.0);
    Clip clip (sound);
    editor.setClipSelected (&clip);
    EXPECT_TRUE (editor.isEnabled());
    EXPECT_TRUE (editor.isShowingPercent());
    EXPECT_TRUE (editor.getPercentSlider().isVisible());
    EXPECT_FALSE (editor.getSemitoneSlider().isVisible());

    // 200 % is double speed, one octave: 12 * log2 (2) = 12 semitones. The synchronous
    // notification makes the clip and the other slider change before the next line runs.
    editor.getPercentSlider().setValue (200.0, juce::sendNotificationSync);
    EXPECT_NEAR ((double) clip.state["base_transposition"], 12.0, 1e-9);
    EXPECT_NEAR (editor.getSemitoneSlider().getValue(), 12.0, 1e-9);
    EXPECT_EQ (editor.getSemitoneSlider().getTextFromValue (editor.getSemitoneSlider().getValue()), "12.0 st");
    EXPECT_EQ (editor.getPercentSlider().getTextFromValue (editor.getPercentSlider().getValue()), "200 %");

    editor.toggleSpeedDisplay();
    EXPECT_TRUE (editor.getSemitoneSlider().isVisible());
    // The way back: 2 to the power of -12 / 12 is 0.5, shown as 50 %.
    editor.getSemitoneSlider().setValue (-12.0, juce::sendNotificationSync);
    EXPECT_NEAR ((double) clip.state["base_transposition"], -12.0, 1e-9);
    EXPECT_NEAR (editor.getPercentSlider().getValue(), 50.0, 1e-6);
    // The number of decimals depends on the value: 0.5 is shown with two, while 12 above has one.
    EXPECT_EQ (editor.getSemitoneSlider().getTextFromValue (0.5), "0.50 st");

    // The write goes to the state alone, without a call on the editor, so the slider moves only if
    // the editor listens to the state.
    clip.state.setProperty ("base_transposition", 7.0, nullptr); // the clip edited elsewhere
    EXPECT_NEAR (editor.getSemitoneSlider().getValue(), 7.0, 1e-9);

    // Decibels become a linear gain on the player: 10 to the power of -70 / 20 is about 0.000316.
    editor.getGainSlider().setValue (-70.0, juce::sendNotificationSync);
    EXPECT_NEAR (player.getGain(), 0.000316, 1e-6);
    EXPECT_EQ (editor.getGainSlider().getTextFromValue (-6.0), "-6.0 dB");
    player.setGain (0.0f);
    // The player does not tell the editor about a new gain, so the slider has to be updated by
    // this call.
    editor.updateUI();
    EXPECT_DOUBLE_EQ (editor.getGainSlider().getValue(), -70.0) << "-100 is clamped by the range";

    auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_EQ (image.getHeight(), 24);

    editor.setClipEmpty();
    EXPECT_FALSE (editor.isEnabled());
    // The clip lives on after it is deselected, so a slider change could still reach it: 300 %
    // would be about 19 semitones, but the 7 must stay.
    editor.getPercentSlider().setValue (300.0, juce::sendNotificationSync);
    EXPECT_NEAR ((double) clip.state["base_transposition"], 7.0, 1e-9) << "no clip, no write";
}

TEST (ClipParameterEditor, LayoutSplitsGainAndSpeedHalves)
{
    juce::AudioSourcePlayer player;
    ClipParameterEditor editor (&player);
    editor.setSize (432, 20);
    // A gap of 32 pixels separates the halves: each is 200 wide, gain from 0 to 200 and speed from
    // 232 to 432.
    const int half = (432 - 32) / 2;
    EXPECT_EQ (editor.getGainLabel().getX(), 0);
    EXPECT_EQ (editor.getGainSlider().getRight(), half);
    EXPECT_EQ (editor.getSpeedLabel().getX(), half + 32);
    EXPECT_EQ (editor.getPercentSlider().getX(), editor.getSpeedLabel().getRight());
    EXPECT_EQ (editor.getPercentSlider().getRight(), 432);

    editor.setSize (2000, 20);
    // Each half is now 984 wide, but the gain slider stops growing at 420.
    EXPECT_EQ (editor.getGainSlider().getWidth(), 420);
}

TEST (ClipParameterEditor, LabelsUseTheRegularRoleFontAndTheLookLabelColour)
{
    juce::AudioSourcePlayer player;
    ClipParameterEditor editor (&player);
    // Read before a look is set, so it is the colour the labels must keep under a look that has
    // none for them.
    const auto plainColour = editor.getGainLabel().findColour (juce::Label::textColourId);
    for (auto* label : { &editor.getSpeedLabel(), &editor.getGainLabel() })
    {
        // The embedded merged face that answers "Regular", at height 15.
        EXPECT_EQ (label->getFont().getTypefaceName(), "Roboto + Noto Sans CJK SC");
        EXPECT_EQ (label->getFont().getTypefaceStyle(), "Regular");
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 15.0f);
    }

    // The label colour comes from a look that sets it; one that does not
    // leaves the labels as they were.
    juce::LookAndFeel_V4 silent, themed;
    // Only this look gets the colour; the other is left without it, so the two cases differ in
    // nothing else.
    themed.setColour (0x2000126, juce::Colour (0xff123456));
    editor.setLookAndFeel (&silent);
    EXPECT_EQ (editor.getGainLabel().findColour (juce::Label::textColourId), plainColour);
    editor.setLookAndFeel (&themed);
    for (auto* label : { &editor.getSpeedLabel(), &editor.getGainLabel() })
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xff123456));
    // The looks are declared after the editor and destroyed before it, so the editor has to let go
    // of them here.
    editor.setLookAndFeel (nullptr);
}
