/*
 * Builds and runs the popup that edits one collection: a colour picker, a grid of icon tiles and a
 * column of action buttons. User input arrives in buttonClicked or colourChosen, which update the
 * popup's own display and pass the change out through callbacks or the owner. setCurrentIcon and
 * showColour change only the display and share selectedIconIndex, which says which tile carries
 * the chosen colour. resized stacks whatever is visible and leaves the height it used in
 * contentHeight, so visibility has to be settled before layout.
 */
#include "CollectionItemCustomizer.h"
#include "RoundedPanel.h"

#include "CollectionsPanelOwner.h"

#include <CollectionConstants.h>
#include <DesktopLauncher.h>
#include <ResourceUtilities.h>
#include <collections/CollectionInfo.h>

namespace
{
void styleTitle (ColouredLabel& label)
{
    label.setFont (juce::Font (14.0f));
    label.setAlpha (0.5f);
}

void styleSeparators (RectangleContainer& shadow, RectangleContainer& light)
{
    shadow.setBackgroundDefaultColour (juce::Colours::black.withAlpha ((juce::uint8) 0x33));
    light.setBackgroundDefaultColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
}
} // namespace

CollectionItemCustomizer::CollectionItemCustomizer (CollectionsPanelOwner* panelOwner)
    : owner (panelOwner), defaultIcon (CollectionLayoutConstants::defaultIcon)
{
    for (auto* title : { &colourIconTitle, &collectionSettingsTitle, &watchedFolderSettingsTitle, &searchSettingsTitle })
        styleTitle (*title);

    // A further action button needs more than an entry here: it also needs a place in the child
    // list below, a position in resized and a branch in buttonClicked, which tells buttons apart
    // by address.
    const std::pair<ColouredButton*, std::pair<const char*, const char*>> rows[] = {
        { &renameButton, { "icons/Collection_Rename_Icon.svg", "Rename" } },
        { &targetButton, { "icons/Collection_Target_Icon.svg", "Set as Target" } },
        { &duplicateButton, { "icons/Collection_Duplicate_Icon.svg", "Duplicate" } },
        { &sharingButton, { "icons/Sharing_Icon.svg", "Sharing & Permissions" } },
        { &newCollectionButton, { "icons/Collection_Stack_Plus.svg", "New Collection Here" } },
        { &exportButton, { "icons/Collection_Download_Icon.svg", "Export to CSV" } },
        { &showInFinderButton, { "icons/Folder_Icon.svg", "Show Source in File Manager" } },
        { &rescanButton, { "icons/Restart_Icon.svg", "Rescan" } },
        { &deleteButton, { "icons/Collection_Delete_Icon.svg", "Delete" } },
        { &includeInSearchButton, { "icons/Collection_Search_Icon.svg", "Include in Search" } },
        { &excludeFromSearchButton, { "icons/Collection_Search_Disabled_Icon.svg", "Exclude from Search" } },
    };
    for (const auto& [button, look] : rows)
    {
        button->setButtonIcon (look.first, false);
        button->setButtonText (look.second);
        button->addListener (this);
        applyButtonStyle (button);
    }

    styleSeparators (topSeparatorShadow, topSeparatorLight);
    styleSeparators (middleSeparatorShadow, middleSeparatorLight);
    styleSeparators (bottomSeparatorShadow, bottomSeparatorLight);

    colourPicker.onColourChanged = [this] (int, juce::Colour colour) { colourChosen (colour); };

    iconViewport.setScrollBarsShown (true, false, false, false);
    iconViewport.setViewedComponent (&iconGrid, false);

    customIcons.clear();
    // This tile is added first and so is index 0, the index setCurrentIcon falls back to. It also
    // guarantees that the grid has at least one tile.
    addCustomIcon ("Collection_Stack.svg", "icons/", 20);
    auto folder = ResourceUtilities::getImagesFolder().getChildFile ("icons/custom-collections");
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.svg");
    // The directory search promises no order, so sorting keeps each tile at the same grid position
    // from one run to the next.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    for (const auto& file : files)
        if (file.getFileName() != "Collection_Stack.svg")
            addCustomIcon (file.getFileName(), "icons/custom-collections/", -1);

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &colourPicker, &colourIconTitle, &topSeparatorShadow, &topSeparatorLight, &collectionSettingsTitle, &watchedFolderSettingsTitle,
             &renameButton, &targetButton, &duplicateButton, &newCollectionButton, &sharingButton, &exportButton, &middleSeparatorShadow,
             &middleSeparatorLight, &showInFinderButton, &deleteButton, &rescanButton, &searchSettingsTitle, &bottomSeparatorShadow,
             &bottomSeparatorLight, &includeInSearchButton, &excludeFromSearchButton, &iconViewport })
        addAndMakeVisible (child);
}

