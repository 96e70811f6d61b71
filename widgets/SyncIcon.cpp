/*
 * Loads the sync icons and keeps two ring drawings turning. In both components a looping
 * PropertyAnimation passes an angle to a callback, which turns it into a transform through
 * spinTransform, stores it and asks for a repaint; paint then only reads the stored transform.
 * SyncIcon picks its picture by status, while SyncingSpinner has just the ring.
 */
#include "SyncIcon.h"

#include "SvgImageProvider.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// The provider is a local and ends with this call, so the drawing is cloned rather than pointed
// to. Null means nothing was loaded, and each user of the result checks for it.
std::unique_ptr<juce::Drawable> loadCopy (const juce::String& path)
{
    SvgImageProvider provider (path);
    return provider.drawable != nullptr ? provider.drawable->createCopy() : nullptr;
}

juce::Rectangle<float> contentBounds (const juce::Drawable& d)
{
    // A composite reports its declared content area, which can differ from the union of its
    // children's shapes, so the turning centre follows that area and not the drawn shapes.
    if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&d))
        return composite->getContentArea();
    return d.getDrawableBounds();
}

/** Scales the drawing to sx × sy of the component, centres it and turns it
    by angle about its own centre. */
juce::AffineTransform spinTransform (const juce::Drawable& d, const juce::Component& c, float sx, float sy, double angle)
{
    const auto area = contentBounds (d);
    // An empty area would make the divisions below divide by zero; the identity transform is
    // returned instead.
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return {};
    const float w = sx * (float) c.getWidth();
    const float h = sy * (float) c.getHeight();
    const float scaleX = w / area.getWidth();
    const float scaleY = h / area.getHeight();
    // Whole-pixel offset: at width 50 and sx 0.35, w is 17.5 and the offset 16.25 becomes 16, so
    // the centre of rotation lies at 24.75.
    const float offsetX = std::floor (((float) c.getWidth() - w) / 2.0f);
    const float offsetY = std::floor (((float) c.getHeight() - h) / 2.0f);
    // The order matters: the area's corner goes to the origin first so that scaling does not shift
    // it, and the turn comes last because its centre is given in component pixels.
    return juce::AffineTransform::translation (-area.getX(), -area.getY())
        .scaled (scaleX, scaleY)
        .translated (offsetX, offsetY)
        .rotated ((float) angle, offsetX + w / 2.0f, offsetY + h / 2.0f);
}
} // namespace

SyncIcon::SyncIcon()
{
    setInterceptsMouseClicks (false, false);
    icons[SyncConstants::upToDate] = loadCopy ("icons/Sync_Complete_Icon.svg");
    icons[SyncConstants::paused] = loadCopy ("icons/Sync_Paused_Icon.svg");
    icons[SyncConstants::failed] = loadCopy ("icons/Sync_Error_Icon.svg");
    icons[SyncConstants::syncing] = loadCopy ("icons/Syncing_Icon.svg");
    spinnerDrawable = loadCopy ("icons/Syncing_Spinner_Icon.svg");

    // A full turn ends where it began, so the loop shows no jump.
    rotation = std::make_unique<PropertyAnimation> (0.0, twoPi, 800);
    rotation->looping = true;
    rotation->setPropertyCallback ([this] (juce::var value) {
        // Also keeps a zero height out of the division below. The last transform stays in place
        // when a frame is skipped.
        if (! isVisible() || getWidth() == 0 || getHeight() == 0 || spinnerDrawable == nullptr)
            return;
        // The second factor makes the ring as high as it is wide: at 40 by 20 it is 0.7, giving 14
        // by 14 pixels.
        spinnerTransform = spinTransform (*spinnerDrawable, *this, 0.35f, 0.35f * (float) getWidth() / (float) getHeight(), (double) value);
        repaint();
    });
    // Must follow the creation of rotation, which setStatus dereferences.
    setStatus (status);
}

SyncIcon::~SyncIcon()
{
    // The callback captures this, so the animation goes before the members it writes to.
    rotation.reset();
}

void SyncIcon::setStatus (SyncConstants::SyncStatus newStatus)
{
    status = newStatus;
    if (status == SyncConstants::syncing)
    {
        rotation->startAnimation();
        return;
    }
    if (rotation->isAnimationRunning())
        rotation->stopAnimation();
    repaint();
}

void SyncIcon::paint (juce::Graphics& g)
{
    const auto found = icons.find (status);
    if (found == icons.end() || found->second == nullptr)
        return;
    found->second->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
    if (status == SyncConstants::syncing && spinnerDrawable != nullptr)
        spinnerDrawable->draw (g, 1.0f, spinnerTransform);
}

SyncingSpinner::SyncingSpinner()
{
    drawable = loadCopy ("icons/Syncing_Spinner_Icon.svg");
    rotation = std::make_unique<PropertyAnimation> (0.0, twoPi, 1000);
    rotation->looping = true;
    rotation->setPropertyCallback ([this] (juce::var value) {
        if (! isVisible() || getWidth() == 0 || getHeight() == 0 || drawable == nullptr)
            return;
        // Both sides take the same share of their own length, so a 100 by 50 component gets a 78
        // by 39 drawing.
        transform = spinTransform (*drawable, *this, 0.78f, 0.78f, (double) value);
        repaint();
    });
}

SyncingSpinner::~SyncingSpinner()
{
    rotation.reset();
}

// The constructor does not start the animation: a component begins hidden, and the first
// setVisible (true) leads here. The running checks avoid a second start or stop.
void SyncingSpinner::visibilityChanged()
{
    if (isVisible() && ! rotation->isAnimationRunning())
        rotation->startAnimation();
    else if (! isVisible() && rotation->isAnimationRunning())
        rotation->stopAnimation();
}

void SyncingSpinner::paint (juce::Graphics& g)
{
    if (drawable != nullptr)
        drawable->draw (g, 1.0f, transform);
}
