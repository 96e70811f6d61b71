/*
 * Shows one collection as a row of labels, icons and buttons, and turns mouse and button input
 * into calls on the item, its listeners or the owning tree. Values flow from state through
 * updateFromProperty into the child components, and a full refresh uses the same path as a single
 * change. Hovering, renaming and child counts decide which controls are visible, and resized then
 * gives bounds according to that visibility, so a visibility change needs a layout after it. The
 * item and the owning tree can each be null, and the methods check before using them.
 */
#include "CollectionTreeItemComponent.h"

#include "CollectionTree.h"

#include <CollectionConstants.h>
#include <HelpInfoText.h>
#include <NotificationPopup.h>
#include <OfflineMode.h>
#include <PseudoModalPresenter.h>
#include <ResourceUtilities.h>
#include <collections/CollectionInfo.h>

namespace
{
namespace F = CollectionInfoFields;

// F::allProperties acts as a wildcard that matches every property, so one call to
// updateFromProperty with it refreshes the whole row, as the constructor does.
bool matches (const juce::String& name, const juce::String& property)
{
    return name == F::allProperties || name == property;
}

void setIconHeightEverywhere (ColouredButton& button, int height)
{
    button.setButtonIconHeight (height, ColouredButton::All);
}

// Line breaks are deleted, not replaced by spaces, so "kick\nsnare" becomes "kicksnare".
juce::String oneLine (juce::String text)
{
    return text.removeCharacters ("\r\n");
}
} // namespace