CollectionItemCustomizer::~CollectionItemCustomizer()
{
    // The viewport does not own the grid, so it has to let go of it before the members are
    // destroyed.
    iconViewport.setViewedComponent (nullptr, false);
}

void CollectionItemCustomizer::applyButtonStyle (ColouredButton* button)
{
    button->iconXOffset = 20;
    button->getProperties().set ("iconXOffset", 20);
    // A new offset does not change the button's size, so JUCE would not call resized() by itself.
    button->resized();
    button->setTextXOffset (13);
    button->setButtonIconHeight (16, ColouredButton::All);
    button->setButtonType ("collectionCustomizer");
    button->setJustification (juce::Justification (33));
    button->overrideCornerRadius (ColouredButton::Both, 0);
    button->overrideContentColour (0x2000006, ColouredButton::All);
    button->overrideBackgroundColour (0x2000042, ColouredButton::All);
    button->overrideBackgroundColour (0x2000136, ColouredButton::Hover);
}

void CollectionItemCustomizer::addCustomIcon (const juce::String& fileName, const juce::String& folder, int iconHeight)
{
    auto* button = customIcons.add (new ColouredButton());
    button->setButtonIcon (folder + fileName, false);
    // JUCE applies a radio group among siblings, so all tiles must sit in iconGrid for switching
    // one on to switch the others off.
    button->setRadioGroupId (1);
    button->setClickingTogglesState (true);
    button->setButtonIconHeight (iconHeight > 0 ? iconHeight : 24, ColouredButton::All);
    button->overrideContentColour (0x2000145, ColouredButton::All);
    button->overrideContentColour (0x2000010, ColouredButton::On);
    button->overrideContentColour (0x2000010, ColouredButton::OnHover);
    button->overrideBackgroundColour (0x2000042, ColouredButton::All);
    button->overrideBackgroundColour (0x2000144, ColouredButton::Hover);
    button->overrideCornerRadius (ColouredButton::Both, 2);
    button->addListener (this);
    iconGrid.addAndMakeVisible (button);
    // This path is the tile's identity: setCurrentIcon compares it with the requested icon, and
    // buttonClicked reads it back as the user's choice.
    button->getProperties().set ("filePath", folder + fileName);
}

void CollectionItemCustomizer::paint (juce::Graphics& g)
{
    paintRoundedPanel (g, *this, 0x2000046, 0x2000143, 6.0f, 1.5f);
}

