/*
 * Loads two outlines from an SVG and spins them about the drawing's centre. Two looping animations
 * feed angles to transformUpdated, which rebuilds the matching transform and asks for a repaint;
 * paint then hands each path and its transform to the look and feel. If the SVG does not load, the
 * paths stay empty and the animations still run.
 */
#include "Spinner.h"

#include "MarlLogger.h"
#include "SvgImageProvider.h"

namespace
{
constexpr double twoPi = 6.283185307179586;

// A missing element gives an empty path, so the other one can still be drawn.
juce::Path pathOf (juce::Drawable* element)
{
    return element != nullptr ? element->getOutlineAsPath() : juce::Path();
}
} // namespace

Spinner::Spinner()
{
    SvgImageProvider svg ("icons/Mini_Spinner.svg");
    if (svg.drawable != nullptr)
    {
        drawingBounds = svg.drawable->getDrawableBounds().getSmallestIntegerContainer();
        // The content area replaces the bounds of the drawn shapes, so any margin in the drawing
        // counts when it is centred.
        if (auto* composite = dynamic_cast<juce::DrawableComposite*> (svg.drawable.get()))
            drawingBounds = composite->getContentArea().getSmallestIntegerContainer();
        outerPath = pathOf (SvgImageProvider::findDrawableWithId ("outerpath", svg.drawable.get()));
        innerPath = pathOf (SvgImageProvider::findDrawableWithId ("innerpath", svg.drawable.get()));
    }
    else
    {
        MarlLogger::getInstance().logError ("Spinner::Spinner:", "Couldn't load svg.");
    }

    // A full turn ends where it began, so the loop restarts without a visible jump.
    outerAnimation = std::make_unique<PropertyAnimation> (0.0, twoPi, 1000);
    outerAnimation->looping = true;
    outerAnimation->setPropertyCallback ([this] (juce::var v) { transformUpdated (outerTransform, (double) v); });
    innerAnimation = std::make_unique<PropertyAnimation> (0.0, twoPi, 666);
    innerAnimation->looping = true;
    innerAnimation->setPropertyCallback ([this] (juce::var v) { transformUpdated (innerTransform, (double) v); });
    outerAnimation->startAnimation();
    innerAnimation->startAnimation();
}

Spinner::~Spinner()
{
    // The callbacks capture this and write to the transforms, so the animations go first, while
    // all of that still exists.
    outerAnimation.reset();
    innerAnimation.reset();
}

void Spinner::transformUpdated (juce::AffineTransform& transform, double angle)
{
    // While hidden or without a size, the spinner keeps its last transform and asks for no
    // repaint.
    if (! isVisible() || getWidth() <= 0 || getHeight() <= 0)
        return;

    const int dx = drawingBounds.getX(), dy = drawingBounds.getY();
    const int dw = drawingBounds.getWidth(), dh = drawingBounds.getHeight();
    const int W = getWidth(), H = getHeight();

    const float offsetX = std::floor ((float) (W - dw) * 0.5f);
    const float offsetY = std::floor ((float) (H - dh) * 0.5f);
    // Integer scale on purpose: the drawing is shown at whole multiples of
    // its own size (or not at all when the spinner is smaller).
    const int scaleX = dw > 0 ? W / dw : 0;
    const int scaleY = dh > 0 ? H / dh : 0;

    // The order matters: turn about the drawing's own centre, move to the centred offset, then
    // scale about the new centre. A 16 x 16 drawing at the origin in a 40 x 40 spinner gets offset
    // 12 and scale 2, so it turns about (8, 8), moves to 12..28 and grows to 4..36.
    transform = juce::AffineTransform::rotation ((float) angle, (float) dx + (float) dw / 2.0f, (float) dy + (float) dh / 2.0f)
                    .translated (offsetX - (float) dx, offsetY - (float) dy)
                    .scaled ((float) scaleX, (float) scaleY, offsetX + (float) dw / 2.0f, offsetY + (float) dh / 2.0f);
    repaint();
}

void Spinner::paint (juce::Graphics& g)
{
    auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());
    if (methods == nullptr)
        return;
    // The inner path is drawn first, so the outer one lies on top where they overlap.
    methods->drawSpinnerInnerPath (g, *this, innerPath, innerTransform);
    methods->drawSpinnerOuterPath (g, *this, outerPath, outerTransform);
}
