/*
 * Draws three small pieces of a collection's display: a stack icon with a number, a toggle button
 * that swaps between three drawings, and an icon tile that shows either a picture or an SVG. Each
 * keeps its drawings as child components and places them in resized, which the setters also call
 * themselves because new content needs a new layout even when the component's size is unchanged.
 * The button works out its drawing from its toggle state and the tree's selection only when
 * updateCurrentDrawable runs, so that call has to follow a change in either.
 */
#include "CollectionCount.h"

#include "CollectionTreeItem.h"

#include <CollectionConstants.h>
#include <SvgImageProvider.h>

// CollectionCount ==============================================================

CollectionCount::CollectionCount()
{
    setInterceptsMouseClicks (false, false);
    countLabel.setFont (juce::Font (13.0f));
    // Without a border, a label exactly as wide as its text has room for all of it.
    countLabel.setBorderSize ({});
    addAndMakeVisible (stackIcon);
    addAndMakeVisible (countLabel);
}

void CollectionCount::setCount (int n)
{
    countLabel.setText (juce::String (n), juce::dontSendNotification);
    resized();
}

int CollectionCount::getTextWidth() const
{
    return countLabel.getFont().getStringWidth (countLabel.getText());
}

// Icon and text keep their full size and are centred over whatever room is left, overhanging both
// sides when it is too small. At width 20 with a 14-pixel text, the slot takes 10 and the gap 3,
// leaving 7; (7 - 14) / 2 floors to -4, so the label starts at 9.
void CollectionCount::resized()
{
    const int w = getWidth(), h = getHeight();
    const int slot = juce::jmin (w, 10);
    stackIcon.setBounds ((int) std::floor ((slot - 10) / 2.0), (int) std::floor ((h - 10) / 2.0), 10, 10);
    const int gap = juce::jmin (w - slot, 3);
    const int rest = w - slot - gap;
    const int textWidth = getTextWidth();
    countLabel.setBounds (slot + gap + (int) std::floor ((juce::jmin (rest, textWidth) - textWidth) / 2.0), 0, textWidth, h);
}

// CollectionSearchButton =======================================================

namespace
{
// Returns a copy because the provider, which owns the drawing, ends with this function. The
// recoloured version is preferred; null means neither was loaded.
std::unique_ptr<juce::Drawable> loadDrawing (const juce::String& path)
{
    SvgImageProvider provider (path);
    if (provider.recolouredDrawable != nullptr)
        return provider.recolouredDrawable->createCopy();
    if (provider.drawable != nullptr)
        return provider.drawable->createCopy();
    return nullptr;
}
} // namespace

CollectionSearchButton::CollectionSearchButton (CollectionTreeItem* item) : treeItem (item)
{
    searchIcon = loadDrawing ("icons/Collection_Search_Icon.svg");
    selectedIcon = loadDrawing ("icons/Collection_Selected_Icon.svg");
    disabledIcon = loadDrawing ("icons/Collection_Search_Disabled_Icon.svg");
    setClickingTogglesState (true);
    updateCurrentDrawable();
}

CollectionSearchButton::~CollectionSearchButton()
{
    if (currentIcon != nullptr)
        removeChildComponent (currentIcon);
}

// Toggled off shows the disabled drawing. Toggled on shows the selected one if this row is the
// sole selection, and the search one otherwise, so with two rows selected neither counts as alone.
void CollectionSearchButton::updateCurrentDrawable()
{
    juce::Drawable* chosen = disabledIcon.get();
    if (getToggleState())
    {
        bool alone = false;
        if (auto* item = treeItem.get(); item != nullptr && itemSelected)
        {
            auto* view = item->getOwnerView();
            alone = view == nullptr || view->getRootItem() == nullptr || view->getNumSelectedItems() <= 1;
        }
        chosen = alone ? selectedIcon.get() : searchIcon.get();
    }
    // A drawing that failed to load leaves the previous one in place.
    if (chosen == nullptr || chosen == currentIcon)
        return;
    if (currentIcon != nullptr)
        removeChildComponent (currentIcon);
    currentIcon = chosen;
    addAndMakeVisible (currentIcon);
    resized();
}

