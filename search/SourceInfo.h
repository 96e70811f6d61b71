#pragma once

#include <CollectionConstants.h>

#include <juce_data_structures/juce_data_structures.h>

/** One cloud search source: a handle on a value tree of type "sources" with
    its "id", its search address "url" and its "supportedOps" (carried along,
    never read by the search). Copies share the tree. */
class SourceInfo
{
public:
    /** A new, empty record. */
    SourceInfo();
    /** A handle on an existing tree (a child of the user-collections reply's
        "sources"); the undo manager is not owned and may be null. */
    explicit SourceInfo (juce::ValueTree tree, juce::UndoManager* undoManager = nullptr);

    /** The property as text; empty when missing. */
    juce::String id() const;
    juce::String url() const;
    void setId (const juce::String& id);
    void setUrl (const juce::String& url);
    void setSupportedOps (const juce::Array<juce::var>& ops);

    juce::ValueTree getTree() const { return tree; }

private:
    juce::ValueTree tree;
    juce::UndoManager* undoManager = nullptr;
};
