/*
 * Checks how the looks draw check boxes, loading bars, containers, dialogs and popups, by reading
 * single pixels from images that start out black. Black therefore means "nothing drawn here", and
 * the theme colours in colourIn are strong and distinct so that a pixel tells which colour id was
 * used. The check box tests share paintCheckbox, which runs the drawing steps in order, and
 * firstInkColumn, which finds where the text begins. The other tests call one drawing method at a
 * time.
 */
#include "Checkbox.h"
#include "ColourIds.h"
#include "CollectionsLookAndFeel.h"
#include "LoadingBar.h"
#include "LookTestSupport.h"
#include "MainLookAndFeel.h"
#include "RectangleContainer.h"
#include "SharingLookAndFeel.h"
#include "SplashLookAndFeel.h"

using namespace harkwell::test;
using namespace ColourIds;

namespace
{
// setDependentColours comes last because it derives further colours from the ones set here, for
// example the checkmark colour that the first test expects to equal backgroundA.
template <typename Look>
void colourIn (Look& look)
{
    look.setColour (backgroundA, juce::Colour (0xff0000ff));
    look.setColour (selectedItem, juce::Colour (0xff00ff00));
    look.setColour (selectedText, juce::Colour (0xffff0000));
    look.setColour (textB, juce::Colour (0xffd0d0d0));
    look.setDependentColours();
}

// A solid square stands in for the tick, so the middle of the mark is certain to be filled when it
// is scaled into its target area.
juce::Path squarePath()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    return p;
}

// Takes the base class, so the overrides of the look passed in do the drawing. The background
// comes before the mark, since the reverse order would paint a filled box over it. The mark is
// drawn only for a ticked box.
juce::Image paintCheckbox (MainLookAndFeel& look, Checkbox& box)
{
    auto image = canvas (box.getWidth(), box.getHeight(), juce::Colours::black);
    juce::Graphics g (image);
    look.drawCheckboxBackground (g, box);
    if (box.getToggleState())
        look.drawCheckboxIcon (g, box, squarePath(), box.getText());
    look.drawCheckboxText (g, box, box.getText());
    return image;
}

// Scans column by column and returns the first one, from included, with a pixel that is not black.
// It returns -1 for a blank range, so the EXPECT_GE checks also fail when no text was drawn at
// all.
int firstInkColumn (const juce::Image& image, int from)
{
    for (int x = from; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (pixel (image, x, y) != 0xff000000u)
                return x;
    return -1;
}
} // namespace

TEST_F (LookTest, MainCheckboxBoxMarkAndText)
{
    MainLookAndFeel look;
    colourIn (look);
    Checkbox box ("Include");
    box.setSize (120, 16);
    box.setToggleState (true, juce::dontSendNotification);
    const auto ticked = paintCheckbox (look, box);
    EXPECT_EQ (pixel (ticked, 1, 1), 0xffeaebecu); // checkboxOn box
    EXPECT_EQ (pixel (ticked, 7, 7), 0xff0000ffu); // mark (11 x 8 at (2, 4)) in checkmark = backgroundA
    EXPECT_EQ (pixel (ticked, 7, 2), 0xffeaebecu);
    EXPECT_EQ (pixel (ticked, 18, 8), 0xff000000u); // gap: the text starts at 22
    // The scan starts at 17 to pass over the box, which would otherwise count as ink.
    EXPECT_GE (firstInkColumn (ticked, 17), 22);

    box.setEnabled (false);
    const auto disabled = paintCheckbox (look, box);
    // The mark is at half opacity here, so the expected colour is a blend of blue and the box
    // colour, and it is compared through near instead of exactly.
    EXPECT_TRUE (near (pixel (disabled, 7, 7), juce::Colour (0xffeaebec).overlaidWith (juce::Colour (0x800000ffu)).getARGB()));

    box.setEnabled (true);
    box.setToggleState (false, juce::dontSendNotification);
    const auto unticked = paintCheckbox (look, box);
    EXPECT_EQ (pixel (unticked, 7, 7), 0xff000000u); // only an outline
    EXPECT_NE (pixel (unticked, 0, 7), 0xff000000u);
}

TEST_F (LookTest, CollectionsAndSharingCheckboxes)
{
    CollectionsLookAndFeel collections;
    colourIn (collections);
    Checkbox box ("Scope");
    box.setSize (150, 20);
    box.setToggleState (true, juce::dontSendNotification);
    const auto square = paintCheckbox (collections, box);
    // Height 20 gives a box of 20 - 4 = 16. The mark's area is 12 x 8 at (2, 6), so (1, 3) shows
    // the box colour alone.
    EXPECT_EQ (pixel (square, 1, 3), 0xffff0000u); // box 16 x 16 at (0, 2) in accent5 = selectedText
    EXPECT_EQ (pixel (square, 1, 1), 0xff000000u);
    EXPECT_GE (firstInkColumn (square, 17), 34); // text from H + 14

    SharingLookAndFeel sharing;
    colourIn (sharing);
    const auto text = paintCheckbox (sharing, box);
    EXPECT_EQ (firstInkColumn (text, 0), 0); // no box: the text starts at 0
    // Searching the whole row fixes the colour of the mark but not its position.
    bool mark = false;
    for (int x = 0; x < 150; ++x)
        mark |= pixel (text, x, 10) == 0xff00ff00u; // the mark in checkboxOn = selectedItem
    EXPECT_TRUE (mark);
}

