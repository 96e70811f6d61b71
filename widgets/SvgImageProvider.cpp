/*
 * Loads an SVG into a JUCE drawable tree and offers recursive helpers to search or recolour it.
 * The static helpers work on any drawable, while createRecolouredCopy applies the recolouring to a
 * copy of the loaded one.
 */
#include "SvgImageProvider.h"

#include "ResourceUtilities.h"

namespace
{
// A gradient counts as invisible only when every stop has alpha 0. Fills that are neither colour
// nor gradient, such as tiled images, count as visible.
bool isInvisible (const juce::FillType& fill)
{
    if (fill.isColour())
        return fill.colour.getAlpha() == 0;
    if (fill.isGradient())
    {
        const auto& gradient = *fill.gradient;
        for (int i = 0; i < gradient.getNumColours(); ++i)
            if (gradient.getColour (i).getAlpha() != 0)
                return false;
        return true;
    }
    return false;
}
} // namespace

SvgImageProvider::SvgImageProvider (const juce::String& relativePath)
{
    const auto file = ResourceUtilities::getImagesFolder().getChildFile (relativePath);
    if (file.existsAsFile())
        drawable = juce::Drawable::createFromImageFile (file);
}

void SvgImageProvider::recolourDrawable (juce::Drawable* d, const juce::Colour& colour)
{
    if (d == nullptr)
        return;

    if (auto* shape = dynamic_cast<juce::DrawableShape*> (d))
    {
        const juce::FillType newFill (colour);
        // Painting an invisible fill would turn an outline-only shape into a solid one, so fill
        // and stroke are tested separately.
        if (! isInvisible (shape->getFill()) && shape->getFill() != newFill)
            shape->setFill (newFill);
        if (! isInvisible (shape->getStrokeFill()) && shape->getStrokeFill() != newFill)
            shape->setStrokeFill (newFill);
    }

    // A child that is not a Drawable casts to null and is skipped by the test at the top.
    for (auto* child : d->getChildren())
        recolourDrawable (dynamic_cast<juce::Drawable*> (child), colour);
}

juce::Drawable* SvgImageProvider::findDrawableWithId (const juce::String& id, juce::Drawable* d)
{
    if (d == nullptr)
        return nullptr;
    // The parent is tested before its children, so with duplicate ids the outer element wins.
    if (d->getComponentID() == id)
        return d;
    for (auto* child : d->getChildren())
        if (auto* found = findDrawableWithId (id, dynamic_cast<juce::Drawable*> (child)))
            return found;
    return nullptr;
}

std::unique_ptr<juce::Drawable> SvgImageProvider::createRecolouredCopy (const juce::Colour& colour)
{
    if (drawable == nullptr)
        return {};
    // Working on a copy keeps the loaded colours for later calls. The result is moved out to the
    // caller, which leaves the member null.
    recolouredDrawable = drawable->createCopy();
    recolourDrawable (recolouredDrawable.get(), colour);
    return std::move (recolouredDrawable);
}
