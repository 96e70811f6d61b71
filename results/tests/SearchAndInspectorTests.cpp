// The filter bubbles, the search field with its suggestions and history,
// and the metadata entries.

#include "FilterTagsComponent.h"
#include "MarlDatabase.h"
#include "MarlDatabaseTestAccess.h"
#include "MetadataEntry.h"
#include "SearchField.h"
#include "SearchFieldQueries.h"
#include "TypedWordCompletion.h"

#include <gtest/gtest.h>

namespace
{
// Runs the message loop for a short while. Clicks made with triggerClick arrive as posted
// messages, so a test has to call this before it checks what a click did.
void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Builds a query term whose subTerms each carry a word with its own operator pair. The outer
// term's text "t" is just a carrier: one alternative makes a single-value bubble, two or more make
// an OR group.
Search::Term term (std::initializer_list<std::pair<const char*, Search::Term::OperatorPair>> alternatives)
{
    Search::Term t ("t", {});
    for (const auto& [text, pair] : alternatives)
    {
        Search::Term sub (text, pair);
        t.subTerms.push_back (sub);
    }
    return t;
}
} // namespace

TEST (FilterTags, BubblesFollowTheQuery)
{
    FilterTagsComponent tags;
    tags.setSize (800, 36);
    tags.updateFilterTagsFromQuery ({});
    EXPECT_TRUE (tags.tags.isEmpty());
    // With no bubbles the content keeps just the 16 pixels that lie before the first one.
    EXPECT_EQ (tags.content.getWidth(), 16);

    Search::Query query;
    // Three filters of the same type and field have to end up in one bubble. With the import
    // filter, the two terms and the sort order that makes 3 + 1 + 2 + 1 = 7 inputs but five
    // bubbles.
    for (auto name : { "A", "B", "C" })
        query.filters.push_back (Search::Filter (Search::Filter::Collection, "userLib", { name }, Search::SourceId::All, name));
    query.filters.push_back (Search::Filter (Search::Filter::Import, "timeAdded", { "1" }, Search::SourceId::Local, "Last Import"));
    query.terms.push_back (term ({ { "door", { Search::Term::Not, Search::Term::Equals } } }));
    query.terms.push_back (term ({ { "wood", { Search::Term::Or, Search::Term::Contains } }, { "met", { Search::Term::Or, Search::Term::StartsWith } } }));
    query.sort = { "description_normalized", true, "sort-id" };
    tags.updateFilterTagsFromQuery (query);

    // An ASSERT rather than an EXPECT, because the indexing below needs all five bubbles to be
    // there.
    ASSERT_EQ (tags.tags.size(), 5);
    auto* collections = tags.tags[0];
    EXPECT_EQ (collections->type, FilterTags::collections);
    // A merged bubble shows a general caption instead of one of the names, while its ids still
    // hold all three collections.
    EXPECT_EQ (collections->segments[0]->label.getText(), "Multiple Collections");
    EXPECT_EQ (collections->ids.size(), 3);
    EXPECT_EQ (tags.tags[1]->values[0], "Last Import");

    auto* excluded = tags.tags[2];
    EXPECT_EQ (excluded->captionLabel.getText(), "NOT EQUALS");
    // A bubble with one value has its X on the segment, so the bubble's own close button stays
    // hidden. The OR group below shows it, as its segments remove single alternatives.
    EXPECT_FALSE (excluded->closeButton.isVisible());
    ASSERT_EQ (excluded->segments.size(), 1);

    auto* group = tags.tags[3];
    // Two alternatives have one label between them, and it names the operator of the second one:
    // "wood" is Contains, "met" is StartsWith, so the text is "OR STARTSWITH".
    ASSERT_EQ (group->orLabels.size(), 1);
    EXPECT_EQ (group->orLabels[0]->getText(), "OR STARTSWITH");
    EXPECT_TRUE (group->closeButton.isVisible());
    // The sort bubble shows the field without its "_normalized" ending.
    EXPECT_EQ (tags.tags[4]->values[0], "description");

    // Bubbles sit in one row from x 16 with 4 pixels between them.
    EXPECT_EQ (tags.tags[0]->getX(), 16);
    EXPECT_EQ (tags.tags[1]->getX(), 16 + tags.tags[0]->getWidth() + 4);
    EXPECT_EQ (tags.tags[1]->getWidth(), tags.tags[1]->segments[0]->getPreferredWidth());
}

