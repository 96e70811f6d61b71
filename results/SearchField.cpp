/*
 * Joins a text box, a history button and a busy spinner to the database's autocomplete results and
 * search history. A broadcast from the database arrives in changeListenerCallback, which opens the
 * list in the field's parent unless acceptsSuggestions refuses, copies the new rows and sizes the
 * list to them. A row reached by arrow key or click goes back through takeSuggestion into the box.
 * Two flags tie the handlers together: suggestionsShowing guards opening and closing, and
 * navigatingByKeys keeps the list open if the box loses focus during a walk through it.
 */
#include "SearchField.h"

#include "ColourIds.h"
#include "Fonts.h"
#include "HelpInfoText.h"
#include "MarlDatabase.h"

//==============================================================================
SearchFilterPopup::SearchFilterPopup (MarlDatabase* db, SearchField* owner)
    : database (db), field (owner), listBox ({}, this)
{
    listBox.setRowHeight (rowHeight);
    // The rows lie on the popup's own background.
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (listBox);
}

void SearchFilterPopup::paint (juce::Graphics& g)
{
    // The look's popup: the menus' background under the rows, the popups'
    // outline around them.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId, true).withAlpha ((juce::uint8) 0xff));
    g.setColour (findColour (::ColourIds::popupOutline, true));
    g.drawRect (getLocalBounds(), 1);
}

void SearchFilterPopup::resized()
{
    // Leaves the one-pixel outline uncovered on each side; the jmax keeps the size from going
    // negative, so a width of 1 gives a list 0 wide.
    listBox.setBounds (1, 1, juce::jmax (getWidth(), 2) - 2, juce::jmax (getHeight(), 2) - 2);
}

void SearchFilterPopup::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // As the menus draw their items: the highlight under the selected row,
    // the text inset from the edge.
    if (selected)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId, true));
        g.fillRect (0, 0, width, height);
    }
    // A row outside the copied suggestions gets at most the highlight, no text.
    if (! juce::isPositiveAndBelow (row, suggestions.size()))
        return;

    g.setColour (findColour (selected ? juce::PopupMenu::highlightedTextColourId : juce::PopupMenu::textColourId, true));
    g.setFont (juce::Font (14.0f));
    g.drawText (suggestions[row], textInset, 0, juce::jmax (0, width - 2 * textInset), height, juce::Justification::centredLeft, true);
}

void SearchFilterPopup::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, suggestions.size()))
        return;

    field->takeSuggestion (suggestions[row]);
    // Checked after the choice, since the callback behind takeSuggestion belongs to the owner and
    // may have closed the list itself.
    if (field->suggestionsShowing)
        field->closeSuggestions();
}

void SearchFilterPopup::updateUI()
{
    // Without a database the list becomes empty. The list box must be told after the array is
    // replaced, as it takes its row count from getNumRows.
    suggestions = database != nullptr ? database->getAutocompleteResults() : juce::StringArray();
    listBox.updateContent();
}

void SearchFilterPopup::takeSelectedSuggestion()
{
    // Nothing selected (-1), or a selection beyond the current suggestions, leaves the box's text
    // alone.
    const int row = listBox.getSelectedRow();
    if (juce::isPositiveAndBelow (row, suggestions.size()))
        field->takeSuggestion (suggestions[row]);
}

void SearchFilterPopup::moveSelectionDown()
{
    // The walk stops at the end instead of wrapping: with 5 suggestions, row 4 gives next = 5, the
    // selection stays and the same suggestion is taken again. With nothing selected it starts at
    // row 0.
    const int selected = listBox.getSelectedRow();
    const int next = selected < 0 ? 0 : selected + 1;
    if (next < suggestions.size())
        listBox.selectRow (next);
    takeSelectedSuggestion();
}

void SearchFilterPopup::moveSelectionUp()
{
    // Row 3 goes to row 2; row 0 and no selection both end at row 0, so Up never leaves the list.
    const int selected = listBox.getSelectedRow();
    if (suggestions.size() > 0)
        listBox.selectRow (selected <= 0 ? 0 : selected - 1);
    takeSelectedSuggestion();
}

