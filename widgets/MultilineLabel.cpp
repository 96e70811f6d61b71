#include "MultilineLabel.h"

MultilineLabel::MultilineLabel()
{
    setInterceptsMouseClicks (false, false);
}

void MultilineLabel::paint (juce::Graphics& g)
{
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawMultilineLabel (g, *this);
}

void MultilineLabel::overrideColour (int colourId)
{
    getProperties().set ("overrideColour", colourId);
    repaint();
}

int MultilineLabel::getPreferedHeightForContent (int width) const
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, 0.0f, 0.0f, (float) width, (float) maximumLines * font.getHeight(),
                          juce::Justification::left, maximumLines);

    juce::Rectangle<float> box;
    bool any = false;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        // Every glyph is set in the label's one font.
        if (glyph.isWhitespace() || glyph.getBounds().getWidth() <= 0.0f || font.getHeight() <= 0.0f)
            continue;
        const juce::Rectangle<float> r (glyph.getLeft(), glyph.getBaselineY() - font.getAscent(), glyph.getBounds().getWidth(), font.getHeight());
        box = any ? box.getUnion (r) : r;
        any = true;
    }
    return any ? (int) box.getHeight() : 0;
}
