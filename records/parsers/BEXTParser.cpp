#include "BEXTParser.h"

#include "DatabaseFieldNames.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <set>

namespace
{
/** One write per line. */
void writeLine (const juce::String& text)
{
    const auto line = (text + "\n").toStdString();
    std::cerr.write (line.data(), (std::streamsize) line.size());
    std::cerr.flush();
}

// Keys already reported by this process. Every file of a library carries the
// same few unhandled keys; a flushed line per key and file made the scanner's
// reading threads queue on the error stream. A thread first looks in its own
// copy, without a lock; only a key it has not seen yet takes the shared one.
constexpr size_t maxReportedKeys = 1024;
std::mutex reportedLock;
std::set<juce::String> reportedKeys;
std::atomic<int> reportedGeneration { 0 };

/** Writes the line when the process has not reported the key before. The
    line is written under the shared lock, which only a thread's first sight
    of a key takes. */
template <typename MakeLine>
void reportOnce (const juce::String& key, MakeLine&& makeLine)
{
    thread_local std::set<juce::String> seenHere;
    thread_local int seenGeneration = -1;

    const int generation = reportedGeneration.load (std::memory_order_acquire);
    if (seenGeneration != generation)
    {
        seenHere.clear();
        seenGeneration = generation;
    }
    if (seenHere.count (key) > 0)
        return;
    if (seenHere.size() < maxReportedKeys)
        seenHere.insert (key);

    const std::lock_guard<std::mutex> lock (reportedLock);
    // Keys come from the files: a library of made-up keys must not grow the list for ever.
    if (reportedKeys.size() >= maxReportedKeys || ! reportedKeys.insert (key).second)
        return;
    writeLine (makeLine());
}
} // namespace

const juce::Identifier& BEXTParser::treeType()
{
    static const juce::Identifier type ("BEXT Tree");
    return type;
}

BEXTParser::BEXTParser (const juce::StringPairArray& metadataValues) : values (metadataValues) {}

BEXTParser::~BEXTParser() = default;

void BEXTParser::setUnhandledMetadataValue (juce::ValueTree*, const juce::String& key, const juce::String& value)
{
    reportOnce (key, [&] { return "Unknown BEXT: " + key + ":" + value; });
}

void BEXTParser::forgetReportedKeys()
{
    const std::lock_guard<std::mutex> lock (reportedLock);
    reportedKeys.clear();
    reportedGeneration.fetch_add (1, std::memory_order_acq_rel);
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
            reportOnce (key, [&] { return "Key: " + key + " Value: " + value; });
    }
}
