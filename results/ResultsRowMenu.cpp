// Clicks on the results table beyond selection: the target toggle, the
// colour-tag picker, the row menu and the inline metadata editor.

#include "ResultsComponent.h"

#include "ColourPicker.h"
#include "DatabaseFieldNames.h"
#include "DesktopLauncher.h"
#include "MarlDatabase.h"
#include "MarlLogger.h"
#include "MarlSearchManager.h"
#include "ResultsCollections.h"
#include "ResultsController.h"
#include "ResultsListCell.h"
#include "CollectionConstants.h"
#include "driver/BsonBuilder.h"

#include <chrono>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;

namespace
{
// Numbers the row menu returns. None is 0, because JUCE reports 0 when a menu closes without a
// choice. showInOriginalCollectionBase has to stay the highest value: submenu items are numbered
// upwards from it, so another item numbered above 11 would be taken for a collection.
enum MenuItems
{
    showInFileManager = 1,
    editItem = 2,
    deleteFromCatalogue = 3,
    addToTarget = 4,
    addToNewCollection = 6,
    addToNewSystemCollection = 7,
    removeFromCollection = 8,
    colourPicker = 9,
    showInOriginalCollection = 10,
    showInOriginalCollectionBase = 11
};

/** How long the colour write waits for a pooled client. */
constexpr std::chrono::milliseconds clientWait { 250 };
} // namespace

// The target column is handled first, then the tag column, and both return at once, so a
// right-click there never opens the row menu. The popup test comes before the Alt test, so a
// right-click with Alt held opens the menu and not the editor.
void ResultsComponent::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, resultCount()))
        return;

    if (columnId == targetColumnId)
    {
        // No row is passed on: what gets toggled depends on the controller's state, not on the row
        // that was clicked.
        if (controller != nullptr)
            controller->toggleSelectedCollectionTargets();
        updateUI();
        return;
    }

    if (columnId == tagColumnId)
    {
        juce::PopupMenu menu;
        menu.addCustomItem (1, getColourPicker(), nullptr, "Colour Picker");
        // showMenu blocks until the menu closes. Its result is ignored because the chosen colour
        // arrives through the picker's own callback.
        menu.showMenu (juce::PopupMenu::Options().withMousePosition());
        return;
    }

    if (e.mods.isPopupMenu())
    {
        showPopupMenu (e.x);
        return;
    }

    if (e.mods.isAltDown())
    {
        bool editable = false;
        {
            // The bounds are tested again under the lock, since the array can change after
            // resultCount() was read. Cloud sounds stop here, so an Alt-click never edits them.
            const juce::ScopedLock sl (results().getLock());
            if (! juce::isPositiveAndBelow (row, results().size()) || results().getReference (row).isCloudSound())
                return;
            editable = fieldIsEditable (getColumnAtX (e.x));
        }

        if (editable)
        {
            MarlSound record;
            {
                // The permission check works on a copy, so the lock is not held while the database
                // is asked.
                const juce::ScopedLock sl (results().getLock());
                record = MarlSound (results().getReference (row));
            }
            if (canEditMetaData (record))
                showEditor (e.x);
        }
    }
}

// An id that matches no field counts as not editable, so an unknown column never leads to the
// editor.
bool ResultsComponent::fieldIsEditable (int columnId) const
{
    for (const auto& field : fields)
        if (field.id == columnId)
            return field.editable;
    return false;
}

juce::String ResultsComponent::fieldName (int columnId) const
{
    for (const auto& field : fields)
        if (field.id == columnId)
            return field.name;
    return "?";
}

// Returns false unless there are collections, a database and at least one selected collection.
// Callers pass their own copy of the record, whose address stays valid for the call even if the
// results array moves its elements.
bool ResultsComponent::canEditMetaData (MarlSound& sound)
{
    auto* collections = controller != nullptr ? controller->getCollections() : nullptr;
    if (collections == nullptr || database == nullptr)
        return false;

    // Every selected collection must allow the edit, not only the first.
    const auto selected = collections->getSelectedCollections();
    if (selected.isEmpty())
        return false;

    return database->canEditMetadata ({ &sound }, selected);
}