// A null item is accepted and gives an empty description and a row that is neither local nor a
// watched folder. Whether the row is a watched folder is settled here; such a row never gets its
// target and add buttons set up, listened to or added as children.
CollectionTreeItemComponent::CollectionTreeItemComponent (CollectionTreeItem* item)
    : SharedCollectionTreeComponent (item),
      searchButton (item),
      icon (item != nullptr && item->isLocal()),
      descriptionLabel (oneLine (item != nullptr ? item->getCollectionTree().getProperty (juce::Identifier (F::description)).toString()
                                                 : juce::String()),
                        0x2000121),
      watchedFolder (item != nullptr && item->isWatchedFolderCollection())
{
    const auto hand = juce::MouseCursor::PointingHandCursor;

    nameLabel.setFont (juce::Font (18.0f));
    nameLabel.setColour (juce::Label::textWhenEditingColourId, findColour (0x2000004, true));
    nameLabel.setMinimumHorizontalScale (1.0f);
    nameLabel.setBorderSize ({});
    // The label never opens its own editor on a click, and it lets clicks through so that the row
    // receives them. Editing starts only through startRename, which turns the label's mouse
    // handling back on for the duration.
    nameLabel.setEditable (false, false, false);
    nameLabel.setInterceptsMouseClicks (false, false);
    // Undoes startRename: clicks pass through the label again, listeners get the label's text, and
    // updateNumChildren brings back the count and lays the row out. The other hidden controls
    // return with the next updateHoverState. The loop runs backwards so that a listener removing
    // itself does not shift those still to be called.
    nameLabel.onEditorHide = [this] {
        nameLabel.setInterceptsMouseClicks (false, false);
        const auto text = nameLabel.getText();
        for (int i = itemListeners.size(); --i >= 0;)
            itemListeners.getUnchecked (i)->titleTextChanged (text);
        updateTextState();
        updateNumChildren();
    };

    descriptionLabel.setFont (juce::Font (12.0f));
    descriptionLabel.setMinimumHorizontalScale (1.0f);
    descriptionLabel.setBorderSize ({});
    descriptionLabel.setEditable (false);
    descriptionLabel.setInterceptsMouseClicks (false, false);

    rescanButton.setButtonIcon ("icons/Restart_Icon.svg", true);
    rescanButton.overrideContentColour (0x2000064, ColouredButton::All);
    setIconHeightEverywhere (rescanButton, 11);
    rescanButton.setMouseCursor (hand);
    rescanButton.setTooltip ("This folder is out of date with the filesystem. Click to rescan.");

    namespace H = HelpInfoText::Collections;
    if (! watchedFolder)
    {
        targetButton.setButtonIcon ("icons/Collection_Target_Icon.svg", true);
        setIconHeightEverywhere (targetButton, 16);
        targetButton.setMouseCursor (hand);
        targetButton.setClickingTogglesState (true);
        targetButton.setTooltip ("Targets this collection as a shortcut for adding sounds. When target is selected, use keyboard shortcut "
                                 "'T' or the target icon or context menu for sounds in the results list to add the selected sound(s) to this "
                                 "collection.");
        targetButton.helpId = H::TargetButtonId;
        targetButton.title = H::TargetButtonTitle;
        targetButton.description = H::TargetButtonDescription;

        setUpIconButton (addButton, "icons/Collection_Add_Icon.svg", 14);
        addButton.helpId = H::AddCollectionId;
        addButton.title = H::AddCollectionTitle;
        addButton.description = H::AddCollectionDescription;
    }

    setUpIconButton (customizeButton, "icons/Collection_More_Icon.svg", 14);
    customizeButton.helpId = H::CustomizeColId;
    customizeButton.title = H::CustomizeColTitle;
    customizeButton.description = H::CustomizeColDescription;

    juce::Array<juce::Button*> buttons { &searchButton, &expandButton, &rescanButton, &customizeButton };
    if (! watchedFolder)
        buttons.addArray ({ &targetButton, &addButton });
    for (auto* button : buttons)
    {
        button->addListener (this);
        // The row also hears the mouse events of its buttons, so a right-click on a button still
        // opens the row's menu. This is why mouseDown and mouseUp must check which component an
        // event came from.
        button->addMouseListener (this, false);
    }

    if (watchedFolder)
    {
        helpId = H::WatchedFolderCollectionId;
        title = H::WatchedFolderCollectionTitle;
        description = H::WatchedFolderCollectionDescription;
    }
    else
    {
        helpId = H::CollectionId;
        title = H::CollectionTitle;
        description = H::CollectionDescription;
    }

    unavailableOffline = OfflineMode::isOffline() && ! (item != nullptr && item->isLocal());
    imageCallbackData = std::make_shared<ImageCallbackData>();
    imageCallbackData->row = this;

    if (item != nullptr)
    {
        // The item outlives or predeceases the row independently, so the destructor looks it up
        // again before removing this listener.
        item->addActionListener (this);
        // A rename asked for before this row was made starts once the row
        // is laid out.
        if (item->renamePending)
            juce::MessageManager::callAsync ([self = juce::Component::SafePointer<CollectionTreeItemComponent> (this)] {
                // The row may be deleted before this message runs, hence the SafePointer. The flag
                // is read again because startRename clears it: a rename already started by the
                // item's action message is not started a second time.
                if (self != nullptr)
                    if (auto* row = self->getTreeItem(); row != nullptr && row->renamePending)
                        self->startRename();
            });
    }

    // Controls added with addChildComponent stay hidden until one of the update methods, or the
    // lines below, show them.
    addChildComponent (syncIcon);
    addChildComponent (sharedIcon);
    addChildComponent (rescanButton);
    if (! watchedFolder)
    {
        addChildComponent (targetButton);
        addAndMakeVisible (addButton);
    }
    addAndMakeVisible (customizeButton);
    addAndMakeVisible (icon);
    // The size is needed before the first layout, because the refresh below can request artwork,
    // which is scaled from the icon's width and height.
    icon.setSize (20, 20);
    addChildComponent (searchButton);
    addChildComponent (expandButton);
    addAndMakeVisible (nameLabel);
    addChildComponent (descriptionLabel);
    addChildComponent (count);

    descriptionLabel.setVisible (true);
    updateFromProperty (F::allProperties);
    updateNumChildren();
    searchButton.setVisible (browsing());
}

