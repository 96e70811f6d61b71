#include "SearchTermHighlighter.h"

#include "Options.h"

#include <cmath>

namespace
{
SearchTermHighlighter::Provider& provider()
{
    static SearchTermHighlighter::Provider instance;
    return instance;
}

const SearchTermHighlighter::Reading*& activeReading()
{
    static const SearchTermHighlighter::Reading* reading = nullptr;
    return reading;
}

/** False when text cannot hold term in any case: both ASCII, compared with
    the ASCII letters folded. Two ASCII characters equal after the library's
    locale-dependent upper-casing are equal here too, so false is exact;
    true (and any text or term beyond ASCII) still needs
    String::containsIgnoreCase, which upper-cases character by character
    through the C library and is slow for the few cells that can match. */
bool mayContainIgnoringCase (const juce::String& text, const juce::String& term)
{
    const auto* t = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto* n = reinterpret_cast<const unsigned char*> (term.toRawUTF8());
    size_t textLength = 0, termLength = 0;
    for (; t[textLength] != 0; ++textLength)
        if (t[textLength] >= 0x80)
            return true;
    for (; n[termLength] != 0; ++termLength)
        if (n[termLength] >= 0x80)
            return true;

    const auto fold = [] (unsigned char c) { return c >= 'a' && c <= 'z' ? (unsigned char) (c - 'a' + 'A') : c; };
    for (size_t start = 0; start + termLength <= textLength; ++start)
    {
        size_t k = 0;
        while (k < termLength && fold (t[start + k]) == fold (n[k]))
            ++k;
        if (k == termLength)
            return true;
    }
    return false;
}
} // namespace

void SearchTermHighlighter::setProvider (Provider newProvider)
{
    JUCE_ASSERT_MESSAGE_THREAD
    provider() = std::move (newProvider);
}

std::optional<SearchTermHighlighter::TermList> SearchTermHighlighter::currentTerms()
{
    if (! provider())
        return std::nullopt;
    return provider()();
}

void SearchTermHighlighter::drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                      juce::Justification justification, bool useEllipsesIfTooBig)
{
    // The layout of Graphics::drawText, without the graphics context's shared
    // layout cache: that cache keeps 128 lines, fewer than the cells of one
    // page of results, so in a full repaint every lookup missed, and each
    // miss still searched its ordered map by font and text and evicted a line.
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    juce::GlyphArrangement arrangement;
    const auto font = g.getCurrentFont();
    arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), useEllipsesIfTooBig);
    if (justification == juce::Justification (juce::Justification::left))
        moveToLeftOfArea (arrangement, font, area);
    else
        arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                   justification);
    arrangement.draw (g);
}

void SearchTermHighlighter::moveToLeftOfArea (juce::GlyphArrangement& arrangement, const juce::Font& font, juce::Rectangle<float> area)
{
    // What justifyGlyphs does for Justification::left (left, centred
    // vertically), with the same arithmetic on the same values, but with the
    // font's ascent read once: its bounding box reads it for every glyph,
    // and each read takes the font's lock. Every glyph of a line laid out by
    // addCurtailedLineOfText sits on the same baseline in this one font, so
    // the box is the union of rectangles that differ only in x; glyphs of no
    // width count for nothing, as in Rectangle::getUnion.
    const int n = arrangement.getNumGlyphs();
    const float ascent = font.getAscent();
    const float height = font.getHeight();
    bool any = false;
    float left = 0.0f, top = 0.0f, boxHeight = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const auto& glyph = arrangement.getGlyph (i);
        if (! (glyph.getRight() > glyph.getLeft()) || ! (height > 0.0f))
            continue;

        const float glyphTop = glyph.getBaselineY() - ascent;
        if (! any)
        {
            any = true;
            left = glyph.getLeft();
            top = glyphTop;
            boxHeight = height;
            continue;
        }
        const float newTop = juce::jmin (top, glyphTop);
        boxHeight = juce::jmax (top + boxHeight, glyphTop + height) - newTop;
        top = newTop;
        left = juce::jmin (left, glyph.getLeft());
    }

    if (n == 0)
        return;

    float deltaX = area.getX(), deltaY = area.getY();
    deltaX -= left;
    deltaY += (area.getHeight() - boxHeight) * 0.5f - top;
    arrangement.moveRangeOfGlyphs (0, n, deltaX, deltaY);
}