//==============================================================================
SearchField::SearchField (MarlDatabase* db, std::function<std::unique_ptr<juce::ComponentTraverser>()> makeFocusTraverser)
    : database (db), suggestionPopup (db, this), makeTraverser (std::move (makeFocusTraverser))
{
    // Registered twice for different events: the editor listener hears Return, Escape and focus
    // loss, the key listener hears the arrow keys.
    searchBox.addListener (this);
    searchBox.addKeyListener (this);
    searchBox.setWantsKeyboardFocus (true);
    searchBox.setExplicitFocusOrder (2001);
    searchBox.setFont (Fonts::control());
    searchBox.setSelectAllWhenFocused (true);
    searchBox.setDescription ("Search Bar");
    searchBox.setHelpText ("Type into search bar to search for sounds");
    addAndMakeVisible (searchBox);

    searchBox.onColourChanged = [this] { updateHistoryButtonColour(); };

    historyButton.setButtonIcon ("icons/Search_Icon.svg", true);
    historyButton.addListener (this);
    historyButton.setDescription ("Search History");
    historyButton.setTooltip ("Search History");
    addAndMakeVisible (historyButton);
    updateHistoryButtonColour();

    // Added without being made visible, so the spinner stays hidden until it is shown explicitly.
    addChildComponent (busySpinner);

    // The destructor unregisters through the same pointer, so a database passed in has to outlive
    // the field.
    if (database != nullptr)
        database->getAutocompleteBroadcaster().addChangeListener (this);

    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    helpId = HelpInfoText::TopBar::SearchBarId;
    title = HelpInfoText::TopBar::SearchBarTitle;
    description = HelpInfoText::TopBar::SearchBarDescription;
}

SearchField::~SearchField()
{
    if (database != nullptr)
        database->getAutocompleteBroadcaster().removeChangeListener (this);
    // The list is a child of the field's parent, not of the field, so removeAllChildren below
    // would not detach it.
    if (auto* parent = suggestionPopup.getParentComponent())
        parent->removeChildComponent (&suggestionPopup);
    searchBox.removeKeyListener (this);
    removeAllChildren();
}

void SearchField::updateHistoryButtonColour()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // The focus may sit in a component inside the editor, so its descendants count as the box too.
    const bool focusInBox = focused != nullptr && (focused == &searchBox || searchBox.isParentOf (focused));
    const bool active = searchBox.isMouseOverOrDragging (true) || focusInBox;
    historyButton.overrideContentColour (active ? ::ColourIds::textA : ::ColourIds::textB, ColouredButton::All);
    // The field's own background also depends on the focus, see paint, so it is redrawn along with
    // the button.
    repaint();
}

void SearchField::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Half the height as corner size gives semicircular ends.
    const float radius = (float) (getHeight() / 2);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (bounds, radius);

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && (focused == &searchBox || searchBox.isParentOf (focused)))
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
        g.fillRoundedRectangle (bounds, radius);
    }
}

void SearchField::resized()
{
    // Hands out the width from the left margin on, each part limited to what remains, so r never
    // drops below 0. At 300 x 32 the button is at x = 18, the box runs from 36 to 268 and the
    // spinner takes the last 32 pixels.
    const int w = getWidth();
    const int h = getHeight();
    const int m = juce::jmin (18, w);
    int r = w - m;
    const int iconSlot = juce::jmin (14, r);
    historyButton.setBounds (m + (int) std::floor ((iconSlot - 14) / 2.0), (int) std::floor ((h - 14) / 2.0), iconSlot > 0 ? 14 : 0,
                             iconSlot > 0 ? 14 : 0);
    r -= iconSlot;
    const int gap = juce::jmin (4, r);
    r -= gap;
    const int s = juce::jmin (h, r);
    busySpinner.setBounds (w - s, 0, s, h);
    r -= s;

    const float fontHeight = searchBox.getFont().getHeight();
    // Centres a line of 1.5 font heights but lets the box reach the bottom: height 32 with a
    // 16-pixel font gives top = (32 - 24) / 2 = 4 and a box 28 high.
    int top = h > 1.5f * fontHeight ? (int) ((h - 1.5f * fontHeight) / 2.0f) : 0;
    top = juce::jmin (top, h);
    searchBox.setBounds (m + iconSlot + gap, top, juce::jmax (0, r), h - top);
}

std::unique_ptr<juce::ComponentTraverser> SearchField::createFocusTraverser()
{
    // A missing factory, or one that returns null, falls back to the default traverser.
    if (makeTraverser != nullptr)
        if (auto traverser = makeTraverser())
            return traverser;
    return juce::Component::createFocusTraverser();
}

