#pragma once

#include "PreferencesHost.h"
#include "SettingsPage.h"

#include <KeyboardFocusClaim.h>
#include <StandardControls.h>

/** The path-remapping page: the Remapper's table of folder mappings
    (Current Path -> Mapped To), each row editable in place; a row whose
    target folder exists shows a green check mark, which stores it. After
    every change of the table the collections panel is asked for a new
    search. The table header carries the style "remapper". */
class RemapperSettingsComponent : public SettingsPage,
                                  private juce::TableListBoxModel
{
public:
    explicit RemapperSettingsComponent (PreferencesHost& host);
    ~RemapperSettingsComponent() override;

    /** Stores the pair (an empty target stands for the source) in the
        validated form, saves the map, refreshes the table and returns the
        stored source. */
    juce::String setMap (const juce::String& source, const juce::String& target);
    /** Puts the row at that position into edit mode (its target field takes
        the keyboard); -1 edits no row. */
    void editRow (int row);
    /** Stores every row of the table as shown (a row with an empty source is
        dropped), saves the map and tells the collections panel. */
    void storeMap();

    void refresh() override;

    /** The rows as shown: source and target texts. */
    juce::StringArray sources, targets;
    int editedRow = -1;
    /** Hands a row's editor the keys when it opens. */
    KeyboardFocusClaim focusClaim;

    juce::TableListBox table { "remapper", this };
    StandardControls::FlatButton addButton { "Add Mapping" };
    StandardControls::FlatButton removeButton { "Remove Mapping" };

private:
    class CellEditor;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;

    void reloadRows();
    void tellCollections();
    static bool isValidTarget (const juce::String& target);

    PreferencesHost& host;
    juce::Component buttons;
};
