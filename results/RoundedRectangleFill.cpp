#include "RoundedRectangleFill.h"

#include <cmath>

namespace
{
/** The right end of the clip once cut to band (0 when nothing is left). */
int clipRightWithin (juce::Graphics& g, juce::Rectangle<int> band)
{
    const juce::Graphics::ScopedSaveState state (g);
    return g.reduceClipRegion (band) ? g.getClipBounds().getRight() : 0;
}
} // namespace

void RoundedRectangleFill::fill (juce::Graphics& g, juce::Rectangle<int> area, float cornerSize)
{
    // The renderer turns a shape's edge at or beyond the right end of the
    // clip into one a sub-pixel short of it, so a column there is not quite
    // covered. The parts below are therefore drawn through clips that keep
    // the right end of the whole clip: the ends through bands of whole rows
    // of it, and, where the shape reaches that end, its last column through
    // the shape too. Where a band's clip ends further left (holes in the
    // clip), the whole shape is filled as one.
    const int end = (int) std::ceil (juce::jmax (0.0f, cornerSize));
    const auto middle = area.reduced (0, end);
    const auto clip = g.getClipBounds();
    const juce::Rectangle<int> top (clip.getX(), area.getY(), clip.getWidth(), end);
    const juce::Rectangle<int> bottom (clip.getX(), area.getBottom() - end, clip.getWidth(), end);
    const auto keepsTheRightEnd = [&] (juce::Rectangle<int> band) {
        const int right = clipRightWithin (g, band);
        return right == 0 || right == clip.getRight();
    };

    if (middle.isEmpty() || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f || ! keepsTheRightEnd (top)
        || ! keepsTheRightEnd (bottom))
    {
        g.fillRoundedRectangle (area.toFloat(), cornerSize);
        return;
    }

    const auto fillShapeWithin = [&] (juce::Rectangle<int> band) {
        const juce::Graphics::ScopedSaveState state (g);
        if (g.reduceClipRegion (band))
            g.fillRoundedRectangle (area.toFloat(), cornerSize);
    };

    fillShapeWithin (top);
    fillShapeWithin (bottom);
    if (area.getRight() >= clip.getRight())
    {
        fillShapeWithin (middle.withLeft (clip.getRight() - 1).withRight (clip.getRight()));
        g.fillRect (middle.withRight (clip.getRight() - 1));
    }
    else
    {
        g.fillRect (middle);
    }
}
