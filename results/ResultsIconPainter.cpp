/*
 * Draws the table's small pictures from shapes that are loaded once, at the first icon paint.
 * Stars are kept as plain paths and filled in the caller's colour. The location and target icons
 * are recoloured drawables, and like the tag dots they pass through drawFromCache, which renders a
 * picture once and then copies it. When that cache declines, the same shape is drawn straight into
 * the context. The multi-mono marker is a bitmap and bypasses both.
 */
#include "ResultsIconPainter.h"

#include "ColourIds.h"
#include "ResourceUtilities.h"
#include "SvgImageProvider.h"

#include <algorithm>
#include <cmath>

JUCE_IMPLEMENT_SINGLETON (ResultsIconPainter)

ResultsIconPainter::~ResultsIconPainter()
{
    // The shutdown list can delete this object, so the singleton's static pointer must be cleared
    // here or getInstance() would go on returning a dead object.
    clearSingletonInstance();
}

namespace
{
// Gives the shape with the id "star" as one path, or an empty path when the picture or the id is
// absent; paintIcon then skips that star.
juce::Path starOutline (const juce::String& path)
{
    SvgImageProvider svg (path);
    if (auto* star = SvgImageProvider::findDrawableWithId ("star", svg.drawable.get()))
    {
        auto outline = star->getOutlineAsPath();
        // With the even-odd rule, overlapping parts of the outline would cancel out and leave
        // holes.
        outline.setUsingNonZeroWinding (true);
        return outline;
    }
    return {};
}
} // namespace

std::unique_ptr<juce::Drawable> ResultsIconPainter::loadRecoloured (const juce::String& path, int colourId)
{
    SvgImageProvider svg (path);
    if (svg.drawable == nullptr)
        return nullptr;

    // The provider is local and takes its drawable with it, so the caller gets a copy of its own.
    auto copy = svg.drawable->createCopy();
    SvgImageProvider::recolourDrawable (copy.get(), findColour (colourId));
    return copy;
}

void ResultsIconPainter::loadIcons()
{
    iconsLoaded = true;

    // This icon has two colours, so loadRecoloured does not fit: each part is found by its id and
    // coloured alone, and a part that is not found keeps the colour of the file.
    std::unique_ptr<juce::Drawable> credit;
    {
        SvgImageProvider svg ("icons/Cloud_Credit_Icon.svg");
        if (svg.drawable != nullptr)
        {
            credit = svg.drawable->createCopy();
            if (auto* cloud = SvgImageProvider::findDrawableWithId ("cloud", credit.get()))
                SvgImageProvider::recolourDrawable (cloud, findColour (::ColourIds::iconButtonOff));
            if (auto* credits = SvgImageProvider::findDrawableWithId ("credits", credit.get()))
                SvgImageProvider::recolourDrawable (credits, findColour (::ColourIds::selectedItem));
        }
    }

    filledStarPath = starOutline ("icons/Favorite_Star_Filled_Icon.svg");
    emptyStarPath = starOutline ("icons/Favorite_Star_Icon.svg");

    localIcon = loadRecoloured ("icons/Local_Laptop_Icon.svg", ::ColourIds::textB);
    warningIcon = loadRecoloured ("icons/Warning_Icon.svg", 0x2000066);
    localLockedIcon = loadRecoloured ("icons/Local_Laptop_Locked_Icon.svg", ::ColourIds::textB);
    cloudOnlineIcon = loadRecoloured ("icons/Cloud_Icon_Online.svg", ::ColourIds::textB);
    cloudOfflineIcon = loadRecoloured ("icons/Cloud_Icon_Offline.svg", ::ColourIds::textB);
    cloudCreditIcon = std::move (credit);
    cloudTimedIcon = loadRecoloured ("icons/Cloud_Timed_Icon.svg", ::ColourIds::textB);
    targetOnIcon = loadRecoloured ("icons/Collection_Target_Icon.svg", ::ColourIds::selectedItem);
    targetOffIcon = loadRecoloured ("icons/Collection_Target_Icon.svg", ::ColourIds::iconButtonHover);

    multimonoImage = juce::ImageCache::getFromFile (ResourceUtilities::getImagesFolder().getChildFile ("MultimonoIcon.png"));
}

