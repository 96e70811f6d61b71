/*
 * Checks how search terms are marked in drawn text by painting into images and reading the pixels
 * back. The fixture gives the look its term colours and switches both highlight options on; a test
 * then hands its terms over through the provider, and drawCell paints one text in which columnHas
 * looks for a colour. The provider and the options are shared beyond a single test, so SetUp
 * writes the options again each time and TearDown clears the provider. The tests outside the
 * fixture cover the line drawing, the brightness measure and the conversion of query terms.
 */
#include "ColourIds.h"
#include "Fonts.h"
#include "LookTestSupport.h"
#include "MainLookAndFeel.h"
#include "Options.h"
#include "SearchTermHighlighter.h"

using namespace harkwell::test;
using namespace ColourIds;

namespace
{
// Four clearly different opaque colours, so that a pixel can be assigned to the cell, its text,
// the term text or the term box by exact comparison.
constexpr juce::uint32 background = 0xff000000, cellText = 0xff808080, termText = 0xffffff00, termBackground = 0xff0000ff;

struct HighlightTest : LookTest
{
    void SetUp() override
    {
        LookTest::SetUp();
        look.setColour (searchTermText, juce::Colour (termText));
        look.setColour (searchTermBackground, juce::Colour (termBackground));
        // Both options are written before every test because some tests switch them off, and the
        // Options instance would carry that over into the next one.
        Options::getInstance()->writeBoolOption (Options::optionHighlightTermBackground, true);
        Options::getInstance()->writeBoolOption (Options::optionHighlightTermText, true);
    }
    void TearDown() override
    {
        // A provider can hold references to locals of its test, as the read counter below shows,
        // so it must not stay installed afterwards.
        SearchTermHighlighter::setProvider ({});
        LookTest::TearDown();
    }

    void useTerms (SearchTermHighlighter::TermList terms)
    {
        // The lambda keeps its own copy of the list, so the provider stays usable after the
        // caller's temporary is gone. Each inner list is one term, made of sub-terms with a text
        // and a kind.
        SearchTermHighlighter::setProvider ([terms] { return std::optional<SearchTermHighlighter::TermList> (terms); });
    }

    /** Draws the cell text with the main look's highlighting. */
    juce::Image drawCell (const juce::String& text, int width = 300, int height = 20)
    {
        auto image = canvas (width, height, juce::Colour (background));
        juce::Graphics g (image);
        // This must stay the font that xOf measures with, otherwise the computed columns would no
        // longer lie on the drawn letters.
        g.setFont (juce::Font (14.0f));
        look.drawSearchTermHighlights (g, text, { 0.0f, 0.0f, (float) width, (float) height }, juce::Colour (cellText), false);
        return image;
    }

    /** Whether some pixel of column x holds the colour. */
    static bool columnHas (const juce::Image& image, int x, juce::uint32 colour)
    {
        // The comparison is exact, so the antialiased edge of a glyph does not count; a text
        // colour is found only where a stroke covers a pixel fully.
        for (int y = 0; y < image.getHeight(); ++y)
            if (pixel (image, x, y) == colour)
                return true;
        return false;
    }

    // Left edge of the character at index, in pixels from the start of the text, provided each
    // character gives one glyph. getGlyphPositions returns one offset more than there are glyphs,
    // so the text's length is a valid index too and yields the right end: 12 for "Dog bark dog".
    static float xOf (const juce::String& text, int index)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        juce::Font (14.0f).getGlyphPositions (text, glyphs, offsets);
        return offsets[index];
    }

    MainLookAndFeel look;
};
} // namespace

TEST_F (HighlightTest, BothOccurrencesOfATermAreMarkedWhateverTheirCase)
{
    useTerms ({ { { "dog", 0 } } });
    const juce::String text ("Dog bark dog");
    const auto image = drawCell (text);
    // The first word spans the characters 0 to 3, "bark" 4 to 8 and the second word 9 to 12, the
    // end being exclusive; the mean of the two offsets is the middle column of each word.
    const int firstMiddle = (int) ((xOf (text, 0) + xOf (text, 3)) / 2);
    const int secondMiddle = (int) ((xOf (text, 9) + xOf (text, 12)) / 2);
    const int barkMiddle = (int) ((xOf (text, 4) + xOf (text, 8)) / 2);

    // Background rectangles of font height, centred vertically: rows 3 to 16.
    EXPECT_EQ (pixel (image, firstMiddle, 3), termBackground);
    EXPECT_EQ (pixel (image, secondMiddle, 16), termBackground);
    // Row 1 lies above the box, whose first row is (20 - 14) / 2 = 3 for a font height of 14 in a
    // cell of 20.
    EXPECT_EQ (pixel (image, firstMiddle, 1), background);
    EXPECT_FALSE (columnHas (image, barkMiddle, termBackground));
    // Each occurrence redrawn in the term text colour.
    EXPECT_TRUE (columnHas (image, firstMiddle, termText) || columnHas (image, firstMiddle + 1, termText));
    // Two neighbouring columns are tried, because a single one may cross the letter only in
    // antialiased pixels, which do not have the exact colour.
    EXPECT_TRUE (columnHas (image, secondMiddle, termText) || columnHas (image, secondMiddle + 1, termText));
}

