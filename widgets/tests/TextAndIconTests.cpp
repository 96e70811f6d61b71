// The editing shortcuts, labels and the SVG recolouring, headless.

#include "ColouredLabel.h"
#include "Icon.h"
#include "MultilineLabel.h"
#include "SvgImageProvider.h"
#include "TextEditorWithShortcuts.h"

#include <gtest/gtest.h>

namespace
{
class TextTest : public ::testing::Test
{
protected:
    // A member of the fixture, so the library is running before the test body starts and shuts
    // down only after the body's local components are gone.
    juce::ScopedJuceInitialiser_GUI gui;
};

juce::KeyPress key (int code, juce::ModifierKeys mods)
{
    // The text character is 0, so matching and descriptions rest on the key code and modifiers
    // alone.
    return juce::KeyPress (code, mods, 0);
}

// These are plain enum flags. Joining two with | gives an int, which ModifierKeys then wraps.
const auto ctrl = juce::ModifierKeys::ctrlModifier;
const auto shift = juce::ModifierKeys::shiftModifier;
const auto alt = juce::ModifierKeys::altModifier;
} // namespace

TEST_F (TextTest, TheTwentyOneShortcutsAreKeyedAsThisPlatformDescribesThem)
{
    TextEditorWithShortcuts editor;
    // The library puts the modifiers in the order ctrl, shift, alt, and these strings must keep
    // it. On a Mac it writes "option" for alt, so the list fits the other platforms.
    const juce::StringArray expected { "ctrl + cursor left", "ctrl + cursor right", "shift + alt + cursor left", "shift + alt + cursor right",
                                       "ctrl + cursor up", "ctrl + cursor down", "shift + cursor left", "shift + cursor right",
                                       "shift + cursor up", "shift + cursor down", "ctrl + shift + cursor left", "ctrl + shift + cursor right",
                                       "ctrl + shift + cursor up", "ctrl + shift + cursor down", "ctrl + A", "ctrl + C", "ctrl + X",
                                       "ctrl + V", "alt + backspace", "ctrl + backspace", "ctrl + D" };
    // The count and the loop work together: 21 entries, with each of the 21 different strings
    // found, leaves no room for an extra shortcut.
    EXPECT_EQ ((int) editor.shortcuts.size(), 21);
    for (const auto& description : expected)
        EXPECT_EQ (editor.shortcuts.count (description), 1u) << description;

    // The library describes real key presses the same way.
    EXPECT_EQ (key (juce::KeyPress::upKey, juce::ModifierKeys (ctrl | shift)).getTextDescription(), "ctrl + shift + cursor up");
    EXPECT_EQ (key (juce::KeyPress::backspaceKey, juce::ModifierKeys (alt)).getTextDescription(), "alt + backspace");
    EXPECT_EQ (key ('a', juce::ModifierKeys (ctrl)).getTextDescription(), "ctrl + A");
}

TEST_F (TextTest, ShortcutsEditAndMove)
{
    TextEditorWithShortcuts editor;
    editor.setSize (400, 24);
    editor.setText ("alpha beta gamma");

    // "alpha beta gamma" has 16 characters, so the caret is at the end. The shortcut takes the
    // word before it, "gamma", and leaves the space in front, 11 characters in all.
    editor.setCaretPosition (16);
    EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::backspaceKey, juce::ModifierKeys (alt))));
    EXPECT_EQ (editor.getText(), "alpha beta ");

    EXPECT_TRUE (editor.keyPressed (key ('a', juce::ModifierKeys (ctrl))));
    EXPECT_EQ (editor.getHighlightedText(), "alpha beta ");

    // Setting the caret also drops the selection left by ctrl + A; otherwise the next key would
    // meet the whole text selected. Position 6 is just before the "b" of "beta", the one character
    // that goes.
    editor.setCaretPosition (6);
    EXPECT_TRUE (editor.keyPressed (key ('d', juce::ModifierKeys (ctrl))));
    EXPECT_EQ (editor.getText(), "alpha eta ");

    editor.setCaretPosition (editor.getTotalNumChars());
    // The key still counts as handled when there is nothing to delete, so it is not passed on to a
    // parent.
    EXPECT_TRUE (editor.keyPressed (key ('d', juce::ModifierKeys (ctrl))));
    EXPECT_EQ (editor.getText(), "alpha eta ") << "ctrl + D at the end changes nothing";

    editor.setCaretPosition (4);
    EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::upKey, juce::ModifierKeys (shift))));
    EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (0, 4)) << "single line: to the start of the line";

    // The selection above ran back from 4, so the caret is now at 0. The shortcut goes to the end
    // of the text, 10, and not just past the first word, and it drops the selection.
    EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::rightKey, juce::ModifierKeys (ctrl))));
    EXPECT_EQ (editor.getCaretPosition(), editor.getTotalNumChars());
    EXPECT_TRUE (editor.getHighlightedRegion().isEmpty());

    // The caret is still at the end, so everything before it is the whole text.
    EXPECT_TRUE (editor.keyPressed (key (juce::KeyPress::backspaceKey, juce::ModifierKeys (ctrl))));
    EXPECT_EQ (editor.getText(), "");

    // A key without an entry reaches the editor's own handling.
    editor.setText ("xy");
    editor.setCaretPosition (2);
    editor.keyPressed (key (juce::KeyPress::leftKey, {}));
    EXPECT_EQ (editor.getCaretPosition(), 1);
}