TEST (FilterTags, RemovalsReachTheOwnerAndTheBubbleOutlivesItsOwnClick)
{
    FilterTagsComponent tags;
    tags.setSize (800, 36);
    Search::Query query;
    query.terms.push_back (term ({ { "door", { Search::Term::And, Search::Term::Contains } } }));
    query.terms.push_back (term ({ { "wood", { Search::Term::Or, Search::Term::Contains } }, { "metal", { Search::Term::Or, Search::Term::Contains } } }));
    // The ids are read from the terms held in the query, since the bubbles are built from those
    // and the callbacks report them.
    const auto groupId = juce::String (query.terms[1].id);

    std::vector<std::pair<juce::String, juce::String>> alternatives;
    juce::StringArray removedIds;
    // The owner searches again at once: the bubbles are rebuilt from inside
    // the click (as the controller does), and it drops the removed bubble.
    tags.orTermWasRemoved = [&] (juce::String id, juce::String value) {
        // Both arguments are taken by value, so they stay valid when the rebuild on the next line
        // drops the bubble they came from.
        alternatives.push_back ({ id, value });
        tags.updateFilterTagsFromQuery (query);
    };
    // The shared pointer keeps the tag's data alive through the rebuild. Here the owner rebuilds
    // from an empty query, so no bubble is left at the end.
    tags.tagWasRemoved = [&] (std::shared_ptr<FilterTag> tag) {
        removedIds.addArray (tag->ids);
        tags.updateFilterTagsFromQuery ({});
    };

    tags.updateFilterTagsFromQuery (query);
    ASSERT_EQ (tags.tags.size(), 2);
    // Segment 1 of the OR group is "metal". The click is delivered during pump, not during this
    // call.
    tags.tags[1]->segments[1]->closeButton.triggerClick();
    pump();
    ASSERT_EQ (alternatives.size(), 1u);
    EXPECT_EQ (alternatives[0].first, groupId);
    EXPECT_EQ (alternatives[0].second, "metal");

    // A single-value bubble's segment X removes the whole term.
    tags.tags[0]->segments[0]->closeButton.triggerClick();
    pump();
    // The first click rebuilt the bubbles from the unchanged query, so index 0 was still the
    // "door" bubble, and its term id is the one reported.
    EXPECT_EQ (removedIds, juce::StringArray ({ juce::String (query.terms[0].id) }));
    EXPECT_TRUE (tags.tags.isEmpty());
    pump(); // the removed bubbles are deleted now, after their clicks
}

//==============================================================================
namespace
{
// Places a search field inside a parent component, because the suggestion list is added to the
// field's parent and not to the field. The field's bounds matter to the tests: it ends at y 12 +
// 32 = 44, where the list has to start.
struct FieldTest : ::testing::Test
{
    FieldTest()
    {
        parent.setSize (800, 600);
        parent.addAndMakeVisible (field);
        field.setBounds (100, 12, 410, 32);
    }

    // Writes the words straight into the database's results and calls the listener callback by
    // hand. No query runs and no message loop is needed, so a test can check the list directly
    // afterwards.
    void suggest (juce::StringArray words)
    {
        MarlDatabaseTestAccess::autocompleteResults (database) = words;
        field.changeListenerCallback (&database.getAutocompleteBroadcaster());
    }

    // The order of these members matters: the field holds a pointer to the database and is a child
    // of the parent, so it is declared last and destroyed first.
    MarlDatabase database;
    juce::Component parent;
    SearchField field { &database };
};
} // namespace