// The callout goes before its presenter because its close button holds a raw pointer to the
// presenter. Releasing imageCallbackData makes the weak pointers held by unfinished downloads
// expire.
CollectionTreeItemComponent::~CollectionTreeItemComponent()
{
    if (auto* item = getTreeItem())
        item->removeActionListener (this);
    welcomeCallout.reset();
    calloutPresenter.reset();
    imageCallbackData.reset();
}

// A row without an owning tree counts as browsing.
bool CollectionTreeItemComponent::browsing() const
{
    return ownerTree == nullptr || ownerTree->browsingMode;
}

// An access level of 2 or more allows editing; a row without an item is treated as editable.
bool CollectionTreeItemComponent::editable() const
{
    auto* item = getTreeItem();
    return item == nullptr || item->getAccess() >= 2;
}

// Nothing is drawn unless the look-and-feel in force also implements CollectionTreeLook.
void CollectionTreeItemComponent::paint (juce::Graphics& g)
{
    if (auto* look = dynamic_cast<CollectionTreeLook*> (&getLookAndFeel()))
        look->drawCollectionTreeItem (g, describeRow(), 4);
}

namespace
{
/** Collections above the item: its stored depth when it has one, -1 for the
    root, otherwise counted up the tree. */
int depthOf (const CollectionTreeItem& item)
{
    if (item.getStoredDepth() >= 0)
        return item.getStoredDepth();
    if (item.getParentItem() == nullptr)
        return -1;
    // Only CollectionTreeItem ancestors count. For example, an item without a stored depth that
    // sits under a heading under the root gets 2.
    int depth = 0;
    for (auto* parent = item.getParentItem(); parent != nullptr; parent = parent->getParentItem())
        if (dynamic_cast<CollectionTreeItem*> (parent) != nullptr)
            ++depth;
    return depth;
}
} // namespace

// Collects what the look-and-feel needs into a plain struct, so drawing does not have to touch the
// item. Without an item, only size, hover and corner flags are filled in and the rest keeps its
// defaults.
CollectionTreeLook::Row CollectionTreeItemComponent::describeRow() const
{
    CollectionTreeLook::Row row;
    row.width = getWidth();
    row.height = getHeight();
    row.hovered = isHovered();
    row.cornerFlags = getCornerFlags (false);
    if (auto* item = getItem())
    {
        row.hasItem = true;
        row.depth = depthOf (*item);
        row.selected = item->isSelected();
        row.expanded = item->isExpanded();
        row.hiddenSearchedChildren = item->hasHiddenSearchedChildren();
        row.itemHeight = item->getItemHeight();
    }
    return row;
}

// Properties ===================================================================

