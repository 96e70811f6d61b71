#pragma once

#include <juce_core/juce_core.h>

/** Finds the attached picture (cover art) in the ID3 tag that a WAV file
    carries in its "ID3 " chunk (the reader's `id3Data` after
    readWithChunkStorage (true)). Runs on a worker job; keeps no state. */
class ID3Parser
{
public:
    /** Writes the picture bytes of the first attached-picture frame ("APIC",
        or "PIC" in a version 2.2 tag) into the destination, replacing a file
        that is there; true when a picture was found and written. Every read
        stays inside the frame and the block: a frame that claims more bytes
        than remain yields no picture. */
    static bool readAttachedPicture (const juce::MemoryBlock& id3Data, const juce::File& destination);
};