TEST_F (FieldTest, TheFirstBatchOfSuggestionsIsShownAndTheListGrowsToEightRows)
{
    suggest ({ "rain", "rainforest" });
    EXPECT_TRUE (field.suggestionsShowing);
    EXPECT_EQ (field.suggestionPopup.getParentComponent(), &parent);
    EXPECT_EQ (field.suggestionPopup.getNumRows(), 2) << "the batch that opens the list is shown";
    // The list has the field's x and width and starts at its bottom edge. Its height is two rows
    // of 24 pixels plus one pixel of outline above and below: 2 * 24 + 2 = 50.
    EXPECT_EQ (field.suggestionPopup.getBounds(), juce::Rectangle<int> (100, 44, 410, 50));

    // Pairs of row count and expected height. Up to eight rows the height is rows * 24 + 2, so 0
    // gives 2 and 8 gives 194. From nine rows on it stays at 206, which is eight and a half rows
    // plus the outline.
    const std::pair<int, int> heights[] = { { 0, 2 }, { 8, 194 }, { 9, 206 }, { 30, 206 } };
    for (const auto& [rows, height] : heights)
    {
        juce::StringArray words;
        for (int i = 0; i < rows; ++i)
            words.add ("w" + juce::String (i));
        suggest (words);
        EXPECT_EQ (field.suggestionPopup.getHeight(), height) << rows;
    }

    // Return closes the list and also takes it out of the parent.
    field.textEditorReturnKeyPressed (field.searchBox);
    EXPECT_FALSE (field.suggestionsShowing);
    EXPECT_EQ (field.suggestionPopup.getParentComponent(), nullptr);
}

TEST_F (FieldTest, ArrowKeysWalkTheSuggestionsAndKeepTheListOpen)
{
    suggest ({ "one", "two", "three" });
    const auto down = juce::KeyPress (juce::KeyPress::downKey);
    const auto up = juce::KeyPress (juce::KeyPress::upKey);

    // The key moves the selection and fills the box, yet the result is false: the event counts as
    // not consumed, so the box's own key handling still runs after it.
    EXPECT_FALSE (field.keyPressed (down, &field.searchBox));
    EXPECT_EQ (field.searchBox.getText(), "one");
    // Three more presses go from "one" to "two", then "three", then stay there, so the selection
    // does not wrap round.
    field.keyPressed (down, &field.searchBox);
    field.keyPressed (down, &field.searchBox);
    field.keyPressed (down, &field.searchBox);
    EXPECT_EQ (field.searchBox.getText(), "three") << "the last row stays selected";
    field.keyPressed (up, &field.searchBox);
    EXPECT_EQ (field.searchBox.getText(), "two");

    field.textEditorFocusLost (field.searchBox);
    EXPECT_TRUE (field.suggestionsShowing) << "after an arrow, losing focus keeps the list";
    field.textEditorReturnKeyPressed (field.searchBox);
    EXPECT_FALSE (field.suggestionsShowing);

    // An empty list leaves the box alone.
    suggest ({});
    // The text is set without a change message, so it stands in for typed text without setting off
    // what typing does.
    field.searchBox.setText ("typed", false);
    field.keyPressed (down, &field.searchBox);
    field.keyPressed (up, &field.searchBox);
    EXPECT_EQ (field.searchBox.getText(), "typed");
}

TEST_F (FieldTest, HistoryMenuFillsTheBoxOrClearsTheStoredHistory)
{
    EXPECT_EQ (field.buildHistoryMenu ({}).getNumItems(), 1);
    const juce::StringArray history { "rain", "door" };
    // Item ids start at 1 because a PopupMenu reports 0 when nothing was chosen. The clear item
    // has id 1000, well away from the ids of the entries.
    const auto menu = field.buildHistoryMenu (history);
    juce::PopupMenu::MenuItemIterator it (menu);
    juce::StringArray texts;
    while (it.next())
        texts.add (juce::String (it.getItem().itemID) + ":" + it.getItem().text);
    EXPECT_EQ (texts, juce::StringArray ({ "1:rain", "2:door", "1000:Clear History" }));

    // Id 2 stands for history[1], "door". Id 7 lies past the two entries and must leave the box as
    // it is.
    field.historyItemChosen (2, history);
    EXPECT_EQ (field.searchBox.getText(), "door");
    field.historyItemChosen (7, history);
    EXPECT_EQ (field.searchBox.getText(), "door");

    database.setSearchHistory (history);
    field.historyItemChosen (1000, history); // no connection: the store keeps nothing, the list is emptied
    EXPECT_TRUE (database.getSearchHistory().isEmpty());
}

