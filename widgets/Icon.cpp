/*
 * Holds one recoloured copy of the SVG as a child and rebuilds it when colours may have changed.
 */
#include "Icon.h"

Icon::Icon (const juce::String& relativePath, int id)
    : svg (relativePath), colourId (id)
{
    setInterceptsMouseClicks (false, false);
    updateIconColours();
}

Icon::~Icon() = default;

void Icon::updateIconColours()
{
    // The old drawable is detached before the assignment below destroys it.
    if (shownDrawable != nullptr)
        removeChildComponent (shownDrawable.get());

    std::unique_ptr<juce::Drawable> next;
    if (svg.drawable != nullptr)
        next = colourId >= 0 ? svg.createRecolouredCopy (findColour (colourId)) : svg.drawable->createCopy();

    shownDrawable = std::move (next);
    if (shownDrawable != nullptr)
    {
        shownDrawable->setVisible (true);
        addChildComponent (shownDrawable.get());
        // A fresh copy has no fitted transform yet, so it is fitted at once.
        resized();
    }
}

void Icon::lookAndFeelChanged()
{
    updateIconColours();
}

void Icon::resized()
{
    // An empty area offers nothing to fit into; the first real size triggers the fit, which keeps
    // proportions and centres the drawable.
    if (shownDrawable != nullptr && getWidth() > 0 && getHeight() > 0)
        shownDrawable->setTransformToFit (getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