void CollectionTreeItemComponent::updateFromProperty (const juce::String& name)
{
    // Each block below tests the name for itself, so a single property runs only its own part
    // while F::allProperties runs them all in this order. Parts that depend on the item switch
    // their control off when it is null.
    auto* item = getTreeItem();

    if (matches (name, F::name))
        nameLabel.setText (state.getProperty (juce::Identifier (F::name)).toString(), juce::dontSendNotification);
    if (matches (name, F::description))
        descriptionLabel.setText (oneLine (state.getProperty (juce::Identifier (F::description)).toString()), juce::dontSendNotification);
    if (matches (name, F::imageUrl) || matches (name, F::iconUrl))
        downloadArtwork();
    if (matches (name, F::icon))
        chooseIcon();
    if (matches (name, F::iconColour))
    {
        // The colour is stored as hexadecimal text and read as alpha, red, green, blue. "ff336699"
        // is opaque, whereas "336699" has an alpha of 0, which chooseIcon treats as having no tile
        // colour.
        const auto colour = juce::Colour ((juce::uint32) state.getProperty (juce::Identifier (F::iconColour)).toString().getHexValue32());
        if (colour != icon.tileColour)
        {
            icon.tileColour = colour;
            icon.repaint();
        }
    }
    if (matches (name, F::searchedProperty))
    {
        // No notification is sent, otherwise showing the stored state would come back through
        // buttonClicked and be reported to the listeners as a user action.
        searchButton.setToggleState (item != nullptr && item->isSearched(), juce::dontSendNotification);
        repaint();
    }
    // The target button of a targeted collection is shown even without hovering, so a change of
    // target has to recompute visibility, not just the colour.
    if (matches (name, F::targetedProperty))
        updateHoverState();
    if (matches (name, F::syncStateProperty))
    {
        updateSyncStatus();
        syncIcon.repaint();
        updateHoverState();
    }
    if (matches (name, F::isSharedProperty))
        sharedIcon.setVisible (item != nullptr && (bool) state.getProperty (juce::Identifier (F::isSharedProperty), false));
    if (matches (name, F::needsRescanProperty))
    {
        // resized gives bounds only to a visible rescan button, so the layout has to come after it
        // is shown.
        const bool needsRescan = (bool) state.getProperty (juce::Identifier (F::needsRescanProperty), false);
        rescanButton.setVisible (needsRescan);
        if (needsRescan)
            resized();
    }
    if (matches (name, F::id))
        syncIcon.setVisible (item != nullptr && item->isUserCloudCollection());
    // This is a direct comparison, so the expand button's toggle state is taken from the item only
    // on a full refresh; a call for a single property leaves it alone.
    if (name == F::allProperties)
        expandButton.setToggleState (item != nullptr && item->isExpanded(), juce::dontSendNotification);
}