SearchTermHighlighter::ScopedReading::ScopedReading()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* active = activeReading())
    {
        reading = active;
        return;
    }
    own.terms = currentTerms();
    own.options = { Options::highlightTermBackground(), Options::highlightTermText() };
    reading = &own;
    outermost = true;
    activeReading() = reading;
}

SearchTermHighlighter::ScopedReading::~ScopedReading()
{
    if (outermost)
        activeReading() = nullptr;
}

float SearchTermHighlighter::brightness (juce::Colour colour)
{
    const float r = colour.getFloatRed(), g = colour.getFloatGreen(), b = colour.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

void SearchTermHighlighter::draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                  juce::Colour textColour, const TermList& terms, HighlightOptions options,
                                  juce::Colour termText, juce::Colour termBackground)
{
    const auto font = g.getCurrentFont();
    const float fh = font.getHeight();

    juce::RectangleList<float> rectangles;
    juce::StringArray substrings;
    juce::Array<int> glyphs;
    juce::Array<float> xOffsets;
    bool measured = false;

    for (const auto& term : terms)
    {
        for (const auto& subTerm : term)
        {
            // An empty text would match everywhere and never move the search on.
            if (subTerm.kind == excludedKind || subTerm.text.isEmpty() || ! mayContainIgnoringCase (text, subTerm.text)
                || ! text.containsIgnoreCase (subTerm.text))
                continue;
            if (! measured)
            {
                font.getGlyphPositions (text, glyphs, xOffsets);
                measured = true;
            }
            const auto positionOf = [&xOffsets] (int index) {
                return juce::isPositiveAndBelow (index, xOffsets.size()) ? xOffsets.getUnchecked (index) : 0.0f;
            };
            const int length = subTerm.text.length();
            for (int start = text.indexOfIgnoreCase (0, subTerm.text); start >= 0;
                 start = text.indexOfIgnoreCase (start + juce::jmax (1, length), subTerm.text))
            {
                const float x0 = positionOf (start);
                const float x1 = positionOf (start + length);
                rectangles.addWithoutMerging ({ area.getX() + x0, (area.getHeight() - fh) / 2.0f, x1 - x0, fh });
                substrings.add (text.substring (start, start + length));
            }
        }
    }

    if (! options.background)
        termText = brightness (termBackground) >= 0.5f ? juce::Colours::black : juce::Colours::white;
    else if (! rectangles.isEmpty())
    {
        g.setColour (termBackground);
        for (const auto& r : rectangles)
            g.fillRect (r);
    }

    g.setColour (textColour);
    drawLine (g, text, area, juce::Justification::left, true);

    if (options.text && substrings.size() == rectangles.getNumRectangles())
    {
        g.setColour (termText);
        for (int i = 0; i < substrings.size(); ++i)
            drawLine (g, substrings[i], rectangles.getRectangle (i), juce::Justification::left, true);
    }

    if (options.background && ! rectangles.isEmpty())
    {
        const auto last = rectangles.getRectangle (rectangles.getNumRectangles() - 1);
        if (last.getRight() > area.getRight())
        {
            const float side = fh;
            const juce::Rectangle<float> box (area.getRight() - side, (area.getHeight() - side) / 2.0f, side, side);
            g.setColour (termBackground);
            g.fillRect (box);
            g.setColour (termText);
            drawLine (g, "...", box, juce::Justification::centred, false);
        }
    }
}
