#pragma once

#include "ColourIds.h"
#include "HelpInfoText.h"
#include "SettableHelpInfoClient.h"
#include "SortIconHeader.h"
#include "SvgImageProvider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The header of the results table. A click on a sortable title sorts by it
    (forwards first, then backwards, then forwards); the status column's
    title (id 1) opens the column chooser instead, as does the library's
    column menu. Dragging a title near the table's edge scrolls the table
    sideways. The main look draws the columns and, beside the title of the
    sort column or of a hovered sortable column, one of the three sort icons;
    an icon whose image did not load stays null and is not drawn.

    Everything here is inline: the main look tests for this class. */
class MarlTableHeaderComponent : public juce::TableHeaderComponent,
                                 public SettableHelpInfoClient,
                                 public SortIconHeader
{
public:
    static constexpr const char* sortUpIconPath = "icons/Column_Sort_Up_Icon.svg";
    static constexpr const char* sortDownIconPath = "icons/Column_Sort_Down_Icon.svg";
    static constexpr const char* sortIconPath = "icons/Column_Sort_Icon.svg";
    static constexpr const char* chooserIconPath = "icons/Column_View_Icon.svg";
    static constexpr int statusColumnId = 1;

    MarlTableHeaderComponent()
        : chooserIconOpen (loadIcon (chooserIconPath, ::ColourIds::shade5)),
          chooserIconClosed (loadIcon (chooserIconPath, ::ColourIds::shade4)),
          sortDownIcon (loadIcon (sortDownIconPath, 0)),
          sortUpIcon (loadIcon (sortUpIconPath, 0)),
          sortIcon (loadIcon (sortIconPath, 0))
    {
        helpId = "aoeja";
        title = HelpInfoText::ResultsList::ResultsMainTitle;
        description = HelpInfoText::ResultsList::ResultsMainDescription;
    }

    /** Shows the column chooser; set by the results panel. */
    std::function<void()> onShowChooser = [] {};
    /** The table's viewport, scrolled sideways while a title is dragged. */
    std::function<juce::Viewport*()> getTableViewport = [] { return (juce::Viewport*) nullptr; };

    std::unique_ptr<juce::Drawable> chooserIconOpen;
    std::unique_ptr<juce::Drawable> chooserIconClosed;
    /** The column sorted backwards, forwards, and a hovered sortable column. */
    std::unique_ptr<juce::Drawable> sortDownIcon;
    std::unique_ptr<juce::Drawable> sortUpIcon;
    std::unique_ptr<juce::Drawable> sortIcon;
    /** The chooser is visible; written by the chooser. */
    bool chooserShowing = false;

    void columnClicked (int columnId, const juce::ModifierKeys& mods) override
    {
        if (columnId == statusColumnId)
        {
            onShowChooser();
            return;
        }

        if ((getColumnPropertyFlags (columnId) & sortable) != 0 && ! mods.isPopupMenu())
            setSortColumnId (columnId, ! (getSortColumnId() == columnId && isSortedForwards()));
    }

    void showColumnChooserMenu (int) override { onShowChooser(); }

    juce::Drawable* getSortIcon (bool isSortColumn, bool forwards) const override
    {
        if (! isSortColumn)
            return sortIcon.get();
        return forwards ? sortUpIcon.get() : sortDownIcon.get();
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (auto* viewport = getTableViewport())
            viewport->autoScroll (e.getEventRelativeTo (viewport).getPosition().x, 32, 30, 20);

        juce::TableHeaderComponent::mouseDrag (e);
    }

    void paint (juce::Graphics& g) override
    {
        juce::TableHeaderComponent::paint (g);

        if (auto* icon = (chooserShowing ? chooserIconOpen : chooserIconClosed).get())
            icon->drawWithin (g, { 6.0f, 0.0f, 14.0f, (float) getHeight() }, juce::RectanglePlacement::centred, 1.0f);
    }

private:
    int getColumnPropertyFlags (int columnId) const
    {
        // The library keeps the flags private; a column is sortable when its
        // title click may sort, which the results table sets for every field.
        return sortableColumns.contains (columnId) ? sortable : 0;
    }

public:
    /** Adds a column and remembers whether it sorts (the library keeps the
        flags to itself). */
    void addResultsColumn (const juce::String& name, int columnId, int width, int minimumWidth, int maximumWidth, int columnFlags)
    {
        addColumn (name, columnId, width, minimumWidth, maximumWidth, columnFlags);
        if ((columnFlags & sortable) != 0)
            sortableColumns.addIfNotAlreadyThere (columnId);
    }

private:
    std::unique_ptr<juce::Drawable> loadIcon (const char* path, int colourId)
    {
        SvgImageProvider svg (path);
        if (svg.drawable == nullptr)
            return nullptr;
        auto copy = svg.drawable->createCopy();
        if (colourId != 0)
            SvgImageProvider::recolourDrawable (copy.get(), findColour (colourId));
        return copy;
    }

    juce::Array<int> sortableColumns;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlTableHeaderComponent)
};
