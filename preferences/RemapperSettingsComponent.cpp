/*
 * Shows the Remapper's folder mappings as an editable table and writes changes back to it. The
 * rows live in two parallel string arrays, sources and targets; the cell editors put typed text
 * there, but it reaches the Remapper only when Return or the check button calls storeMap().
 * Storing or removing a row refills both arrays from the Remapper's map through reloadRows(), then
 * tellCollections() asks for a new search. The table recycles its cell components, so an editor is
 * told its row and column again through update().
 */
#include "RemapperSettingsComponent.h"

#include <Options.h>
#include <Remapper.h>

namespace
{
// Column ids as the table header knows them; they start at 1 because JUCE does not allow 0 as an
// id.
enum Columns
{
    sourceColumn = 1,
    targetColumn = 2,
    checkColumn = 3
};
} // namespace

/** An editable text of one cell; the check column's cell is a button. */
class RemapperSettingsComponent::CellEditor : public juce::Component
{
public:
    CellEditor (RemapperSettingsComponent& o) : owner (o)
    {
        addAndMakeVisible (editor);
        addChildComponent (check);
        editor.onTextChange = [this] {
            auto& list = column == sourceColumn ? owner.sources : owner.targets;
            if (juce::isPositiveAndBelow (row, list.size()))
                list.set (row, editor.getText());
            owner.table.repaintRow (row);
        };
        editor.onReturnKey = [this] { owner.storeMap(); };
        check.onClick = [this] { owner.storeMap(); };
    }

    void update (int newRow, int newColumn)
    {
        row = newRow;
        column = newColumn;
        const bool isCheck = column == checkColumn;
        editor.setVisible (! isCheck);
        check.setVisible (isCheck);
        if (isCheck)
        {
            // Clickable only when the target is an existing folder; Return in a text cell stores
            // without this test.
            const bool valid = juce::isPositiveAndBelow (row, owner.targets.size()) && isValidTarget (owner.targets[row]);
            check.setColour (juce::TextButton::textColourOffId, valid ? juce::Colours::limegreen : juce::Colours::grey);
            check.setEnabled (valid);
        }
        else
        {
            const auto& list = column == sourceColumn ? owner.sources : owner.targets;
            // Silent, so that filling the cell does not run onTextChange and write the arrays
            // back.
            editor.setText (list[row], juce::dontSendNotification);
        }
    }

    void resized() override
    {
        editor.setBounds (getLocalBounds().reduced (1));
        check.setBounds (getLocalBounds().reduced (2));
    }

    RemapperSettingsComponent& owner;
    juce::TextEditor editor;
    juce::TextButton check { juce::String::fromUTF8 ("\xe2\x9c\x93") };
    int row = -1, column = 0;
};

RemapperSettingsComponent::RemapperSettingsComponent (PreferencesHost& h)
    : SettingsPage ("Remapper", 20), host (h)
{
    addBoolOption (Options::optionRemapperRemapMissingFilesOnly, "Remap missing files only", false);

    auto& header = table.getHeader();
    header.getProperties().set ("style", "remapper");
    header.addColumn ("Current Path", sourceColumn, 260);
    header.addColumn ("Mapped To", targetColumn, 260);
    header.addColumn ({}, checkColumn, 32, 32, 32, juce::TableHeaderComponent::notResizableOrSortable);
    table.setRowHeight (26);
    addRow (table, 220);

    buttons.addAndMakeVisible (addButton);
    buttons.addAndMakeVisible (removeButton);
    addButton.setBounds (0, 0, 130, 26);
    removeButton.setBounds (140, 0, 150, 26);
    addRow (buttons, 26);

    addButton.onClick = [this] {
        sources.add ({});
        targets.add ({});
        // The table must learn of the new row before editRow() can select it; with three rows
        // present, the new one has index 3.
        table.updateContent();
        editRow (sources.size() - 1);
    };
    removeButton.onClick = [this] {
        const auto row = table.getSelectedRow();
        if (! juce::isPositiveAndBelow (row, sources.size()))
            return;
        // A row with an empty source needs no call to the Remapper; the reload below drops it,
        // along with any other text not yet stored.
        if (sources[row].isNotEmpty())
            Remapper::getInstance()->removeMap (sources[row]);
        Remapper::getInstance()->saveMapToSettings ({});
        reloadRows();
        tellCollections();
    };
}