juce::Image CollectionTreeItemComponent::scaleForIcon (const juce::Image& image, int width, int height)
{
    return image.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

// Fetches an image only when no specific icon is chosen, since a named icon other than the default
// takes precedence. The icon address is preferred and the image address is the fallback. Nothing
// is fetched when there is no address, when that address is already shown, or when no owning tree
// can do the download.
void CollectionTreeItemComponent::downloadArtwork()
{
    const auto iconName = state.getProperty (juce::Identifier (F::icon)).toString();
    if (iconName.isNotEmpty() && iconName != CollectionInfoConstants::iconIdentifierDefault)
        return;
    auto address = state.getProperty (juce::Identifier (F::iconUrl)).toString();
    if (address.isEmpty())
        address = state.getProperty (juce::Identifier (F::imageUrl)).toString();
    if (address.isEmpty() || address == icon.shownImageUrl || ownerTree == nullptr)
        return;

    // The download may finish after the row has been deleted. The callback therefore holds only a
    // weak pointer, which no longer locks once the destructor has run. An invalid image is ignored
    // and leaves the present icon in place.
    std::weak_ptr<ImageCallbackData> weak = imageCallbackData;
    ownerTree->downloadImage (address, [weak, address] (juce::Image image, juce::String, int) {
        auto data = weak.lock();
        if (data == nullptr || data->row == nullptr || ! image.isValid())
            return;
        auto& rowIcon = data->row->icon;
        // The image is kept at twice the icon's size, so a 20 by 20 icon holds 40 by 40 pixels and
        // stays sharp on displays with two pixels per unit.
        rowIcon.setImage (scaleForIcon (image, rowIcon.getWidth() * 2, rowIcon.getHeight() * 2), address);
    });
}

// Uses the collection's own icon if its file exists in the images folder. Failing that, an image
// already downloaded stays, and only then does the default icon appear.
void CollectionTreeItemComponent::chooseIcon()
{
    CollectionInfo record (state);
    const auto path = record.iconPath();
    juce::String file;
    if (record.icon().isNotEmpty() && path.isNotEmpty() && ResourceUtilities::getImagesFolder().getChildFile (path).existsAsFile())
        file = path;
    else if (icon.shownImageUrl.isNotEmpty())
        return;
    else
        file = CollectionLayoutConstants::defaultIcon;

    // The order of these tests matters. A local row with a visible tile colour gets a white icon,
    // even the default one; a local row without a tile colour gets the themed colour for the
    // default icon and white for others. A non-local row with its own icon passes on the default,
    // fully transparent colour.
    juce::Colour recolour;
    if (icon.localStyle && icon.tileColour.getAlpha() != 0)
        recolour = juce::Colours::white;
    else if (file == CollectionLayoutConstants::defaultIcon)
        recolour = icon.findColour (0x2000013, true);
    else if (icon.localStyle)
        recolour = juce::Colours::white;
    icon.setSvg (file, recolour);
}

// States 11 and 12 are at rest: 12 shows as failed and 11 as up to date. Any other value shows as
// syncing and animates. A row without an item is handled like state 11.
void CollectionTreeItemComponent::updateSyncStatus()
{
    auto* item = getTreeItem();
    const int syncState = item != nullptr ? CollectionInfo (state).getSyncState() : 11;
    if (item == nullptr || syncState == 11 || syncState == 12)
    {
        syncIcon.setStatus (syncState == 12 && item != nullptr ? SyncConstants::failed : SyncConstants::upToDate);
        if (syncIcon.isAnimationRunning())
            syncIcon.stopAnimation();
    }
    else
    {
        syncIcon.setStatus (SyncConstants::syncing);
        syncIcon.startAnimation();
    }
}

// Counts direct children only. The count is set before the layout because resized reads its text
// width.
void CollectionTreeItemComponent::updateNumChildren()
{
    const int n = state.getNumChildren();
    expandButton.setVisible (n > 0);
    count.setVisible (n > 0);
    count.setCount (n);
    resized();
}

// Uses unavailableOffline as it stands. updateHoverState recalculates it before calling this,
// while the end of a rename uses the last value.
void CollectionTreeItemComponent::updateTextState()
{
    nameLabel.setColourId (unavailableOffline ? 0x2000006 : 0x2000004);
    nameLabel.lookAndFeelChanged();
    nameLabel.setFont (nameLabel.getFont().withStyle (juce::Font::plain));
}

// Recalculates the offline dimming, then which controls are visible, and lays out last because the
// layout depends on that visibility.
void CollectionTreeItemComponent::updateHoverState()
{
    auto* item = getTreeItem();
    unavailableOffline = OfflineMode::isOffline() && ! (item != nullptr && item->isLocal());
    const float alpha = unavailableOffline ? 0.5f : 1.0f;
    icon.setAlpha (alpha);
    expandButton.setAlpha (alpha);
    updateTextState();

    // While the name is being edited the visibility is left alone, so hovering does not bring back
    // the controls that startRename hid.
    if (browsing() && ! nameLabel.isBeingEdited())
    {
        const bool canEdit = editable();
        const bool isTarget = item != nullptr && item->isTarget();
        if (! watchedFolder)
        {
            // Adding needs both hover and edit access. The target button also stays up on the
            // targeted row without hover, but still needs edit access, while the customize button
            // needs hover alone.
            addButton.setVisible (hovered && canEdit);
            targetButton.setVisible ((hovered || isTarget) && canEdit);
            targetButton.overrideContentColour (isTarget ? 0x2000008 : 0x2000012, ColouredButton::All);
        }
        customizeButton.setVisible (hovered);
        syncIcon.setVisible (item != nullptr && item->isUserCloudCollection());
        sharedIcon.setVisible (item != nullptr && (bool) state.getProperty (juce::Identifier (F::isSharedProperty), false));
    }
    repaint();
    resized();
}

// Only visibility changes here, without a new layout. While browsing, with no rename open, the
// next updateHoverState decides again what is shown.
void CollectionTreeItemComponent::hideControlsForDragImage()
{
    addButton.setVisible (false);
    customizeButton.setVisible (false);
    targetButton.setVisible (false);
    syncIcon.setVisible (false);
    sharedIcon.setVisible (false);
}

// Layout =======================================================================

void CollectionTreeItemComponent::resized()
{
    // The layout cuts slots off the two ends of one shrinking area, so the order of the calls is
    // the order on screen. Items of depth 0 and 1, the root and headings, are not laid out.
    auto* item = getTreeItem();
    if (item == nullptr || item->getDepth() < 2 || getWidth() <= 0 || getHeight() <= 0)
        return;

    auto area = juce::Rectangle<int> (0, 1, getWidth(), getHeight() - 1);
    // Centres a control in its slot at full size, even when the slot is smaller: a 16 wide control
    // in a 4 wide slot starts 6 to the left of it.
    const auto place = [] (juce::Component& c, juce::Rectangle<int> slot, int w, int h) {
        c.setBounds (slot.getX() + (slot.getWidth() - w) / 2, slot.getY() + (slot.getHeight() - h) / 2, w, h);
    };
    const auto takeLeft = [&area] (int n) { return area.removeFromLeft (juce::jmin (n, area.getWidth())); };
    const auto takeRight = [&area] (int n) { return area.removeFromRight (juce::jmin (n, area.getWidth())); };

    const bool withDescription = descriptionLabel.isVisible() && descriptionLabel.getText().isNotEmpty();
    const bool browse = browsing();

    if (browse)
    {
        takeLeft (3);
        place (searchButton, takeLeft (18), 18, 18);
    }
    // Each level below a top-level collection indents by 22. When browsing at depth 3 the expand
    // button starts at 3 + 18 + 22 + 6 = 49, the icon at 71 and the name at 99. The expand slot is
    // taken even when the button is hidden, which keeps names at one level aligned.
    takeLeft (22 * (item->getDepth() - 2));
    takeLeft (6);
    place (expandButton, takeLeft (12), 12, 12);
    takeLeft (10);
    place (icon, takeLeft (20), 20, 20);
    takeLeft (8);
    // The right-hand buttons take their space before the name is measured, so a long name cannot
    // run beneath them.
    takeRight (3);
    if (browse && customizeButton.isVisible())
    {
        takeRight (8);
        place (customizeButton, takeRight (16), 16, 16);
        takeRight (8);
    }
    if (browse && addButton.isVisible())
    {
        place (addButton, takeRight (16), 16, 16);
        takeRight (8);
    }

    if (withDescription)
    {
        // In a row 41 high, the area is 40 high from y = 1. The lower half starts at 21, putting
        // the description at 25 to 37; removing 8 from the top of the upper half leaves 9 to 21,
        // and the 18 high name centred there covers 6 to 24.
        const auto lower = area.removeFromBottom (area.getHeight() / 2);
        descriptionLabel.setBounds (area.getX(), lower.getY() + 4, area.getWidth(), juce::jmin (lower.getHeight() - 4, 12));
        area.removeFromTop (8);
    }

    // During a rename the editor takes nearly all the remaining width, and the controls that
    // normally follow the name are given no new bounds.
    if (nameLabel.isBeingEdited())
    {
        nameLabel.setBounds (area.getX(), area.getY() + (area.getHeight() - 18) / 2, area.getWidth() - 11, 18);
        return;
    }

    // The name may use only what the visible controls after it leave over, so a long name is cut
    // short instead of pushing them out. Each deduction is the control's width plus its gap, such
    // as 20 + 8 for the sync icon. With 300 left and the sync icon and target button visible, the
    // limit is 300 - 8 - 16 - 28 = 248. These numbers must match the slots taken below.
    int maxWidth = area.getWidth() - 8;
    if (targetButton.isVisible())
        maxWidth -= 16;
    if (count.isVisible())
        maxWidth -= count.getTextWidth() + 13 + 8;
    if (syncIcon.isVisible())
        maxWidth -= 28;
    if (rescanButton.isVisible())
        maxWidth -= 19;
    if (sharedIcon.isVisible())
        maxWidth -= 22;
    // A short name takes only its text width, so the controls follow right behind it. The lower
    // bound of 0 covers rows too narrow for their controls.
    const int nameWidth = juce::jmax (0, juce::jmin (nameLabel.getFont().getStringWidth (nameLabel.getText()), maxWidth));
    place (nameLabel, takeLeft (nameWidth), nameWidth, 18);
    takeLeft (8);

    if (syncIcon.isVisible())
    {
        place (syncIcon, takeLeft (20), 20, 20);
        takeLeft (8);
    }
    if (rescanButton.isVisible())
    {
        place (rescanButton, takeLeft (11), 11, 11);
        takeLeft (8);
    }
    if (sharedIcon.isVisible())
    {
        place (sharedIcon, takeLeft (14), 14, 14);
        takeLeft (8);
    }
    if (count.isVisible())
    {
        count.setBounds (takeLeft (count.getTextWidth() + 13));
        takeLeft (8);
    }
    if (targetButton.isVisible())
        place (targetButton, takeLeft (16), 16, 16);
}

// Mouse and buttons ============================================================

void CollectionTreeItemComponent::mouseDown (const juce::MouseEvent& e)
{
    // The menu case comes first so that a right-click works anywhere on the row, including over
    // the search button.
    auto* item = getTreeItem();
    if (e.mods.isPopupMenu())
    {
        if (ownerTree != nullptr)
            ownerTree->onRightClick (item);
        return;
    }
    // The search button handles its own click; continuing would toggle it again through the strip
    // test below.
    if (e.eventComponent == &searchButton)
        return;

    const auto local = e.getEventRelativeTo (this).getPosition();
    // The whole left strip, up to x = 22, acts as the search button, which itself covers only 3 to
    // 21. The toggle is set silently and buttonClicked called by hand, so listeners hear of it
    // once.
    if (browsing() && local.x <= 22)
    {
        searchButton.setToggleState (! searchButton.getToggleState(), juce::dontSendNotification);
        buttonClicked (&searchButton);
    }
    // A press on one of the buttons is not a click on the collection.
    if (e.eventComponent == this || e.eventComponent == &nameLabel || e.eventComponent == &descriptionLabel)
    {
        resetDrag();
        if (ownerTree != nullptr)
            ownerTree->onCollectionClicked (item);
    }
}

// Selection waits for the release, so starting a drag does not select the row. The search strip,
// an open rename, the popup button and disabled rows are excluded too, and the click count keeps
// the second release of a double-click from selecting again.
void CollectionTreeItemComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto* from = e.eventComponent;
    if (! browsing() || from == &searchButton || from == &expandButton || from == &customizeButton || from == &targetButton
        || from == &rescanButton)
        return;
    const auto local = e.getEventRelativeTo (this).getPosition();
    if (local.x <= 22 || nameLabel.isBeingEdited() || e.mods.isPopupMenu() || e.mouseWasDraggedSinceMouseDown()
        || e.getNumberOfClicks() != 1 || ! isEnabled())
        return;
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (! parent->isEnabled())
            return;
    resetDrag();
    if (ownerTree != nullptr)
        ownerTree->onCollectionSelected (getTreeItem(), e.mods);
}

void CollectionTreeItemComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    // Edit access has to be checked here, because startRename itself turns away only watched
    // folders.
    if (editable())
        startRename();
}

// Search and target changes go to the item listeners with the button's new toggle state, which is
// already set by the time this runs. Adding goes directly to the item, and rescanning and
// customizing go to the owning tree.
void CollectionTreeItemComponent::buttonClicked (juce::Button* button)
{
    auto* item = getTreeItem();
    if (button == &expandButton)
        notifyExpandedStateChanged();
    else if (button == &searchButton)
    {
        for (int i = itemListeners.size(); --i >= 0;)
            itemListeners.getUnchecked (i)->searchedStateChanged (searchButton.getToggleState());
    }
    else if (button == &addButton)
    {
        if (item != nullptr)
            item->addNewChildCollection();
    }
    else if (button == &rescanButton)
    {
        if (ownerTree != nullptr)
            ownerTree->onRescanClicked (item);
    }
    else if (button == &customizeButton)
    {
        if (ownerTree != nullptr)
            ownerTree->onCustomizeClicked (this, getScreenBounds());
    }
    else if (button == &targetButton)
    {
        for (int i = itemListeners.size(); --i >= 0;)
            itemListeners.getUnchecked (i)->targetedStateChanged (targetButton.getToggleState());
    }
}

