#pragma once

#include "CollectionCount.h"
#include "SharedCollectionTreeComponent.h"

#include <ColouredButton.h>
#include <Icon.h>
#include <RectangleContainer.h>

/** The row of a section heading ("System Collections", "My Collections",
    "Store"): expander, title with child count and state icon, description,
    and on hover an overlay with the add and customise buttons. */
class CollectionSectionComponent : public SharedCollectionTreeComponent,
                                   public juce::Button::Listener
{
public:
    explicit CollectionSectionComponent (CollectionTreeItem* item);
    ~CollectionSectionComponent() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Component* getCustomizePopupFocus() override { return &customizeButton; }
    void updateFromProperty (const juce::String& propertyName) override;
    void updateNumChildren() override;
    void updateHoverState() override;
    void updateSelectionState() override;

    void buttonClicked (juce::Button*) override;

    /** The overlay at the right end shown on hover. */
    class HoverOverlay : public juce::Component
    {
    public:
        HoverOverlay();
        void paint (juce::Graphics&) override;
        void resized() override;
        ShadowComponent shadow { ShadowComponent::Right, 0x2000053, 1.0f, 4 };
    };

    ColouredLabel titleLabel { {}, 0x2000126 };
    ColouredLabel descriptionLabel { {}, 0x2000126 };
    CollectionCount count;
    Icon selectedIcon { "icons/Collection_Section_Selected_Icon.svg", -1 };
    Icon unsearchedIcon { "icons/Collection_Section_Unsearched_Icon.svg", -1 };
    HoverOverlay hoverOverlay;
    ColouredButton addButton;
    ColouredButton customizeButton;

private:
    JUCE_DECLARE_NON_COPYABLE (CollectionSectionComponent)
};
