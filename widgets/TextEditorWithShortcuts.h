#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

/** A text editor that looks every key press up in a table of 21 editing
    shortcuts (caret movement, selection, clipboard, deletion) before the
    library's own key handling. Keys are the library's text descriptions on
    this platform ("ctrl + shift + cursor up", "alt + backspace"). */
class TextEditorWithShortcuts : public juce::TextEditor
{
public:
    explicit TextEditorWithShortcuts (const juce::String& editorName = {});

    void initializeShortcuts();
    bool keyPressed (const juce::KeyPress& key) override;

    /** setText (newText, true) for a box the user may type into right after:
        the library also echoes the new text back into the box from its text
        value on a later message, and when keys typed meanwhile were handled
        first (a busy machine, a slow search) that echo wiped them. The echo
        is delivered here at once, where it changes nothing. Listeners are
        told of the change as setText tells them. */
    void replaceText (const juce::String& newText);

    std::map<juce::String, std::function<void()>> shortcuts;

    /** The description a key press gets, in the library's modifier order. */
    static juce::String describe (const juce::KeyPress& key);

private:
    bool canEdit() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextEditorWithShortcuts)
};

/** A text editor whose text colour follows hover and keyboard focus
    (0x2000007 focused, 0x2000003 hovered, 0x2000004 otherwise), with an
    optional background and a callback when its colours change. */
class StyledTextEditor : public TextEditorWithShortcuts
{
public:
    explicit StyledTextEditor (bool drawBackground);

    std::function<void()> onColourChanged = [] {};

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void colourChanged() override;

    int getCurrentColourId() const noexcept { return currentColourId; }

private:
    void applyStateColour();

    bool drawBackground;
    bool isHovered = false;
    int currentColourId = juce::TextEditor::textColourId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyledTextEditor)
};
