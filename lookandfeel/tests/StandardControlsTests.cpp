/*
 * Checks the main look's drawing and measuring of standard JUCE controls. Most tests call a
 * drawing method of the look directly on a small image and probe single pixels, so no window is
 * needed; others read the fonts, bounds or text layouts it returns. ColouredLook supplies known
 * opaque colours, which lets a probe name the exact value it expects. The probe positions follow
 * from the sizes passed in, so a changed size or inset in the look moves them as well.
 */
#include "ColourIds.h"
#include "Fonts.h"
#include "LookTestSupport.h"
#include "MainLookAndFeel.h"
#include "MarlTableHeaderComponent.h"
#include "TooltipLayout.h"

using namespace harkwell::test;
using namespace ColourIds;

namespace
{
/** A main look with distinct opaque colours for the ids the probes read. */
struct ColouredLook : MainLookAndFeel
{
    ColouredLook()
    {
        setColour (backgroundA, juce::Colour (0xff101010));
        setColour (backgroundC, juce::Colour (0xff202020));
        setColour (selectedText, juce::Colour (0xff00c000));
        setColour (selectedItem, juce::Colour (0xff0000c0));
        setColour (textA, juce::Colour (0xffe0e0e0));
        setColour (textB, juce::Colour (0xffd0d0d0));
        setColour (dimText, juce::Colour (0xff909090));
        setColour (loadingBarBackground, juce::Colour (0xff404040));
        // Called after the base colours, because it derives others from them, such as shade3 from
        // backgroundA. With the calls reversed, the derived colours would still come from the old
        // values.
        setDependentColours();
        // Set last, so that this value stands whatever the derivation has chosen for it.
        setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff202020));
    }
};

juce::String faceOf (const juce::Font& font)
{
    // Asks for the typeface really in use, which can differ from the name the font was created
    // with.
    auto typeface = font.getTypefacePtr();
    return typeface->getName() + "|" + typeface->getStyle();
}
} // namespace

TEST_F (LookTest, TypefaceOfUnstyledFontsIsChosenByStyle)
{
    ColouredLook look;
    // Only these exact style names select a bold or italic face. Oblique counts as italic, and
    // everything else, including "Boldish" and an empty style, falls back to the light face.
    const std::pair<const char*, const char*> cases[] = {
        { "Bold Italic", "Roboto|Bold Italic" },
        { "Bold", "Roboto|Bold" },
        { "Oblique", "Roboto|Light Italic" },
        { "Italic", "Roboto|Light Italic" },
        { "Regular", "Roboto|Light" },
        { "Medium", "Roboto|Light" },
        { "", "Roboto|Light" },
        { "Boldish", "Roboto|Light" },
    };
    for (const auto& [style, face] : cases)
    {
        // The default sans-serif name is JUCE's placeholder for a font without a typeface of its
        // own, so the look is free to choose one by style.
        const juce::Font font (juce::Font::getDefaultSansSerifFontName(), style, 14.0f);
        const auto typeface = look.getTypefaceForFont (font);
        ASSERT_NE (typeface, nullptr) << style;
        EXPECT_EQ (typeface->getName() + "|" + typeface->getStyle(), juce::String (face)) << style;
    }
    // A font naming its own typeface keeps it.
    EXPECT_EQ (faceOf (Fonts::control()), "Roboto + Noto Sans CJK SC|Regular");
}

TEST_F (LookTest, ProgressBarFillsTrackAndClampedBar)
{
    ColouredLook look;
    double value = 0.0;
    juce::ProgressBar bar (value);
    // Each pair holds the progress and the expected right end of the bar in a 100 pixel control:
    // -1.0 is limited to 0 and 1.5 to 100.
    for (const auto& [progress, barEnd] : { std::pair<double, int> { -1.0, 0 }, { 0.5, 50 }, { 1.5, 100 } })
    {
        auto image = canvas (100, 10, juce::Colours::white);
        juce::Graphics g (image);
        look.drawProgressBar (g, bar, 100, 10, progress, "text");
        // At 0.5 the bar covers 50 pixels, columns 0 to 49, so column 50 is the first that must
        // not have the fill colour.
        EXPECT_EQ (pixel (image, 50, 5) == 0xff00c000u, barEnd > 50) << progress;
        EXPECT_EQ (pixel (image, 25, 5), barEnd >= 30 ? 0xff00c000u : 0xff404040u) << progress;
        // Column 97 shows the full bar near its right end but keeps a little away from the rounded
        // edge.
        EXPECT_EQ (pixel (image, 97, 5), barEnd == 100 ? 0xff00c000u : 0xff404040u) << progress;
        EXPECT_EQ (pixel (image, 0, 0), 0xffffffffu); // rounded corner
    }
}

