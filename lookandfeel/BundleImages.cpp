/*
 * Loads an SVG through a short-lived SvgImageProvider and returns its outline by value.
 */
#include "BundleImages.h"

#include "SvgImageProvider.h"

juce::Path BundleImages::loadOutline (const juce::String& relativePath)
{
    SvgImageProvider image (relativePath);
    return image.drawable != nullptr ? image.drawable->getOutlineAsPath() : juce::Path();
}
