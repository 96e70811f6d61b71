#include "FinderComment.h"

#include "DatabaseFieldNames.h"
#include "FileComment.h"

juce::String readFinderComment (const juce::File& file)
{
    return FileComment::read (file);
}

void applyFinderComment (juce::ValueTree& target, const juce::File& file)
{
    const auto comment = readFinderComment (file);

    if (comment.isEmpty())
        return;

    if (target.getProperty (metadata::description).toString().isNotEmpty())
        target.setProperty (metadata::notes, comment, nullptr);
    else
        target.setProperty (metadata::description, comment, nullptr);
}
