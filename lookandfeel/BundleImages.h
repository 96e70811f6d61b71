#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace BundleImages
{
/** The outline of an SVG image of the bundle's images folder (path relative
    to it); an empty path when the image is missing or not an SVG. */
juce::Path loadOutline (const juce::String& relativePath);
} // namespace BundleImages
