#pragma once

#include <string>
#include <vector>

namespace docserver {

/** English text analysis as the text index uses it: splits UTF-8 text into
    words, folds case and diacritics, drops stop words and stems the rest
    with the Snowball English stemmer. Thread-safe (per-thread stemmers). */
class TextTokenizer
{
public:
    /** Folded words in order (stop words kept; not stemmed). */
    static void words(const char* text, size_t len, std::vector<std::string>& out);
    /** Case- and diacritic-folded copy of text (for phrase matching). */
    static std::string fold(const char* text, size_t len);
    /** fold() into out (replacing its contents), reusing its storage. */
    static void foldInto(const char* text, size_t len, std::string& out);
    static bool isStopWord(const std::string& foldedWord);
    static std::string stem(const std::string& foldedWord);
    /** words() minus stop words, stemmed. */
    static void terms(const char* text, size_t len, std::vector<std::string>& out);
};

} // namespace docserver