//==============================================================================
void ResultsComponent::showPopupMenu (int x)
{
    juce::Array<MarlSound> allSelected;
    auto menu = buildRowMenu (x, allSelected);

    // The menu is asynchronous, so this component may be deleted while it is open; the safe
    // pointer is then null and the choice is dropped. The sounds are captured by value, so adding
    // and removing act on what was selected when the menu opened.
    juce::Component::SafePointer<ResultsComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self, x, allSelected] (int result) {
        if (self != nullptr)
            self->performMenuItem (result, x, allSelected);
    });
}

juce::PopupMenu ResultsComponent::buildRowMenu (int x, juce::Array<MarlSound>& allSelected)
{
    const int col = getColumnAtX (x);
    // Both passes fill the same selectedSounds member, so the first result must be copied out
    // before the second call replaces it. Afterwards the member holds the result of the second
    // pass.
    collectSelectedSounds (true);
    allSelected = selectedSounds;
    collectSelectedSounds (false);
    const auto localSelected = selectedSounds;

    auto* collections = controller != nullptr ? controller->getCollections() : nullptr;
    const auto selectedCollections = collections != nullptr ? collections->getSelectedCollections() : juce::Array<CollectionInfo>();

    juce::PopupMenu menu;

    if (collections != nullptr)
    {
        const auto target = collections->getCurrentTarget();
        bool targetIsSelected = false;
        // A target that is already among the selected collections is not offered. Comparing two
        // ValueTrees tests whether they share the same underlying data, not whether their contents
        // are alike.
        for (const auto& c : selectedCollections)
            if (c.getTree() == target.getTree())
                targetIsSelected = true;

        if (target.isValid() && ! targetIsSelected)
            menu.addItem (addToTarget, "Add to Target (" + target.name() + ")");
    }

    menu.addItem (addToNewCollection, "Add to New Collection in 'My Collections'");
    menu.addItem (addToNewSystemCollection, "Add to New System Collection");

    // Removal needs exactly one selected collection, so that it is clear which one loses the
    // sounds, and an access level of 2 or more.
    if (selectedCollections.size() == 1 && selectedCollections.getReference (0).access() >= 2)
        menu.addItem (removeFromCollection, "Remove from " + selectedCollections.getReference (0).name());

    // The items below appear only if the second pass dropped nothing. With 5 sounds in the first
    // pass and 3 in the second, the whole group is left out.
    if (allSelected.size() == localSelected.size())
    {
        MarlSound record;
        {
            const juce::ScopedLock sl (results().getLock());
            if (juce::isPositiveAndBelow (currentRow, results().size()))
                record = MarlSound (results().getReference (currentRow));
        }

        if (fieldIsEditable (col) && canEditMetaData (record))
            menu.addItem (editItem, "Edit " + fieldName (col));

        menu.addItem (showInFileManager, "Show in File Manager");

        const auto ids = record.getContainingCollectionIds();
        if (ids.size() > 1)
        {
            juce::PopupMenu sub;
            for (int n = 0; n < ids.size(); ++n)
            {
                juce::String name;
                if (collections != nullptr)
                {
                    const auto& id = ids[n];
                    // An empty id and the root section id both lead to the root collection. If no
                    // valid collection or name is found, the item shows the raw id.
                    const auto info = (id.isEmpty() || id == CollectionInfoConstants::sectionIdRoot) ? collections->getRootCollection()
                                                                                                     : collections->getCollectionInfo (id);
                    if (info.isValid())
                        name = info.name();
                }
                // The position is coded into the item number: the third id becomes 11 + 2 = 13,
                // and performMenuItem subtracts 11 to get index 2 back.
                sub.addItem (showInOriginalCollectionBase + n, name.isNotEmpty() ? name : ids[n]);
            }
            menu.addSubMenu ("Show in Original Collection", sub);
        }
        else
        {
            menu.addItem (showInOriginalCollection, "Show in Original Collection");
        }

        menu.addItem (deleteFromCatalogue, "Delete from Harkwell");
    }

    menu.addSeparator();
    menu.addSectionHeader ("COLOUR TAG");
    menu.addCustomItem (colourPicker, getColourPicker(), nullptr, "Colour Picker");
    return menu;
}

