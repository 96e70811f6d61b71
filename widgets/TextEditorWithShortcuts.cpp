/*
 * Turns each key press into its text description and looks that up in a map of actions; a hit runs
 * the action and uses up the key, a miss goes on to juce::TextEditor. StyledTextEditor builds on
 * this and recolours its text whenever hover or focus changes, always through applyStateColour.
 */
#include "TextEditorWithShortcuts.h"

TextEditorWithShortcuts::TextEditorWithShortcuts (const juce::String& editorName)
    : juce::TextEditor (editorName)
{
    initializeShortcuts();
}

juce::String TextEditorWithShortcuts::describe (const juce::KeyPress& key)
{
    return key.getTextDescription();
}

void TextEditorWithShortcuts::replaceText (const juce::String& newText)
{
    setText (newText, true);
    // Delivered now, the echo finds the text it would put back already there;
    // a synchronous delivery also drops the one queued for later.
    getTextValue().getValueSource().sendChangeMessage (true);
}

bool TextEditorWithShortcuts::canEdit() const
{
    // Guard for the actions that change text. Movement, selection and copying do not ask it, so a
    // read-only box can still be navigated and copied from.
    return ! isReadOnly() && isEnabled();
}

// Keys must match the output of describe exactly, including spaces, modifier order and capitals.
// Adding a key that is already there replaces its action.
void TextEditorWithShortcuts::initializeShortcuts()
{
    // The caret movements are the editor's own (each starts a new undo
    // transaction); "true" as the last argument extends the selection from
    // its anchor.
    auto add = [this] (const juce::String& key, std::function<void()> action) { shortcuts[key] = std::move (action); };

    add ("ctrl + cursor left", [this] { moveCaretToStartOfLine (false); });
    add ("ctrl + cursor right", [this] { moveCaretToEndOfLine (false); });
    // The first "true" moves by whole words.
    add ("shift + alt + cursor left", [this] { moveCaretLeft (true, true); });
    add ("shift + alt + cursor right", [this] { moveCaretRight (true, true); });
    add ("ctrl + cursor up", [this] { moveCaretToTop (false); });
    // The total count is the position after the last character, 5 for "hello".
    add ("ctrl + cursor down", [this] { setCaretPosition (getTotalNumChars()); });
    add ("shift + cursor left", [this] { moveCaretLeft (false, true); });
    add ("shift + cursor right", [this] { moveCaretRight (false, true); });
    // A single-line box has no line above or below, so the selection runs to the start or end of
    // its one line.
    add ("shift + cursor up", [this] { isMultiLine() ? moveCaretUp (true) : moveCaretToStartOfLine (true); });
    add ("shift + cursor down", [this] { isMultiLine() ? moveCaretDown (true) : moveCaretToEndOfLine (true); });
    add ("ctrl + shift + cursor left", [this] { moveCaretToStartOfLine (true); });
    add ("ctrl + shift + cursor right", [this] { moveCaretToEndOfLine (true); });
    add ("ctrl + shift + cursor up", [this] { moveCaretToTop (true); });
    add ("ctrl + shift + cursor down", [this] { moveCaretToEnd (true); });
    add ("ctrl + A", [this] { selectAll(); });
    add ("ctrl + C", [this] { copyToClipboard(); });
    add ("ctrl + X", [this] {
        if (canEdit())
            cutToClipboard();
    });
    add ("ctrl + V", [this] {
        if (canEdit())
            pasteFromClipboard();
    });
    // Selects back over one word, then replaces the selection with nothing: with the caret at the
    // end of "one two", "one " is left.
    add ("alt + backspace", [this] {
        moveCaretLeft (true, true);
        if (canEdit())
            insertTextAtCaret ({});
    });
    add ("ctrl + backspace", [this] {
        moveCaretToStartOfLine (true);
        if (canEdit())
            insertTextAtCaret ({});
    });
    add ("ctrl + D", [this] {
        if (! canEdit())
            return;
        // Without a selection the character after the caret is selected and removed. In "abc" with
        // the caret at 2 the range is 2 to 3 and "c" goes; at 3 nothing follows, so the action
        // ends.
        if (getHighlightedRegion().isEmpty())
        {
            const int position = getCaretPosition();
            if (position >= getTotalNumChars())
                return;
            setHighlightedRegion ({ position, position + 1 });
        }
        insertTextAtCaret ({});
    });
}

bool TextEditorWithShortcuts::keyPressed (const juce::KeyPress& key)
{
    const auto it = shortcuts.find (describe (key));
    if (it != shortcuts.end())
    {
        it->second();
        // The key counts as handled even when canEdit made the action do nothing, so the library
        // never sees it.
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

StyledTextEditor::StyledTextEditor (bool shouldDrawBackground)
    : TextEditorWithShortcuts (juce::String()), drawBackground (shouldDrawBackground)
{
}

void StyledTextEditor::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextEditor::mouseEnter (e);
    isHovered = true;
    applyStateColour();
}

void StyledTextEditor::mouseExit (const juce::MouseEvent& e)
{
    juce::TextEditor::mouseExit (e);
    isHovered = false;
    applyStateColour();
}

void StyledTextEditor::paint (juce::Graphics& g)
{
    // The text is drawn by the editor's inner component, so skipping the fill leaves out just the
    // background.
    if (drawBackground)
        getLookAndFeel().fillTextEditorBackground (g, getWidth(), getHeight(), *this);
}

void StyledTextEditor::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);
    applyStateColour();
}

void StyledTextEditor::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
    applyStateColour();
}

void StyledTextEditor::colourChanged()
{
    juce::TextEditor::colourChanged();
    // The callback may have been set to an empty function, and calling that would throw.
    if (onColourChanged)
        onColourChanged();
}

void StyledTextEditor::applyStateColour()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus on a child component counts too, and focus takes precedence over hover.
    const bool hasFocus = focused != nullptr && (focused == this || isParentOf (focused));
    currentColourId = hasFocus ? 0x2000007 : (isHovered ? 0x2000003 : 0x2000004);

    const auto colour = findColour (currentColourId);
    // With "true" the colour also applies to text typed later.
    applyColourToAllText (colour, true);
    repaint();
}
