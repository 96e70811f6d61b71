/*
 * Holds the search vocabulary shared by other code: the English stop words, the ids of the search
 * sources and a helper that makes plain text literal inside a regular expression. The stop words
 * are lower case with straight apostrophes, so an exact comparison finds "don't" but not "Don't";
 * text has to be brought into that form first. The constants are inline, so all source files that
 * include them share one object each.
 */
#pragma once

#include <juce_core/juce_core.h>

namespace StopWordsEnglish
{
/** English stop words, compared exactly by the search-document builder. */
inline const juce::StringArray stopwords {
    "a", "about", "above", "after", "again", "against", "all", "am", "an", "and", "any", "are", "aren't", "as", "at",
    "be", "because", "been", "before", "being", "below", "between", "both", "but", "by", "can't", "cannot", "could",
    "couldn't", "did", "didn't", "do", "does", "doesn't", "doing", "don't", "down", "during", "each", "few", "for",
    "from", "further", "had", "hadn't", "has", "hasn't", "have", "haven't", "having", "he", "he'd", "he'll", "he's",
    "her", "here", "here's", "hers", "herself", "him", "himself", "his", "how", "how's", "i", "i'd", "i'll", "i'm",
    "i've", "if", "in", "into", "is", "isn't", "it", "it's", "its", "itself", "let's", "me", "more", "most", "mustn't",
    "my", "myself", "no", "nor", "not", "of", "off", "on", "once", "only", "or", "other", "ought", "our", "ours",
    "ourselves", "out", "over", "own", "same", "shan't", "she", "she'd", "she'll", "she's", "should", "shouldn't",
    "so", "some", "such", "than", "that", "that's", "the", "their", "theirs", "them", "themselves", "then", "there",
    "there's", "these", "they", "they'd", "they'll", "they're", "they've", "this", "those", "through", "to", "too",
    "under", "until", "up", "very", "was", "wasn't", "we", "we'd", "we'll", "we're", "we've", "were", "weren't",
    "what", "what's", "when", "when's", "where", "where's", "which", "while", "who", "who's", "whom", "why", "why's",
    "with", "won't", "would", "wouldn't", "you", "you'd", "you'll", "you're", "you've", "your", "yours", "yourself",
    "yourselves"
};
} // namespace StopWordsEnglish

/** Ids of the search sources. */
namespace Search::SourceId
{
// The texts do not follow from the constant names (HKEffects is "int", Freesound is "fs"), so
// compare against the constants rather than spelling an id out.
inline const juce::String HOLTCloud { "holt" };
inline const juce::String Freesound { "fs" };
inline const juce::String Local { "localDatabaseSource" };
inline const juce::String All { "allSources" };
inline const juce::String Owned { "owned" };
inline const juce::String HKMusic { "hkm" };
inline const juce::String HKEffects { "int" };
inline const juce::String Collections { "col" };
inline const juce::String HKUnlimited { "hku" };
} // namespace Search::SourceId

namespace Search
{
/** The text with a backslash before every character that regular
    expressions treat specially: \ * + ? | { } [ ] ( ) ^ $ . # (everything
    else, the minus sign and the slash among it, stays as it is). */
inline juce::String escapeRegexCharacters (const juce::String& text)
{
    // The first two characters of the literal are one escaped backslash. The string is static, so
    // it is built on the first call only.
    static const juce::String specials ("\\*+?|{}[]()^$.#");
    juce::String escaped;
    // Eight spare bytes leave room for eight added backslashes; text with more of them still
    // works, as the string grows when needed.
    escaped.preallocateBytes (text.getNumBytesAsUTF8() + 8);
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Only the input is examined, never the output, so an added backslash is not escaped
        // again: "kick (1).wav" becomes "kick \(1\)\.wav". Escaping a result a second time does
        // double its backslashes, so call this once per text. As "-" passes unchanged, the result
        // does not suit the inside of a bracket class, where "a-z" would be a range.
        if (specials.containsChar (*p))
            escaped << "\\";
        escaped += juce::String::charToString (*p);
    }
    return escaped;
}
} // namespace Search
