/*
 * Checks the embedded typefaces, the lookup that turns a style name and flags into a font, and the
 * fonts given to each role in the interface. The lookup builds a wildcard pattern and takes the
 * first face that matches, so the order of the embedded list decides the results. A style without
 * a match falls back to the default sans serif font. The last two tests cover the ends of the
 * singleton's life: start-up, and use after deletion.
 */
#include "Fonts.h"
#include "LookTestSupport.h"
#include "ApplicationLook.h"

using harkwell::test::LookTest;

namespace
{
juce::String faceOf (const juce::Font& font)
{
    return font.getTypefaceName() + "|" + font.getTypefaceStyle();
}

const juce::String mergedFace { "Roboto + Noto Sans CJK SC|Regular" };
} // namespace

TEST_F (LookTest, EmbeddedFacesAreTheFourteenInSearchOrder)
{
    const auto& fonts = Fonts::getInstance()->getFonts();
    // An ASSERT, because the loop below indexes both lists by position and must not run with a
    // different count.
    ASSERT_EQ (fonts.size(), 14);
    const juce::StringArray expected {
        mergedFace, "Roboto|Italic", "Roboto|Thin", "Roboto|Thin Italic", "Roboto|Light",
        "Roboto|Light Italic", "Roboto|Medium", "Roboto|Medium Italic", "Roboto|Bold", "Roboto|Bold Italic",
        "Roboto Condensed|Bold", "Roboto Condensed|Regular", "Roboto|Black", "Roboto|Black Italic"
    };
    for (int i = 0; i < fonts.size(); ++i)
        EXPECT_EQ (faceOf (fonts[i]), expected[i]) << "position " << i + 1;
}

TEST_F (LookTest, MergedFaceHoldsChineseGlyphs)
{
    const auto typeface = Fonts::regular().getTypefacePtr();
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // The literal holds two characters of three UTF-8 bytes each, so exactly two glyphs must come
    // back, each with a drawable outline.
    typeface->getGlyphPositions (juce::String (juce::CharPointer_UTF8 ("\xe4\xb8\xad\xe6\x96\x87")), glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 2);
    for (auto glyph : glyphs)
    {
        juce::Path outline;
        EXPECT_TRUE (typeface->getOutlineForGlyph (glyph, outline));
        EXPECT_FALSE (outline.isEmpty());
    }
}

// Matching ignores case, and an empty style matches the first face in the list. Order settles the
// ambiguous names: \"Condensed\" fits positions 11 and 12 and yields the Bold at 11, while
// \"Italic\" yields position 2 ahead of the other italics.
TEST_F (LookTest, StyleLookupFindsTheFirstMatchingFace)
{
    struct Case
    {
        const char* style;
        int flags;
        juce::String face;
    };
    const Case cases[] = {
        { "Regular", 0, mergedFace },
        { "regular", 0, mergedFace },
        { "", 0, mergedFace },
        { "Bold", 0, "Roboto|Bold" },
        { "Light", Fonts::italic, "Roboto|Light Italic" },
        { "Thin", Fonts::italic, "Roboto|Thin Italic" },
        { "Bold", Fonts::italic, "Roboto|Bold Italic" },
        { "Italic", 0, "Roboto|Italic" },
        { "Condensed", 0, "Roboto Condensed|Bold" },
        { "Black", 0, "Roboto|Black" },
        { "Medium", 0, "Roboto|Medium" },
    };
    for (const auto& c : cases)
    {
        const auto font = Fonts::getBaseFontWithStyle (c.style, c.flags);
        EXPECT_EQ (faceOf (font), c.face) << "style '" << c.style << "' flags " << c.flags;
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    }
}

TEST_F (LookTest, StylesThatMatchNothingFallBackToTheDefaultFont)
{
    // The flags append Italic and then Bold after the style, so this pattern wants a second Bold
    // behind Italic. No embedded face has one, so the lookup finds nothing although a Bold Italic
    // face exists; with the italic flag alone it is found.
    EXPECT_EQ (Fonts::makePattern ("Bold", Fonts::bold | Fonts::italic), "*Bold*Italic*Bold*");
    EXPECT_EQ (Fonts::makePattern ("Light", Fonts::italic), "*Light*Italic*");
    for (const auto& [style, flags] : { std::pair<const char*, int> { "Bold", 3 }, { "Regular", Fonts::bold }, { "Nope", 0 } })
    {
        const auto font = Fonts::getBaseFontWithStyle (style, flags);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << style;
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    }
}

TEST_F (LookTest, RoleFontsHaveTheirFacesHeightsAndKerning)
{
    struct Case
    {
        juce::Font font;
        juce::String face;
        float height;
        float kerning;
    };
    const Case cases[] = {
        { Fonts::baseRegular(), mergedFace, 14.0f, 0.0f },
        { Fonts::baseLight(), "Roboto|Light", 14.0f, 0.0f },
        { Fonts::baseMedium(), "Roboto|Medium", 14.0f, 0.0f },
        { Fonts::baseBold(), "Roboto|Bold", 14.0f, 0.0f },
        { Fonts::regular(), mergedFace, 14.0f, 0.0f },
        { Fonts::metadata(), "Roboto|Light", 14.0f, 0.0f },
        { Fonts::title(), mergedFace, 20.0f, 0.02f },
        { Fonts::control(), mergedFace, 16.0f, 0.02f },
        { Fonts::browser(), mergedFace, 18.0f, 0.0f },
        { Fonts::comboBox(), "Roboto|Medium", 13.0f, 0.0f },
        { Fonts::paths(), "Roboto|Light", 11.0f, 0.0f },
        { Fonts::levelMeterChannel(), mergedFace, 14.0f, 0.0f },
        { Fonts::resultsHeader(), mergedFace, 14.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (faceOf (c.font), c.face);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.face;
        // Only the title and control fonts are spaced out, by 0.02 of the font height.
        EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), c.kerning) << c.face;
    }
}

TEST_F (LookTest, ControlFaceBecomesTheDefaultSansSerifTypefaceAtStartUp)
{
    // Must exist before create runs, so that the application look starts against a temporary
    // bundle folder rather than the one in the environment.
    harkwell::test::ScopedBundle bundle;
    auto look = ApplicationLook::create();
    // The library's own lookup (which the main look's override bypasses)
    // answers with the typeface set at start-up.
    auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
    const juce::Font plain (14.0f);
    // The qualified call skips virtual dispatch and so any override. Comparing pointers proves
    // that it is the same typeface object, not merely one of the same name.
    EXPECT_EQ (defaultLook.juce::LookAndFeel::getTypefaceForFont (plain).get(), Fonts::control().getTypefacePtr().get());
    look.reset();
}

TEST (FontsShutdown, RoleFontsAfterTheSingletonWasDeletedAreTheDefaultFont)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Deleting the singleton would spoil later tests, so it happens in a child process, which the
    // threadsafe style starts by running the test binary afresh. _Exit skips static destructors,
    // so the exit code depends on the two checks alone.
    EXPECT_EXIT (
        {
            delete Fonts::getInstance();
            const bool gone = Fonts::getInstance() == nullptr;
            const auto font = Fonts::control();
            const bool fallback = font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName()
                                  && font.getHeight() == 16.0f;
            std::_Exit (gone && fallback ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