TEST (SearchFieldLayout, ANarrowFieldGivesItsPartsNoWidth)
{
    // The layout has to work without a database, so a null pointer is passed.
    SearchField field (nullptr);
    field.setBounds (0, 0, 410, 32);
    // The button is centred vertically: (32 - 14) / 2 = 9. The spinner is a square of the field's
    // height at the right edge, so it starts at 410 - 32 = 378, and the search box fills the space
    // from 36 up to there.
    EXPECT_EQ (field.historyButton.getBounds(), juce::Rectangle<int> (18, 9, 14, 14));
    EXPECT_EQ (field.busySpinner.getBounds(), juce::Rectangle<int> (378, 0, 32, 32));
    EXPECT_EQ (field.searchBox.getX(), 36);
    EXPECT_EQ (field.searchBox.getRight(), 378);
    EXPECT_EQ (field.searchBox.getBottom(), 32);

    // The field now ends at x 18, where the button would start. The parts must come out with width
    // 0 and not with a negative one.
    field.setBounds (0, 0, 18, 32);
    EXPECT_EQ (field.historyButton.getWidth(), 0);
    EXPECT_EQ (field.busySpinner.getWidth(), 0);
    EXPECT_EQ (field.searchBox.getWidth(), 0);
}

TEST (TypedWordCompletion, AChosenSuggestionReplacesTheWordBeingTyped)
{
    SearchField field (nullptr);
    int posts = 0;
    // The callback counts the posts for the check at the end of the test. It holds a reference to
    // the counter, which is therefore declared first and outlives it.
    TypedWordCompletion completion (field, [&posts] (const juce::String&, int) { ++posts; });
    struct Row
    {
        const char* text;
        int caret;
        const char* suggestion;
        const char* result;
    };
    // The caret marks the end of the word being typed. In "slam do" with caret 7 the word is "do",
    // and in "do slam" with caret 2 the text after the caret survives. Brackets, commas, minus
    // signs and quotes are not part of the word. With no word at the caret the suggestion is
    // inserted there.
    const Row rows[] = {
        { "slam do", 7, "door", "slam door" },
        { "do slam", 2, "door", "door slam" },
        { "(rain, wh", 9, "whoosh", "(rain, whoosh" },
        { "dog -\"wh", 8, "whip", "dog -\"whip" },
        { "", 0, "door", "door" },
        { "slam ", 5, "door", "slam door" },
    };
    for (const auto& row : rows)
    {
        field.searchBox.setText (row.text, false);
        // The caret is set after the text, because the editor limits it to the text it holds.
        field.searchBox.setCaretPosition (row.caret);
        field.takeSuggestion (row.suggestion);
        EXPECT_EQ (field.searchBox.getText(), row.result) << row.text;
        // The caret must end just behind the inserted suggestion. For "slam do" that is 7 - 2 + 4
        // = 9, and for "slam ", where no word is typed, 5 - 0 + 4 = 9.
        EXPECT_EQ (field.searchBox.getCaretPosition(), row.caret - SearchFieldQueries::wordBeingTyped (row.text, row.caret).length()
                                                           + juce::String (row.suggestion).length())
            << row.text;
    }

    // The arrows put one suggestion after another in the same place, wherever
    // the box's own key handling left the caret.
    field.searchBox.setText ("slam do", false);
    field.searchBox.setCaretPosition (7);
    field.takeSuggestion ("dog");
    // Moves the caret away, as an arrow key can do in a text box. The second suggestion must still
    // replace "dog" and not be put in at the front.
    field.searchBox.setCaretPosition (0);
    field.takeSuggestion ("door");
    EXPECT_EQ (field.searchBox.getText(), "slam door");
    // Gives a delayed post the time to arrive, so that the count of 0 means something.
    pump();
    EXPECT_EQ (posts, 0) << "texts the program puts in post nothing";
}

//==============================================================================
TEST (MetadataEntry, NeededHeightGrowsByLines)
{
    MetadataEntry entry;
    // A width of 4 leaves no room for text and gives a fixed 16. At a usable width an empty value
    // needs as much as a single line, so the height does not jump when a value is first typed.
    EXPECT_EQ (entry.getNeededHeight (4), 16);
    const int empty = entry.getNeededHeight (200);
    entry.value = "one line";
    EXPECT_EQ (entry.getNeededHeight (200), empty);
    EXPECT_EQ (entry.getNeededHeight (200), 36);

    // repeatedString is static, so the value is exactly 40 times "word ", 200 characters, which
    // cannot fit on one line at width 200.
    entry.value = juce::String ("word ").repeatedString ("word ", 40);
    const int wrapped = entry.getNeededHeight (200);
    EXPECT_GT (wrapped, 36 + 17);
}