void CollectionTreeItemComponent::updateSelectionState()
{
    if (auto* item = getTreeItem())
    {
        searchButton.itemSelected = item->isSelected();
        searchButton.updateCurrentDrawable();
    }
}

// This is how a rename request reaches a row that already exists; a row made later picks it up
// through renamePending in the constructor. Other messages are ignored.
void CollectionTreeItemComponent::actionListenerCallback (const juce::String& message)
{
    if (message == CollectionTreeItem::editTitleTextMessage)
        startRename();
}

void CollectionTreeItemComponent::startRename()
{
    // The request is cleared before the watched-folder test, so a row that refuses to rename still
    // uses it up and no later row tries again.
    if (auto* item = getTreeItem())
        item->renamePending = false;
    if (watchedFolder)
        return;
    // Hiding these controls leaves their room to the editor; the label's onEditorHide handler
    // starts bringing them back.
    count.setVisible (false);
    addButton.setVisible (false);
    customizeButton.setVisible (false);
    targetButton.setVisible (false);
    syncIcon.setVisible (false);
    sharedIcon.setVisible (false);
    // The editor is a child of the label, so the label must let clicks reach its children before
    // the editor opens.
    nameLabel.setInterceptsMouseClicks (true, true);
    nameLabel.setColour (juce::TextEditor::textColourId, juce::Colour (128, 128, 128));
    nameLabel.showEditor();
    // The editor must have the keys before the first letter is typed: opened
    // from the row menu or a new collection's command, the window may not
    // have the focus yet, and the letters then ran the one-letter commands.
    if (auto* editor = nameLabel.getCurrentTextEditor())
        focusClaim.claim (*editor);
    // The layout has to follow showEditor, since resized picks the wide editing bounds only once
    // the label reports that it is being edited.
    resized();
    repaint();
}

