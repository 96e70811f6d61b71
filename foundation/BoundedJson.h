#pragma once

#include <juce_core/juce_core.h>

/** Reads JSON text with the framework's parser once the text is known to
    nest no deeper than a limit. The parser follows each array and object by
    recursion, so a text of a few ten thousand "[" overflows the stack of the
    thread that reads it; past the limit the text is refused with a clear
    error instead. Any thread; no shared state. */
class BoundedJson
{
public:
    /** Deeper than any reply or file of ours, far below what a thread's
        stack holds. */
    static constexpr int maxDepth = 512;

    /** Parses text into result. Fails with "JSON nested deeper than 512
        levels" (result void) past maxDepth, otherwise as juce::JSON::parse. */
    static juce::Result parse (const juce::String& text, juce::var& result, int limit = maxDepth);

    /** The parsed value, or void when the text is not JSON or nests too deep. */
    static juce::var parse (const juce::String& text);

    /** Fails with that error when the arrays and objects of text (outside
        its strings) nest deeper than limit; reads no further than the first
        level past it. */
    static juce::Result checkDepth (const juce::String& text, int limit = maxDepth);
};
