/*
 * Draws an image through a clip path that setClipPath() stores and paint() applies. Assigning the
 * public image or placement does not repaint by itself.
 */
#include "ClippedImageComponent.h"

namespace
{
/** True when the path holds at least one drawn segment (move-to points
    alone do not count). */
bool hasSegments (const juce::Path& path)
{
    juce::Path::Iterator it (path);
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo
            || it.elementType == juce::Path::Iterator::quadraticTo
            || it.elementType == juce::Path::Iterator::cubicTo)
            return true;
    return false;
}
} // namespace

ClippedImageComponent::ClippedImageComponent() = default;

void ClippedImageComponent::setClipPath (const juce::Path& path)
{
    // The winding rule is compared too, since it decides which areas of a self-crossing path count
    // as inside.
    if (path == clipPath && path.isUsingNonZeroWinding() == clipPath.isUsingNonZeroWinding())
        return;
    clipPath = path;
    repaint();
}

void ClippedImageComponent::paint (juce::Graphics& g)
{
    g.setOpacity (1.0f);
    // Clipping to a path without segments would hide the whole image.
    if (hasSegments (clipPath))
        g.reduceClipRegion (clipPath);
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat(), placement, false);
}
