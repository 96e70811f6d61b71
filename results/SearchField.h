#pragma once

#include "ColouredButton.h"
#include "SettableHelpInfoClient.h"
#include "Spinner.h"
#include "TextEditorWithShortcuts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MarlDatabase;
class SearchField;

/** The autocomplete suggestions under the search field, in 24-pixel rows.
    The Up and Down keys of the search box walk through it, each step putting
    the suggestion into the box; a click takes a suggestion and closes it. */
class SearchFilterPopup : public juce::Component,
                          public juce::ListBoxModel
{
public:
    SearchFilterPopup (MarlDatabase* database, SearchField* field);

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override { return suggestions.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int) override {}
    juce::String getTooltipForRow (int) override { return {}; }

    /** Copies the database's current suggestions. */
    void updateUI();
    void moveSelectionDown();
    void moveSelectionUp();

    MarlDatabase* database;
    SearchField* field;
    juce::StringArray suggestions;
    juce::ListBox listBox;

    static constexpr int rowHeight = 24;
    static constexpr int textInset = 10;

private:
    void takeSelectedSuggestion();
};

/** The search box at the top of the main window: the history button, the
    text box and a busy spinner; the suggestions list hangs below it in the
    field's parent. The owner listens to the same text box and runs the
    searches. Message thread only. */
class SearchField : public juce::Component,
                    public juce::TextEditor::Listener,
                    public juce::ChangeListener,
                    public juce::KeyListener,
                    public juce::Button::Listener,
                    public SettableHelpInfoClient
{
public:
    SearchField (MarlDatabase* database, std::function<std::unique_ptr<juce::ComponentTraverser>()> makeFocusTraverser = nullptr);
    ~SearchField() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override {}
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* b) override;

    /** The history menu, shown at the mouse; acts on the choice. */
    void showSearchHistoryPopup();
    /** Acts on a choice of the history menu (0: nothing chosen). */
    void historyItemChosen (int result, const juce::StringArray& history);
    juce::PopupMenu buildHistoryMenu (const juce::StringArray& history) const;
    /** Closes the suggestions list (it keeps its rows and selection). */
    void closeSuggestions();
    /** Puts a chosen suggestion into the box: through onSuggestionTaken when
        set, otherwise as the box's whole text. */
    void takeSuggestion (const juce::String& suggestion);

    /** Set by the owner of the completions: how a chosen suggestion goes into
        the box (the word being typed is replaced), and whether a suggestions
        broadcast may open the list (not once the text it answered has been
        searched, chosen or left). Both optional. */
    std::function<void (const juce::String&)> onSuggestionTaken;
    std::function<bool()> acceptsSuggestions;
    /** Recolours the history button by hover and focus. */
    void updateHistoryButtonColour();

    StyledTextEditor searchBox { false };
    ColouredButton historyButton;
    Spinner busySpinner;
    MarlDatabase* database;
    SearchFilterPopup suggestionPopup;
    bool suggestionsShowing = false;
    bool navigatingByKeys = false;

private:
    void placeSuggestions();

    std::function<std::unique_ptr<juce::ComponentTraverser>()> makeTraverser;
};
