/*
 * Measures bracket depth in a plain loop, without recursion, and passes the text to the
 * framework's parser only when the limit holds.
 */
#include "BoundedJson.h"

juce::Result BoundedJson::checkDepth (const juce::String& text, int limit)
{
    int depth = 0;
    juce::juce_wchar quote = 0; // the quote of the string being read, 0 outside strings
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and a bracket behind it stays uncounted.
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                ++p;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'') // the framework's parser takes both quotes
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            // With limit 2, "[[" passes and "[[[" fails at its third bracket.
            if (++depth > limit)
                return juce::Result::fail ("JSON nested deeper than " + juce::String (limit) + " levels");
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            // Bracket kinds are not matched here; syntax is left to the parser.
            --depth;
        }
    }
    return juce::Result::ok();
}

juce::Result BoundedJson::parse (const juce::String& text, juce::var& result, int limit)
{
    if (auto depth = checkDepth (text, limit); depth.failed())
    {
        result = juce::var();
        return depth;
    }
    return juce::JSON::parse (text, result);
}

juce::var BoundedJson::parse (const juce::String& text)
{
    juce::var result;
    parse (text, result);
    return result;
}
