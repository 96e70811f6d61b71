// The results table's columns, its sort (done by the search) and the five
// view presets.

#include "ResultsComponent.h"

#include "HelpInfoText.h"
#include "MarlLogger.h"
#include "MarlSearchManager.h"
#include "MarlTableHeaderComponent.h"
#include "ResourceUtilities.h"
#include "ResultsController.h"

// Returns a new header that the caller must own; the constructor and setCurrentViewPreset both
// hand it to table.setHeader in a unique_ptr. The callbacks hold a SafePointer, so a header that
// is called after the panel is gone does nothing or gives a null viewport.
MarlTableHeaderComponent* ResultsComponent::createTableHeader()
{
    auto* header = new MarlTableHeaderComponent();
    juce::Component::SafePointer<ResultsComponent> self (this);
    header->onShowChooser = [self] { if (self != nullptr) self->showHeaderPopup(); };
    header->getTableViewport = [self] { return self != nullptr ? self->table.getViewport() : nullptr; };

    // The status column has no draggable, sortable or menu flag, so the user can't move it, sort
    // by it or hide it through the column menu. A maximum of -1 sets no upper width.
    header->addResultsColumn ({}, statusColumnId, 30, 30, -1,
                              juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable);

    constexpr int fieldFlags = juce::TableHeaderComponent::resizable | juce::TableHeaderComponent::draggable
                               | juce::TableHeaderComponent::appearsOnColumnMenu | juce::TableHeaderComponent::sortable;

    // The fields must be loaded before this runs; with an empty list the header would have the
    // status column alone.
    for (const auto& field : fields)
        header->addResultsColumn (field.name, field.id, field.defaultWidth, 20, -1,
                                  fieldFlags | (field.visibleByDefault ? juce::TableHeaderComponent::visible : 0));

    // The target column's title follows the target (see updateUI).
    header->setColumnName (targetColumnId, {});
    return header;
}

// The table doesn't reorder its rows: the sort becomes part of the query, and the search runs
// again to deliver rows in the new order.
void ResultsComponent::sortOrderChanged (int column, bool forwards)
{
    // The header reports column 0 when no column is sorted, as after resetSort, which has already
    // sent its own query.
    if (column <= 0)
        return;

    const Search::Sort sort { MarlMetadata::identifierFromEnum (MarlMetadata::mapToHidden (column)), forwards,
                              juce::Uuid().toString() };
    searchManager->resetSearchQuery (searchManager->query.withSort (sort));

    if (controller != nullptr)
        controller->queryWithCurrentTerm();
}

// Clears the sort in both places that hold it, the header's arrow and the query, then searches
// again.
void ResultsComponent::resetSort()
{
    table.getHeader().setSortColumnId (-1, true);
    searchManager->resetSearchQuery (searchManager->query.withSort ({}));

    if (controller != nullptr)
        controller->queryWithCurrentTerm();
}

juce::File ResultsComponent::getDefaultPresetFile()
{
    return ResourceUtilities::getResourcesFolder().getChildFile ("Default.viewpreset");
}

// Saves the layout in use, then loads the chosen preset from its own file, else from the default
// file, else as a newly built header.
void ResultsComponent::setCurrentViewPreset (int preset)
{
    // This must come before the assignment below, because writePreset picks its file by
    // currentViewPreset. A negative value means no preset has been chosen yet, so there is nothing
    // to save.
    if (currentViewPreset >= 0)
        writePreset();

    currentViewPreset = preset;
    const auto file = getTableSettingsFile (preset);
    const auto fallback = getDefaultPresetFile();

    if (file.existsAsFile())
    {
        // A saved header string also holds the sort column, so the sort is cleared after restoring
        // it.
        table.getHeader().restoreFromString (file.loadFileAsString());
        resetSort();
    }
    else if (fallback.existsAsFile())
    {
        table.getHeader().restoreFromString (fallback.loadFileAsString());
    }
    else
    {
        // A new header starts without a size, so it takes over the bounds of the one it replaces.
        const auto bounds = table.getHeader().getBounds();
        table.setHeader (std::unique_ptr<juce::TableHeaderComponent> (createTableHeader()));
        table.getHeader().setBounds (bounds);
    }

    moveFixedColumnsToFront();

    // The branch above may have destroyed the old header, so the popup is given the current one
    // each time.
    columnViewPopup.setHeaderComponent (getMarlHeader());
    columnViewPopup.resized();
    columnViewPopup.repaint();
}

