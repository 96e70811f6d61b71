/*
 * Keeps the picked collection as a unique id plus a flag and resolves it against the popup's tree
 * on demand. A click on the drop-down opens the popup; a click on a row there stores the id,
 * updates the label and closes the popup. The getters look the id up again, so a collection that
 * has left the tree counts as no selection.
 */
#include "ImportDropDown.h"

#include "../CollectionTreeItem.h"
#include "../RoundedPanel.h"

#include <CollectionConstants.h>

ImportDropDownPopup::ImportDropDownPopup (HoltApiClient* apiClient) : tree (apiClient)
{
    tree.browsingMode = false;
    tree.hideWatchedFolders = true;
    addAndMakeVisible (tree);
}

void ImportDropDownPopup::paint (juce::Graphics& g)
{
    paintRoundedPanel (g, *this, 0x2000046, 0x2000150, 4.5f, 1.0f);
}

void ImportDropDownPopup::resized()
{
    tree.setBounds (1, 1, juce::jmax (getWidth() - 2, 0), juce::jmax (getHeight() - 2, 0));
}

ImportDropDown::ImportDropDown (HoltApiClient* apiClient) : popup (apiClient)
{
    selectionLabel.setFont (juce::Font (20.0f));
    // Clicks pass through the label and the icon to the drop-down itself, which mouseDown() needs,
    // as it ignores events from other components.
    selectionLabel.setInterceptsMouseClicks (false, false);
    arrowIcon.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (selectionLabel);
    addAndMakeVisible (arrowIcon);

    popup.tree.onCollectionClicked = [this] (CollectionTreeItem* item) {
        setSelectedItem (item);
        popup.presenter.finishHiding();
        popup.presenter.onHide();
        onSelectedChanged (getSelectedCollectionInfo());
    };
}

ImportDropDown::~ImportDropDown() = default;

juce::ValueTree ImportDropDown::selectedTree() const
{
    // The flag, not the id, marks an empty selection: setSelectedItem (nullptr) stores 0 as the
    // id, which is not looked up while the flag is false.
    if (! hasSelection)
        return {};
    auto& tree = const_cast<CollectionTree&> (popup.tree);
    auto found = tree.getValueTreeByUniqueId (selectedUniqueId);
    return found.isValid() && CollectionInfo (found).uniqueId() == selectedUniqueId ? found : juce::ValueTree();
}

void ImportDropDown::setSelectedItem (CollectionTreeItem* item)
{
    hasSelection = item != nullptr;
    selectedUniqueId = item != nullptr ? item->getUniqueId() : 0;
    selectionLabel.setText (item != nullptr ? CollectionInfo (item->getCollectionTree()).name() : juce::String(), juce::dontSendNotification);
    onSelectedChanged (getSelectedCollectionInfo());
}

CollectionTreeItem* ImportDropDown::getSelectedItem()
{
    if (! selectedTree().isValid())
    {
        if (hasSelection)
        {
            hasSelection = false;
            selectionLabel.setText ({}, juce::dontSendNotification);
        }
        return nullptr;
    }
    auto* root = popup.tree.getRootCollectionItem();
    return root != nullptr ? root->getItemByUniqueId (selectedUniqueId) : nullptr;
}

CollectionInfo ImportDropDown::getSelectedCollectionInfo() const
{
    auto selected = selectedTree();
    if (selected.isValid())
        return CollectionInfo (selected);
    CollectionInfo record { juce::ValueTree (CollectionInfoFields::collectionType) };
    record.initialize();
    return record;
}

void ImportDropDown::showPopup()
{
    auto* window = PseudoModalPresenter::findTopLevelWindow();
    auto corner = juce::Point<int> (0, getHeight());
    // Converts the lower left corner to window coordinates. A 247 x 32 drop-down at 300, 200 in
    // the window gives 300, 232, so the popup opens at 300, 234 with the drop-down's width.
    if (window != nullptr)
        corner = window->getLocalPoint (this, corner);
    popup.presenter.showTopLevel (&popup, { corner.x, corner.y + 2, getWidth(), 324 }, false);
}

void ImportDropDown::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        showPopup();
}

void ImportDropDown::lookAndFeelChanged()
{
    // The popup is not added as a child here, so its tree cannot inherit the drop-down's look
    // through the parent chain.
    popup.tree.setLookAndFeel (&getLookAndFeel());
}

void ImportDropDown::paint (juce::Graphics& g)
{
    paintRoundedPanel (g, *this, 0x2000002, 0x1000a00, 4.5f, 1.0f);
}

void ImportDropDown::resized()
{
    const int w = getWidth(), h = getHeight();
    const int m = juce::jmin (w, 22);
    selectionLabel.setBounds (m, 0, w - m, h);
    // The same margin is used above and to the right of the icon: at 247 x 32 it is 11, which puts
    // the icon at 226, 11.
    const int e = (int) std::floor ((h - 10) / 2.0);
    arrowIcon.setBounds (w - e - 10, e, 10, 10);
}
