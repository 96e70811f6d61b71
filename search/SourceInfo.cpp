/*
 * Reads and writes a source's properties directly in its value tree, without a cached copy, so a
 * change made through one handle shows in the others on the same tree.
 */
#include "SourceInfo.h"

// No undo manager is set here, so changes to a record made this way are not undoable.
SourceInfo::SourceInfo() : tree (juce::Identifier (SourceInfoFields::sourceType))
{
}

SourceInfo::SourceInfo (juce::ValueTree t, juce::UndoManager* undo) : tree (std::move (t)), undoManager (undo)
{
}

juce::String SourceInfo::id() const
{
    return tree.getProperty (juce::Identifier (SourceInfoFields::id)).toString();
}

juce::String SourceInfo::url() const
{
    return tree.getProperty (juce::Identifier (SourceInfoFields::url)).toString();
}

void SourceInfo::setId (const juce::String& newId)
{
    tree.setProperty (juce::Identifier (SourceInfoFields::id), newId, undoManager);
}

void SourceInfo::setUrl (const juce::String& newUrl)
{
    tree.setProperty (juce::Identifier (SourceInfoFields::url), newUrl, undoManager);
}

void SourceInfo::setSupportedOps (const juce::Array<juce::var>& ops)
{
    tree.setProperty (juce::Identifier (SourceInfoFields::supportedOps), ops, undoManager);
}
