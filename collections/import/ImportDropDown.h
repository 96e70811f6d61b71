#pragma once

#include "../CollectionTree.h"

#include <Icon.h>
#include <PseudoModalPresenter.h>

#include <functional>

/** The popup of the import panel's collection picker: its own collection
    tree over the same collections as the panel, without watched folders and
    without collections the user may not add to. */
class ImportDropDownPopup : public juce::Component
{
public:
    explicit ImportDropDownPopup (HoltApiClient* apiClient);
    void paint (juce::Graphics&) override;
    void resized() override;

    PseudoModalPresenter presenter;
    CollectionTree tree;
};

/** The import panel's collection picker: shows the picked collection's name
    and opens the popup tree below itself. The selection is kept as the
    collection's unique id and looked up again in the popup's tree whenever
    it is needed, so a rebuild of the tree's rows never leaves it pointing at
    a deleted row. */
class ImportDropDown : public juce::Component
{
public:
    explicit ImportDropDown (HoltApiClient* apiClient);
    ~ImportDropDown() override;

    void mouseDown (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Selects a row (or none) and raises onSelectedChanged. */
    void setSelectedItem (CollectionTreeItem* item);
    /** The selected row; null when none is selected or its collection has
        left the popup's tree (the selection is then cleared). */
    CollectionTreeItem* getSelectedItem();
    /** The record over the selected collection, or a new default record. */
    CollectionInfo getSelectedCollectionInfo() const;
    /** Opens the popup 2 pixels below the drop-down. */
    void showPopup();

    std::function<void (CollectionInfo)> onSelectedChanged = [] (CollectionInfo) {};
    Icon arrowIcon { "icons/Arrow_Down.svg", 0x2000009 };
    juce::Label selectionLabel;
    ImportDropDownPopup popup;

private:
    juce::ValueTree selectedTree() const;

    juce::int64 selectedUniqueId = 0;
    bool hasSelection = false;
};
