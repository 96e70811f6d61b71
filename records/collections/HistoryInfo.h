#pragma once

#include "RecordConstants.h"

#include <juce_data_structures/juce_data_structures.h>

class MarlSound;
class CollectionInfo;

/** One change of a collection's membership, one per sound, as the
    collection sync uploads it. A handle on a value tree of type "history". */
class HistoryInfo
{
public:
    HistoryInfo();
    explicit HistoryInfo (const juce::ValueTree& tree);

    /** The record of one sound for one collection: "edit" while the sound's
        "userLib" holds the collection's id, otherwise "rem"; the sound id;
        then the cloud ids of a cloud sound, or the "LocalSound" description
        of a local one. */
    static HistoryInfo forSound (const CollectionInfo& collection, const MarlSound& sound);

    juce::String getLibraryId() const;
    juce::String getCollectionId() const;

    /** One element of the "Members" array of the members request. */
    juce::var toMemberEntry() const;

    juce::ValueTree& getTree() noexcept { return tree; }

private:
    juce::ValueTree tree;

    JUCE_LEAK_DETECTOR (HistoryInfo)
};
