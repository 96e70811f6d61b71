#pragma once

#include <Checkbox.h>
#include <ColouredLabel.h>
#include <MultilineLabel.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One page of the preferences window: a column of controls, each bound to
    one option key, and the page's help text ("How does it work?" and its
    body) below them. refresh() reads every control back from the settings;
    a control writes its key as soon as the user changes it. */
class SettingsPage : public juce::Component
{
public:
    SettingsPage (const juce::String& name, int helpTextId);
    ~SettingsPage() override;

    /** Reads the controls back from the settings. */
    virtual void refresh();

    const juce::String& getHelpText() const noexcept { return helpText; }

    /** A check box bound to a global bool option. */
    struct BoolOption
    {
        juce::Identifier key;
        bool defaultValue = false;
        std::unique_ptr<Checkbox> box;
        /** Runs after the key was written. */
        std::function<void (bool)> onChange;
    };

    BoolOption& addBoolOption (const juce::Identifier& key, const juce::String& text, bool defaultValue,
                               std::function<void (bool)> onChange = nullptr);
    /** The check box of the key, or null. */
    Checkbox* findCheckbox (const juce::Identifier& key) const;
    const juce::OwnedArray<BoolOption>& getBoolOptions() const noexcept { return boolOptions; }

    /** Adds a control of the page's own below the check boxes, at the height given. */
    void addRow (juce::Component& row, int height);

    void resized() override;
    void paint (juce::Graphics& g) override;

    static constexpr int rowHeight = 26;

protected:
    ColouredLabel title;
    MultilineLabel helpHeading, helpBody;

private:
    juce::String helpText;
    juce::OwnedArray<BoolOption> boolOptions;
    struct Row
    {
        juce::Component* component;
        int height;
    };
    juce::Array<Row> rows;
};
