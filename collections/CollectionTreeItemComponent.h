#pragma once

#include "CollectionCount.h"
#include "CollectionTreeItem.h"
#include "SharedCollectionTreeComponent.h"

#include <CollectionTreeLook.h>
#include <ColouredButton.h>
#include <Icon.h>
#include <KeyboardFocusClaim.h>
#include <SyncIcon.h>

#include <memory>

class PseudoModalPresenter;
class SimpleCallout;

/** The row of one collection: search toggle, expander, icon, name (and
    description), sync, rescan and shared badges, child count, target button,
    and on hover the add and customise buttons. It reports what the user does
    to its item or to the tree's callbacks and never writes the collection. */
class CollectionTreeItemComponent : public SharedCollectionTreeComponent,
                                    public juce::Button::Listener,
                                    public juce::ActionListener
{
public:
    explicit CollectionTreeItemComponent (CollectionTreeItem* item);
    ~CollectionTreeItemComponent() override;

    /** The row's item; null once the item is gone. */
    CollectionTreeItem* getItem() const { return getTreeItem(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** Paints through the look's CollectionTreeLook, when it has one. */
    void paint (juce::Graphics& g) override;
    void resized() override;
    /** The row as the look draws it. */
    CollectionTreeLook::Row describeRow() const;

    juce::Component* getCustomizePopupFocus() override { return &customizeButton; }
    void updateFromProperty (const juce::String& propertyName) override;
    void updateNumChildren() override;
    void updateHoverState() override;
    void updateSelectionState() override;

    void buttonClicked (juce::Button*) override;
    void actionListenerCallback (const juce::String& message) override;

    void startRename();
    void updateTextState();
    void showSubscriptionWelcomeCallout();

    /** Scales a downloaded picture for the icon; a seam so that tests can
        check the size asked for. */
    static juce::Image scaleForIcon (const juce::Image& image, int width, int height);

    struct ImageCallbackData
    {
        CollectionTreeItemComponent* row = nullptr;
    };

    bool unavailableOffline = false;
    CollectionSearchButton searchButton;
    CustomCollectionIcon icon;
    ColouredLabel descriptionLabel;
    SyncIcon syncIcon;
    Icon sharedIcon { "icons/Collection_Shared_Icon.svg", -1 };
    ColouredButton rescanButton;
    CollectionCount count;
    ColouredButton targetButton;
    ColouredButton addButton;
    ColouredButton customizeButton;
    std::shared_ptr<ImageCallbackData> imageCallbackData;
    std::unique_ptr<PseudoModalPresenter> calloutPresenter;
    std::unique_ptr<SimpleCallout> welcomeCallout;
    /** Hands the name editor the keys when a rename opens it. */
    KeyboardFocusClaim focusClaim;

protected:
    void hideControlsForDragImage() override;

private:
    bool browsing() const;
    bool editable() const;
    void downloadArtwork();
    void chooseIcon();
    void updateSyncStatus();
    const bool watchedFolder;

    JUCE_DECLARE_NON_COPYABLE (CollectionTreeItemComponent)
};
