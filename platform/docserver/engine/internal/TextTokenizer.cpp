/*
 * Splits UTF-8 text into folded words and reduces them to stems. Bytes go through decode() to code
 * points, through foldCodePoint() to lower-case base letters and through encode() back to UTF-8;
 * words() cuts the result at non-word characters, while foldInto() keeps the whole text. terms()
 * chains words(), the stop-word test and stem(), so the order is fold, filter, stem. The stemmer
 * and its cache are held per thread, so they need no lock.
 */
#include "TextTokenizer.h"

#include <libstemmer.h>

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace docserver {

namespace {

// Base letters for U+0100..U+017F ('*' keeps the character).
const char* const latinExtendedA =
    "aaaaaa"
    "cccccccc"
    "dddd"
    "eeeeeeeeee"
    "gggggggg"
    "hhhh"
    "iiiiiiiiii"
    "**"
    "jj"
    "kkk"
    "llllllllll"
    "nnnnnnnnn"
    "oooooo"
    "**"
    "rrrrrr"
    "ssssssss"
    "tttttt"
    "uuuuuuuuuuuu"
    "ww"
    "yyy"
    "zzzzzz"
    "s";

// Folded form for U+00C0..U+00FF (0 keeps the lower-cased character).
const char latin1[64] = {
    'a', 'a', 'a', 'a', 'a', 'a', 0, 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    0, 'n', 'o', 'o', 'o', 'o', 'o', 0, 'o', 'u', 'u', 'u', 'u', 'y', 0, 0,
    'a', 'a', 'a', 'a', 'a', 'a', 0, 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    0, 'n', 'o', 'o', 'o', 'o', 'o', 0, 'o', 'u', 'u', 'u', 'u', 'y', 0, 'y'};

// Reads one code point at i and moves i forward by at least one byte, so a loop on i always ends.
// A stray continuation byte or a cut-off sequence gives U+FFFD. The byte that broke the sequence
// is not consumed: C3 41 gives U+FFFD and then 'A'. Needs i < len.
uint32_t decode(const unsigned char* s, size_t len, size_t& i)
{
    const unsigned char c = s[i++];
    if (c < 0x80) return c;
    const int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2
                              : c >= 0xC0   ? 1
                                            : -1;
    if (n < 0) return 0xFFFD;
    // The lead byte keeps only its payload bits, and each continuation byte adds six more: C3 A9
    // starts as 3 and becomes (3 << 6) | 0x29 = U+00E9.
    uint32_t cp = n == 3 ? (c & 0x07u) : n == 2 ? (c & 0x0Fu)
                                                : (c & 0x1Fu);
    for (int k = 0; k < n; ++k)
    {
        if (i >= len || (s[i] & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (s[i] & 0x3Fu);
        ++i;
    }
    return cp;
}

void encode(uint32_t cp, std::string& out)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

/** Folded code point: 0 for a combining mark (dropped). */
uint32_t foldCodePoint(uint32_t cp)
{
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    if (cp >= 0x300 && cp <= 0x36F) return 0;
    if (cp >= 0xC0 && cp <= 0xFF)
    {
        const char f = latin1[cp - 0xC0];
        if (f != 0) return static_cast<unsigned char>(f);
        // Letters without a base letter in the table are still lower-cased, U+00C6 to U+00E6 for
        // instance. U+00D7 is the multiplication sign and has no lower case; U+00DF is already a
        // small letter and stays.
        if (cp <= 0xDE && cp != 0xD7) return cp + 0x20;
        return cp;
    }
    if (cp >= 0x100 && cp <= 0x17F)
    {
        // The table is indexed by code point, so its runs must add up to exactly 128 characters;
        // one letter too many or too few would shift all entries after it.
        const char f = latinExtendedA[cp - 0x100];
        if (f != '*') return static_cast<unsigned char>(f);
        // In the pairs kept as they are, the capital has the even code point: U+0152 becomes
        // U+0153, which itself stays.
        return (cp % 2 == 0) ? cp + 1 : cp;
    }
    if (cp >= 0x391 && cp <= 0x3A9) return cp + 0x20; // Greek capitals
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20; // Cyrillic capitals
    if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
    return cp;
}

// Works by exclusion above U+00BF: what is not listed as punctuation or a symbol belongs to a
// word. Text in a script written without spaces therefore comes out as one long word between
// punctuation marks.
bool isWordCodePoint(uint32_t cp)
{
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    if (cp == 0xD7 || cp == 0xF7) return false;
    if (cp < 0xC0) return cp == 0xAA || cp == 0xB5 || cp == 0xBA;
    if (cp >= 0x2000 && cp <= 0x2BFF) return false; // punctuation, symbols, arrows
    if (cp >= 0x3000 && cp <= 0x303F) return false;
    if (cp >= 0xFF00 && cp <= 0xFF0F) return false;
    // The mark for malformed bytes ends a word, so broken input splits words and does not get into
    // them.
    if (cp == 0xFFFD) return false;
    return true;
}

// Both the ASCII and the typographic apostrophe count; words() writes either as ASCII, which is
// the form the stop-word list uses.
bool isApostrophe(uint32_t cp) { return cp == '\'' || cp == 0x2019; }

// Built once on first use and then only read, so threads can share it. The entries are lower-case
// and unstemmed, so a lookup needs a folded word that has not been through stem().
const std::unordered_set<std::string>& stopWords()
{
    static const std::unordered_set<std::string> words = {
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
        "yourselves"};
    return words;
}

struct Stemmer
{
    // Null when the library cannot supply the stemmer; stem() then returns words unchanged.
    sb_stemmer* s = sb_stemmer_new("english", "UTF_8");
    std::unordered_map<std::string, std::string> cache;
    ~Stemmer()
    {
        if (s != nullptr) sb_stemmer_delete(s);
    }
};

Stemmer& threadStemmer()
{
    thread_local Stemmer st;
    return st;
}

} // namespace

// Appends to out without clearing it, so a caller can collect the words of several texts.
void TextTokenizer::words(const char* text, size_t len, std::vector<std::string>& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    std::string word;
    // An apostrophe is held back until the next character shows whether it is inside a word.
    // "don't" keeps it, "dogs'" loses it, and two in a row end the word, so "a''b" gives "a" and
    // "b".
    uint32_t pendingApostrophe = 0;
    while (i < len)
    {
        const uint32_t cp = decode(s, len, i);
        if (isWordCodePoint(cp) || (cp >= 0x300 && cp <= 0x36F))
        {
            if (pendingApostrophe != 0)
            {
                word += '\'';
                pendingApostrophe = 0;
            }
            const uint32_t f = foldCodePoint(cp);
            // A combining mark folds to 0 and is left out, so "e" followed by U+0301 gives the
            // same word as the single character U+00E9.
            if (f != 0) encode(f, word);
        }
        else if (isApostrophe(cp) && !word.empty() && pendingApostrophe == 0)
            pendingApostrophe = cp;
        else
        {
            pendingApostrophe = 0;
            if (!word.empty())
            {
                out.push_back(std::move(word));
                word.clear();
            }
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
}

std::string TextTokenizer::fold(const char* text, size_t len)
{
    std::string out;
    foldInto(text, len, out);
    return out;
}

// Unlike words(), keeps spaces and punctuation. text must not point into out, which is cleared
// before the first byte is read.
void TextTokenizer::foldInto(const char* text, size_t len, std::string& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    out.clear();
    out.reserve(len);
    size_t i = 0;
    while (i < len)
    {
        // most catalogue text is ASCII: fold each run of it in one pass,
        // written in place, without decoding
        size_t end = i;
        while (end < len && s[end] < 0x80) ++end;
        if (end > i)
        {
            const size_t at = out.size();
            out.resize(at + (end - i));
            char* d = &out[at];
            for (size_t k = i; k < end; ++k)
            {
                const unsigned char c = s[k];
                *d++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
            i = end;
            continue;
        }
        // Reached only with a non-ASCII byte at i, since the run above was empty; decode() moves i
        // on.
        const uint32_t f = foldCodePoint(decode(s, len, i));
        if (f != 0) encode(f, out);
    }
}

bool TextTokenizer::isStopWord(const std::string& w) { return stopWords().count(w) != 0; }

std::string TextTokenizer::stem(const std::string& w)
{
    Stemmer& st = threadStemmer();
    auto it = st.cache.find(w);
    if (it != st.cache.end()) return it->second;
    std::string result = w;
    if (st.s != nullptr)
    {
        const sb_symbol* r = sb_stemmer_stem(st.s, reinterpret_cast<const sb_symbol*>(w.data()), static_cast<int>(w.size()));
        // The stemmer owns the returned buffer and reuses it on its next call, hence the copy.
        if (r != nullptr) result.assign(reinterpret_cast<const char*>(r), static_cast<size_t>(sb_stemmer_length(st.s)));
    }
    // The cache is emptied as a whole once it holds more than 200000 words, which bounds the
    // memory of each thread without tracking how old an entry is.
    if (st.cache.size() > 200000) st.cache.clear();
    st.cache.emplace(w, result);
    return result;
}

// Stop words are dropped before stemming because the list holds unstemmed forms. Appends to out,
// as words() does.
void TextTokenizer::terms(const char* text, size_t len, std::vector<std::string>& out)
{
    std::vector<std::string> ws;
    words(text, len, ws);
    for (auto& w : ws)
        if (!isStopWord(w)) out.push_back(stem(w));
}

} // namespace docserver
