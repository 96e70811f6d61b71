/*
 * Builds the page of advanced preferences and ties its controls to the stored options, the logger
 * and the host. The constructor lays out the rows and installs handlers that act as soon as a
 * control changes. refresh() goes the other way and loads stored values into the controls, without
 * notifications, so that loading doesn't write anything back. The renderer list is rebuilt from
 * the host's engines on each refresh and after each choice.
 */
#include "AdvancedSettingsComponent.h"

#include <MarlLogger.h>
#include <Options.h>

namespace
{
// The position in this list is cast to MarlLogger::MarlLogCategory, so the order decides which
// category a box switches. The constructor's loop expects ten names.
const char* const categoryNames[] = { "General", "Startup", "Authentication", "Database", "Search",
                                      "Spotting", "ApiClient", "Permissions", "Collections", "Analytics" };

// Builds the key from the preset stored at the moment of the call: preset 3 gives a key ending in
// "_3", and no stored preset one ending in "_-1".
juce::Identifier autoHideTargetColumnKey()
{
    return juce::Identifier (Options::optionAutoHideTargetColumn.toString() + "_"
                             + juce::String (Options::readIntOption (Options::optionCurrentViewPreset, -1)));
}
} // namespace

AdvancedSettingsComponent::AdvancedSettingsComponent (PreferencesHost& h)
    : SettingsPage ("Advanced", 21), host (h)
{
    addBoolOption (Options::optionOfflineModeEnabled, "Offline Mode", false);
    addBoolOption (Options::optionUseStreamsForExternalDrives, "Use streams for external drives", true);

    // The key follows the current view preset; it is bound by hand.
    auto& autoHide = addBoolOption ("AutoHideTargetColumn_-1", "Auto-Hide Target Column when no Target Collection is Active", true);
    // The key is worked out at the click, not captured here, so a change of preset after
    // construction still writes to the right option.
    autoHide.box->onClick = [box = autoHide.box.get()] {
        Options::getInstance()->writeBoolOption (autoHideTargetColumnKey(), box->getToggleState());
    };

    addRow (repairButton, 28);
    addRow (resetTagsButton, 28);
    repairButton.onClick = [this] { host.performDatabaseRepair(); };
    resetTagsButton.onClick = [this] { host.resetAllColourTags(); };

    addRow (logLevelLabel, 20);
    addRow (logLevel, 26);
    // The logger's own names, lowest level first: entry i stands for level i + lowestLogLevel.
    const auto& levelNames = MarlLogger::getInstance().getLevelNames();
    // Item ids start at 1 because a ComboBox reserves 0 for "nothing selected"; the handler below
    // reverses the shift.
    for (int level = lowestLogLevel; level <= highestLogLevel; ++level)
        logLevel.addItem (levelNames[level - lowestLogLevel], level - lowestLogLevel + 1);
    logLevel.onChange = [this] { setLogLevel (logLevel.getSelectedId() - 1 + lowestLogLevel); };

    addRow (categoriesLabel, 20);
    addRow (categoryGrid, 26 * 5);
    for (int c = 0; c < 10; ++c)
    {
        auto* box = categoryBoxes.add (new Checkbox (categoryNames[c]));
        box->setClickingTogglesState (true);
        styleCheckbox (*box);
        box->onClick = [box, c] { Options::getInstance()->setCategoryEnabled ((MarlLogger::MarlLogCategory) c, box->getToggleState()); };
        categoryGrid.addAndMakeVisible (box);
        // Two columns of five rows, each box centred in its 26 pixel row: box 7 goes to column 1,
        // row 3, so x is 220 and its row starts at y 78.
        box->setBounds ((c % 2) * 220, (c / 2) * 26 + (26 - checkboxSize) / 2, 210, checkboxSize);
    }

    addRow (rendererLabel, 20);
    addRow (renderer, 26);
    renderer.onChange = [this] {
        if (renderer.getSelectedItemIndex() >= 0)
            setRenderEngine (renderer.getSelectedItemIndex());
    };
}

void AdvancedSettingsComponent::refresh()
{
    SettingsPage::refresh();
    // The box is found by the fixed key it was added with, but its state comes from the current
    // preset's key.
    if (auto* box = findCheckbox ("AutoHideTargetColumn_-1"))
        box->setToggleState (Options::readBoolOption (autoHideTargetColumnKey(), true), juce::dontSendNotification);
    // Clamped first, so a stored level outside the range still selects an entry.
    logLevel.setSelectedId (juce::jlimit (lowestLogLevel, highestLogLevel, Options::getDefaultLogLevel()) - lowestLogLevel + 1,
                            juce::dontSendNotification);
    for (int c = 0; c < categoryBoxes.size(); ++c)
        categoryBoxes[c]->setToggleState (Options::isCategoryEnabled ((MarlLogger::MarlLogCategory) c), juce::dontSendNotification);
    updateUI();
}

void AdvancedSettingsComponent::updateUI()
{
    const auto engines = host.getRenderingEngines();
    // Silent, as a notification could call setRenderEngine, which calls this method again.
    renderer.clear (juce::dontSendNotification);
    renderer.addItemList (engines, 1);
    const auto stored = Options::readStringOption (Options::optionDefaultRenderer, {});
    const auto index = engines.indexOf (stored);
    // The choice is stored by name, so it survives a change in the engines' order. A name no
    // longer in the list leaves nothing selected.
    if (index >= 0)
        renderer.setSelectedItemIndex (index, juce::dontSendNotification);
}

void AdvancedSettingsComponent::setRenderEngine (int index)
{
    MarlLogger::getInstance().logDebug ("AdvancedSettingsComponent::setRenderEngine:", juce::String (index));
    const auto engines = host.getRenderingEngines();
    // An index outside the list stores an empty name instead of reading past the end.
    const auto name = juce::isPositiveAndBelow (index, engines.size()) ? engines[index] : juce::String();
    Options::getInstance()->writeStringOption (Options::optionDefaultRenderer, name);
    const auto found = engines.indexOf (name);
    // The host is asked to switch only when the engine differs from the one in use.
    if (found != host.getCurrentRenderingEngine())
        host.updateRenderingEngine (found);
    updateUI();
}

void AdvancedSettingsComponent::setLogLevel (int level)
{
    // With nothing selected the id is 0, which arrives here as one below the lowest level and is
    // raised to it.
    level = juce::jlimit (lowestLogLevel, highestLogLevel, level);
    Options::getInstance()->writeIntOption (Options::optionDefaultLogLevel, level);
    // The option keeps the level for later; this call applies it to the running logger.
    MarlLogger::getInstance().setCurrentLevel (level);
}