void ResultsComponent::performMenuItem (int result, int x, const juce::Array<MarlSound>& allSelected)
{
    // 0 means the menu was dismissed, and the colour picker does its writing through its callback.
    // With no rows selected there is nothing to act on.
    if (result == 0 || result == colourPicker || table.getNumSelectedRows() == 0)
        return;

    auto* collections = controller != nullptr ? controller->getCollections() : nullptr;
    const int lowest = table.getSelectedRows().isEmpty() ? -1 : table.getSelectedRows()[0];

    // Copies the record of the first selected row under the lock, or returns nothing if that row
    // no longer exists. Selected rows are kept in ascending order, so a selection of 4, 7 and 9
    // gives row 4.
    const auto recordOfLowest = [this, lowest]() -> std::optional<MarlSound> {
        const juce::ScopedLock sl (results().getLock());
        if (! juce::isPositiveAndBelow (lowest, results().size()))
            return std::nullopt;
        return MarlSound (results().getReference (lowest));
    };

    switch (result)
    {
        case editItem:
            showEditor (x);
            break;

        case showInFileManager:
            if (auto record = recordOfLowest())
            {
                const auto path = record->getProperty (metadata::filePath).toString();
                // juce::File expects an absolute path, so this is tested before a File is made. A
                // relative value such as the "CloudCache" stored by writeColourTag is skipped, and
                // so is a file that no longer exists.
                if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
                    DesktopLauncher::revealInFileManager (juce::File (path));
            }
            break;

        case addToTarget:
            if (controller != nullptr)
                controller->addSelectionToTargetCollection();
            break;

        case deleteFromCatalogue:
            if (controller != nullptr)
                controller->perform (ResultsController::deleteFromCatalogueCommand);
            break;

        case addToNewCollection:
        case addToNewSystemCollection:
            if (collections != nullptr && database != nullptr)
            {
                auto collection = collections->addNewCollection ("Collection", result == addToNewCollection
                                                                                   ? CollectionInfoConstants::sectionIdCollections
                                                                                   : CollectionInfoConstants::sectionIdSystem);
                // A collection of this machine only never syncs; every other
                // one uploads the sounds it is given.
                if (collection.isValid())
                    database->addSoundsToCollection (collection, allSelected, ! collection.isSystemCollection());
            }
            break;

        case removeFromCollection:
            if (collections != nullptr && database != nullptr)
            {
                auto selected = collections->getSelectedCollections();
                if (selected.size() == 1)
                {
                    auto collection = selected.getReference (0);
                    database->removeSoundsFromCollection (collection, allSelected, collection.access() >= 2);
                    collection.triggerValueTreeListeners();
                    // The query runs after the removal, so that the table is filled from the
                    // collection's new content.
                    if (controller != nullptr)
                        controller->queryWithCurrentTerm();
                }
            }
            break;

        default:
            // Submenu numbers have no fixed upper end and cannot be listed as cases, so they are
            // handled here. The single item, 10, stands for index 0.
            if (result == showInOriginalCollection || result >= showInOriginalCollectionBase)
            {
                const int k = result == showInOriginalCollection ? 0 : result - showInOriginalCollectionBase;
                if (auto record = recordOfLowest())
                {
                    const auto ids = record->getContainingCollectionIds();
                    // The ids are read again at the time of the choice, so the index is checked
                    // against the present list.
                    if (k < ids.size() && collections != nullptr)
                        collections->selectAndRevealCollection (ids[k]);
                }
            }
            break;
    }
}

