#pragma once

#include "CollectionTreeItem.h"

#include <ColourPicker.h>
#include <ColouredButton.h>
#include <ColouredLabel.h>
#include <RectangleContainer.h>

#include <functional>

class CollectionsPanelOwner;

/** The customise popup of a collection row: colour palette, icon grid, the
    collection's settings, the watched-folder settings and the search
    settings. It holds no collection logic: every choice goes out through a
    callback that the collections panel sets before each show, and the panel
    decides which rows are visible. One instance serves every collection. */
class CollectionItemCustomizer : public juce::Component,
                                 public juce::Button::Listener
{
public:
    explicit CollectionItemCustomizer (CollectionsPanelOwner* owner);
    ~CollectionItemCustomizer() override;

    std::function<void (const juce::String& collectionId, juce::String newName)> onCollectionRenamed = [] (const juce::String&, juce::String) {};
    std::function<void (const juce::String& collectionId, const juce::String& parentId, int index, juce::String name)> onCollectionCopied =
        [] (const juce::String&, const juce::String&, int, juce::String) {};
    std::function<void (const juce::String& parentId, int index, juce::String name)> onCollectionCreated = [] (const juce::String&, int, juce::String) {};
    std::function<void (const juce::String& collectionId, bool skipConfirmation)> onCollectionRemoved = [] (const juce::String&, bool) {};
    std::function<void (CollectionTreeItem*, bool makeTarget)> onTargetChanged = [] (CollectionTreeItem*, bool) {};
    std::function<void (CollectionTreeItem*, juce::String iconPath)> onIconChanged = [] (CollectionTreeItem*, juce::String) {};
    std::function<void (CollectionTreeItem*, juce::Colour)> onColourChanged = [] (CollectionTreeItem*, juce::Colour) {};
    std::function<void (CollectionTreeItem*)> onShowSharingDialog = [] (CollectionTreeItem*) {};
    std::function<void()> onIncludeInSearch = [] {};
    std::function<void()> onExcludeFromSearch = [] {};
    std::function<void (CollectionTreeItem*)> onRescanWatchedFolder = [] (CollectionTreeItem*) {};
    std::function<void (CollectionTreeItem*)> onDismiss = [] (CollectionTreeItem*) {};

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusOfChildComponentChanged (juce::Component::FocusChangeType cause) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    void setCurrentIcon (const juce::String& iconPath);
    void applyButtonStyle (ColouredButton* button);
    void addCustomIcon (const juce::String& fileName, const juce::String& folder, int iconHeight);
    /** The colour handler of the palette: selects the matching swatch (if
        any), colours the selected icon and reports the colour. */
    void colourChosen (juce::Colour colour);
    /** Selects the first swatch of that colour (none matching: unchanged)
        and colours the selected icon, without reporting. */
    void showColour (juce::Colour colour);

    /** Whether Shift is held at a click on "Delete"; a seam for tests. */
    std::function<bool()> isShiftDown = [] { return juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown(); };
    /** Reveals a watched folder; the file manager by default, a seam for tests. */
    std::function<void (const juce::File&)> revealInFileManager;

    CollectionsPanelOwner* owner;
    ColourPicker colourPicker;
    ColouredLabel colourIconTitle { "SELECT COLOR AND ICON", 0x1000102 };
    RectangleContainer topSeparatorShadow, topSeparatorLight;
    ColouredLabel collectionSettingsTitle { "COLLECTION SETTINGS", 0x1000102 };
    ColouredLabel watchedFolderSettingsTitle { "WATCHED FOLDER SETTINGS", 0x1000102 };
    ColouredButton renameButton, targetButton, duplicateButton, newCollectionButton, sharingButton, exportButton;
    RectangleContainer middleSeparatorShadow, middleSeparatorLight;
    ColouredButton showInFinderButton, deleteButton, rescanButton;
    ColouredLabel searchSettingsTitle { "SEARCH SETTINGS", 0x1000102 };
    RectangleContainer bottomSeparatorShadow, bottomSeparatorLight;
    ColouredButton includeInSearchButton, excludeFromSearchButton;
    juce::Viewport iconViewport;
    juce::Component iconGrid;
    juce::OwnedArray<ColouredButton> customIcons;
    juce::String currentIcon;
    juce::String defaultIcon;
    juce::Colour currentColour;
    int selectedIconIndex = 0;
    int contentHeight = 0;
    /** The collection being customised; the panel sets it before each show.
        Held weakly: a rebuild of the tree may delete the item while the
        popup is open, and then every action is ignored. */
    juce::WeakReference<CollectionTreeItem> collectionItem;

private:
    void overrideIconBackground (ColouredButton* button, juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE (CollectionItemCustomizer)
};