TEST_F (TextTest, ReadOnlyAndDisabledEditorsMoveButNeverDelete)
{
    // The library's isReadOnly is also true for a disabled editor, so both passes must give the
    // same results.
    for (const bool disabled : { false, true })
    {
        TextEditorWithShortcuts editor;
        editor.setSize (400, 24);
        editor.setText ("one two three");
        if (disabled)
            editor.setEnabled (false);
        else
            editor.setReadOnly (true);

        // 13 is the end of the text. The shortcut first selects the word before the caret, "three"
        // at 8 to 13, and then deletes it; here only the first half may happen.
        editor.setCaretPosition (13);
        editor.keyPressed (key (juce::KeyPress::backspaceKey, juce::ModifierKeys (alt)));
        EXPECT_EQ (editor.getText(), "one two three");
        EXPECT_EQ (editor.getHighlightedRegion(), juce::Range<int> (8, 13)) << "the selection still moves";

        // No caret move comes in between, so "three" is still selected and ctrl + X has something
        // to cut. The unchanged text therefore shows a refusal, not an empty selection.
        editor.keyPressed (key ('x', juce::ModifierKeys (ctrl)));
        editor.keyPressed (key ('d', juce::ModifierKeys (ctrl)));
        editor.keyPressed (key (juce::KeyPress::backspaceKey, juce::ModifierKeys (ctrl)));
        EXPECT_EQ (editor.getText(), "one two three");
    }
}

TEST_F (TextTest, StyledEditorColourFollowsHoverAndFocus)
{
    // The skin supplies the colours by id and the editor looks them up there. It is declared
    // before the editor, so it outlives it.
    juce::LookAndFeel_V4 look;
    look.setColour (0x2000003, juce::Colours::red);
    look.setColour (0x2000004, juce::Colours::green);
    look.setColour (0x2000007, juce::Colours::blue);
    StyledTextEditor editor (false);
    editor.setLookAndFeel (&look);
    int changes = 0;
    editor.onColourChanged = [&changes] { ++changes; };

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A hand-made event lets the test call the mouse handlers directly, without a window or a real
    // pointer. The editor is given as both the event's component and its original component.
    const juce::MouseEvent event (source, juce::Point<float>(), juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, juce::Time(), juce::Point<float>(), juce::Time(), 0, false);
    editor.mouseEnter (event);
    EXPECT_EQ (editor.getCurrentColourId(), 0x2000003);
    // The editor has to hand the skin's colour on under the library's own text colour id, as that
    // is the one the base class draws with.
    EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), juce::Colours::red);
    editor.mouseExit (event);
    EXPECT_EQ (editor.getCurrentColourId(), 0x2000004);
    // Entering and leaving should report once each. The test sets a lower bound only, so an
    // additional report does not fail it.
    EXPECT_GE (changes, 2);
    editor.setLookAndFeel (nullptr);
}

