#pragma once

#include "SearchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The search field's completions of the word being typed: each edit the
    user types into the box posts the text and caret (once per new word
    under the caret) through `post`, and a suggestion chosen from the list
    replaces that word, not the whole text. Nothing is posted while the
    setting "AutocompleteEnabled" is off. Texts the program writes into the
    box (history, bubbles, a chosen suggestion) post nothing. Message thread
    only; installs itself on the field and leaves it in its destructor. */
class TypedWordCompletion : private juce::TextEditor::Listener,
                            private juce::KeyListener
{
public:
    using Post = std::function<void (const juce::String& fieldText, int caretPosition)>;

    /** The field outlives this object. */
    TypedWordCompletion (SearchField& field, Post post);
    ~TypedWordCompletion() override;

    /** Replaces the word being typed (or the suggestion put in by the last
        choice, while the text is as that choice left it) with suggestion,
        and puts the caret after it. */
    void take (const juce::String& suggestion);

    /** Whether a suggestions broadcast may open the list: a word has been
        posted since the last Return, Escape, choice or focus loss. */
    bool expectsSuggestions() const { return expecting; }

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override { expecting = false; }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override { expecting = false; }
    void textEditorFocusLost (juce::TextEditor&) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    SearchField& field;
    Post post;
    juce::String lastPosted;
    bool typed = false;
    bool expecting = false;
    juce::Range<int> chosenRange;
    juce::String textAfterChoice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypedWordCompletion)
};
