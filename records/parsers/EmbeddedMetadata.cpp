#include "EmbeddedMetadata.h"

#include "BEXTParser.h"
#include "DatabaseFieldNames.h"
#include "iXMLParser.h"

namespace EmbeddedMetadata
{
void addTreeToTree (const juce::ValueTree& source, juce::ValueTree& target)
{
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        target.setProperty (name, source.getProperty (name), nullptr);
    }
}

void apply (const juce::StringPairArray& readerValues, juce::ValueTree& target)
{
    BEXTParser bext (readerValues);
    bext.parseMetadataValues();
    addTreeToTree (bext.tree, target);

    // The value of the exact key: the reader's table itself ignores letter
    // case, and would give the first of "ixml" and "iXML".
    const int index = readerValues.getAllKeys().indexOf ("iXML", false);
    if (index < 0)
        return;

    const auto text = readerValues.getAllValues()[index];
    target.setProperty (metadata::iXMLDump, text, nullptr);

    iXMLParser ixml (text);
    ixml.parseText();
    addTreeToTree (ixml.tree, target);
}
} // namespace EmbeddedMetadata