// Text written by the program and then typed into before the message loop
// runs again (keys handled ahead of the editor's posted messages on a busy
// machine): the library's plain setText echoes the written text back over
// the typing later; replaceText keeps what was typed, and the listeners
// hear of both changes.
TEST_F (TextTest, TextTypedRightAfterAReplacedTextIsKept)
{
    struct Counter : juce::TextEditor::Listener
    {
        int changes = 0;
        void textEditorTextChanged (juce::TextEditor&) override { ++changes; }
    };
    // Runs the message loop for 50 ms so that posted messages, such as text change notices, are
    // delivered before the next check.
    auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); };
    // The first pass pins down how the library's setText behaves, the second how replaceText
    // differs. If the library's behaviour changes, the first pass fails and shows that the
    // difference has gone.
    for (const bool replaced : { false, true })
    {
        SCOPED_TRACE (replaced ? "replaceText" : "setText");
        StyledTextEditor editor (false);
        editor.setSize (400, 24);
        Counter counter;
        editor.addListener (&counter);
        editor.setText ("door", true);
        // The messages from "door" must be out of the way first, or they would mix with those of
        // the change under test.
        pump();

        if (replaced)
            editor.replaceText ({});
        else
            editor.setText ({}, true);
        // There must be no pump before this line: the test is about typing that arrives while the
        // messages of the emptying are still waiting.
        editor.insertTextAtCaret ("wind");
        pump();
        EXPECT_EQ (editor.getText(), replaced ? "wind" : "") << "the library's echo wipes the typing; ours keeps it";
        // Writing "door", emptying the editor and typing "wind" are three changes. More notices
        // than that are accepted.
        EXPECT_GE (counter.changes, 3);
        // The counter is declared after the editor and so is destroyed first; without this the
        // editor would be left holding a pointer to a dead listener.
        editor.removeListener (&counter);
    }
}

TEST_F (TextTest, ColouredLabelFollowsItsColourIdAndEditsWithShortcuts)
{
    // Both skins define the same id with different colours. A label that copied the colour once
    // would stay red after the switch, so the second check needs a fresh lookup on each change of
    // skin.
    juce::LookAndFeel_V4 first, second;
    first.setColour (0x2000126, juce::Colours::red);
    second.setColour (0x2000126, juce::Colours::blue);
    ColouredLabel label ("Speed", 0x2000126);
    label.setLookAndFeel (&first);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::red);
    label.setLookAndFeel (&second);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::blue);
    // The library's Label has a border of its own by default, which would indent the text; this
    // one must sit flush.
    EXPECT_EQ (label.getBorderSize(), juce::BorderSize<int> (0));

    label.setEditable (true);
    label.setSize (100, 20);
    // Label creates its editor on demand, so the type can be checked only while editing is under
    // way.
    label.showEditor();
    EXPECT_NE (dynamic_cast<TextEditorWithShortcuts*> (label.getCurrentTextEditor()), nullptr);
    // Passing true throws away what is in the editor, so the label's text stays as it was.
    label.hideEditor (true);
    label.setLookAndFeel (nullptr);
}

TEST_F (TextTest, MultilineLabelPreferredHeight)
{
    MultilineLabel label;
    label.font = juce::Font (14.0f);
    label.maximumLines = 3;
    // A label without text takes up no height, not one empty line, and a text of blanks only is
    // treated the same below.
    EXPECT_EQ (label.getPreferedHeightForContent (100), 0);
    label.text = "    ";
    EXPECT_EQ (label.getPreferedHeightForContent (100), 0);
    label.text = "word";
    const int one = label.getPreferedHeightForContent (200);
    // The height is a whole number, so one line is the font height with its fraction cut off.
    EXPECT_EQ (one, (int) label.font.getHeight());
    label.text = "many words that will need to wrap onto several lines and then some more to go past three lines";
    const int three = label.getPreferedHeightForContent (120);
    EXPECT_GT (three, one);
    // maximumLines caps the result at three lines, however much text is left over. The 1 leaves
    // room for rounding up.
    EXPECT_LE (three, (int) (3 * label.font.getHeight()) + 1);
}

