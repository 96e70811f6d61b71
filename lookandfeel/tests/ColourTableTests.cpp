/*
 * Checks the colour table of MainLookAndFeel in two stages: what the constructor sets, and what
 * setDependentColours works out from a skin's base colours. Each test builds a new look, so no
 * colour leaks from one test to the next. applySkin sets the base colours and then derives, and
 * argb reads a result back as a number that compares exactly. The last test judges contrast rather
 * than exact values.
 */
#include "ColourIds.h"
#include "LookTestSupport.h"
#include "MainLookAndFeel.h"
#include "SkinController.h"

using harkwell::test::LookTest;
using namespace ColourIds;

namespace
{
/** Applies a skin made of the given colours, then derives. */
void applySkin (MainLookAndFeel& look, std::initializer_list<std::pair<int, juce::uint32>> colours)
{
    // The base colours all go in before the derivation, which works from the values present when
    // it runs; a colour set later would not reach the ids that depend on it.
    for (const auto& [id, argb] : colours)
        look.setColour (id, juce::Colour (argb));
    look.setDependentColours();
}

juce::uint32 argb (const MainLookAndFeel& look, int id) { return look.findColour (id).getARGB(); }
} // namespace

TEST_F (LookTest, ConstructorSetsTheDefaultsAndNoDerivedColour)
{
    MainLookAndFeel look;
    EXPECT_EQ (argb (look, multilineLabelText), 0xebffffffu);
    EXPECT_EQ (argb (look, juce::TextEditor::highlightedTextColourId), 0x66ffffffu);
    EXPECT_EQ (argb (look, colourTag0 + 5), 0xff3f51b5u);
    EXPECT_EQ (argb (look, colourTag0), 0x10000001u);
    EXPECT_EQ (argb (look, colourTag0 + 17), 0xff555555u);
    EXPECT_EQ (argb (look, buttonHoverBackground), 0x14ffffffu);
    // These ids get a value only from setDependentColours, so a look that was constructed but
    // never derived must not have them.
    for (int id : { resultsCellText, searchTermBackground, shade3, popupBackground, checkmark, labelText, linkText })
        EXPECT_FALSE (look.isColourSpecified (id)) << std::hex << id;
}

TEST_F (LookTest, SelectedItemFlowsIntoItsDerivedColours)
{
    MainLookAndFeel look;
    applySkin (look, { { selectedItem, 0xff00ff00 } });
    for (int id : { linkText, primaryButtonBackground, dropTargetValid, (int) juce::CaretComponent::caretColourId,
                    (int) juce::ComboBox::outlineColourId, accountNotification })
        EXPECT_EQ (argb (look, id), 0xff00ff00u) << std::hex << id;
    // Derived tints keep the base colour's RGB and change only the alpha: 0x80 is about half, 0x99
    // is 60 percent.
    EXPECT_EQ (argb (look, filterTagText), 0x8000ff00u);
    EXPECT_EQ (argb (look, filterTagSegmentClose), 0x8000ff00u);
    EXPECT_EQ (argb (look, filterTagClose), 0x9900ff00u);

    const auto highlight = look.findColour (juce::Slider::textBoxHighlightColourId);
    EXPECT_EQ (highlight.getAlpha(), 0x80);
    // The highlight keeps the hue of selectedItem but has its saturation cut to 0.4. Colours are
    // stored in 8 bits per channel, so converting back gives only near values, hence the
    // tolerance.
    EXPECT_NEAR (highlight.getSaturation(), 0.4f, 0.01f);
    EXPECT_NEAR (highlight.getHue(), juce::Colour (0xff00ff00).getHue(), 0.01f);
}

TEST_F (LookTest, ColoursDerivedFromAMissingBackgroundAAreBlack)
{
    MainLookAndFeel look;
    // backgroundA is left out on purpose. The library's findColour answers opaque black for an id
    // that was never set, and that black is carried into each id derived from it.
    applySkin (look, { { textB, 0xff112233 }, { backgroundC, 0xff445566 } });
    for (int id : { shade3, popupBackground, checkmark, dropTargetInvalid, (int) juce::AlertWindow::backgroundColourId,
                    (int) juce::FileBrowserComponent::currentPathBoxArrowColourId, (int) juce::Slider::trackColourId })
        EXPECT_EQ (argb (look, id), 0xff000000u) << std::hex << id;
    EXPECT_EQ (argb (look, juce::ComboBox::arrowColourId), argb (look, juce::ComboBox::textColourId));
    EXPECT_EQ (argb (look, juce::ComboBox::textColourId), 0xff112233u);
    EXPECT_EQ (argb (look, separatorBackground), argb (look, overlayBackground));
    EXPECT_EQ (argb (look, separatorBackground), 0xff445566u);
    // The popup menu takes backgroundC with alpha 0xfc, so it is very slightly translucent.
    EXPECT_EQ (argb (look, juce::PopupMenu::backgroundColourId), 0xfc445566u);
}

