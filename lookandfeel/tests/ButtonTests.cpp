/*
 * Checks how the main look draws buttons by painting them onto black images and sampling pixels,
 * and by asking for the font of each button type. ButtonLook fixes the skin colours so that a
 * sampled pixel tells which colour id was used. Options reach the look as named properties on the
 * button, and these stay set from one assertion to the next, so the order of the steps within a
 * test matters.
 */
#include "ColourIds.h"
#include "Fonts.h"
#include "LookTestSupport.h"
#include "MainLookAndFeel.h"

using namespace harkwell::test;
using namespace ColourIds;

namespace
{
// The main look with known skin colours, each different from the others. Ids not set here, such as
// shade2 and shade4, keep the main look's defaults, which is where the expected 222d34 and 3c454a
// come from.
struct ButtonLook : MainLookAndFeel
{
    ButtonLook()
    {
        setColour (backgroundA, juce::Colour (0xff303030));
        setColour (backgroundC, juce::Colour (0xff202020));
        setColour (selectedItem, juce::Colour (0xff0000c0));
        setColour (iconButtonOn, juce::Colour (0xff00c000));
        setColour (iconButtonOff, juce::Colour (0xffc0c0c0));
        setColour (textA, juce::Colour (0xffffffff));
        // Must follow the setColour calls, since the derived colours are computed from the values
        // present at this moment.
        setDependentColours();
    }

    /** Whether the glyph pixels of a drawn text lie inside [x0, x1). */
    static juce::Range<int> inkColumns (const juce::Image& image, juce::uint32 background)
    {
        // Any pixel that differs from the background counts as ink, and one hit settles a column.
        // The end is exclusive, hence the + 1: ink in columns 30 to 41 gives [30, 42). An image
        // without ink gives [-1, 0).
        int first = -1, last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (pixel (image, x, y) != background)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return { first, last + 1 };
    }
};

// Paints only the background, neither hovered nor pressed. The red passed in matches none of the
// expected colours, so a look that filled with the argument would fail the tests.
juce::Image background (ButtonLook& look, juce::Button& button)
{
    auto image = canvas (button.getWidth(), button.getHeight(), juce::Colours::black);
    juce::Graphics g (image);
    look.drawButtonBackground (g, button, juce::Colours::red, false, false);
    return image;
}
} // namespace

TEST_F (LookTest, ButtonBackgroundsByStateAndProperty)
{
    ButtonLook look;
    juce::TextButton button ("Text");
    button.setLookAndFeel (&look);
    button.setSize (100, 20);

    auto plain = background (look, button);
    EXPECT_EQ (pixel (plain, 50, 10), 0xff222d34u); // shade2
    // With radius 4 the corner circle is centred on (4, 4). The middle of pixel (0, 0) is about
    // 4.9 away and stays black; that of (2, 2) is about 2.1 away and is filled.
    EXPECT_EQ (pixel (plain, 0, 0), 0xff000000u);   // rounded, radius 4
    EXPECT_EQ (pixel (plain, 2, 2), 0xff222d34u);

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (pixel (background (look, button), 50, 10), 0xff0000c0u); // selectedItem

    // The button stays toggled on from here, and the two properties add up: the id replaces
    // selectedItem, then the text colour replaces the id although both are set.
    button.getProperties().set ("backgroundOnColourId", (int) shade4);
    EXPECT_EQ (pixel (background (look, button), 50, 10), 0xff3c454au);
    button.getProperties().set ("backgroundOnColour", "fffb615d");
    EXPECT_EQ (pixel (background (look, button), 50, 10), 0xfffb615du); // text wins over id

    // Toggle state and both colour properties are still in place, so this shows that being
    // disabled outranks them all.
    button.setEnabled (false);
    EXPECT_EQ (pixel (background (look, button), 50, 10), 0xff222d34u); // disabled: shade2

    // Corners: left radius 20 capped at 10, right ones square.
    juce::TextButton segment ("Seg");
    segment.setSize (100, 20);
    segment.setLookAndFeel (&look);
    // The cap is half the height, 20 / 2 = 10, so the left corner circle is centred on (10, 10).
    // The middle of pixel (2, 2) is about 10.6 away and nearly black, while (2, 10) is 7.5 away
    // and filled.
    segment.getProperties().set ("overrideLeftRadius", 20);
    segment.getProperties().set ("overrideRightRadius", 0);
    auto image = background (look, segment);
    EXPECT_TRUE (near (pixel (image, 99, 0), 0xff222d34u)); // square right corners
    EXPECT_TRUE (near (pixel (image, 99, 19), 0xff222d34u));
    EXPECT_EQ (pixel (image, 1, 1), 0xff000000u);
    EXPECT_EQ (pixel (image, 2, 10), 0xff222d34u);
    EXPECT_TRUE (near (pixel (image, 2, 2), 0xff000000u, 0x10)); // a radius of 4 would have filled this
    EXPECT_TRUE (near (pixel (plain, 2, 2), 0xff222d34u, 0x10));
    segment.setLookAndFeel (nullptr);
    button.setLookAndFeel (nullptr);
}

