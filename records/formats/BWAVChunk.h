#pragma once

#include <juce_core/juce_core.h>

namespace chunked
{
/** Builds the body of a broadcast-wave "bext" chunk (EBU Tech 3285) from the
    metadata values "bwav description", "bwav originator", "bwav originator
    ref", "bwav origination date", "bwav origination time", "bwav time
    reference" and "bwav coding history", exactly as JUCE's WAV writer lays it
    out: fixed-size UTF-8 fields cut at their size, the 64-bit time reference
    as two little-endian halves, version 0, a zero UMID and reserved area,
    then the coding history with its terminating zero, the whole rounded up to
    a multiple of four bytes. Empty when every value is empty or 0. */
struct BWAVChunk
{
    static juce::MemoryBlock createFrom (const juce::StringPairArray& values);

    /** The seven "bwav ..." values of a "bext" body, as JUCE's reader gives them. */
    static juce::StringPairArray parse (const void* body, size_t size);
};
} // namespace chunked
