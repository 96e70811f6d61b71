/*
 * Shows a title, a description and a shortcut hint, starting with default help text until a
 * HelpInfoHandler sends a change message. changeListenerCallback() copies the handler's current
 * info into the labels and lays them out again. The constructor does not register with a handler,
 * so whoever creates the panel must do that.
 */
#include "HelpInfoComponent.h"

#include "DesktopLauncher.h"
#include "Fonts.h"
#include "HelpInfoConstants.h"
#include "HelpInfoHandler.h"
#include "HelpInfoText.h"

HelpInfoComponent::HelpInfoComponent()
    : openLink ([] (const juce::String& link) { return DesktopLauncher::openLink (link); })
{
    defaultInfo.title = HelpInfoText::HelpPanel::HelpPanelTitle;
    defaultInfo.description = HelpInfoText::HelpPanel::HelpPanelDescription;
    defaultInfo.id = HelpInfoText::HelpPanel::HelpPanelId;

    titleLabel.setFont (Fonts::title());
    titleLabel.setBorderSize (juce::BorderSize<int> (0));
    // A minimum scale of 1 keeps the label from squeezing long text horizontally.
    titleLabel.setMinimumHorizontalScale (1.0f);

    descriptionLabel.font = Fonts::control();
    descriptionLabel.justification = juce::Justification::topLeft;
    descriptionLabel.maximumLines = 10000;
    descriptionLabel.overrideColour (0x2000005);

    shortcutLabel.setText ("Open Harkwell Manual  " + juce::String (juce::CharPointer_UTF8 ("Ctrl M")), juce::dontSendNotification);
    shortcutLabel.setFont (Fonts::control());
    shortcutLabel.setColour (juce::Label::textColourId, findColour (0x2000005));
    shortcutLabel.setBorderSize (juce::BorderSize<int> (0));
    shortcutLabel.setMinimumHorizontalScale (1.0f);

    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (descriptionLabel);
    addAndMakeVisible (shortcutLabel);

    titleLabel.setText (defaultInfo.title, juce::dontSendNotification);
    descriptionLabel.text = defaultInfo.description;
    resized();
    repaint();
}

bool HelpInfoComponent::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const bool isM = code == 'M' || code == 'm';
    // The modifiers must match exactly, so adding Shift or Alt lets the key pass on.
    // commandModifier is the command key on macOS and Ctrl elsewhere. The key counts as handled
    // even if openLink is empty.
    if (isM && key.getModifiers().getRawFlags() == juce::ModifierKeys::commandModifier)
    {
        if (openLink)
            openLink (HelpInfoConstants::HarkwellManualBaseUrl);
        return true;
    }
    return false;
}

void HelpInfoComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int innerWidth = juce::jmax (W - 40, 0);
    const int innerHeight = juce::jmax (H - 40, 0);

    // Height inside the 20-pixel margins is handed out in order: title, gap, shortcut line, then
    // the description takes the rest. At height 200 the inner 160 gives 20, 16, 20 and 104; at
    // height 70 the inner 30 gives 20 and 10 and leaves nothing for the others.
    const int t = juce::jmin (innerHeight, 20);
    int remaining = innerHeight - t;
    const int g = juce::jmin (remaining, 16);
    remaining -= g;
    const int b = juce::jmin (remaining, 20);

    titleLabel.setBounds (20, 20, innerWidth, t);
    shortcutLabel.setBounds (20, 20 + innerHeight - b, innerWidth, b);
    descriptionLabel.setBounds (20, 20 + t + g, innerWidth, innerHeight - t - g - b);
}

void HelpInfoComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Messages from other kinds of broadcaster are ignored.
    auto* handler = dynamic_cast<HelpInfoHandler*> (source);
    if (handler == nullptr)
        return;

    currentInfo = handler->currentHelpInfo;
    titleLabel.setText (currentInfo.title, juce::dontSendNotification);
    descriptionLabel.text = currentInfo.description;
    descriptionLabel.repaint();
    resized();
    repaint();
}
