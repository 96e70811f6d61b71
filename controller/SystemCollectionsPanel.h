#pragma once

#include "ScanCatalogue.h"
#include "ScanCollectionsPanel.h"

#include <functional>

/** The scanners' view of the collection tree until the collections panel
    is wired in: the system section "syc" with its direct children (the
    watched folders and the collections made by imports), read from the
    catalogue on first use and written back on every change. Message thread
    only. */
class SystemCollectionsPanel : public ScanCollectionsPanel
{
public:
    explicit SystemCollectionsPanel (ScanCatalogue& catalogue);

    CollectionInfo addNewCollection (const juce::String& name, const juce::String& parentId, const juce::File& folder,
                                     int index, bool reveal, bool refreshParent, bool refreshFilters) override;
    bool removeCollection (const juce::String& collectionId) override;
    void markCollectionsNeedRescan (const juce::StringArray& ids, bool stale) override;
    void refreshCollectionsTree (bool restoreState) override;
    void triggerNewSearchWithCurrentSelections() override;
    CollectionInfo getRootCollection() override;
    juce::ValueTree getCollectionNode (const juce::String& collectionId) override;
    void queueCollectionToBeDeleted (juce::ValueTree node) override;

    /** Runs the current search again (the controller's). */
    std::function<void()> onSearchNeeded = [] {};

private:
    /** Reads the section from the catalogue unless it was read already;
        false while the catalogue cannot be read. */
    bool load();

    ScanCatalogue& catalogue;
    CollectionInfo root;
    bool loaded = false;
};