TEST_F (LookTest, SkinnedRowsFollowTheTheme)
{
    MainLookAndFeel look;
    applySkin (look, { { backgroundA, 0xff0a0b0c }, { selectedText, 0xff50e59b }, { textA, 0xffeeeeee }, { iconButtonOn, 0xff010101 }, { iconButtonOff, 0xff020202 }, { waveform, 0xff030303 } });
    EXPECT_EQ (argb (look, shade3), 0xff0a0b0cu);
    EXPECT_EQ (argb (look, juce::Slider::trackColourId), 0xff0a0b0cu);
    EXPECT_EQ (argb (look, juce::Slider::thumbColourId), 0xff50e59bu);
    EXPECT_EQ (argb (look, juce::TextEditor::highlightColourId), 0x3350e59bu);
    // The constructor had given this id 0x66ffffff; the derivation replaces it with the skin's
    // selectedText.
    EXPECT_EQ (argb (look, juce::TextEditor::highlightedTextColourId), 0xff50e59bu);
    EXPECT_EQ (argb (look, labelText), 0xffeeeeeeu);
    EXPECT_EQ (argb (look, juce::TextButton::textColourOnId), 0xff010101u);
    EXPECT_EQ (argb (look, juce::TextButton::textColourOffId), 0xff020202u);
    EXPECT_EQ (argb (look, thumbnailErrorText), 0xff030303u);
    // Neither the skin above nor the constructor sets this id, so the value can only come from the
    // derivation.
    EXPECT_EQ (argb (look, resultsCellText), 0xffdcdedfu);
    EXPECT_EQ (argb (look, searchTermBackground), 0xff275c4bu);
    EXPECT_EQ (argb (look, colourTagOutlineHover), 0xb2ffffffu);
}

TEST_F (LookTest, TheFileChoosersTextsStandOutFromTheirBackgroundsInTheTheme)
{
    // The "Dark Mode" theme's colours. The library's own file chooser (no
    // desktop chooser installed) draws its names, its title and its
    // selection with these ids.
    MainLookAndFeel look;
    applySkin (look, { { backgroundA, 0xff1c2930 }, { backgroundB, 0xff16222a }, { backgroundC, 0xff0e1b22 }, { textA, 0xffe6e8e9 }, { textB, 0xffc3c8cb }, { selectedText, 0xff50e59b }, { selectedItem, 0xff3fb884 } });
    const auto dialog = look.findColour (juce::AlertWindow::backgroundColourId);
    // List and selection colours may be translucent, so each is blended over what lies beneath it,
    // dialog, then list, then selection. The contrast is then measured against the colour a user
    // sees.
    const auto list = look.findColour (juce::ListBox::backgroundColourId).overlaidWith (dialog);
    const auto selection = look.findColour (juce::DirectoryContentsDisplayComponent::highlightColourId).overlaidWith (list);
    struct Pair
    {
        const char* what;
        juce::Colour text, under;
    };
    const Pair pairs[] = {
        { "file names", look.findColour (juce::DirectoryContentsDisplayComponent::textColourId), list },
        { "selected file name", look.findColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId), selection },
        { "title", look.findColour (juce::FileChooserDialogBox::titleTextColourId), dialog },
    };
    // Perceived brightness runs from 0 to 1. The absolute difference accepts light text on dark as
    // well as dark on light, but asks for a gap of more than 0.45.
    for (const auto& p : pairs)
        EXPECT_GT (std::abs (p.text.getPerceivedBrightness() - p.under.getPerceivedBrightness()), 0.45f) << p.what;

    // The selection is the theme's own, as in the menus, not the library's navy.
    EXPECT_EQ (argb (look, juce::DirectoryContentsDisplayComponent::highlightColourId),
               argb (look, juce::PopupMenu::highlightedBackgroundColourId));
}
