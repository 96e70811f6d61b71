/*
 * Turns bytes of unknown quality into valid UTF-8 before JUCE builds a String from them. The byte
 * version of replaceInvalidUtf8 does the repair, and the String versions go through it.
 */
#include "TextValidation.h"

#include <cstring>
#include <utf8.h>

namespace TextValidation
{
std::string replaceInvalidUtf8 (const std::string& bytes, bool removeEscapedNulls)
{
    std::string result;

    if (utf8::is_valid (bytes.begin(), bytes.end()))
        result = bytes;
    else
        utf8::replace_invalid (bytes.begin(), bytes.end(), std::back_inserter (result), (utf8::uint32_t) '?');

    if (removeEscapedNulls)
    {
        // These are the visible characters, a backslash and what follows, not real null bytes. The
        // search resumes where it erased, so neighbours go too: a\0\0b becomes a\0b, then ab.
        for (const char* pattern : { "\\u0000", "\\0" })
        {
            const std::string p (pattern);
            for (auto pos = result.find (p); pos != std::string::npos; pos = result.find (p, pos))
                result.erase (pos, p.size());
        }
    }

    return result;
}

juce::String fromUtf8 (const char* bytes, size_t numBytes)
{
    if (bytes == nullptr || numBytes == 0)
        return {};

    // Valid input, the usual case, skips the copy into a std::string.
    if (utf8::is_valid (bytes, bytes + numBytes))
        return juce::String::fromUTF8 (bytes, (int) numBytes);

    const auto repaired = replaceInvalidUtf8 (std::string (bytes, numBytes), false);
    return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
}

juce::String fromUtf8 (const char* nullTerminated)
{
    return nullTerminated != nullptr ? fromUtf8 (nullTerminated, std::strlen (nullTerminated)) : juce::String();
}

juce::String replaceInvalidUtf8 (const juce::String& text, bool removeEscapedNulls)
{
    return juce::String::fromUTF8 (replaceInvalidUtf8 (text.toStdString(), removeEscapedNulls).c_str());
}
} // namespace TextValidation