//==============================================================================
std::unique_ptr<ColourPicker> ResultsComponent::getColourPicker()
{
    auto picker = std::make_unique<ColourPicker>();

    int index = 0;
    {
        const juce::ScopedLock sl (results().getLock());
        // Without a valid current row or a database the picker starts at index 0, and a negative
        // index from the database is raised to 0 as well.
        if (juce::isPositiveAndBelow (currentRow, results().size()) && database != nullptr)
            index = juce::jmax (0, database->getUserFlagIndex (&results().getReference (currentRow)));
    }
    picker->selectIndex (index);

    juce::Component::SafePointer<ResultsComponent> self (this);
    // Attached after selectIndex, so preselecting the stored colour cannot itself cause a write.
    // The picker belongs to the menu, hence the safe pointer back to this component.
    picker->onColourChanged = [self] (int chosen, juce::Colour) {
        if (self != nullptr)
            self->writeColourTag (chosen);
    };
    return picker;
}

// Handles each selected row by itself: the database is written first and the record in memory only
// after that succeeded, so a failed write leaves the shown colour as it was. A failure is logged
// and the next row is tried. The results lock is not held during the database call.
void ResultsComponent::writeColourTag (int index)
{
    const auto rows = table.getSelectedRows();
    const auto userId = controller != nullptr ? controller->getSignedInUserId() : juce::String();
    auto& logger = MarlLogger::getInstance();

    for (int i = 0; i < rows.size(); ++i)
    {
        const int row = rows[i];
        juce::String uuid;
        {
            const juce::ScopedLock sl (results().getLock());
            if (! juce::isPositiveAndBelow (row, results().size()))
                continue;
            uuid = results().getReference (row).getProperty (metadata::uuid).toString();
        }

        if (database == nullptr || database->getPool() == nullptr)
            continue;

        bool stored = false;
        if (auto client = database->acquireClient (clientWait))
        {
            try
            {
                auto sounds = (**client)[database->getCurrentDatabaseName().toStdString()]["sounds"];
                // Matches the documents of this sound that belong to the given user or to the
                // system user; update_many changes all of them.
                const auto filter = make_document (
                    kvp ("$and", make_array (make_document (kvp ("$or", make_array (make_document (kvp ("userId", userId.toStdString())),
                                                                                    make_document (kvp ("userId", CollectionInfoFields::systemCollectionUserId.toStdString()))))),
                                             make_document (kvp ("marlUUID", uuid.toStdString())))));
                // One "$setOnInsert" holding the three fields: repeated keys
                // of one document are not one update.
                const auto update = make_document (
                    kvp ("$set", make_document (kvp ("userFlagIndex", bsoncxx::types::b_int32 { index }))),
                    kvp ("$setOnInsert", make_document (kvp ("marlUUID", uuid.toStdString()), kvp ("userId", userId.toStdString()),
                                                        kvp ("filePath", "CloudCache"))));
                mongocxx::options::update options;
                // If nothing matches, one document is inserted. The filter allows two user ids and
                // so cannot supply one for the new document, which is why $setOnInsert names it.
                options.upsert = true;
                sounds.update_many (filter.view(), update.view(), options);
                stored = true;
            }
            catch (const mongocxx::exception& e)
            {
                logger.logError ("ResultsComponent::writeColourTag:", "Colour tag not stored for " + uuid + ": " + e.what());
            }
        }
        else
        {
            logger.logError ("ResultsComponent::writeColourTag:", "No database client free; colour tag not stored for " + uuid);
        }

        if (! stored)
            continue;
        // The cloud lookups may still hold the old colour, so they are dropped before the cell is
        // refreshed and repainted.
        cloudLookups.invalidate();

        {
            const juce::ScopedLock sl (results().getLock());
            // The lock was free during the write, so the row is checked again.
            if (juce::isPositiveAndBelow (row, results().size()))
                results().getReference (row).setProperty (metadata::userFlagIndex, index);
        }

        // Rows scrolled out of view have no cell component; the cast then gives null and nothing
        // needs refreshing.
        if (auto* cell = dynamic_cast<ResultsListCell*> (table.getCellComponent (tagColumnId, row)))
            cell->setRecord (&results(), row);
    }

    repaint();
}

