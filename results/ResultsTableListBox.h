#pragma once

#include "SettableHelpInfoClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The table of the results panel. On top of the library's table it marks
    the hovered row's colour-tag cell, pages with Page Up and Page Down by
    whole views, leaves Return, Backspace and Delete to its parents, and
    shows where a dragged item would be inserted without ever taking a drop. */
class ResultsTableListBox : public juce::TableListBox,
                            public juce::DragAndDropTarget,
                            public SettableHelpInfoClient
{
public:
    ResultsTableListBox (const juce::String& name, juce::TableListBoxModel* model);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    /** A row past the end keeps its cells: the table's content ends above
        it, so nothing of it shows, and the next search's rows refresh the
        same cells instead of making them again (making and deleting a cell
        on screen asks the window system about the window every time). */
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails& d) override;
    void itemDragMove (const SourceDetails& d) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    /** Row before which a dragged item would go; -1 without a drag. */
    int insertIndex = -1;
    /** Pixels at the right end of every row left out of the row background. */
    int rowInset = 16;
    int hoverColumn = -1;
    int hoverRow = -1;

    /** The column that shows the colour tag. */
    static constexpr int tagColumnId = 88;

private:
    void setHoverFlag (int column, int row, bool hovered);
    void updateInsertIndex (const SourceDetails& d);
};
