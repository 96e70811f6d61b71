#pragma once

#include "collections/CollectionInfo.h"

#include <juce_core/juce_core.h>

/** What the results table and the filter bubbles need of the collections
    panel and its tree. The collections panel implements it; tests give a
    double. Message thread only. */
class ResultsCollections
{
public:
    virtual ~ResultsCollections() = default;

    /** The first collection marked as target, depth-first; invalid when none. */
    virtual CollectionInfo getCurrentTarget() = 0;
    /** The collections selected in the tree, in the tree's order. */
    virtual juce::Array<CollectionInfo> getSelectedCollections() = 0;
    /** The collection of an id; invalid when there is none. */
    virtual CollectionInfo getCollectionInfo (const juce::String& id) = 0;
    /** The tree's root collection. */
    virtual CollectionInfo getRootCollection() = 0;
    /** Opens the parents, selects the collection alone, updates the search
        scope and scrolls it into view. */
    virtual void selectAndRevealCollection (const juce::String& id) = 0;
    /** Creates a collection named name below parentId (empty: the system
        section); invalid when nothing was created. */
    virtual CollectionInfo addNewCollection (const juce::String& name, const juce::String& parentId) = 0;
    /** Marks the sections chosen in the search-all drop-down as searched. */
    virtual void searchAllCollections() = 0;
    /** Replaces the query's collection filters by the searched collections
        and searches again. */
    virtual void updateSearchFiltersForCurrentSelections() = 0;
};