//==============================================================================
void ResultsComponent::showEditor (int x)
{
    MarlSound record;
    {
        const juce::ScopedLock sl (results().getLock());
        if (! juce::isPositiveAndBelow (currentRow, results().size()))
            return;
        record = MarlSound (results().getReference (currentRow));
    }

    // Asked again here because the selected collections can change while the row menu is open.
    if (! canEditMetaData (record))
        return;

    // The column id is also the metadata enum value, so one number gives both the column and the
    // property. Both are kept for the Return key handler.
    editField = getColumnAtX (x);
    editIdentifier = juce::Identifier (MarlMetadata::identifierFromEnum (editField));
    metadataEditor.setText (record.getProperty (editIdentifier).toString(), true);

    const auto& header = table.getHeader();
    // Adds up the visible columns left of the edited one. With the header at 0 and widths 40, 60
    // and 100, the third column starts at 100.
    int cellX = header.getX();
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        if (id == editField)
            break;
        cellX += header.getColumnWidth (id);
    }

    auto* viewport = table.getViewport();
    // The top edge allows for scrolling: row 12 at height 20, a viewport at y 28 and a scroll
    // position of 200 give 240 + 28 - 200 = 68.
    const juce::Rectangle<int> cell (cellX, table.getRowHeight() * currentRow + viewport->getY() - viewport->getViewPositionY(),
                                     header.getColumnWidth (editField), table.getRowHeight());
    auto* window = findWindow();
    const auto inWindow = window != nullptr && window != this ? window->getLocalArea (&table, cell) : cell;

    editorShowing = true;
    editorPresenter.showTopLevel (&metadataEditor, inWindow, true);
    // Comes after the editor is shown, since JUCE gives keyboard focus only to a component that is
    // showing.
    focusClaim.claim (metadataEditor);
}

// Return, Escape and loss of focus all end here, and calling it with nothing shown only clears the
// flag.
void ResultsComponent::hideEditor()
{
    editorShowing = false;
    if (editorPresenter.isShowing() || editorPresenter.getShownComponent() != nullptr)
        editorPresenter.hide();
}

void ResultsComponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    editorShowing = false;
    bool stored = false;
    {
        const juce::ScopedLock sl (results().getLock());
        if (! juce::isPositiveAndBelow (currentRow, results().size()) || database == nullptr)
            return;

        auto& record = results().getReference (currentRow);
        // The store changes the record before it knows whether the document
        // took the edit; a refused edit puts the record back as it was.
        const auto before = record.getMetadataTree().createCopy();
        stored = database->updateMetadataField (record, editField, metadataEditor.getText(), false);

        if (! stored)
        {
            // This handle refers to the record's own data, so copying the properties back restores
            // the record itself. No undo step is recorded.
            auto tree = record.getMetadataTree();
            tree.copyPropertiesFrom (before, nullptr);
            MarlLogger::getInstance().logError ("ResultsComponent::textEditorReturnKeyPressed:",
                                                "The edit of " + editIdentifier.toString() + " was not stored; the old value is shown again");
        }
    }

    // Listeners run inside this call, so it is made after the lock is released, and only for an
    // edit that was stored.
    if (stored)
        metadataEditBroadcaster.sendSynchronousChangeMessage();

    table.repaintRow (currentRow);
    hideEditor();
}

void ResultsComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    hideEditor();
}

// Leaving the editor discards the text just as Escape does; only Return stores it.
void ResultsComponent::textEditorFocusLost (juce::TextEditor&)
{
    hideEditor();
}
