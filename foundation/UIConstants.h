#pragma once

#include <juce_core/juce_core.h>

/** The remapper table in the preferences: property names and icon paths
    (relative to the images folder). */
namespace RemapperConstants
{
inline const juce::String colProperty { "colId" };
inline const juce::String rowProperty { "rowId" };
inline const juce::String browseButtonIcon { "icons/Remapper_Browse_Button.svg" };
inline const juce::String addNewButtonIcon { "icons/Remapper_Add_New_Icon.svg" };
inline const juce::String arrowButtonIcon { "icons/Remapper_Arrow_Icon.svg" };
inline const juce::String editButtonIcon { "icons/Remapper_Edit_Icon.svg" };
inline const juce::String trashButtonIcon { "icons/Remapper_Delete_Icon.svg" };
inline const juce::String confirmButtonIcon { "icons/Remapper_Confirm_Icon.svg" };
inline const juce::String cancelButtonIcon { "icons/Remapper_Cancel_Icon.svg" };
} // namespace RemapperConstants

/** The names by which docking operations, commands and visibility queries
    name a side panel. */
namespace Dockable::PanelNames
{
inline const juce::String Collections { "Collections" };
inline const juce::String FileInfo { "File Info" };
inline const juce::String HelpInfo { "Help" };
} // namespace Dockable::PanelNames