TEST_F (LookTest, ButtonFontsByType)
{
    ButtonLook look;
    juce::TextButton button;
    struct Case
    {
        const char* type;
        juce::String face;
        float height;
    };
    const juce::String regular ("Roboto + Noto Sans CJK SC|Regular"), medium ("Roboto|Medium");
    // The null case has to come first: it stands for a button without the property, and the later
    // cases set the property on the same button without removing it.
    const Case cases[] = {
        { nullptr, regular, 16.0f },
        { "only", regular, 12.0f },
        { "collectionHeader", regular, 14.0f },
        { "collectionPopup", regular, 16.0f },
        { "MessageDialog", medium, 13.0f },
        { "StandardButton", medium, 13.0f },
        { "LoginButton", medium, 18.0f },
        { "CallToAction_Small", medium, 12.0f },
        { "CallToAction_Large", regular, 16.0f },
        { "AccountPopupFlatButton", regular, 13.0f },
        { "somethingElse", regular, 16.0f },
    };
    for (const auto& c : cases)
    {
        if (c.type != nullptr)
            button.getProperties().set ("buttonType", c.type);
        // No case expects a height of 99, so a font size taken from the button's height would show
        // up here.
        const auto font = look.getTextButtonFont (button, 99);
        EXPECT_EQ (font.getTypefaceName() + "|" + font.getTypefaceStyle(), c.face) << (c.type ? c.type : "none");
        EXPECT_FLOAT_EQ (font.getHeight(), c.height) << (c.type ? c.type : "none");
    }
    // These types are expected to use JUCE's default sans-serif font and not one of the embedded
    // faces.
    for (const char* type : { "export", "collectionCustomizer", "IconTextButton", "TrySyncAgainButton" })
    {
        button.getProperties().set ("buttonType", type);
        EXPECT_EQ (look.getTextButtonFont (button, 99).getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << type;
    }
    button.getProperties().set ("buttonType", "FlatButton");
    button.getProperties().set ("FlatButton_UnderlineText", true);
    const auto flat = look.getTextButtonFont (button, 99);
    EXPECT_TRUE (flat.isUnderlined());
    EXPECT_FLOAT_EQ (flat.getHeight(), 13.0f);
}

TEST_F (LookTest, ButtonTextPlacementAndColour)
{
    ButtonLook look;
    juce::TextButton button ("Go");
    button.setLookAndFeel (&look);
    button.setSize (100, 20);
    button.getProperties().set ("textJustification", (int) juce::Justification::centredLeft);
    // The rectangle reads x, y, width, height, so the icon ends at 8 + 16 = 24 and the offset of 6
    // moves the text area to 30. Up to 3 more pixels are allowed for the blank edge of the first
    // glyph.
    button.getProperties().set ("pinTextToIcon", "8 4 16 16");
    button.getProperties().set ("textXOffset", 6);
    {
        auto image = canvas (100, 20, juce::Colours::black);
        juce::Graphics g (image);
        look.drawButtonText (g, button, false, false);
        const auto ink = ButtonLook::inkColumns (image, 0xff000000);
        EXPECT_GE (ink.getStart(), 30); // the text area starts at 6 + 8 + 16
        EXPECT_LE (ink.getStart(), 33);
    }
    // Without these properties the second half sees the default placement, which is centred.
    button.getProperties().remove ("pinTextToIcon");
    button.getProperties().remove ("textXOffset");
    button.getProperties().remove ("textJustification");
    button.setEnabled (false);
    {
        auto image = canvas (100, 20, juce::Colours::black);
        juce::Graphics g (image);
        look.drawButtonText (g, button, false, false);
        const auto ink = ButtonLook::inkColumns (image, 0xff000000);
        EXPECT_NEAR ((ink.getStart() + ink.getEnd()) / 2.0, 50.0, 3.0); // centred
        // Half of 0xc0 is 0x60, so the brightest pixel may not exceed 0x62. The lower bound of
        // 0x50 leaves room for thin strokes that cover no pixel fully. One channel is enough
        // because the colour is grey.
        juce::uint8 brightest = 0;
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 20; ++y)
                brightest = juce::jmax (brightest, image.getPixelAt (x, y).getGreen());
        EXPECT_LE (brightest, 0x62); // text colour c0c0c0 at half alpha over black
        EXPECT_GE (brightest, 0x50);
    }
    button.setLookAndFeel (nullptr);
}

TEST_F (LookTest, ToggleButtonDotAndText)
{
    ButtonLook look;
    juce::ToggleButton toggle ("Loop");
    toggle.setLookAndFeel (&look);
    toggle.setSize (200, 16);
    toggle.setToggleState (true, juce::dontSendNotification);
    auto image = canvas (200, 16, juce::Colours::black);
    {
        juce::Graphics g (image);
        look.drawToggleButton (g, toggle, false, false);
    }
    // The circle is as wide as the button is high, 16, so its centre is (8, 8). An inset of 3
    // leaves the dot a radius of 5, which puts x = 1 on the ring.
    EXPECT_EQ (pixel (image, 8, 8), 0xff00c000u);  // dot inset by 3
    EXPECT_EQ (pixel (image, 1, 8), 0xff202020u);  // ring in backgroundC
    EXPECT_EQ (pixel (image, 19, 8), 0xff000000u); // gap before the text at 20
    const auto ink = ButtonLook::inkColumns (image, 0xff000000);
    // The ink includes the ring, which touches the left edge, so this checks the circle's start
    // and not the text's.
    EXPECT_EQ (ink.getStart(), 0);

    // A size of 30 in a height of 20 starts at y = (20 - 30) / 2 = -5, so the circle is cut off
    // above and below but still centred on (15, 10).
    toggle.getProperties().set ("radioSize", 30);
    toggle.setSize (200, 20);
    auto big = canvas (200, 20, juce::Colours::black);
    {
        juce::Graphics g (big);
        look.drawToggleButton (g, toggle, false, false);
    }
    EXPECT_EQ (pixel (big, 15, 10), 0xff00c000u); // circle from y = -5, centre at 10
    toggle.setLookAndFeel (nullptr);
}
