/*
 * Stores a file's comment in a record tree; the overload taking a file reads the text and passes
 * it to the one taking a string.
 */
#include "FinderComment.h"

#include "DatabaseFieldNames.h"
#include "FileComment.h"

juce::String readFinderComment (const juce::File& file)
{
    return FileComment::read (file);
}

void applyFinderComment (juce::ValueTree& target, const juce::File& file)
{
    applyFinderComment (target, readFinderComment (file));
}

void applyFinderComment (juce::ValueTree& target, const juce::String& comment)
{
    if (comment.isEmpty())
        return;

    // A description already in the tree is kept, so embedded metadata has to be merged first.
    if (target.getProperty (metadata::description).toString().isNotEmpty())
        target.setProperty (metadata::notes, comment, nullptr);
    else
        target.setProperty (metadata::description, comment, nullptr);
}