bool SearchField::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (origin != &searchBox)
        return false;

    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        // Set before the step, because the suggestion is taken within it and
        // TypedWordCompletion::take reads the flag to tell a key walk from a click.
        navigatingByKeys = true;
        suggestionPopup.moveSelectionUp();
    }
    else if (key.getKeyCode() == juce::KeyPress::downKey)
    {
        navigatingByKeys = true;
        suggestionPopup.moveSelectionDown();
    }
    // Arrow keys are reported as unhandled too, so the box's other key listeners and the editor
    // still receive them.
    return false;
}

void SearchField::textEditorReturnKeyPressed (juce::TextEditor&)
{
    navigatingByKeys = false;
    if (suggestionsShowing)
        closeSuggestions();
}

void SearchField::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (suggestionsShowing)
        closeSuggestions();
}

void SearchField::textEditorFocusLost (juce::TextEditor&)
{
    // During a walk with the keys a focus loss does not count as leaving the field.
    if (! navigatingByKeys && suggestionsShowing)
        closeSuggestions();
}

void SearchField::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (database == nullptr || source != &database->getAutocompleteBroadcaster())
        return;

    if (! suggestionsShowing)
    {
        // Asked only while the list is closed; an open list takes further batches without asking.
        // A refused batch is still copied, so the hidden rows stay current.
        if (acceptsSuggestions != nullptr && ! acceptsSuggestions())
        {
            suggestionPopup.updateUI();
            return;
        }
        suggestionsShowing = true;
        // A walk through an earlier list must not keep this one open when the focus goes.
        navigatingByKeys = false;
        // The batch that opens the list is shown, not emptied first.
        if (auto* parent = getParentComponent())
        {
            parent->addAndMakeVisible (suggestionPopup);
            // Passing false leaves the keyboard focus in the box, so typing goes on.
            suggestionPopup.toFront (false);
        }
    }

    suggestionPopup.updateUI();
    // Comes after updateUI, because the height follows from the new number of rows.
    placeSuggestions();
}

void SearchField::placeSuggestions()
{
    const int rows = suggestionPopup.getNumRows();
    // In the parent's coordinates, as the list is the field's sibling. The 2 is for the outline: 3
    // rows give 72 + 2 = 74, while 10 rows are cut from 240 to 204 + 2 = 206 and scroll.
    suggestionPopup.setBounds (getX(), getBottom(), getWidth(), juce::jmin (SearchFilterPopup::rowHeight * rows, 204) + 2);
}

void SearchField::closeSuggestions()
{
    suggestionsShowing = false;
    if (auto* parent = getParentComponent())
    {
        parent->removeChildComponent (&suggestionPopup);
        parent->repaint();
    }
}

void SearchField::takeSuggestion (const juce::String& suggestion)
{
    if (onSuggestionTaken != nullptr)
        onSuggestionTaken (suggestion);
    else
        searchBox.replaceText (suggestion);
}

void SearchField::buttonClicked (juce::Button* b)
{
    if (b == &historyButton)
        showSearchHistoryPopup();
}

juce::PopupMenu SearchField::buildHistoryMenu (const juce::StringArray& history) const
{
    juce::PopupMenu menu;
    // Ids start at 1 because a menu reports 0 when dismissed. The history has to stay under 1000
    // entries, as index 999 would share its id with the clear item.
    for (int i = 0; i < history.size(); ++i)
        menu.addItem (i + 1, history[i]);
    menu.addItem (1000, "Clear History");
    return menu;
}

void SearchField::showSearchHistoryPopup()
{
    const auto history = database != nullptr ? database->getSearchHistory() : juce::StringArray();
    // The menu is asynchronous: the field may be deleted before it closes, and the captured copy
    // of the history keeps the ids matching the entries shown even if the database's list changes
    // meanwhile.
    juce::Component::SafePointer<SearchField> self (this);
    buildHistoryMenu (history).showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self, history] (int result) {
        if (self != nullptr)
            self->historyItemChosen (result, history);
    });
}

void SearchField::historyItemChosen (int result, const juce::StringArray& history)
{
    if (result == 1000)
    {
        if (database != nullptr)
        {
            database->setSearchHistory ({});
            database->writeSearchHistory();
        }
    }
    else if (juce::isPositiveAndBelow (result - 1, history.size()))
    {
        searchBox.replaceText (history[result - 1]);
    }
    repaint();
}
