/*
 * Checks the nesting limit of BoundedJson and that texts within it read as juce::JSON reads them.
 * Generated texts lie on either side of the limit or contain brackets that must not count, and a
 * second test compares results with the framework directly.
 */
#include "BoundedJson.h"

#include <gtest/gtest.h>

namespace
{
// The inner text sits at the deepest level; depth 2 with an empty inner gives "[[]]".
juce::String nested (int depth, const juce::String& inner = {})
{
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}
} // namespace

TEST (BoundedJson, DepthTable)
{
    // Depth is not the number of brackets: the row with 1000 repeats opens 2002 of them but is at
    // most 3 deep, while 513 nested objects are one level too many.
    const struct
    {
        const char* name;
        juce::String text;
        bool ok;
    } rows[] = {
        { "at the limit", nested (BoundedJson::maxDepth), true },
        { "one past the limit", nested (BoundedJson::maxDepth + 1), false },
        { "objects count too", juce::String::repeatedString (R"({"a":)", 513) + "1" + juce::String::repeatedString ("}", 513), false },
        { "brackets inside strings do not count", "[\"" + juce::String::repeatedString ("[{", 2000) + "\"]", true },
        { "single-quoted strings too", "['" + juce::String::repeatedString ("[", 2000) + "']", true },
        { "an escaped quote does not end a string", R"(["\"[[[[", 1])", true },
        { "closing brackets free their level", "[" + juce::String::repeatedString ("[[]],", 1000) + "[]]", true },
        { "100 KB of arrays", juce::String::repeatedString ("[", 100000), false },
    };
    for (const auto& row : rows)
    {
        juce::var value;
        const auto result = BoundedJson::parse (row.text, value);
        EXPECT_EQ (result.wasOk(), row.ok) << row.name;
        if (! row.ok)
        {
            EXPECT_EQ (result.getErrorMessage(), "JSON nested deeper than 512 levels") << row.name;
            EXPECT_TRUE (value.isVoid()) << row.name;
        }
    }
}

TEST (BoundedJson, WithinTheLimitItReadsAsTheFrameworkDoes)
{
    for (const juce::String text : { R"({"a":[1,2,{"b":"x"}]})", "[]", "not json", "", "{\"a\":" })
    {
        juce::var ours, theirs;
        EXPECT_EQ (BoundedJson::parse (text, ours).wasOk(), juce::JSON::parse (text, theirs).wasOk()) << text;
        // Compared as text because juce::var does not treat two separately parsed objects as
        // equal.
        EXPECT_EQ (juce::JSON::toString (ours), juce::JSON::toString (theirs)) << text;
    }
    EXPECT_EQ (BoundedJson::parse (R"({"n":[1,2]})")["n"][1], juce::var (2));
    EXPECT_TRUE (BoundedJson::parse (juce::String::repeatedString ("[", 100000)).isVoid());
}