// The order of the moves matters: tag goes to 0, status to 0 pushes tag to 1, and target to 1
// pushes tag to 2, giving status, target, tag.
void ResultsComponent::moveFixedColumnsToFront()
{
    auto& header = table.getHeader();
    header.moveColumn (tagColumnId, 0);
    header.moveColumn (statusColumnId, 0);
    header.moveColumn (targetColumnId, 1);
}

// The argument is ignored; the preset written is the current one.
void ResultsComponent::writePreset (int)
{
    if (currentViewPreset < 0)
        return;

    // The new layout goes to a file beside the old one, which it replaces
    // only once it is written whole: a failed write keeps the old preset.
    const auto file = getTableSettingsFile (currentViewPreset);
    const juce::TemporaryFile temporary (file);
    {
        // The inner block closes the stream before the file is moved over the old preset, since an
        // open file can't be replaced on every platform. On an early return the TemporaryFile
        // deletes what was written.
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
        {
            MarlLogger::getInstance().logError ("ResultsComponent::writePreset:", "Cannot write " + temporary.getFile().getFullPathName());
            return;
        }

        // A FileOutputStream opens an existing file at its end, so it is rewound and cut to start
        // empty.
        out.setPosition (0);
        out.truncate();
        const auto text = table.getHeader().toString();
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.flush();
        if (out.getStatus().failed())
        {
            MarlLogger::getInstance().logError ("ResultsComponent::writePreset:", "Cannot write " + temporary.getFile().getFullPathName()
                                                                                      + ": " + out.getStatus().getErrorMessage());
            return;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        MarlLogger::getInstance().logError ("ResultsComponent::writePreset:", "Cannot replace " + file.getFullPathName());
}

// Creates the Settings folder on demand. Preset 3, for example, gives ViewPreset_3.viewpreset.
juce::File ResultsComponent::getTableSettingsFile (int preset) const
{
    const auto folder = ResourceUtilities::getApplicationSupportDirectory().getChildFile ("Settings");
    if (! folder.isDirectory())
        folder.createDirectory();
    return juce::File (folder.getFullPathName() + "/ViewPreset_" + juce::String ((juce::int64) preset) + ".viewpreset");
}

void ResultsComponent::showHeaderPopup (int)
{
    // findWindow returns this panel itself when it has no parent, and then there is no window to
    // place the popup in.
    auto* window = findWindow();
    if (window == nullptr || window == this)
        return;

    auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    const float scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    if (scale != 1.0f)
        mouse /= scale;

    const int mx = window->getLocalPoint (nullptr, mouse.roundToInt()).x;
    const int top = window->getLocalPoint (this, juce::Point<int> (0, table.getHeaderHeight() + 4)).y;
    const int rightLimit = window->getLocalBounds().getRight() - (chooserWidth + 4);

    // The popup opens at the mouse's x, 4 pixels below the header, but is moved left where needed
    // to keep 4 pixels free at the window's right edge.
    editorPresenter.showTopLevel (&columnViewPopup, { juce::jmin (rightLimit, mx), top, chooserWidth, chooserHeight }, true);
}

// Adds up the visible widths until they pass x. With widths 30 and 100, x = 29 gives the first
// column and x = 30 the second; left of the table or past the last column the answer is 0, which
// is no column's id.
int ResultsComponent::getColumnAtX (int x) const
{
    if (x < 0)
        return 0;

    const auto& header = table.getHeader();
    int sum = 0;
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        sum += header.getColumnWidth (id);
        if (sum > x)
            return id;
    }
    return 0;
}
