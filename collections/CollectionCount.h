#pragma once

#include <ColouredLabel.h>
#include <Icon.h>

/** The badge with the number of a collection's child collections: a small
    stack icon and the number. It takes no mouse clicks. */
class CollectionCount : public juce::Component
{
public:
    CollectionCount();

    void setCount (int n);
    int getTextWidth() const;
    juce::String getText() const { return countLabel.getText(); }
    void resized() override;

    Icon stackIcon { "icons/Collection_Stack_Fill.svg", 0x2000121 };
    ColouredLabel countLabel { {}, 0x2000121 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollectionCount)
};

class CollectionTreeItem;

/** The toggle that puts a collection into the search scope. It shows one of
    three drawings: disabled (not searched), search, or selected (searched and
    the only selected row of the tree). */
class CollectionSearchButton : public juce::ToggleButton
{
public:
    explicit CollectionSearchButton (CollectionTreeItem* item);
    ~CollectionSearchButton() override;

    void updateCurrentDrawable();
    void resized() override;
    void paintButton (juce::Graphics&, bool, bool) override {}
    void buttonStateChanged() override { updateCurrentDrawable(); }

    bool itemSelected = false;
    juce::Drawable* currentIcon = nullptr;
    std::unique_ptr<juce::Drawable> disabledIcon, searchIcon, selectedIcon;

private:
    juce::WeakReference<CollectionTreeItem> treeItem;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollectionSearchButton)
};

class SvgImageProvider;

/** A collection's 20-pixel icon: an SVG drawing (on a coloured tile for
    local collections) or a downloaded picture. */
class CustomCollectionIcon : public juce::Component
{
public:
    explicit CustomCollectionIcon (bool localStyle);
    ~CustomCollectionIcon() override;

    void resetComponents();
    void setImage (const juce::Image& image, const juce::String& address);
    /** Shows the SVG at this path below the images folder, recoloured as
        given (a transparent colour keeps the file's own colours). */
    void setSvg (const juce::String& path, juce::Colour recolour);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Colour tileColour;
    const bool localStyle;
    juce::String svgFile;
    juce::String shownImageUrl;
    std::unique_ptr<SvgImageProvider> svgProvider;
    std::unique_ptr<juce::Drawable> drawable;
    std::unique_ptr<juce::DrawableImage> imageDrawable;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomCollectionIcon)
};
