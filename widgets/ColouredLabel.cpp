/*
 * Resolves a colour id into the label's explicit text colour, at construction and again on
 * look-and-feel changes, which replaces a text colour set by hand.
 */
#include "ColouredLabel.h"

#include "TextEditorWithShortcuts.h"

ColouredLabel::ColouredLabel (const juce::String& text, int id)
    : juce::Label (juce::String(), juce::String()), colourId (id)
{
    setText (text, juce::dontSendNotification);
    setBorderSize (juce::BorderSize<int> (0));
    lookAndFeelChanged();
}

void ColouredLabel::lookAndFeelChanged()
{
    juce::Label::lookAndFeelChanged();
    setColour (juce::Label::textColourId, findColour (colourId));
}

// The label takes ownership of the returned editor, which starts with the label's own font and
// explicit colours.
juce::TextEditor* ColouredLabel::createEditorComponent()
{
    auto* shortcutsEditor = new TextEditorWithShortcuts (getName());
    shortcutsEditor->applyFontToAllText (getLookAndFeel().getLabelFont (*this));
    copyAllExplicitColoursTo (*shortcutsEditor);
    return shortcutsEditor;
}
