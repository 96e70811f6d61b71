#include "SettingsPage.h"

#include <Options.h>
#include <Tooltip.h>

SettingsPage::SettingsPage (const juce::String& name, int helpTextId)
    : title (name, 0x2000005), helpText (Tooltip::getTooltipText (helpTextId))
{
    setName (name);
    addAndMakeVisible (title);
    title.setFont (juce::Font (18.0f, juce::Font::bold));

    // "How does it work?|body": the heading, then the body.
    helpHeading.text = helpText.upToFirstOccurrenceOf ("|", false, false);
    helpBody.text = helpText.contains ("|") ? helpText.fromFirstOccurrenceOf ("|", false, false).trim() : juce::String();
    helpBody.maximumLines = 200;
    addAndMakeVisible (helpHeading);
    addAndMakeVisible (helpBody);
}

SettingsPage::~SettingsPage() = default;

SettingsPage::BoolOption& SettingsPage::addBoolOption (const juce::Identifier& key, const juce::String& text, bool defaultValue,
                                                       std::function<void (bool)> onChange)
{
    auto* option = boolOptions.add (new BoolOption());
    option->key = key;
    option->defaultValue = defaultValue;
    option->onChange = std::move (onChange);
    option->box = std::make_unique<Checkbox> (text);
    option->box->setClickingTogglesState (true);
    option->box->onClick = [option]
    {
        const bool value = option->box->getToggleState();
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
    auto area = getLocalBounds().reduced (16);
    title.setBounds (area.removeFromTop (30));
    area.removeFromTop (8);

    // Controls on the left, the help on the right when there is room for it.
    auto help = area.getWidth() > 560 ? area.removeFromRight (area.getWidth() * 2 / 5) : area.removeFromBottom (area.getHeight() / 3);
    for (const auto& row : rows)
    {
        row.component->setBounds (area.removeFromTop (row.height));
        area.removeFromTop (4);
    }

    help.reduce (8, 0);
    helpHeading.setBounds (help.removeFromTop (22));
    helpBody.setBounds (help);
}

void SettingsPage::paint (juce::Graphics&) {}