// Works down from the top by cutting strips off content, so the order of the calls is the order on
// screen. Hidden components take no space, and the strips are clamped to what is left, so a popup
// that is too short squeezes its last entries to zero height.
void CollectionItemCustomizer::resized()
{
    auto bounds = getLocalBounds();
    const int left = juce::jmin (20, getWidth());
    auto content = bounds.withTrimmedLeft (left);

    const auto take = [&content] (juce::Component& c, int height) {
        if (c.isVisible())
            c.setBounds (content.removeFromTop (juce::jmin (height, content.getHeight())));
    };
    const auto skip = [&content] (int height) { content.removeFromTop (juce::jmin (height, content.getHeight())); };
    // Starts at x = 0 instead of the indented content, so these separators also cross the left
    // margin.
    const auto takeFullWidth = [&content, this] (juce::Component& c) {
        if (! c.isVisible())
            return;
        const int h = juce::jmin (1, content.getHeight());
        c.setBounds (0, content.getY(), getWidth(), h);
        content.removeFromTop (h);
    };

    take (colourIconTitle, 40);
    if (colourPicker.isVisible())
    {
        colourPicker.setBounds (content.getX(), content.getY(), content.getWidth(), colourPicker.getHeight());
        // Gives up 5 pixels less than the picker's height, so the next strip overlaps its lower
        // edge: a picker 60 high uses 55.
        skip (juce::jmax (0, colourPicker.getHeight() - 5));
    }
    if (iconViewport.isVisible())
    {
        skip (24);
        iconViewport.setBounds (content.removeFromTop (juce::jmin (110, content.getHeight())).withWidth (juce::jmax (0, content.getWidth() - 4)));
        // Rounds up to whole rows of nine: 20 tiles give 28 / 9 = 3 rows and a grid 75 high. Tile
        // 10 lands in column 1 of row 1, at (25, 25). From five rows on, the 125-pixel grid is
        // taller than the 110-pixel viewport and scrolls.
        const int rows = (customIcons.size() + 8) / 9;
        iconGrid.setSize (225, 25 * rows);
        for (int i = 0; i < customIcons.size(); ++i)
            customIcons[i]->setBounds ((i % 9) * 25, (i / 9) * 25, 20, 20);
        skip (8);
    }
    takeFullWidth (topSeparatorShadow);
    takeFullWidth (topSeparatorLight);

    auto* item = collectionItem.get();
    const bool watched = item != nullptr && item->isWatchedFolderCollection();
    for (auto* c : std::initializer_list<juce::Component*> { &collectionSettingsTitle, &renameButton, &targetButton, &duplicateButton,
                                                             &sharingButton, &newCollectionButton })
        take (*c, 40);
    // The export button has two possible places: here for ordinary collections or with no item,
    // and after Rescan for watched folders.
    if (! watched)
        take (exportButton, 40);

    if (middleSeparatorShadow.isVisible() || middleSeparatorLight.isVisible())
    {
        skip (5);
        take (middleSeparatorShadow, 1);
        take (middleSeparatorLight, 1);
        skip (5);
    }

    take (watchedFolderSettingsTitle, 40);
    take (showInFinderButton, 40);
    take (rescanButton, 40);
    if (watched)
        take (exportButton, 40);
    take (deleteButton, 40);

    takeFullWidth (bottomSeparatorShadow);
    takeFullWidth (bottomSeparatorLight);

    take (searchSettingsTitle, 40);
    take (includeInSearchButton, 40);
    take (excludeFromSearchButton, 40);

    // Can't exceed the component's current height because of the clamping, so the full height is
    // known only after a layout with enough room.
    contentHeight = content.getY() + juce::jmin (5, content.getHeight());
}

void CollectionItemCustomizer::overrideIconBackground (ColouredButton* button, juce::Colour colour)
{
    if (button != nullptr)
        button->overrideBackgroundColour (colour, ColouredButton::All);
}

// An empty path stands for the default icon. A path without a matching tile is still kept in
// currentIcon, while the index stays at 0 so that later lookups remain in range.
void CollectionItemCustomizer::setCurrentIcon (const juce::String& iconPath)
{
    if (iconPath == currentIcon || (iconPath.isEmpty() && currentIcon == defaultIcon))
        return;
    currentIcon = iconPath.isEmpty() ? defaultIcon : iconPath;
    selectedIconIndex = 0;
    for (int i = 0; i < customIcons.size(); ++i)
    {
        auto* button = customIcons[i];
        if (button->getProperties()["filePath"].toString().equalsIgnoreCase (currentIcon))
        {
            selectedIconIndex = i;
            overrideIconBackground (button, colourPicker.selectedColour);
            // The radio group clears the previously selected tile. No notification is sent, so
            // showing a stored icon is not taken for a click.
            button->setToggleState (true, juce::dontSendNotification);
        }
        else
        {
            // The selected tile alone keeps a coloured background. Editing the property set does
            // not redraw a button, hence the explicit repaint.
            for (auto* key : { "backgroundOnColour", "backgroundOffColour", "backgroundOnHoverColour", "backgroundOffHoverColour" })
                button->getProperties().remove (key);
            button->repaint();
        }
    }
}

// Changes the display without reporting anything; colourChosen adds the callback. A colour outside
// the palette leaves the picker's selection as it was but still tints the selected tile.
void CollectionItemCustomizer::showColour (juce::Colour colour)
{
    currentColour = colour;
    const int index = colourPicker.colours.indexOf (colour);
    if (index >= 0)
    {
        colourPicker.selectedIndex = index;
        colourPicker.selectedColour = colour;
        colourPicker.buttons[index]->setToggleState (true, juce::dontSendNotification);
    }
    overrideIconBackground (customIcons[selectedIconIndex], colour);
}