TEST_F (TextTest, WrappedTextThatFitsIsShownWholeAndTooMuchIsCut)
{
    // The help panel's longest kind of text, in its narrow column: the
    // library's fitted text guesses seven balanced lines for it and cuts the
    // last ("zoom in and out of ..."); word-wrapped it takes eight.
    const juce::String text ("Displays the selected sound as a waveform. Here you can also see the playhead state, click around to "
                             "move the playback position, and set any loop markers by clicking and dragging across the waveform "
                             "left or right. Use the mousewheel to zoom in and out of the waveform.");
    const juce::Font font (14.0f);
    // Counts the characters that should be visible. Blanks are left out on both sides of the
    // comparisons, because a blank where a line wraps may not be kept as a glyph.
    int wanted = 0;
    for (auto c : text)
        wanted += juce::CharacterFunctions::isWhitespace (c) ? 0 : 1;
    // Taken by value because getGlyph is not const, while the arrangement cut further down is.
    auto shown = [] (juce::GlyphArrangement glyphs) {
        juce::String out;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            if (! glyphs.getGlyph (i).isWhitespace())
                out << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        return out;
    };
    // Ten widths from 180 to 360 move the line breaks around, so the result does not hang on one
    // lucky wrap.
    for (int width = 180; width <= 360; width += 20)
    {
        SCOPED_TRACE (width);
        // The area starts away from the origin, so glyphs laid out from 0, 0 would fail the bounds
        // check below. Its height is more than the text needs.
        const juce::Rectangle<float> area (20.0f, 56.0f, (float) width, 400.0f);
        // With 10000 lines allowed, the line limit never causes a cut; only the area could.
        auto glyphs = MultilineLabel::arrange (font, text, area, juce::Justification::topLeft, 10000);
        EXPECT_EQ (shown (glyphs), text.removeCharacters (" ")) << "text cut";
        // From glyph 0, -1 means all of them, and false leaves blanks out, so a space hanging past
        // the right edge at a wrap does not widen the box.
        const auto box = glyphs.getBoundingBox (0, -1, false);
        EXPECT_TRUE (area.expanded (0.5f).contains (box)) << box.toString();

        MultilineLabel label;
        label.font = font;
        label.maximumLines = 10000;
        label.text = text;
        // A label given its preferred height must have room for what arrange produces. One pixel
        // is allowed because that height is a whole number.
        EXPECT_GE (label.getPreferedHeightForContent (width) + 1.0f, box.getHeight());
    }

    // Where it cannot fit, the last line still ends in "...".
    const auto cut = MultilineLabel::arrange (font, text, { 0.0f, 0.0f, 200.0f, 3 * font.getHeight() }, juce::Justification::topLeft, 3);
    // The three dots are part of the count, and the result still has to come out shorter than the
    // full text.
    EXPECT_LT (shown (cut).length(), wanted);
    EXPECT_TRUE (shown (cut).endsWith ("..."));
}

TEST_F (TextTest, RecolouringLeavesInvisibleShapesAlone)
{
    // The shapes cover the cases that matter: no paint at all, a stroke without a fill, a plain
    // fill, and a second shape with an id already used, one level deeper and later in the order.
    auto svg = juce::parseXML (R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
        <rect id="bg" x="0" y="0" width="10" height="10" fill="none"/>
        <path id="stroke" d="M0 0 L10 10" fill="none" stroke="#ff0000"/>
        <path id="dup" d="M0 0 L5 5 L0 5 Z" fill="#00ff00"/>
        <g id="group"><path id="dup" d="M1 1 L4 4 L1 4 Z" fill="#0000ff"/></g>
        </svg>)");
    ASSERT_NE (svg, nullptr);
    auto drawable = juce::Drawable::createFromSVG (*svg);
    ASSERT_NE (drawable, nullptr);

    SvgImageProvider::recolourDrawable (drawable.get(), juce::Colours::white);
    // Gives null for an unknown id or another kind of drawable, and the checks below use the
    // result directly, so their ids must match the SVG above.
    auto shape = [&] (const char* id) { return dynamic_cast<juce::DrawableShape*> (SvgImageProvider::findDrawableWithId (id, drawable.get())); };
    // fill="none" arrives as a fully transparent fill. Giving it the new colour would turn this
    // full-size rectangle into a solid white square behind the drawing.
    EXPECT_EQ (shape ("bg")->getFill().colour.getAlpha(), 0);
    EXPECT_EQ (shape ("stroke")->getFill().colour.getAlpha(), 0);
    // Fill and stroke are judged separately: the line takes the new colour while its empty fill
    // stays empty.
    EXPECT_EQ (shape ("stroke")->getStrokeFill().colour, juce::Colours::white);
    EXPECT_EQ (shape ("dup")->getFill().colour, juce::Colours::white);
    EXPECT_EQ (SvgImageProvider::findDrawableWithId ("nowhere", drawable.get()), nullptr);
    // A null root is allowed and finds nothing, so a drawable that failed to load can be passed
    // straight in.
    EXPECT_EQ (SvgImageProvider::findDrawableWithId ("x", nullptr), nullptr);
    // The first of two equal ids depth-first is the top-level one.
    EXPECT_EQ (SvgImageProvider::findDrawableWithId ("dup", drawable.get())->getParentComponent(), drawable.get());
}

