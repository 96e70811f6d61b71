#include "BEXTParser.h"

#include "DatabaseFieldNames.h"

#include <iostream>

namespace
{
/** One write per line, so lines from several scanning threads never interleave. */
void writeLine (const juce::String& text)
{
    const auto line = (text + "\n").toStdString();
    std::cerr.write (line.data(), (std::streamsize) line.size());
    std::cerr.flush();
}
} // namespace

BEXTParser::BEXTParser (const juce::StringPairArray& metadataValues) : values (metadataValues) {}

BEXTParser::~BEXTParser() = default;

void BEXTParser::setUnhandledMetadataValue (juce::ValueTree*, const juce::String& key, const juce::String& value)
{
    writeLine ("Unknown BEXT: " + key + ":" + value);
}

void BEXTParser::parseMetadataValues()
{
    auto keys = values.getAllKeys();
    auto all = values.getAllValues();

    for (int i = 0; i < keys.size(); ++i)
    {
        const auto& key = keys[i];
        const auto& value = all[i];

        if (key == "bwav description")
        {
            tree.setProperty (metadata::bwavDescription, value, nullptr);
            tree.setProperty (metadata::description, value, nullptr);
            tree.setProperty (metadata::description_normalized, value.toLowerCase(), nullptr);
        }
        else if (key == "bwav originator")
            tree.setProperty (metadata::bwavOriginator, value, nullptr);
        else if (key == "bwav originator ref")
            tree.setProperty (metadata::bwavOriginiatorRef, value, nullptr);
        else if (key == "bwav origination date")
            tree.setProperty (metadata::bwavOriginationDate, value, nullptr);
        else if (key == "bwav origination time")
            tree.setProperty (metadata::bwavOriginationTime, value, nullptr);
        else if (key == "bwav coding history")
            tree.setProperty (metadata::bwavCodingHistory, value, nullptr);
        else if (key == "iXML")
            continue;
        else if (key == "bwav time reference" || key == "ISFT" || key == "ICRD" || key == "MetaDataSource" || key == "ICOP")
            setUnhandledMetadataValue (&tree, key, value);
        else
            writeLine ("Key: " + key + " Value: " + value);
    }
}
