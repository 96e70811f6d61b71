#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Turns the broadcast-wave ("bwav ...") values that an audio-format reader
    exposes into sound fields; RIFF INFO values and other keys are only
    reported on the standard error stream, each key once per process (with
    the value it had then), since every file of a library tends to carry the
    same ones.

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
        error stream the first time the process meets that key; the tree is
        not touched. */
    static void setUnhandledMetadataValue (juce::ValueTree* tree, const juce::String& key, const juce::String& value);

    /** Lets every key be reported once more (tests). */
    static void forgetReportedKeys();

    /** "BEXT Tree", made once: an Identifier made from text takes the
        process-wide string pool's lock. */
    static const juce::Identifier& treeType();

    juce::StringPairArray values;
    juce::ValueTree tree { treeType() };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BEXTParser)
};
