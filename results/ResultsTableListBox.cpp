/*
 * Adds hover marking, paging by keyboard and drag positions to the JUCE table, which keeps
 * handling selection and the other keys. Entering the table stores a row and column and flags
 * cells there; leaving clears the flags at the stored position. While a drag moves, the insert
 * index is worked out again each time, and it returns to -1 when the drag leaves or drops.
 */
#include "ResultsTableListBox.h"

#include "ResultsListCell.h"

ResultsTableListBox::ResultsTableListBox (const juce::String& name, juce::TableListBoxModel* tableModel)
    : juce::TableListBox (name, tableModel)
{
}

void ResultsTableListBox::setHoverFlag (int column, int row, bool hovered)
{
    if (auto* cell = dynamic_cast<ResultsListCell*> (getCellComponent (column, row)))
        cell->setHovered (hovered);
}

juce::Component* ResultsTableListBox::refreshComponentForRow (int row, bool isSelected, juce::Component* existing)
{
    // A row past the end keeps its component unchanged; the base class is not asked to update it.
    if (existing != nullptr && row >= getNumRows())
        return existing;
    return juce::TableListBox::refreshComponentForRow (row, isSelected, existing);
}

void ResultsTableListBox::mouseEnter (const juce::MouseEvent& e)
{
    const auto inBox = e.getEventRelativeTo (this).getPosition();
    hoverRow = getRowContainingPosition (inBox.x, inBox.y);
    hoverColumn = getHeader().getColumnIdAtX (e.x);

    setHoverFlag (hoverColumn, hoverRow, true);
    setHoverFlag (tagColumnId, hoverRow, true);
}

void ResultsTableListBox::mouseExit (const juce::MouseEvent&)
{
    // Uses the position stored on entry, because the exit event may lie elsewhere.
    setHoverFlag (hoverColumn, hoverRow, false);
    setHoverFlag (tagColumnId, hoverRow, false);
}

bool ResultsTableListBox::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Returning false leaves these keys unhandled, so JUCE offers them to the parent components.
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
        return false;

    const bool pageUp = code == juce::KeyPress::pageUpKey;
    if (! pageUp && code != juce::KeyPress::pageDownKey)
        return juce::TableListBox::keyPressed (key);

    auto* view = getViewport();
    const int heightOfRow = getRowHeight();
    const int numRows = getNumRows();
    const int rowsPerPage = view->getHeight() / heightOfRow;
    const int lastVisible = juce::jmin ((view->getViewPositionY() + view->getHeight()) / heightOfRow, numRows - 1);
    const int last = getLastRowSelected();
    const int anchor = isRowSelected (last) ? last : -1;
    // With rows 20 high and a 200 high view scrolled to 400, a page is 10 rows and lastVisible is
    // 30. Page down goes to row 30, page up to 30 - 20 = 10.
    const int target = pageUp ? lastVisible - 2 * rowsPerPage : lastVisible;
    const int newRow = pageUp ? juce::jmax (target, 0) : juce::jmin (juce::jmax (target, 0), numRows - 1);

    if (key.getModifiers().isShiftDown() && anchor >= 0)
        selectRangeOfRows (anchor, target, false);
    else
        selectRow (newRow, true, true);

    view->setViewPosition (view->getViewPositionX(), (newRow - 1) * heightOfRow + view->getY());
    return true;
}

void ResultsTableListBox::updateInsertIndex (const SourceDetails& d)
{
    const auto position = d.localPosition;
    const int row = getRowContainingPosition (position.x, position.y);
    insertIndex = -1;

    if (auto* rowComponent = getComponentForRowNumber (row))
    {
        const auto inRow = rowComponent->getLocalPoint (this, position);
        // The upper half of a row means before it, the lower half after it: in row 5 at height 20,
        // y 9 gives 5 and y 10 gives 6. Where there is no row, the index stays -1.
        insertIndex = inRow.y >= rowComponent->getHeight() / 2 ? row + 1 : row;
    }
}

void ResultsTableListBox::itemDragEnter (const SourceDetails& d)
{
    updateInsertIndex (d);
    updateContent();
}

void ResultsTableListBox::itemDragMove (const SourceDetails& d)
{
    updateInsertIndex (d);
    updateContent();
}

void ResultsTableListBox::itemDragExit (const SourceDetails&)
{
    insertIndex = -1;
    updateContent();
}

void ResultsTableListBox::itemDropped (const SourceDetails&)
{
    insertIndex = -1;
    updateContent();
}
