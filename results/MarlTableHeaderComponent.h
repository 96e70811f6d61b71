#pragma once

#include "ResourceUtilities.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The header of the results table. The main look draws its columns and,
    beside the title of the sort column or of a hovered sortable column, one
    of its three sort icons; an icon whose image did not load stays null and
    is not drawn. */
class MarlTableHeaderComponent : public juce::TableHeaderComponent
{
public:
    static constexpr const char* sortUpIconPath = "icons/Column_Sort_Up_Icon.svg";
    static constexpr const char* sortDownIconPath = "icons/Column_Sort_Down_Icon.svg";
    static constexpr const char* sortIconPath = "icons/Column_Sort_Icon.svg";

    MarlTableHeaderComponent()
        : sortUpIcon (loadIcon (sortUpIconPath)),
          sortDownIcon (loadIcon (sortDownIconPath)),
          sortIcon (loadIcon (sortIconPath))
    {
    }

    /** The column sorted forwards, backwards, and a hovered sortable column. */
    std::unique_ptr<juce::Drawable> sortUpIcon;
    std::unique_ptr<juce::Drawable> sortDownIcon;
    std::unique_ptr<juce::Drawable> sortIcon;

private:
    static std::unique_ptr<juce::Drawable> loadIcon (const char* relativePath)
    {
        const auto file = ResourceUtilities::getImagesFolder().getChildFile (relativePath);
        return file.existsAsFile() ? juce::Drawable::createFromImageFile (file) : nullptr;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlTableHeaderComponent)
};