// Most cells hold no term and are turned down by a quick ASCII comparison;
// a cell is marked exactly when the text holds the term in some case (for
// text beyond ASCII: exactly when String::containsIgnoreCase says so).
TEST_F (HighlightTest, ACellIsMarkedExactlyWhenItHoldsATermInSomeCase)
{
    struct Case
    {
        const char* text;
        const char* term;
        int marked; // 1 yes, 0 no, -1 as String::containsIgnoreCase answers
    };
    // The less obvious rows: "R_D" fails because the text has "n_d" there; '@' and '`' differ only
    // in bit 0x20, just like a letter and its other case, so a comparison that merely masks that
    // bit would wrongly match them; "do" is shorter than its term. The last three rows mix text
    // beyond ASCII into the text, the term or both, where a purely ASCII comparison is not enough.
    const Case cases[] = {
        { "Dog bark dog", "DOG", 1 },
        { "dogbark", "Bark", 1 },
        { "rain_door_12.wav", "R_D", 0 },
        { "rain_door_12.wav", "N_D", 1 },
        { "Dg", "dog", 0 },
        { "do", "dog", 0 },
        { "door", "door!", 0 },
        { "A [x] b", "[X]", 1 },
        { "a@b", "A`B", 0 },
        { "rain_door_12.wav", ".WAV", 1 },
        { "\u00c9lan vital", "\u00e9lan", -1 },
        { "caf\u00e9 door", "DOOR", 1 },
        { "door", "d\u00f6or", 0 },
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String (juce::CharPointer_UTF8 (c.text)), term = juce::String (juce::CharPointer_UTF8 (c.term));
        SCOPED_TRACE (text + " / " + term);
        useTerms ({ { { term, 0 } } });
        const auto image = drawCell (text);
        bool marked = false;
        // 300 is the default width of drawCell, so the whole cell is scanned, ending at the first
        // column with a box.
        for (int x = 0; x < 300 && ! marked; ++x)
            marked = columnHas (image, x, termBackground);
        // For the rows marked -1 the expected answer is computed by JUCE itself, so the test does
        // not fix how case is folded beyond ASCII.
        EXPECT_EQ (marked, c.marked < 0 ? text.containsIgnoreCase (term) : c.marked == 1);
    }
}

