#include "TypedWordCompletion.h"

#include "Options.h"
#include "SearchFieldQueries.h"

#include <algorithm>
#include <iterator>

TypedWordCompletion::TypedWordCompletion (SearchField& f, Post p) : field (f), post (std::move (p))
{
    field.searchBox.addListener (this);
    field.searchBox.addKeyListener (this);
    field.onSuggestionTaken = [this] (const juce::String& suggestion) { take (suggestion); };
    field.acceptsSuggestions = [this] { return expecting; };
}

TypedWordCompletion::~TypedWordCompletion()
{
    field.onSuggestionTaken = nullptr;
    field.acceptsSuggestions = nullptr;
    field.searchBox.removeKeyListener (this);
    field.searchBox.removeListener (this);
}

bool TypedWordCompletion::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Keys that only move the caret or walk the list edit nothing; any
    // other key may change the text, and the change it makes is typing.
    static const int moves[] = { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey,
                                 juce::KeyPress::rightKey, juce::KeyPress::homeKey, juce::KeyPress::endKey,
                                 juce::KeyPress::pageUpKey, juce::KeyPress::pageDownKey, juce::KeyPress::returnKey,
                                 juce::KeyPress::escapeKey, juce::KeyPress::tabKey };
    if (std::find (std::begin (moves), std::end (moves), key.getKeyCode()) == std::end (moves))
        typed = true;
    return false;
}

void TypedWordCompletion::textEditorTextChanged (juce::TextEditor& editor)
{
    // The box tells its listeners of a change on a later turn of the message
    // loop: the caret is where the edit left it.
    if (! typed)
        return;
    typed = false;
    // Typing ends the walk through the list: the next choice replaces the
    // word under the caret.
    textAfterChoice = {};
    if (! Options::autocompleteEnabled())
        return;
    const auto text = editor.getText();
    const int caret = editor.getCaretPosition();
    const auto word = SearchFieldQueries::wordBeingTyped (text, caret);
    if (word == lastPosted)
        return;
    lastPosted = word;
    expecting = true;
    post (text, caret);
}

void TypedWordCompletion::textEditorFocusLost (juce::TextEditor&)
{
    typed = false;
    if (! field.navigatingByKeys)
        expecting = false;
}

void TypedWordCompletion::take (const juce::String& suggestion)
{
    auto& box = field.searchBox;
    const auto text = box.getText();
    const auto range = text == textAfterChoice && chosenRange.getEnd() <= text.length()
                           ? chosenRange
                           : SearchFieldQueries::wordBeingTypedRange (text, box.getCaretPosition());
    const auto changed = text.replaceSection (range.getStart(), range.getLength(), suggestion);
    chosenRange = { range.getStart(), range.getStart() + suggestion.length() };
    textAfterChoice = changed;
    lastPosted = suggestion.toLowerCase();
    typed = false;
    // The list stays open while the keys walk it; a click closes it.
    if (! field.navigatingByKeys)
        expecting = false;
    box.replaceText (changed);
    box.setCaretPosition (chosenRange.getEnd());
}