TEST_F (LookTest, PopupMenuItemsSectionsAndSizes)
{
    ColouredLook look;
    int w = 0, h = 0;
    // The standard height of 99 is passed in to show that it has no influence: items are 24 high
    // and separators 12. The width is that of the text at height 16 plus 32 for the margins.
    look.getIdealPopupMenuItemSize ("Hello", false, 99, w, h);
    EXPECT_EQ (h, 24);
    EXPECT_EQ (w, (int) (juce::Font (16.0f).getStringWidthFloat ("Hello") + 32.0f));
    look.getIdealPopupMenuItemSize ("", true, 99, w, h);
    EXPECT_EQ (h, 12);

    { // highlighted active item: background in the inner rectangle only
        auto image = canvas (200, 24, juce::Colours::black);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, true, false, true, "Item", {}, nullptr, nullptr);
        EXPECT_EQ (pixel (image, 1, 12), 0xff000000u);
        // The highlight is white with alpha 0x1a, about 10 %, laid over the black canvas. Point
        // (4, 3) is already inside the inner rectangle, while column 1 above is still outside it.
        EXPECT_EQ (pixel (image, 4, 3), juce::Colours::black.overlaidWith (juce::Colour (0x1affffffu)).getARGB());
        // The sub-menu arrow sits at the right end of the text area, in the highlighted text colour.
        const float a = 0.9f * juce::Font (16.0f).getAscent();
        // The text area starts at 7 and is 200 - 2 * 7 = 186 wide, so it ends at 193; the arrow is
        // a pixels wide and starts that far before the end.
        const int arrowX = 7 + 186 - (int) a;
        EXPECT_EQ (pixel (image, arrowX + 2, 12), 0xff00c000u);
    }
    { // ticked but inactive: not highlighted
        auto image = canvas (200, 24, juce::Colours::black);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, false, false, true, false, "Item", {}, nullptr, nullptr);
        // The same point that shows the highlight above stays black, so a tick alone fills no
        // background.
        EXPECT_EQ (pixel (image, 4, 3), 0xff000000u);
    }
    { // separator: one line, 5 pixels in from each side
        auto image = canvas (100, 12, juce::Colours::black);
        juce::Graphics g (image);
        look.drawPopupMenuItem (g, { 0, 0, 100, 12 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        // The line lies in row 6, the middle of a height of 12. The row above and column 4 stay
        // black, which fixes its thickness upwards and its inset on the left.
        EXPECT_NE (pixel (image, 50, 6), 0xff000000u);
        EXPECT_EQ (pixel (image, 50, 5), 0xff000000u);
        EXPECT_EQ (pixel (image, 4, 6), 0xff000000u);
    }
    { // section header: 80 % high, starting 4 pixels above the area
        auto image = canvas (200, 120, juce::Colours::black);
        juce::Graphics g (image);
        // Capital H has straight edges at top and bottom and nothing below the baseline, so the
        // first and last coloured rows give the middle of the text. Expected: the area begins at
        // 10 - 4 = 6 and is 80 high, so the middle is 6 + 40 = 46; the tolerance allows for the
        // font's own spacing.
        look.drawPopupMenuSectionHeader (g, { 0, 10, 200, 100 }, "HHHHHHHH");
        const auto bounds = image.getBounds();
        int top = -1, bottom = -1;
        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < 200; ++x)
                if (pixel (image, x, y) != 0xff000000u)
                {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
        // Text centred in (12, 6, 184, 80): its middle is near y = 46.
        EXPECT_NEAR ((top + bottom) / 2.0, 46.0, 2.0);
    }
}

TEST_F (LookTest, ComboBoxPropertiesShapeTheBox)
{
    ColouredLook look;
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    // Opaque colours set on the box itself make the background probes exact and let the white
    // arrow stand out.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff303030));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffffffff));
    box.setSize (120, 30);
    {
        auto image = canvas (120, 30, juce::Colours::black);
        juce::Graphics g (image);
        look.drawComboBox (g, 120, 30, false, 0, 0, 0, 0, box);
        EXPECT_NE (pixel (image, 0, 0), 0xff303030u); // corner radius 3
        EXPECT_EQ (pixel (image, 60, 15), 0xff303030u);
        EXPECT_NE (pixel (image, 100, 18), 0xff303030u); // chevron's lowest point (width - 20, hh + 3)
    }
    // The look reads both properties while drawing, so the same box can simply be drawn again.
    // Without radius the corner pixel is filled, and without the arrow its lowest point shows
    // plain background.
    box.getProperties().set ("drawArrow", false);
    box.getProperties().set ("radius", 0);
    {
        auto image = canvas (120, 30, juce::Colours::black);
        juce::Graphics g (image);
        look.drawComboBox (g, 120, 30, false, 0, 0, 0, 0, box);
        EXPECT_EQ (pixel (image, 0, 0), 0xff303030u);
        EXPECT_EQ (pixel (image, 100, 18), 0xff303030u);
    }
    // The look hands over a new label that belongs to the caller, hence the unique_ptr.
    std::unique_ptr<juce::Label> label (look.createComboBoxTextBox (box));
    look.positionComboBoxText (box, *label);
    // For a box of 120 by 30 the text starts at 8 and ends at 82, well before the arrow around
    // column 100, with one pixel free above and below.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (8, 1, 74, 28));
    // A scale of 1 means that long text is never squeezed horizontally to make it fit.
    EXPECT_FLOAT_EQ (label->getMinimumHorizontalScale(), 1.0f);
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 13.0f);
    box.setLookAndFeel (nullptr);
}