// drawLine lays a line out itself (no shared layout cache, and for left
// text the font's ascent read once): every pixel must equal Graphics::drawText
// with the same font, area and justification, in the fonts the table uses,
// at whole and fractional positions, with the ellipsis and without.
TEST (SearchTermLine, DrawsEveryPixelAsGraphicsDrawText)
{
    // Four fonts, four areas, five texts, two justifications and the ellipsis on or off make 320
    // comparisons.
    const juce::Font fonts[] = { Fonts::control(), Fonts::getBaseFontWithStyle ("Bold", 0).withHeight (16.0f).withExtraKerningFactor (0.02f),
                                 Fonts::getBaseFontWithStyle ("Italic", 0).withHeight (16.0f), juce::Font (13.0f) };
    // In order: an area with plenty of room, one at a fractional position, one too narrow for the
    // longer texts, so that they are cut, and one of zero width.
    const juce::Rectangle<float> areas[] = { { 0.0f, 0.0f, 199.0f, 31.0f }, { 3.5f, 2.25f, 120.0f, 17.0f }, { 0.0f, 0.0f, 40.0f, 31.0f }, { 1.0f, 0.0f, 0.0f, 31.0f } };
    // The texts include spaces at both ends, which alter centring, characters beyond ASCII that
    // may need another typeface, and three dots that look like an ellipsis themselves.
    const char* texts[] = { "rain_door_1500.wav", "A crowd and wind recorded close", " lead and trail ", "\u00c9lan \u2013 \u97f3", "..." };
    for (const auto justification : { juce::Justification::left, juce::Justification::centred })
        for (const auto& font : fonts)
            for (const auto area : areas)
                for (const auto* raw : texts)
                    for (const bool ellipsis : { true, false })
                    {
                        const auto text = juce::String (juce::CharPointer_UTF8 (raw));
                        SCOPED_TRACE (text + " in " + font.toString() + " at " + area.toString() + (ellipsis ? " ..." : ""));
                        // Both images get the same background, font and colour, so the drawing
                        // call is the only thing that can make them differ.
                        const auto draw = [&] (bool own) {
                            auto image = canvas (220, 32, juce::Colour (0xff162229));
                            juce::Graphics g (image);
                            g.setFont (font);
                            g.setColour (juce::Colour (0xffe0e4e6));
                            if (own)
                                SearchTermHighlighter::drawLine (g, text, area, justification, ellipsis);
                            else
                                g.drawText (text, area, justification, ellipsis);
                            return image;
                        };
                        const auto own = draw (true), library = draw (false);
                        // The whole canvas is counted, not just the area, so pixels drawn outside
                        // the area are noticed as well. One sum gives a single failure per
                        // combination instead of one per pixel.
                        int differing = 0;
                        for (int y = 0; y < 32; ++y)
                            for (int x = 0; x < 220; ++x)
                                differing += pixel (own, x, y) != pixel (library, x, y) ? 1 : 0;
                        EXPECT_EQ (differing, 0);
                    }
}

TEST_F (HighlightTest, WithoutBackgroundTheTermTextContrastsWithTheBackgroundColour)
{
    Options::getInstance()->writeBoolOption (Options::optionHighlightTermBackground, false);
    useTerms ({ { { "dog", 0 } } });
    const auto image = drawCell ("Dog bark dog");
    // Dark blue term background: term text turns white, and no box is filled.
    bool white = false, blue = false;
    // The first word starts at the left edge, so its box or its white strokes would show up here.
    // Cell text is grey, so pure white can come only from the term.
    for (int x = 0; x < 40; ++x)
        white |= columnHas (image, x, 0xffffffff), blue |= columnHas (image, x, termBackground);
    EXPECT_TRUE (white);
    EXPECT_FALSE (blue);

    // With both options off the same terms are still provided, but the term must lose its
    // contrasting colour as well.
    Options::getInstance()->writeBoolOption (Options::optionHighlightTermText, false);
    const auto plain = drawCell ("Dog bark dog");
    bool anyWhite = false;
    for (int x = 0; x < 100; ++x)
        anyWhite |= columnHas (plain, x, 0xffffffff);
    EXPECT_FALSE (anyWhite);
}

TEST_F (HighlightTest, ExcludedAndEmptySubTermsAreNotMarkedAndDoNotHang)
{
    // An empty sub-term matches at every position with length zero, so a search that advances by
    // the length of the match would never end. It stands here once beside an excluded sub-term and
    // once as the only one of its term.
    useTerms ({ { { "", 0 }, { "bark", SearchTermHighlighter::excludedKind } }, { { "", 0 } } });
    const auto image = drawCell ("Dog bark dog");
    // Looking at every third column is enough, since the box of a whole word is wider than that.
    for (int x = 0; x < 300; x += 3)
        ASSERT_FALSE (columnHas (image, x, termBackground)) << x;
}

TEST_F (HighlightTest, WithoutTermsTheTextIsDrawnPlainly)
{
    // No terms are set here: the fixture installs no provider and TearDown has cleared that of any
    // earlier test.
    const auto image = drawCell ("Dog bark dog");
    bool text = false;
    for (int x = 0; x < 30; ++x)
        text |= columnHas (image, x, cellText);
    EXPECT_TRUE (text);
    for (int x = 0; x < 300; x += 3)
        ASSERT_FALSE (columnHas (image, x, termBackground));

    // Now a provider exists but answers with no list at all, which must lead to the same plain
    // drawing as having no provider.
    SearchTermHighlighter::setProvider ([] { return std::optional<SearchTermHighlighter::TermList>(); });
    const auto missingLink = drawCell ("Dog bark dog");
    for (int x = 0; x < 300; x += 3)
        ASSERT_FALSE (columnHas (missingLink, x, termBackground));
}

