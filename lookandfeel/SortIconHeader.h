#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A table header that shows sort icons. The main look draws, beside the
    title of the sort column or of a hovered sortable column, the icon the
    header gives; it finds the header's icons by casting the header. */
class SortIconHeader
{
public:
    virtual ~SortIconHeader() = default;

    /** The icon beside a title: the sort column's for its direction, or a
        hovered sortable column's. Null: an icon whose image did not load,
        left out. */
    virtual juce::Drawable* getSortIcon (bool isSortColumn, bool forwards) const = 0;
};
