#pragma once

#include "ResultsCollections.h"

class CollectionsComponent;

/** The collections panel as the results table and its filter bubbles see
    it: forwards each question to the panel and its tree. Message thread. */
class CollectionsResults : public ResultsCollections
{
public:
    explicit CollectionsResults (CollectionsComponent& panelToUse) : panel (panelToUse) {}

    CollectionInfo getCurrentTarget() override;
    juce::Array<CollectionInfo> getSelectedCollections() override;
    CollectionInfo getCollectionInfo (const juce::String& id) override;
    CollectionInfo getRootCollection() override;
    void selectAndRevealCollection (const juce::String& id) override;
    CollectionInfo addNewCollection (const juce::String& name, const juce::String& parentId) override;
    void searchAllCollections() override;
    void updateSearchFiltersForCurrentSelections() override;

private:
    CollectionsComponent& panel;
};