// Moves the drawing's own area to the origin, then stretches it to fill the button, width and
// height separately. An area at (2, 2) of 20 by 20 in a 10 by 10 button is scaled by 0.5. An empty
// area gets the identity transform, which avoids dividing by zero.
void CollectionSearchButton::resized()
{
    if (currentIcon == nullptr)
        return;
    juce::Rectangle<float> area;
    if (auto* composite = dynamic_cast<juce::DrawableComposite*> (currentIcon))
        area = composite->getContentArea();
    else
        area = currentIcon->getDrawableBounds();
    if (area.getWidth() > 0 && area.getHeight() > 0)
        currentIcon->setTransform (juce::AffineTransform::translation (-area.getX(), -area.getY())
                                       .scaled ((float) getWidth() / area.getWidth(), (float) getHeight() / area.getHeight()));
    else
        currentIcon->setTransform ({});
}

// CustomCollectionIcon =========================================================

CustomCollectionIcon::CustomCollectionIcon (bool local) : tileColour (CollectionLayoutConstants::defaultColour), localStyle (local)
{
    setInterceptsMouseClicks (false, false);
    setSize (16, 16);
}

CustomCollectionIcon::~CustomCollectionIcon() = default;

// Both setters start here, so a picture and an SVG are never shown together. Clearing
// shownImageUrl also returns paint and resized to their behaviour without a picture.
void CustomCollectionIcon::resetComponents()
{
    if (drawable != nullptr)
        removeChildComponent (drawable.get());
    drawable.reset();
    svgProvider.reset();
    if (shownImageUrl.isNotEmpty() || imageDrawable != nullptr)
    {
        shownImageUrl.clear();
        if (imageDrawable != nullptr)
            removeChildComponent (imageDrawable.get());
        imageDrawable.reset();
    }
}

void CustomCollectionIcon::setImage (const juce::Image& image, const juce::String& address)
{
    resetComponents();
    // Must be set before resized, which reads it to choose the size.
    shownImageUrl = address;
    imageDrawable = std::make_unique<juce::DrawableImage>();
    imageDrawable->setImage (image);
    addAndMakeVisible (*imageDrawable);
    resized();
    repaint();
}

void CustomCollectionIcon::setSvg (const juce::String& path, juce::Colour recolour)
{
    resetComponents();
    svgFile = path;
    svgProvider = std::make_unique<SvgImageProvider> (path);
    if (svgProvider->drawable != nullptr)
    {
        drawable = svgProvider->drawable->createCopy();
        // A fully transparent colour means the SVG keeps its own colours.
        if (! recolour.isTransparent())
            SvgImageProvider::recolourDrawable (drawable.get(), recolour);
        drawable->setName (path);
        addAndMakeVisible (*drawable);
    }
    resized();
    repaint();
}

void CustomCollectionIcon::paint (juce::Graphics& g)
{
    if (shownImageUrl.isNotEmpty())
        return;
    if (localStyle && tileColour.getAlpha() != 0)
    {
        g.setColour (tileColour);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
    }
}

void CustomCollectionIcon::resized()
{
    const int w = getWidth(), h = getHeight();
    // At width 16 the content is 12 pixels wide (12.8 cut down) with a margin of 2. Only a
    // non-local icon with an image address fills the whole width.
    const int s = (localStyle || shownImageUrl.isEmpty()) ? (int) (w * 0.8) : w;
    const juce::Rectangle<float> square ((float) ((w - s) / 2), (float) ((h - s) / 2), (float) s, (float) s);
    if (drawable != nullptr)
        drawable->setTransformToFit (square, juce::RectanglePlacement::centred);
    if (imageDrawable != nullptr)
        imageDrawable->setTransformToFit (square, juce::RectanglePlacement::centred);
}
