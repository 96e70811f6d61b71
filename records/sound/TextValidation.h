#pragma once

#include <juce_core/juce_core.h>

/** Texts that reach the catalogue and the search texts: every invalid UTF-8
    sequence becomes "?"; with removeEscapedNulls, the escaped null sequences
    "\u0000" and "\0" are removed as well. Pure; any thread. */
namespace TextValidation
{
juce::String replaceInvalidUtf8 (const juce::String& text, bool removeEscapedNulls = false);
std::string replaceInvalidUtf8 (const std::string& bytes, bool removeEscapedNulls = false);

/** A String from bytes read out of a file or a parser: UTF-8 with every
    invalid sequence replaced by "?" first. JUCE's own UTF-8 constructors
    must never see invalid input (they can overrun their buffer on it). */
juce::String fromUtf8 (const char* bytes, size_t numBytes);
juce::String fromUtf8 (const char* nullTerminated);
} // namespace TextValidation
