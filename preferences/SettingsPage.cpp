/*
 * Stacks a preferences page's controls in a column and shows its help text beside or below them.
 * Derived constructors call addBoolOption() and addRow(), whose call order is the order on screen,
 * since both append to rows and resized() walks that list. A click on a check box writes its key
 * at once, while refresh() reads the keys back without running the callbacks, so controls that
 * depend on an option have to be updated separately.
 */
#include "SettingsPage.h"

#include <Options.h>
#include <Tooltip.h>

SettingsPage::SettingsPage (const juce::String& name, int helpTextId)
    : title (name, 0x2000005), helpText (Tooltip::getTooltipText (helpTextId))
{
    // OptionsComponent takes the tab's text from this name.
    setName (name);
    addAndMakeVisible (title);
    title.setFont (juce::Font (18.0f, juce::Font::bold));

    // "How does it work?|body": the heading, then the body.
    helpHeading.text = helpText.upToFirstOccurrenceOf ("|", false, false);
    helpHeading.font = juce::Font (textSize + 1.0f, juce::Font::bold);
    helpBody.text = shownHelpBody (helpText);
    helpBody.font = juce::Font (textSize);
    helpBody.maximumLines = 400;
    addAndMakeVisible (helpHeading);
    helpView.setViewedComponent (&helpBody, false);
    helpView.setScrollBarsShown (true, false);
    helpView.setScrollBarThickness (8);
    addAndMakeVisible (helpView);
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::styleCheckbox (Checkbox& box)
{
    box.getProperties().set ("fontSize", (double) textSize + 1.0);
}

juce::String SettingsPage::shownHelpBody (const juce::String& text)
{
    // Text without a "|" is all heading and leaves the body empty.
    const auto body = text.contains ("|") ? text.fromFirstOccurrenceOf ("|", false, false).trim() : juce::String();
    return body.replace ("the macOS Finder or Windows Explorer window", "the file manager window");
}

SettingsPage::BoolOption& SettingsPage::addBoolOption (const juce::Identifier& key, const juce::String& text, bool defaultValue,
                                                       std::function<void (bool)> onChange)
{
    // The array holds pointers, so this option, captured by the click handler and returned by
    // reference, stays put as more are added.
    auto* option = boolOptions.add (new BoolOption());
    option->key = key;
    option->defaultValue = defaultValue;
    option->onChange = std::move (onChange);
    option->box = std::make_unique<Checkbox> (text);
    option->box->setClickingTogglesState (true);
    styleCheckbox (*option->box);
    option->box->onClick = [option] {
        const bool value = option->box->getToggleState();
        // Written first, so that onChange already finds the new value in the settings.
        Options::getInstance()->writeBoolOption (option->key, value);
        if (option->onChange != nullptr)
            option->onChange (value);
    };
    addAndMakeVisible (*option->box);
    rows.add ({ option->box.get(), rowHeight });
    return *option;
}

Checkbox* SettingsPage::findCheckbox (const juce::Identifier& key) const
{
    for (auto* option : boolOptions)
        if (option->key == key)
            return option->box.get();
    return nullptr;
}

void SettingsPage::addRow (juce::Component& row, int height)
{
    addAndMakeVisible (row);
    rows.add ({ &row, height });
}

void SettingsPage::refresh()
{
    for (auto* option : boolOptions)
        option->box->setToggleState (Options::readBoolOption (option->key, option->defaultValue), juce::dontSendNotification);
}

void SettingsPage::resized()
{
    // A page 900 wide leaves 868 inside the margins; that is above 560, so the help gets 868 * 2 /
    // 5 = 347 and the controls 521.
    auto area = getLocalBounds().reduced (16);
    title.setBounds (area.removeFromTop (30));
    area.removeFromTop (8);

    // Controls on the left, the help on the right when there is room for it.
    auto help = area.getWidth() > 560 ? area.removeFromRight (area.getWidth() * 2 / 5) : area.removeFromBottom (area.getHeight() / 3);
    for (const auto& row : rows)
    {
        auto bounds = area.removeFromTop (row.height);
        // An 18-pixel box sits in its 26-pixel row with 4 pixels above and below.
        if (dynamic_cast<Checkbox*> (row.component) != nullptr)
            bounds = bounds.withSizeKeepingCentre (bounds.getWidth(), juce::jmin (bounds.getHeight(), checkboxSize));
        row.component->setBounds (bounds);
        area.removeFromTop (4);
    }

    help.removeFromLeft (16);
    helpHeading.setBounds (help.removeFromTop (24));
    helpView.setBounds (help);
    // Leaves room for the scroll bar: on the 900-pixel page, 347 - 16 = 331, and 331 - 8 - 4 = 319
    // for the text.
    const int bodyWidth = juce::jmax (0, help.getWidth() - helpView.getScrollBarThickness() - 4);
    helpBody.setSize (bodyWidth, helpBody.getPreferedHeightForContent (bodyWidth) + (int) textSize);
}

void SettingsPage::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId, true));
}
