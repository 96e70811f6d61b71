/*
 * Measures and lays out wrapped text, leaving the drawing to the look and feel. The static arrange
 * is the one place where line breaks are decided: it tries the library's fitted text first and
 * falls back to plain word wrapping when characters were cut. getPreferedHeightForContent measures
 * the glyphs arrange returns, so a height it reports matches text laid out through arrange with
 * the same font, width and line limit.
 */
#include "MultilineLabel.h"

MultilineLabel::MultilineLabel()
{
    setInterceptsMouseClicks (false, false);
}

void MultilineLabel::paint (juce::Graphics& g)
{
    // A look and feel without these methods leaves the label blank.
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawMultilineLabel (g, *this);
}

void MultilineLabel::overrideColour (int colourId)
{
    // Setting a property does not redraw a component, hence the repaint.
    getProperties().set ("overrideColour", colourId);
    repaint();
}

int MultilineLabel::getPreferedHeightForContent (int width) const
{
    auto glyphs = arrange (font, text, { 0.0f, 0.0f, (float) width, (float) maximumLines * font.getHeight() },
                           juce::Justification::left, maximumLines);

    juce::Rectangle<float> box;
    bool any = false;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        // Every glyph is set in the label's one font.
        if (glyph.isWhitespace() || glyph.getBounds().getWidth() <= 0.0f || font.getHeight() <= 0.0f)
            continue;
        // Uses the full line box instead of the glyph's ink, so letters without descenders do not
        // shrink the result. With height 20 and ascent 15, baselines at 15 and 35 give boxes 0 to
        // 20 and 20 to 40, together 40.
        const juce::Rectangle<float> r (glyph.getLeft(), glyph.getBaselineY() - font.getAscent(), glyph.getBounds().getWidth(), font.getHeight());
        box = any ? box.getUnion (r) : r;
        any = true;
    }
    // Empty or blank text needs no height; a fraction is cut off.
    return any ? (int) box.getHeight() : 0;
}

juce::GlyphArrangement MultilineLabel::arrange (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                                juce::Justification justification, int maximumLines)
{
    juce::GlyphArrangement fitted;
    fitted.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification, maximumLines, 1.0f);
    if (maximumLines <= 1 || text.containsAnyOf ("\r\n"))
        return fitted;

    auto visible = [] (juce::GlyphArrangement& glyphs) {
        int n = 0;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            n += glyphs.getGlyph (i).isWhitespace() ? 0 : 1;
        return n;
    };
    int wanted = 0;
    for (auto c : text)
        wanted += juce::CharacterFunctions::isWhitespace (c) ? 0 : 1;
    // The dots count as visible glyphs too: "alpha beta gamma" has 14 visible characters, while
    // "alpha be..." has 10, so the text is wrapped instead.
    if (visible (fitted) >= wanted)
        return fitted;

    // The fitted text lost characters to its "...": lay the words out line
    // by line instead, when that fits.
    juce::GlyphArrangement wrapped;
    // addJustifiedText expects the first baseline, not the top edge, so the ascent is added.
    wrapped.addJustifiedText (font, text.trim(), area.getX(), area.getY() + font.getAscent(), area.getWidth(),
                              justification.getOnlyHorizontalFlags());
    const auto box = wrapped.getBoundingBox (0, -1, false);
    const int lines = (int) std::round ((box.getHeight() + 0.5f) / juce::jmax (1.0f, font.getHeight()));
    if (box.getWidth() > area.getWidth() + 0.5f || box.getBottom() > area.getBottom() + 0.5f || lines > maximumLines)
        return fitted;
    // The wrapped lines start at the top, so only the other placements move them: with the area
    // ending at 60 and the text at 40, centring shifts by 10 and bottom by 20.
    if (justification.testFlags (juce::Justification::verticallyCentred))
        wrapped.moveRangeOfGlyphs (0, -1, 0.0f, std::floor ((area.getBottom() - box.getBottom()) / 2.0f));
    else if (justification.testFlags (juce::Justification::bottom))
        wrapped.moveRangeOfGlyphs (0, -1, 0.0f, area.getBottom() - box.getBottom());
    return wrapped;
}