void CollectionTreeItemComponent::showSubscriptionWelcomeCallout()
{
    // The presenter and callout are created on first use and kept for later calls, while the
    // options are worked out again each time from the row's current layout.
    if (calloutPresenter == nullptr)
    {
        calloutPresenter = std::make_unique<PseudoModalPresenter>();
        welcomeCallout = std::make_unique<SimpleCallout>();
        welcomeCallout->label.text = "Select your subscription collection here to search sounds with unlimited access.";
        welcomeCallout->closeButton.setButtonText ("GOT IT!");
        auto* presenter = calloutPresenter.get();
        welcomeCallout->closeButton.onClick = [presenter] { presenter->hide(); };
    }
    calloutPresenter->dismissable = false;
    calloutPresenter->drawsOverlay = false;

    AccessoryPopup::Options options;
    options.targetGap = 2;
    options.edgeInset = 25;
    // The offset is measured from the centre of the row to the centre of the icon. In a row 300
    // wide with the icon at x = 49, it is 59 - 150 = -91, which is left of centre.
    options.indicatorOffsetX = (icon.getX() + icon.getWidth() / 2) - getWidth() / 2;
    options.indicatorOffsetY = 0;
    options.indicatorStyle = AccessoryPopup::Triangle;
    options.attachments = AccessoryPopup::AttachmentGroup::Any;
    options.backgroundColourId = 0x1001b00;
    options.outlineColourId = 0x2000150;
    options.outlineThickness = 1.0f;
    options.cornerSize = 6.0f;
    options.useDesktopWindow = false;
    options.preferCentred = false;
    options.width = 290;
    options.height = 96;
    calloutPresenter->showAccessoryPopup (*welcomeCallout, *this, options);
}