void CollectionItemCustomizer::colourChosen (juce::Colour colour)
{
    showColour (colour);
    // The item may be null here, unlike in the icon branch of buttonClicked, so the handler has to
    // accept that.
    onColourChanged (collectionItem.get(), colour);
}

void CollectionItemCustomizer::buttonClicked (juce::Button* button)
{
    // Read before onDismiss runs, so the action below does not depend on what the callback does to
    // collectionItem. Icon tiles and the target button return early and leave the popup open; the
    // other buttons dismiss it first and then act.
    auto* item = collectionItem.get();

    if (customIcons.contains (dynamic_cast<ColouredButton*> (button)))
    {
        setCurrentIcon (button->getProperties()["filePath"].toString());
        if (item != nullptr)
            onIconChanged (item, currentIcon);
        return;
    }
    if (button == &targetButton)
    {
        if (item != nullptr)
            onTargetChanged (item, ! item->isTarget());
        return;
    }

    onDismiss (item);
    // The collection went away while the popup was open (a rebuild of its
    // branch): nothing is done for a row that no longer exists.
    if (item == nullptr)
        return;

    if (button == &deleteButton)
        onCollectionRemoved (item->getCollectionId(), isShiftDown());
    else if (button == &showInFinderButton)
    {
        const juce::File folder (item->getWatchedPath());
        if (revealInFileManager)
            revealInFileManager (folder);
        else
            DesktopLauncher::revealFile (folder);
    }
    else if (button == &rescanButton)
        onRescanWatchedFolder (item);
    else if (button == &renameButton)
        item->requestRename();
    else if (button == &duplicateButton)
    {
        auto* parent = dynamic_cast<CollectionTreeItem*> (item->getParentItem());
        int index = 0;
        if (parent != nullptr)
        {
            // Passes the item's own position among its siblings: the third child gives 2, and -1
            // means it was not found. Without a collection as parent, the parent id is empty and
            // the index is 0.
            index = -1;
            for (int i = 0; i < parent->getNumSubItems(); ++i)
                if (parent->getSubItem (i) == item)
                    index = i;
        }
        onCollectionCopied (item->getCollectionId(), parent != nullptr ? parent->getCollectionId() : juce::String(), index, {});
    }
    else if (button == &sharingButton)
        onShowSharingDialog (item);
    else if (button == &newCollectionButton)
        onCollectionCreated (item->getCollectionId(), 0, item->getCollectionName() + " Collection");
    else if (button == &exportButton)
    {
        if (owner != nullptr)
        {
            juce::StringArray ids;
            for (const auto& id : item->getCollectionIds())
                ids.add (id);
            owner->performExportToCSV (ids, item->getCollectionName(), item->isSystemCollection() ? 0 : 1);
        }
    }
    else if (button == &includeInSearchButton)
        onIncludeInSearch();
    else if (button == &excludeFromSearchButton)
        onExcludeFromSearch();
}

bool CollectionItemCustomizer::keyStateChanged (bool isKeyDown)
{
    // The callback does not name the key, so Escape is polled. Returning isKeyDown consumes key
    // presses, which keeps them from the parent components, and lets releases through.
    if (juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::escapeKey))
        onDismiss (collectionItem.get());
    return isKeyDown;
}

void CollectionItemCustomizer::focusOfChildComponentChanged (juce::Component::FocusChangeType cause)
{
    // Focus moved by the Tab key or by code leaves the popup open.
    if (cause == juce::Component::focusChangedByMouseClick)
        onDismiss (collectionItem.get());
}

void CollectionItemCustomizer::visibilityChanged()
{
    if (! isVisible())
        return;
    setAlwaysOnTop (true);
    if (auto* selected = customIcons[selectedIconIndex])
    {
        const auto view = iconViewport.getViewArea();
        const auto icon = selected->getBounds();
        // Scrolls only when the selected tile is not fully in view. With seven rows the grid is
        // 175 high and the viewport 110, so maxY is 65: a tile at y = 150 scrolls to 65, not past
        // the end. The tile bounds come from resized, so layout has to happen before the popup is
        // shown.
        if (! view.contains (icon))
        {
            const int maxY = juce::jmax (0, iconGrid.getHeight() - iconViewport.getHeight());
            iconViewport.setViewPosition (0, juce::jlimit (0, maxY, icon.getY()));
        }
    }
}