TEST_F (TextTest, IconsFitCentredAndFollowTheSkin)
{
    juce::LookAndFeel_V4 look;
    look.setColour (0x2000005, juce::Colours::red);
    Icon icon ("icons/Checkmark_Inverted_Icon.svg", 0x2000005);
    icon.setLookAndFeel (&look);
    ASSERT_NE (icon.getShownDrawable(), nullptr);
    icon.setBounds (0, 0, 24, 16);
    auto* composite = dynamic_cast<juce::DrawableComposite*> (icon.getShownDrawable());
    ASSERT_NE (composite, nullptr);
    // The content area is in the drawable's own coordinates; applying its transform gives the
    // place it takes up inside the icon.
    const auto shown = composite->getContentArea().transformedBy (composite->getTransform());
    // The drawing is square, so the 16 pixel height sets its size. Of the 24 pixels across, 8 are
    // left over, 4 on each side, hence x = 4 and y = 0.
    EXPECT_NEAR (shown.getX(), 4.0f, 0.05);
    EXPECT_NEAR (shown.getY(), 0.0f, 0.05);
    EXPECT_NEAR (shown.getWidth(), 16.0f, 0.05);
    EXPECT_NEAR (shown.getHeight(), 16.0f, 0.05);

    auto* disc = dynamic_cast<juce::DrawableShape*> (SvgImageProvider::findDrawableWithId ("disc", icon.getShownDrawable()));
    ASSERT_NE (disc, nullptr);
    EXPECT_EQ (disc->getFill().colour, juce::Colours::red);

    juce::LookAndFeel_V4 other;
    other.setColour (0x2000005, juce::Colours::blue);
    icon.setLookAndFeel (&other);
    // The shape is looked up again because a change of skin may replace the drawable, which would
    // leave the old pointer dangling.
    disc = dynamic_cast<juce::DrawableShape*> (SvgImageProvider::findDrawableWithId ("disc", icon.getShownDrawable()));
    EXPECT_EQ (disc->getFill().colour, juce::Colours::blue);

    Icon own ("icons/Checkmark_Inverted_Icon.svg", -1);
    disc = dynamic_cast<juce::DrawableShape*> (SvgImageProvider::findDrawableWithId ("disc", own.getShownDrawable()));
    ASSERT_NE (disc, nullptr);
    EXPECT_EQ (disc->getFill().colour, juce::Colour (0xffffffff)) << "the file's own colour";
    // Needed before the end of the test: the second skin is declared after the icon and so is
    // destroyed first, while the icon would still refer to it.
    icon.setLookAndFeel (nullptr);

    Icon missing ("icons/Not_There.svg", 0x2000005);
    // A name that cannot be loaded still gives a usable Icon, only without a drawable, so code
    // that asks for the drawable must check for null.
    EXPECT_EQ (missing.getShownDrawable(), nullptr);
}

#include "HKKeyboardFocusTraverser.h"

TEST_F (TextTest, FocusCirclesTheThreePlacesAndLeavesOthersToTheLibrary)
{
    juce::Component owner, search, results, tree;
    juce::Component panel;
    juce::TextEditor first, second;
    for (auto* c : { &search, &results, &tree })
    {
        c->setWantsKeyboardFocus (true);
        owner.addAndMakeVisible (c);
    }
    owner.addAndMakeVisible (panel);
    // The library looks for neighbours inside the nearest focus container. Without this it would
    // search all of owner and mix the three places in with the text editors.
    panel.setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    panel.addAndMakeVisible (first);
    panel.addAndMakeVisible (second);
    // The library orders components by position, so these bounds, one above the other, make first
    // come before second.
    first.setBounds (0, 0, 50, 20);
    second.setBounds (0, 30, 50, 20);

    // The places are handed over as functions that return a component, and their order here is the
    // order of the circle.
    HKKeyboardFocusTraverser traverser (&owner, { [&] { return &search; }, [&] { return &results; }, [&] { return &tree; } });
    EXPECT_EQ (traverser.getDefaultComponent (&panel), &owner);
    EXPECT_EQ (traverser.getNextComponent (&search), &results);
    EXPECT_EQ (traverser.getNextComponent (&results), &tree);
    // The circle closes at both ends: after the last place comes the first, and before the first
    // comes the last.
    EXPECT_EQ (traverser.getNextComponent (&tree), &search);
    EXPECT_EQ (traverser.getPreviousComponent (&search), &tree);
    EXPECT_EQ (traverser.getPreviousComponent (&tree), &results);
    EXPECT_EQ (traverser.getPreviousComponent (&results), &search);
    EXPECT_EQ (traverser.getAllComponents (nullptr), (std::vector<juce::Component*> { &search, &results, &tree }));

    EXPECT_EQ (traverser.getNextComponent (&first), &second);
    // Outside the three places there is no circle: the library gives null after the last component
    // of a container.
    EXPECT_EQ (traverser.getNextComponent (&second), nullptr);
}
