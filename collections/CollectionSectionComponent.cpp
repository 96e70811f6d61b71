/*
 * Shows a section heading of the collection tree as a row and passes its clicks on. The update
 * methods copy the record's properties and the tree item's state into the child components, mostly
 * as texts and visibilities. resized() then works out the positions from what is visible, so a
 * change of visibility has to be followed by a layout. Clicks on the row and on the customise
 * button go to callbacks of the owner tree, while the add button asks the tree item for a new
 * child.
 */
#include "CollectionSectionComponent.h"

#include "CollectionTree.h"
#include "CollectionTreeItem.h"

#include <CollectionConstants.h>
#include <Fonts.h>
#include <HelpInfoText.h>

namespace
{
namespace F = CollectionInfoFields;

} // namespace

CollectionSectionComponent::HoverOverlay::HoverOverlay()
{
    addAndMakeVisible (shadow);
}

void CollectionSectionComponent::HoverOverlay::resized()
{
    shadow.setBounds (0, 0, juce::jmin (40, getWidth()), getHeight());
}

void CollectionSectionComponent::HoverOverlay::paint (juce::Graphics& g)
{
    g.setColour (findColour (0x2000053, true));
    // The body starts 4 px inside the shadow's right edge, so no gap shows between them. The
    // second fill squares off the body's rounded left corners: at a width of 98 the body runs from
    // 36 to 98 and the square strip from 36 to 40.
    const int x = juce::jmin (36, getWidth());
    g.fillRoundedRectangle (juce::Rectangle<int> (x, 0, getWidth() - x, getHeight()).toFloat(), 4.0f);
    g.fillRect (x, 0, juce::jmin (4, getWidth() - x), getHeight());
}

CollectionSectionComponent::CollectionSectionComponent (CollectionTreeItem* item) : SharedCollectionTreeComponent (item)
{
    expandButton.addListener (this);
    expandButton.addMouseListener (this, false);
    addAndMakeVisible (expandButton);

    titleLabel.setFont (Fonts::baseMedium().withHeight (20.0f));
    titleLabel.setBorderSize ({});
    // The labels let clicks fall through to the row, so a click on the text reaches mouseUp() and
    // selects the section.
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    descriptionLabel.setColourId (0x2000006);
    descriptionLabel.lookAndFeelChanged();
    descriptionLabel.setFont (juce::Font (13.0f));
    descriptionLabel.setBorderSize ({});
    descriptionLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (descriptionLabel);

    count.setCount (1);
    addAndMakeVisible (count);
    addChildComponent (selectedIcon);
    addChildComponent (unsearchedIcon);

    hoverOverlay.addMouseListener (this, false);
    addChildComponent (hoverOverlay);
    setUpIconButton (addButton, "icons/Collection_Add_Icon.svg", 16);
    setUpIconButton (customizeButton, "icons/Collection_More_Icon.svg", 16);
    for (auto* button : { &addButton, &customizeButton })
    {
        // A mouse listener added without nested events hears only that one component, so the
        // overlay and the buttons on it are registered separately. mouseUp() tells them apart by
        // eventComponent.
        button->addListener (this);
        button->addMouseListener (this, false);
        hoverOverlay.addAndMakeVisible (*button);
    }

    helpId = HelpInfoText::Collections::SectionId;
    title = HelpInfoText::Collections::SectionTitle;
    description = HelpInfoText::Collections::SectionDescription;

    // Has to follow the set-up of the buttons, because the update for all properties also runs
    // updateHoverState(), which shows or hides the add button and lays out the row.
    updateFromProperty (F::allProperties);
    updateNumChildren();
}

CollectionSectionComponent::~CollectionSectionComponent() = default;

void CollectionSectionComponent::updateFromProperty (const juce::String& name)
{
    const bool all = name == F::allProperties;
    bool layOut = false;
    if (all || name == F::name)
    {
        // The title is only as wide as its text, and the count and the state
        // icon sit right of it: a new name needs a new layout. Without it a
        // section whose properties were rebuilt (cleared, then the search
        // flag, then the name) kept the empty title's width and no name.
        titleLabel.setText (state.getProperty (juce::Identifier (F::name)).toString(), juce::dontSendNotification);
        layOut = true;
    }
    if (all || name == F::description)
        descriptionLabel.setText (state.getProperty (juce::Identifier (F::description)).toString(), juce::dontSendNotification);
    if (all || name == F::searchedProperty)
    {
        auto* item = getTreeItem();
        unsearchedIcon.setVisible (item == nullptr || ! item->isSearched());
        layOut = true;
    }
    if (layOut)
        resized();
    if (all)
    {
        auto* item = getTreeItem();
        expandButton.setToggleState (item != nullptr && item->isExpanded(), juce::dontSendNotification);
        updateHoverState();
    }
}

