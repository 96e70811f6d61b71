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

    /** The look of every check box on a page: an 18-pixel box with its
        label in the help text's size. */
    static void styleCheckbox (Checkbox& box);

    /** The help body as the page shows it: on Linux the file manager takes
        the place of the Finder and Explorer named in the texts. */
    static juce::String shownHelpBody (const juce::String& helpText);

    static constexpr int rowHeight = 26;
    static constexpr int checkboxSize = 18;
    static constexpr float textSize = 14.0f;
    /** The window's background, the main window's slate. */
    static constexpr int backgroundColourId = 0x2000002;

protected:
    ColouredLabel title;
    MultilineLabel helpHeading, helpBody;
    /** The help body scrolls when it is longer than the page. */
    juce::Viewport helpView;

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