TEST_F (LookTest, LoadingBarsAndContainers)
{
    MainLookAndFeel look;
    colourIn (look);
    look.setColour (loadingBarBackground, juce::Colour (0xff404040));
    // Run again because a theme colour has changed since colourIn.
    look.setDependentColours();
    LoadingBar bar;
    bar.setSize (200, 6);
    bar.setLookAndFeel (&look);
    auto image = canvas (200, 6, juce::Colours::black);
    {
        juce::Graphics g (image);
        look.drawLoadingBarBackground (g, bar, 0, 0, 200, 6);
        look.drawLoadingBar (g, bar, 0, 0, 100, 6);
    }
    // The bar covers only the left 100 of 200 pixels, so x = 150 still shows the background and x
    // = 50 the bar.
    EXPECT_EQ (pixel (image, 150, 3), 0xff404040u);
    EXPECT_EQ (pixel (image, 50, 3), 0xffff0000u); // loadingBar = selectedText
    EXPECT_EQ (pixel (image, 50, 0), 0xff404040u); // inset by one pixel

    SplashLookAndFeel splash;
    colourIn (splash);
    bar.setLookAndFeel (&splash);
    auto splashImage = canvas (200, 10, juce::Colours::black);
    {
        juce::Graphics g (splashImage);
        splash.drawLoadingBar (g, bar, 0, 0, 100, 10);
    }
    EXPECT_EQ (pixel (splashImage, 50, 1), 0xff000000u); // inset by two pixels
    EXPECT_EQ (pixel (splashImage, 50, 5), 0xffff0000u);
    EXPECT_EQ (splash.findColour (loadingBarBackground).getARGB(), 0xff0e1b22u);
    // splash is declared after bar and so is destroyed first; JUCE asserts if a look is still in
    // use when it goes.
    bar.setLookAndFeel (nullptr);

    RectangleContainer container;
    container.setSize (40, 40);
    container.setLookAndFeel (&look);
    container.getProperties().set ("backgroundColour", "ff123456");
    // Both properties are set, with different colours, so the pixel shows which one takes
    // precedence.
    container.getProperties().set ("backgroundColourId", (int) selectedItem);
    auto box = canvas (40, 40, juce::Colours::black);
    {
        juce::Graphics g (box);
        look.drawRectangleContainer (g, container, 0, 0, 40, 40, 4);
    }
    EXPECT_EQ (pixel (box, 20, 20), 0xff00ff00u); // the id wins
    container.setLookAndFeel (nullptr);
}

TEST_F (LookTest, DialogBackgroundAndAccessoryOutline)
{
    MainLookAndFeel look;
    colourIn (look);
    auto dialog = canvas (100, 60, juce::Colours::black);
    {
        juce::Graphics g (dialog);
        look.drawMessageDialogBackground (g, 100, 60, juce::Colour (0xff203040), juce::Colour (0xffffffff));
    }
    EXPECT_EQ (pixel (dialog, 50, 30), 0xff203040u);
    EXPECT_EQ (pixel (dialog, 1, 1), 0xff000000u); // corner 10
    // The outline touches this row, so it cannot be the plain fill.
    EXPECT_NE (pixel (dialog, 50, 0), 0xff203040u);

    AccessoryPopup::Placement placement;
    placement.outline.addRectangle (10.0f, 10.0f, 80.0f, 40.0f);
    placement.backgroundColourId = selectedItem;
    placement.outlineColourId = backgroundA;
    placement.outlineThickness = 2.0f;
    // The 2-pixel outline runs along y = 10 and covers rows 9 and 10. The exclusion area spans x
    // 40 to 60 and y 0 to 15, so the outline is kept at x = 20 and missing at x = 50.
    placement.exclusionArea = { 40, 0, 20, 15 };
    auto popup = canvas (100, 60, juce::Colours::black);
    {
        juce::Graphics g (popup);
        look.drawAccessoryPopupBackground (g, placement);
    }
    EXPECT_EQ (pixel (popup, 50, 30), 0xff00ff00u);
    EXPECT_EQ (pixel (popup, 20, 10), 0xff0000ffu); // outline
    EXPECT_EQ (pixel (popup, 50, 9), 0xff000000u);  // left out where the popup meets its target
}
