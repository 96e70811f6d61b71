#pragma once

#include "PreferencesHost.h"
#include "SettingsPage.h"

#include <MarlComboBox.h>
#include <StandardControls.h>

/** The advanced page: offline mode, the database repair, colour tags, the
    target column, the log level and categories, and the main window's
    rendering engine. */
class AdvancedSettingsComponent : public SettingsPage
{
public:
    explicit AdvancedSettingsComponent (PreferencesHost& host);

    /** Fills the renderer choice from the main window's engines and selects
        the one stored as "DefaultRenderer" (none when absent). */
    void updateUI();
    /** Stores the engine at that index of the main window's list as
        "DefaultRenderer" and switches the window to it when it differs. */
    void setRenderEngine (int index);
    /** Stores the level as "DefaultLogLevel" and applies it to the logger. */
    void setLogLevel (int level);

    void refresh() override;

    StandardControls::FlatButton repairButton { "Repair Database" };
    StandardControls::FlatButton resetTagsButton { "Reset All Colour Tags" };
    MarlComboBox logLevel;
    MarlComboBox renderer;
    juce::OwnedArray<Checkbox> categoryBoxes;

    /** Log levels from -2 (category) to 4, in the order of the choice. */
    static constexpr int lowestLogLevel = -2, highestLogLevel = 4;

private:
    PreferencesHost& host;
    ColouredLabel logLevelLabel { "Default Log Level", 0x2000005 };
    ColouredLabel categoriesLabel { "Log Categories", 0x2000005 };
    ColouredLabel rendererLabel { "Graphics Rendering", 0x2000005 };
    juce::Component categoryGrid;
};
