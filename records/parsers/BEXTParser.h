#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Turns the broadcast-wave ("bwav ...") values that an audio-format reader
    exposes into sound fields; RIFF INFO values and other keys are only
    reported on the standard error stream.

    Lives for one scanned file on the scanner's worker thread: construct with
    the reader's metadata values, parseMetadataValues(), then copy the
    properties of `tree` into the record's tree. */
class BEXTParser
{
public:
    explicit BEXTParser (const juce::StringPairArray& metadataValues);
    ~BEXTParser();

    void parseMetadataValues();

    /** Writes "Unknown BEXT: key:value" and a line break to the standard
        error stream; the tree is not touched. */
    static void setUnhandledMetadataValue (juce::ValueTree* tree, const juce::String& key, const juce::String& value);

    juce::StringPairArray values;
    juce::ValueTree tree { "BEXT Tree" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BEXTParser)
};