RemapperSettingsComponent::~RemapperSettingsComponent() = default;

bool RemapperSettingsComponent::isValidTarget (const juce::String& target)
{
    // The absolute test comes first because juce::File expects a full path; "music" fails there,
    // and the path of a plain file fails isDirectory().
    return juce::File::isAbsolutePath (target) && juce::File (target).isDirectory();
}

void RemapperSettingsComponent::refresh()
{
    SettingsPage::refresh();
    reloadRows();
}

void RemapperSettingsComponent::reloadRows()
{
    const auto map = Remapper::getInstance()->getMap();
    sources = map.getAllKeys();
    targets = map.getAllValues();
    editedRow = -1;
    table.updateContent();
    table.repaint();
}

juce::String RemapperSettingsComponent::setMap (const juce::String& source, const juce::String& target)
{
    auto* remapper = Remapper::getInstance();
    const auto storedSource = Remapper::validatePath (source);
    remapper->setMapping (source, target.isEmpty() ? source : target);
    remapper->saveMapToSettings ({});
    reloadRows();
    return storedSource;
}

void RemapperSettingsComponent::editRow (int row)
{
    editedRow = juce::isPositiveAndBelow (row, sources.size()) ? row : -1;
    if (editedRow < 0)
        return;
    table.selectRow (editedRow);
    // Only rows on screen have cell components, so the scroll has to come before the lookup; a
    // null result leaves the focus alone.
    table.scrollToEnsureRowIsOnscreen (editedRow);
    if (auto* cell = dynamic_cast<CellEditor*> (table.getCellComponent (targetColumn, editedRow)))
    {
        focusClaim.claim (cell->editor);
        cell->editor.selectAll();
    }
}

void RemapperSettingsComponent::storeMap()
{
    // The true makes keys compare without case: if validatePath() leaves them unchanged, rows /a
    // to /b and /A to /c end as the one pair /a to /c.
    juce::StringPairArray map (true);
    for (int i = 0; i < sources.size(); ++i)
    {
        const auto source = Remapper::validatePath (sources[i].trim());
        if (source.isEmpty())
            continue;
        const auto target = targets[i].trim();
        map.set (source, Remapper::validatePath (target.isEmpty() ? source : target));
    }

    auto* remapper = Remapper::getInstance();
    const auto previous = remapper->getMap();
    // The old mappings go first, or a source that was renamed or emptied in the table would stay
    // behind; previous is a copy, so removing does not disturb the loop.
    for (const auto& old : previous.getAllKeys())
        remapper->removeMap (old);
    const auto& sourcesToStore = map.getAllKeys();
    const auto& targetsToStore = map.getAllValues();
    for (int i = 0; i < map.size(); ++i)
        remapper->setMapping (sourcesToStore[i], targetsToStore[i]);
    remapper->saveMapToSettings ({});
    reloadRows();
    tellCollections();
}

void RemapperSettingsComponent::tellCollections()
{
    if (auto* tree = host.getCollectionsTreeBroadcaster())
        tree->sendChangeMessage();
}

int RemapperSettingsComponent::getNumRows()
{
    return sources.size();
}

void RemapperSettingsComponent::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    if (selected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId).withAlpha (0.3f));
}

void RemapperSettingsComponent::paintCell (juce::Graphics&, int, int, int, int, bool) {}

juce::Component* RemapperSettingsComponent::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    // The table passes back a component it used before, which must be returned or deleted; null is
    // fine for both the cast and the delete.
    auto* cell = dynamic_cast<CellEditor*> (existing);
    if (cell == nullptr)
    {
        delete existing;
        cell = new CellEditor (*this);
    }
    cell->update (row, column);
    return cell;
}