void CollectionSectionComponent::updateNumChildren()
{
    const int n = state.isValid() ? state.getNumChildren() : 0;
    expandButton.setVisible (n > 0);
    count.setVisible (n > 0);
    count.setCount (n);
    resized();
}

void CollectionSectionComponent::updateHoverState()
{
    auto* item = getTreeItem();
    // Access below 2 hides the add button; a row without a tree item keeps it.
    addButton.setVisible (item == nullptr || item->getAccess() >= 2);
    hoverOverlay.setVisible (hovered);
    repaint();
    resized();
}

void CollectionSectionComponent::updateSelectionState()
{
    if (auto* item = getTreeItem())
        selectedIcon.setVisible (item->isSelected());
    resized();
}

void CollectionSectionComponent::buttonClicked (juce::Button* button)
{
    if (button == &expandButton)
        notifyExpandedStateChanged();
    else if (button == &customizeButton)
    {
        if (ownerTree != nullptr)
            ownerTree->onCustomizeClicked (this, getScreenBounds());
    }
    else if (button == &addButton)
    {
        if (auto* item = getTreeItem())
            item->addNewChildCollection();
    }
}

void CollectionSectionComponent::mouseUp (const juce::MouseEvent& e)
{
    // Releases on the buttons arrive here as well, through their mouse listeners. Without this
    // check, opening a section or adding to it would also select it.
    if (e.eventComponent == &expandButton || e.eventComponent == &addButton || e.eventComponent == &customizeButton)
        return;
    if (ownerTree != nullptr)
        ownerTree->onCollectionSelected (getTreeItem(), e.mods);
}

void CollectionSectionComponent::resized()
{
    const int H = getHeight();
    auto area = getLocalBounds().withTrimmedRight (3);
    if (hoverOverlay.isVisible())
    {
        // The overlay takes its space first, so the texts get shorter on hover instead of running
        // under the buttons. In a row 300 wide it covers 199 to 297, and the text column, which
        // starts at 28, ends at 196 instead of 294.
        hoverOverlay.setBounds (area.removeFromRight (juce::jmin (98, area.getWidth())));
        const int w = hoverOverlay.getWidth(), h = hoverOverlay.getHeight();
        customizeButton.setBounds (w - 24, (h - 16) / 2, 16, 16);
        addButton.setBounds (w - 48, (h - 16) / 2, 16, 16);
    }
    area.removeFromLeft (6);
    area.removeFromRight (3);
    expandButton.setBounds (area.getX(), (H - 12) / 2, 12, 12);
    area.removeFromLeft (12 + 10);

    auto column = area.withTrimmedTop (10).withTrimmedBottom (10);
    const int titleWidth = juce::jmin (titleLabel.getFont().getStringWidth (titleLabel.getText()) + 6, column.getWidth());
    titleLabel.setBounds (column.getX(), 10, titleWidth, 20);
    int x = column.getX() + titleWidth;
    if (count.isVisible())
    {
        // A long title can use up the whole column; the count then shrinks, down to a width of 0,
        // rather than passing the column's right edge.
        const int w = juce::jmin (count.getTextWidth() + 13, juce::jmax (0, column.getRight() - x));
        count.setBounds (x, 10, w, 20);
        x += w + 8;
    }
    // Both icons use the same slot after the title and count, and the selected icon has
    // precedence.
    Icon* stateIcon = selectedIcon.isVisible() ? &selectedIcon : (unsearchedIcon.isVisible() ? &unsearchedIcon : nullptr);
    if (stateIcon != nullptr)
        stateIcon->setBounds (x, 10 + (20 - 14) / 2, 14, 14);
    descriptionLabel.setBounds (column.getX(), H - 10 - 17, column.getWidth(), 17);
}

void CollectionSectionComponent::paint (juce::Graphics& g)
{
    if (hovered)
    {
        g.setColour (findColour (0x2000053, true));
        g.fillRoundedRectangle (getLocalBounds().withTrimmedRight (3).toFloat(), 4.0f);
    }
    auto* item = getTreeItem();
    if (item != nullptr && item->hasHiddenSearchedChildren())
    {
        // Centres a 6 px dot on the icon's bounds, then shifts it 1 px up and left: for an icon at
        // x 100 that is 14 wide, the dot starts at 100 - 1 + 4 = 103.
        const auto b = unsearchedIcon.getBounds();
        g.setColour (findColour (0x2000008, true));
        g.fillEllipse ((float) (b.getX() - 1 + (b.getWidth() - 6) / 2), (float) (b.getY() - 1 + (b.getHeight() - 6) / 2), 6.0f, 6.0f);
    }
}