template <typename Draw>
bool ResultsIconPainter::drawFromCache (juce::Graphics& g, int type, juce::uint32 argb, juce::Rectangle<float> area, float opacity,
                                        Draw&& draw)
{
    // Component contexts are moved by whole pixels; a scaled one (a high
    // density display) is drawn directly.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f || area.getX() < 0.0f || area.getY() < 0.0f)
        return false;

    // Opacity is not part of the key because it is applied while copying. Comparing floats exactly
    // works since an unchanged layout yields identical areas.
    auto found = std::find_if (rendered.begin(), rendered.end(),
                               [&] (const Rendered& r) { return r.type == type && r.argb == argb && r.area == area; });

    if (found == rendered.end())
    {
        // Areas change only with the layout; a handful per type (and per
        // colour for the tag dots).
        if (rendered.size() >= 96)
            rendered.clear();

        // Rendered where the cell draws it, from the context's origin, so
        // that every edge pixel comes out as it would in the cell; with a
        // margin for the pixels a shape touches outside its area.
        constexpr int margin = 2;
        // The image starts at the context's origin, not at the area, which is why negative
        // positions are refused above. A 12 x 12 square at (14, 10) ends at (26, 22) and needs an
        // image of 28 x 24 pixels.
        juce::Image image (juce::Image::ARGB, (int) std::ceil (area.getRight()) + margin, (int) std::ceil (area.getBottom()) + margin,
                           true, juce::SoftwareImageType());
        {
            juce::Graphics ig (image);
            draw (ig);
        }
        rendered.push_back ({ type, argb, area, image });
        // Both clear() and push_back() invalidate the iterator, so it is taken anew.
        found = rendered.end() - 1;
    }

    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (opacity);
    g.drawImageAt (found->image, 0, 0);
    return true;
}

void ResultsIconPainter::paintIcon (juce::Graphics& g, int type, juce::Rectangle<float> area)
{
    if (! iconsLoaded)
        loadIcons();

    // Scales the star to fit the area with its proportions kept; the context's current colour
    // fills it.
    const auto drawPath = [&g, area] (const juce::Path& path) {
        if (path.isEmpty() || g.getClipBounds().isEmpty())
            return;
        g.fillPath (path, path.getTransformToScaleToFit (area, true, juce::Justification::centred));
    };

    // The cached picture is rendered at full opacity and faded only when copied. Colour 0 in the
    // key is enough, since an icon's colours are fixed once loaded and the type alone tells icons
    // apart.
    const auto drawDrawable = [this, &g, area, type] (const std::unique_ptr<juce::Drawable>& d, float opacity) {
        if (d == nullptr)
            return;
        const auto draw = [&d, area] (juce::Graphics& target) { d->drawWithin (target, area, juce::RectanglePlacement::centred, 1.0f); };
        if (! drawFromCache (g, type, 0, area, opacity, draw))
            d->drawWithin (g, area, juce::RectanglePlacement::centred, opacity);
    };

    switch (type)
    {
        case starFilled: drawPath (filledStarPath); break;
        case starEmpty: drawPath (emptyStarPath); break;
        case localFile: drawDrawable (localIcon, 1.0f); break;
        case fileMissing: drawDrawable (warningIcon, 1.0f); break;
        case localLocked: drawDrawable (localLockedIcon, 1.0f); break;
        case cloudOnline: drawDrawable (cloudOnlineIcon, 1.0f); break;
        case cloudOffline: drawDrawable (cloudOfflineIcon, 1.0f); break;
        case cloudCredit: drawDrawable (cloudCreditIcon, 1.0f); break;
        case cloudTimed: drawDrawable (cloudTimedIcon, 1.0f); break;
        case targetOn: drawDrawable (targetOnIcon, 1.0f); break;
        case targetOff: drawDrawable (targetOffIcon, 0.3f); break;
        case multimonoMarker:
            if (multimonoImage.isValid())
            {
                // Fractions are cut off, so an area at (175.2, 6.2) of 17.6 x 18.6 becomes (175,
                // 6) of 17 x 18. The image takes the context's current opacity, which the caller
                // sets.
                const juce::Rectangle<int> whole ((int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight());
                g.drawImageWithin (multimonoImage, whole.getX(), whole.getY(), whole.getWidth(), whole.getHeight(),
                                   juce::RectanglePlacement::centred);
            }
            break;
        default: break;
    }
}

void ResultsIconPainter::paintTagDot (juce::Graphics& g, juce::Rectangle<float> square, juce::Colour colour, bool outline)
{
    // Types of their own, apart from the icons' enum.
    constexpr int tagFill = 1000, tagRing = 1001;

    const auto draw = [square, colour, outline] (juce::Graphics& target) {
        target.setColour (colour);
        if (outline)
            target.drawEllipse (square, 1.0f);
        else
            target.fillEllipse (square);
    };

    // The colour belongs to the key here, as one type serves every tag colour. A ring's line
    // reaches half a pixel outside the square, which the picture's margin takes in.
    if (! drawFromCache (g, outline ? tagRing : tagFill, colour.getARGB(), square, 1.0f, draw))
    {
        // draw changes the context's colour, so the caller's state is saved around it.
        juce::Graphics::ScopedSaveState state (g);
        draw (g);
    }
}