TEST (MetadataEntry, DoubleClicksOnTheValueOnlyEdit)
{
    MetadataEntry entry;
    entry.setBounds (0, 0, 200, 36);
    entry.isEditable = true;
    int doubles = 0;
    entry.entryWasDoubleClicked = [&] (MetadataEntry*) { ++doubles; };

    // Builds a double click by hand (two clicks, not dragged, pressed and released at the same
    // point) and passes it straight to the handler, so no window is needed. Just y varies: 5 lies
    // on the title line, 20 on the value.
    const auto click = [&] (int y) {
        juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, (float) y }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &entry,
                            &entry, juce::Time(), { 10.0f, (float) y }, juce::Time(), 2, false);
        entry.mouseDoubleClick (e);
    };
    click (5);
    EXPECT_EQ (doubles, 0) << "the title line";
    click (20);
    EXPECT_EQ (doubles, 1);
}

#include <MainLookAndFeel.h>

TEST_F (FieldTest, TheSuggestionsListIsDrawnInTheLooksColoursWithItsTextInset)
{
    // The theme's colours: no red outline, no black box, the text off the
    // left edge, the selected row in the menus' highlight.
    MainLookAndFeel look;
    for (const auto& [id, argb] : std::initializer_list<std::pair<int, juce::uint32>> {
             { 0x2000000, 0xff1c2930 }, { 0x2000001, 0xff16222a }, { 0x2000002, 0xff0e1b22 }, { 0x2000003, 0xffe6e8e9 }, { 0x2000004, 0xffc3c8cb }, { 0x2000007, 0xff50e59b }, { 0x2000008, 0xff3fb884 } })
        look.setColour (id, juce::Colour (argb));
    look.setDependentColours();
    // The look is set on the parent before the list opens, because the list is added to that
    // parent and takes its look from there.
    parent.setLookAndFeel (&look);
    suggest ({ "rain", "rainforest", "rainstick" });
    auto& popup = field.suggestionPopup;
    popup.listBox.selectRow (1);
    // At scale 1 a pixel of the image is a pixel of the component, so the layout's numbers can be
    // used as image coordinates.
    const auto shot = popup.createComponentSnapshot (popup.getLocalBounds(), true, 1.0f);

    const auto outline = shot.getPixelAt (0, popup.getHeight() / 2);
    // Twenty pixels from the right edge, beyond the short texts, and halfway down the first row,
    // which is not selected.
    const auto background = shot.getPixelAt (popup.getWidth() - 20, 12);
    EXPECT_NE (outline.getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (background.getARGB(), look.findColour (juce::PopupMenu::backgroundColourId).withAlpha ((juce::uint8) 0xff).getARGB());
    // The popups' outline (a light, see-through line) over that background.
    const auto expectedOutline = background.overlaidWith (look.findColour (0x2000150));
    // Brightness and hue are compared with a tolerance, since blending a see-through line can
    // round differently from overlaidWith.
    EXPECT_NEAR (outline.getPerceivedBrightness(), expectedOutline.getPerceivedBrightness(), 0.02f) << "the popups' outline";
    EXPECT_NEAR (outline.getHue(), expectedOutline.getHue(), 0.05f);
    // The middle of the second row, the selected one: 1 pixel of outline, 24 for the first row and
    // 12 more.
    const auto selected = shot.getPixelAt (popup.getWidth() - 20, 1 + 24 + 12);
    EXPECT_NE (selected.getARGB(), background.getARGB()) << "the selected row shows";
    EXPECT_NE (selected.getARGB(), juce::Colours::darkgrey.withAlpha ((juce::uint8) 0xe6).overlaidWith (juce::Colours::black).getARGB());

    // No ink in the first 8 pixels of a row, then the text.
    int firstInk = -1;
    // Goes through the columns from left to right, starting inside the outline, and stops at the
    // first pixel of the first row that clearly differs from the background. If no text is found
    // firstInk stays -1, which fails the check below too.
    for (int x = 1; x < 60 && firstInk < 0; ++x)
        for (int y = 4; y < 22 && firstInk < 0; ++y)
            if (std::abs (shot.getPixelAt (x, 1 + y).getPerceivedBrightness() - background.getPerceivedBrightness()) > 0.3f)
                firstInk = x;
    EXPECT_GE (firstInk, 8) << "text against the left edge";
    // The look is a local and is destroyed before the fixture's components. It has to be detached
    // first, as JUCE asserts when a look is deleted while still in use.
    parent.setLookAndFeel (nullptr);
}
