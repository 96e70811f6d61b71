#include "BundleImages.h"

#include "ResourceUtilities.h"

juce::Path BundleImages::loadOutline (const juce::String& relativePath)
{
    const auto file = ResourceUtilities::getImagesFolder().getChildFile (relativePath);
    if (! file.existsAsFile())
        return {};
    if (auto drawable = juce::Drawable::createFromImageFile (file))
        return drawable->getOutlineAsPath();
    return {};
}