TEST_F (HighlightTest, AMatchCutOffAtTheRightEdgeGetsTheEllipsisBox)
{
    useTerms ({ { { "dog", 0 } } });
    const juce::String text ("A very long description that ends with dog");
    // The text has 42 characters, so this is the left edge of character 40, the "o": only the "d"
    // of the last word fits into the cell.
    const int width = (int) xOf (text, text.length() - 2); // the cell ends inside the last "dog"
    const auto image = drawCell (text, width, 20);
    // The box is font-height square at the right edge, filled in the term background.
    EXPECT_EQ (pixel (image, width - 1, 3), termBackground);
    // The box is 14 pixels wide and high, so its leftmost column is width - 14 and its last row 3
    // + 13 = 16; together with the probe before, this checks two opposite corners.
    EXPECT_EQ (pixel (image, width - 14, 16), termBackground);
    EXPECT_EQ (pixel (image, width - 1, 1), background);
}

// A component painting many cells opens one reading for all of them: the
// terms and options are read once, and the next paint sees later changes.
TEST_F (HighlightTest, OneReadingServesEveryCellOfAPaintAndTheNextPaintReadsAgain)
{
    int reads = 0;
    // Counting the calls shows how often the terms are really fetched. The counter is captured by
    // reference and so has to outlive the drawing below.
    SearchTermHighlighter::setProvider ([&reads] {
        ++reads;
        return std::optional<SearchTermHighlighter::TermList> (SearchTermHighlighter::TermList { { { "dog", 0 } } });
    });
    const auto hasBackground = [] (const juce::Image& image) {
        for (int x = 0; x < 40; ++x)
            if (columnHas (image, x, termBackground))
                return true;
        return false;
    };

    {
        // The reading fetches the terms in its constructor: the count is 1 before anything is
        // drawn. Its lifetime is the block, which stands for one paint.
        const SearchTermHighlighter::ScopedReading paint;
        EXPECT_EQ (reads, 1);
        EXPECT_TRUE (hasBackground (drawCell ("Dog bark")));
        Options::getInstance()->writeBoolOption (Options::optionHighlightTermBackground, false);
        EXPECT_TRUE (hasBackground (drawCell ("Dog bark"))); // the same paint: the reading holds
        EXPECT_EQ (reads, 1);
    }
    // The block has closed the reading, so this cell fetches for itself: the switched-off
    // background takes effect now and the count rises to 2.
    EXPECT_FALSE (hasBackground (drawCell ("Dog bark")));
    EXPECT_EQ (reads, 2);
}

TEST (SearchTermBrightness, SplitsLightFromDark)
{
    // Pure blue has the full brightness of 1 in the HSB sense, so the measure has to weigh the
    // channels by how light they look. The 0.5 limit separates backgrounds that need white term
    // text, like this blue, from light ones.
    EXPECT_LT (SearchTermHighlighter::brightness (juce::Colour (0xff0000ff)), 0.5f);
    EXPECT_GE (SearchTermHighlighter::brightness (juce::Colour (0xffffff00)), 0.5f);
    EXPECT_NEAR (SearchTermHighlighter::brightness (juce::Colours::white), 1.0f, 1e-5f);
}

TEST (SearchTermCopy, QueryTermsBecomeSubTermsWithTheirOperatorAsKind)
{
    // The shape of the search's query terms: text, operators and sub-terms.
    struct Operators
    {
        int first = 0;
        int second = 0;
    };
    // fromQueryTerms accepts this local type, so it must be a template that relies only on the
    // member names; renaming a member here breaks the build.
    struct QueryTerm
    {
        juce::String text;
        Operators operators;
        std::vector<QueryTerm> subTerms;
    };
    std::vector<QueryTerm> terms (2);
    // The first operator becomes the kind: 2 for "cat" stays 2, and 1 for "bark" has to arrive as
    // excludedKind. The outer terms carry no text of their own; each one just becomes a list of
    // its sub-terms.
    terms[0].subTerms = { { "dog", { 0, 0 }, {} }, { "cat", { 2, 0 }, {} } };
    terms[1].subTerms = { { "bark", { 1, 0 }, {} } };

    const auto list = SearchTermHighlighter::fromQueryTerms (terms);
    ASSERT_EQ (list.size(), 2u);
    ASSERT_EQ (list[0].size(), 2u);
    EXPECT_EQ (list[0][1].text, "cat");
    EXPECT_EQ (list[0][1].kind, 2);
    EXPECT_EQ (list[1][0].kind, SearchTermHighlighter::excludedKind);
}
