#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Conversions between web-API JSON and the value trees of the collection,
    sharing and history records. Pure functions; any thread. */
class InfoParser
{
public:
    /** A tree of the given type from a JSON object. A property named like
        the type holds an array whose elements become child trees; other
        arrays stay array values; under any type but "collections" a nested
        object becomes a child tree named after its key; everything else is
        stored as it is. Anything but an object gives a bare tree. */
    static juce::ValueTree jsonToValueTree (const juce::var& json, const juce::String& type, juce::UndoManager* undoManager);

    /** {"id": the node's id, childrenKey: [children as {"id", "nodes": [...]}]};
        a node without children has no children key. */
    static juce::var valueTreeToTreeJson (const juce::ValueTree& tree, const juce::String& childrenKey, juce::UndoManager* undoManager);

    /** The property's elements as texts when it is an array; otherwise empty. */
    static juce::StringArray getArrayProperty (const juce::String& key, const juce::ValueTree& tree);

    /** A value's elements as texts when it is an array; otherwise empty. */
    static juce::StringArray toStringArray (const juce::var& value);

    /** A list of texts as an array value. */
    static juce::var toVarArray (const juce::StringArray& list);

    /** Splits a "members" object (id → name) into two parallel string arrays, ids first. */
    static void splitMembers (const juce::var& members, juce::ValueTree& tree, const juce::Identifier& idsKey,
                              const juce::Identifier& namesKey, juce::UndoManager* undoManager);

private:
    InfoParser() = delete;
};