TEST_F (LookTest, SliderDotsMarkZeroOrTheCentre)
{
    ColouredLook look;
    look.setColour (shade5, juce::Colour (0xffff0000));
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    // With zero at the left end of the range, the zero mark and the centre are far apart, so
    // drawing the wrong one is noticed.
    slider.setRange (0.0, 10.0);
    slider.setBounds (0, 0, 200, 40);
    // Taken from the slider's own layout, which depends on its bounds, range and look, so all
    // three are set before.
    const auto zeroX = (int) slider.getPositionOfValue (0.0);

    for (bool fromCentre : { false, true })
    {
        slider.getProperties().set ("drawFromCenter", fromCentre);
        auto image = canvas (200, 40, juce::Colours::black);
        juce::Graphics g (image);
        look.drawLinearSliderBackground (g, 10, 0, 180, 40, 50.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
        // The drawing area starts at 10 and is 180 wide, which puts the centre at 10 + 90 = 100.
        const int p = fromCentre ? 100 : zeroX;
        EXPECT_EQ (pixel (image, p, 11), 0xffff0000u) << fromCentre;     // above the track (20 - 9)
        // One column further left than the probe above the track: the dot has to cover both p - 1
        // and p.
        EXPECT_EQ (pixel (image, p - 1, 27), 0xffff0000u) << fromCentre; // below (20 + 7)
        EXPECT_EQ (pixel (image, 60, 19), 0xff101010u);                  // track in shade3 (backgroundA)
    }
    slider.setLookAndFeel (nullptr);
}

TEST_F (LookTest, TooltipLayoutAndPlacement)
{
    const auto titled = LookAndFeelHelpers::layoutTooltipText ("Title|Body text", juce::Colours::white);
    // The bar separates title and body: the title, at least one line between them and the body
    // make three lines or more.
    ASSERT_GE (titled.getNumLines(), 3);
    EXPECT_EQ (titled.getLine (0).runs[0]->font.getHeight(), 15.0f);
    const auto& lastRun = *titled.getLine (titled.getNumLines() - 1).runs.getLast();
    EXPECT_FLOAT_EQ (lastRun.font.getHeight(), 14.0f);
    // Body text is dimmed to alpha 0xa6, that is 166 of 255 or about 65 %.
    EXPECT_EQ (lastRun.colour.getAlpha(), 0xa6);

    const auto emptyTitle = LookAndFeelHelpers::layoutTooltipText ("|all body", juce::Colours::white);
    // Without a title there is no separating line either, and the body moves up to the first line;
    // a title without a body likewise stays a single line.
    EXPECT_EQ (emptyTitle.getNumLines(), 1);
    EXPECT_FLOAT_EQ (emptyTitle.getLine (0).runs[0]->font.getHeight(), 14.0f);
    const auto titleOnly = LookAndFeelHelpers::layoutTooltipText ("Title|", juce::Colours::white);
    EXPECT_EQ (titleOnly.getNumLines(), 1);
    EXPECT_FLOAT_EQ (titleOnly.getLine (0).runs[0]->font.getHeight(), 15.0f);

    // The program's tips hold no bar: each is all body, light 14, never a bold title.
    const auto plain = LookAndFeelHelpers::layoutTooltipText ("Toggle Import Panel", juce::Colours::white);
    ASSERT_EQ (plain.getNumLines(), 1);
    for (auto* run : plain.getLine (0).runs)
    {
        EXPECT_FLOAT_EQ (run->font.getHeight(), 14.0f);
        EXPECT_EQ (run->font.getTypefaceStyle(), Fonts::baseLight().getTypefaceStyle());
        EXPECT_EQ (run->colour.getAlpha(), 0xa6);
    }

    ColouredLook look;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    // The mouse is in the right and lower half of the parent, so the tip opens up and to the left,
    // 12 pixels beside and 6 above the pointer.
    const auto upLeft = look.getTooltipBounds ("Some tip", { 900, 700 }, parent);
    EXPECT_EQ (upLeft.getRight(), 900 - 12);
    EXPECT_EQ (upLeft.getBottom(), 700 - 6);
    const auto downRight = look.getTooltipBounds ("Some tip", { 100, 100 }, parent);
    // In the left and upper half it opens down and to the right: 100 + 24 = 124 and 100 + 6 = 106.
    EXPECT_EQ (downRight.getPosition(), juce::Point<int> (124, 106));
    // Only 5 pixels are left below the pointer, so a tip placed beneath it would leave the parent;
    // it must lie completely inside.
    const auto pushedBack = look.getTooltipBounds ("Some tip", { 2, 795 }, parent);
    EXPECT_TRUE (parent.contains (pushedBack));
}

TEST_F (LookTest, TableHeaderColumnsWithoutLoadedIconsStillDraw)
{
    ScopedBundle bundle; // no images: every sort icon fails to load
    ColouredLook look;
    MarlTableHeaderComponent header;
    header.setLookAndFeel (&look);
    header.addColumn ("Name", 1, 100, 30, -1, juce::TableHeaderComponent::defaultFlags);
    header.addColumn ("Size", 2, 100, 30, -1, juce::TableHeaderComponent::defaultFlags);
    // Column 2 becomes the sorted one, so drawing it reaches the code that would use a sort icon,
    // and has to cope with the null pointer checked next.
    header.setSortColumnId (2, true);
    EXPECT_EQ (header.sortUpIcon, nullptr);

    auto image = canvas (100, 24, juce::Colours::black);
    juce::Graphics g (image);
    look.drawTableHeaderColumn (g, header, "Size", 2, 100, 24, true, false, juce::TableHeaderComponent::defaultFlags);
    EXPECT_EQ (pixel (image, 99, 12), look.findColour (shade2).getARGB()); // separator in the last column
    // The separator does not run over the full height: it is there in row 12, the middle, but not
    // in row 3.
    EXPECT_EQ (pixel (image, 99, 3), 0xff000000u);

    // The style is read from the header's properties at each drawing, so the same header serves
    // for the second picture.
    header.getProperties().set ("style", "remapper");
    auto remap = canvas (100, 24, juce::Colours::black);
    juce::Graphics g2 (remap);
    look.drawTableHeaderColumn (g2, header, "Size", 2, 100, 24, false, false, 0);
    EXPECT_EQ (pixel (remap, 99, 12), 0xff000000u); // no separator in the remapper style
    header.setLookAndFeel (nullptr);
}
