/*
 * Narrows a regex search to candidate rowids by means of trigrams, the runs of three folded
 * characters in the indexed string fields. A document passes through analyze, which collects its
 * distinct trigram codes, and add, which gathers documents in a batch; flushBatch then sorts the
 * batch by trigram and appends the rowids to compressed lists, on a flusher thread where one can
 * be had. A query goes the other way: gramQuery turns a pattern into a tree of And, Or and Gram
 * nodes, and candidates evaluates that tree over bitmaps of rowids. The lists belong to one side
 * at a time: whoever reads or changes them first waits until the flusher has no batch aside, and
 * queries also flush the pending batch. writeImage and readImage save and restore the lists.
 */
#include "SubstringIndex.h"

#include "FieldPath.h"
#include "IndexImage.h"
#include "Matcher.h"
#include "TextIndex.h"
#include "Varint.h"

#include <bson/bson.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace docserver {

// ---------------------------------------------------------------- folding

namespace {

/** The base letters of U+00C0 to U+024F and of U+1E00 to U+1EFF ('.' for
    none: the character folds to otherSymbol), from their canonical
    decompositions, and U+017F (long s) and U+1E9B, which PCRE2 matches
    caselessly with s and with U+1E61. */
const char latinFrom00C0[] =
    "aaaaaa.ceeeeiiii.nooooo..uuuuy..aaaaaa.ceeeeiiii.nooooo..uuuuy.y"
    "aaaaaaccccccccdd..eeeeeeeeeegggggggghh..iiiiiiiii...jjkk.llllll."
    "...nnnnnn...oooooo..rrrrrrsssssssstttt..uuuuuuuuuuuuwwyyyzzzzzzs"
    "................................oo.............uu..............."
    ".............aaiioouuuuuuuuuu.aaaa....ggkkoooo..j...gg..nnaa...."
    "aaaaeeeeiiiioooorrrruuuusstt..hh......aaeeooooooooyy............"
    "................";
const char latinFrom1E00[] =
    "aabbbbbbccddddddddddeeeeeeeeeeffgghhhhhhhhhhiiiikkkkkkllllllllmm"
    "mmmmnnnnnnnnoooooooopppprrrrrrrrssssssssssttttttttuuuuuuuuuuvvvv"
    "wwwwwwwwwwxxxxyyzzzzzzhtwy.s....aaaaaaaaaaaaaaaaaaaaaaaaeeeeeeee"
    "eeeeeeeeiiiioooooooooooooooooooooooouuuuuuuuuuuuuuyyyyyyyy......";
// The tables are indexed by code point minus their start, so their lengths have to match the
// ranges foldCodePoint tests: 0x250 - 0xC0 is 400 letters here. The check sees the length alone; a
// letter put in the wrong place shifts its neighbours unnoticed.
static_assert(sizeof(latinFrom00C0) - 1 == 0x250 - 0xC0, "one letter per code point");
static_assert(sizeof(latinFrom1E00) - 1 == 0x100, "one letter per code point");

/** The length of the valid UTF-8 sequence at s (n bytes left) and its code
    point, or 0 when the bytes there are not one: PCRE2 never matches a
    character inside invalid UTF-8, so such bytes fold to otherSymbol one
    by one and a valid character after them is read where it starts. */
size_t decodeUtf8(const unsigned char* s, size_t n, uint32_t& cp)
{
    // For 0xC3 0xA9 the lead byte gives cp = 3, the second byte makes it (3 << 6) | 0x29 = 0xE9,
    // and the result is 2. When 0 is returned cp may hold a partial value, so callers look at the
    // length first.
    const unsigned char c = s[0];
    size_t len;
    // These bounds apply to the second byte alone; later bytes take the full 0x80 to 0xBF. They
    // are narrowed below for the lead bytes where part of that range would be an overlong form, a
    // surrogate or a value past the last code point.
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters;
    // they end in the return of 0 with the stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF)
    {
        len = 2;
        cp = c & 0x1Fu;
    }
    else if (c >= 0xE0 && c <= 0xEF)
    {
        len = 3;
        cp = c & 0x0Fu;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F; // no surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        len = 4;
        cp = c & 0x07u;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F; // nothing past U+10FFFF
    }
    else
        return 0;
    // A sequence cut off by the end of the text counts as invalid, and this test has to come
    // before the loop, which reads len bytes.
    if (n < len) return 0;
    for (size_t k = 1; k < len; ++k)
    {
        const unsigned char b = s[k];
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return len;
}

} // namespace

// Gives one byte for a character, the same for documents (fold) and for pattern literals
// (PatternReader), so their trigrams can meet. U+00C9 takes entry 9 of the first table, 'e', and
// so shares its byte with "e" and "E". Characters outside the tables all share otherSymbol:
// folding characters together can add candidates but does not lose any.
uint8_t SubstringIndex::foldCodePoint(uint32_t cp)
{
    if (cp < 0x80) return static_cast<uint8_t>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
    char letter = '.';
    if (cp >= 0xC0 && cp < 0x250)
        letter = latinFrom00C0[cp - 0xC0];
    else if (cp >= 0x1E00 && cp < 0x1F00)
        letter = latinFrom1E00[cp - 0x1E00];
    else if (cp == 0x212A)
        letter = 'k'; // Kelvin sign
    else if (cp == 0x212B)
        letter = 'a'; // Angstrom sign
    return letter == '.' ? otherSymbol : static_cast<uint8_t>(letter);
}

// Appends to out without clearing it, one byte for a character or for an invalid byte: the five
// bytes of "Été" become the three of "ete". Trigrams therefore span three characters, not three
// bytes of UTF-8.
void SubstringIndex::fold(const char* text, size_t length, std::string& out)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length)
    {
        const unsigned char c = s[i];
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            ++i;
            continue;
        }
        uint32_t cp = 0;
        const size_t len = decodeUtf8(s + i, length - i, cp);
        out.push_back(static_cast<char>(len == 0 ? otherSymbol : foldCodePoint(cp)));
        // An invalid byte moves on by one, so the loop makes progress on any input and a character
        // starting right after it is still read whole.
        i += len == 0 ? 1 : len;
    }
}

// ---------------------------------------------------------------- patterns

namespace {

using GramQuery = SubstringIndex::GramQuery;

// Stands for a part of the pattern that puts no condition on the trigrams. An And drops it, while
// an Or that contains it becomes unconditional as a whole.
GramQuery anything() { return GramQuery{}; } // an And of nothing
bool isAnything(const GramQuery& q) { return q.kind == GramQuery::Kind::And && q.children.empty(); }

/** Reads the part of a pattern this index understands (see gramQuery);
    anything else sets failed. */
class PatternReader
{
public:
    explicit PatternReader(const std::string& p) : p_(p) {}

    // Succeeds only when the whole pattern was read. An unmatched ")" ends the outermost sequence
    // early, which leaves at_ short of the end and so gives false. A true result can still be the
    // unconditional query, which gramQuery turns down.
    bool read(GramQuery& out)
    {
        out = alternatives(0);
        return !failed_ && at_ == p_.size();
    }

private:
    // Limits the recursion from alternatives through sequence and group and back, so a deeply
    // nested pattern is refused before it can use up the stack.
    static constexpr int maxDepth = 32;

    bool more() const { return at_ < p_.size(); }
    // Gives 0 past the end, which spares callers a bounds test, but a NUL character in the pattern
    // reads the same; where the difference matters the position is checked too.
    unsigned char peek(size_t ahead = 0) const { return at_ + ahead < p_.size() ? static_cast<unsigned char>(p_[at_ + ahead]) : 0; }
    static bool isQuantifier(unsigned char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }
    // The flag stays set for the rest of the read. The value returned is a mere placeholder, and
    // callers test failed_ before they build on it.
    GramQuery fail()
    {
        failed_ = true;
        return anything();
    }

    // Reads branches up to a ")" or the end. "abc|xyz" becomes an Or of two trigrams. In "abc|d"
    // the second branch is too short for a trigram, and as a match may come from that branch
    // alone, the whole result puts no condition on the text.
    GramQuery alternatives(int depth)
    {
        if (depth > maxDepth) return fail();
        GramQuery alt;
        alt.kind = GramQuery::Kind::Or;
        for (;;)
        {
            alt.children.push_back(sequence(depth));
            if (failed_) return anything();
            if (more() && peek() == '|')
            {
                ++at_;
                continue;
            }
            break;
        }
        for (auto& c : alt.children)
            if (isAnything(c)) return anything();
        if (alt.children.size() == 1) return std::move(alt.children.front());
        return alt;
    }

    /** A group's inside up to its ")", which it takes. */
    GramQuery group(int depth)
    {
        // The depth goes up here and nowhere else. The caller has already stepped past the opening
        // parenthesis and any "?:" or look-ahead mark.
        GramQuery inside = alternatives(depth + 1);
        if (failed_ || !more() || peek() != ')') return fail();
        ++at_;
        return inside;
    }

    // Reads one branch and ands together what its parts require. Literals that follow one another
    // gather in run, and whatever is not a plain literal ends the run: "abcd" gives the trigrams
    // abc and bcd, while "ab.cd" gives none. Ending a run too early costs some trigrams but leaves
    // the condition correct.
    GramQuery sequence(int depth)
    {
        GramQuery seq; // And
        std::string run;
        const auto endRun = [&] {
            // Written as k + 3 <= size so that a run shorter than three gives no trigram; size() -
            // 3 would wrap around, being unsigned.
            for (size_t k = 0; k + 3 <= run.size(); ++k)
            {
                GramQuery g;
                g.kind = GramQuery::Kind::Gram;
                g.code = SubstringIndex::gramCode(static_cast<uint8_t>(run[k]), static_cast<uint8_t>(run[k + 1]),
                                                  static_cast<uint8_t>(run[k + 2]));
                seq.children.push_back(g);
            }
            run.clear();
        };
        // Puts a subquery under this And. Another And is spliced in child by child, which keeps
        // the tree flat and lets evaluate order all the trigrams by length together.
        const auto add = [&](GramQuery q) {
            if (isAnything(q)) return;
            if (q.kind == GramQuery::Kind::And)
                for (auto& c : q.children) seq.children.push_back(std::move(c));
            else
                seq.children.push_back(std::move(q));
        };
        // a literal character; a quantifier after it would make it optional
        const auto literal = [&](size_t from) {
            // Returns false for invalid UTF-8 and for a literal with a quantifier after it, and
            // the callers then give up on the pattern. In "abc?" the c may be missing, so the
            // trigram abc must not be asked for.
            uint32_t cp = static_cast<unsigned char>(p_[from]);
            size_t len = 1;
            if (cp >= 0x80)
            {
                len = decodeUtf8(reinterpret_cast<const unsigned char*>(p_.data()) + from, p_.size() - from, cp);
                if (len == 0) return false;
            }
            // The position moves past the literal first, so that the peek below sees the character
            // after it, also when the literal takes several bytes.
            at_ = from + len;
            if (isQuantifier(peek())) return false;
            run.push_back(static_cast<char>(SubstringIndex::foldCodePoint(cp)));
            return true;
        };
        while (more() && !failed_)
        {
            const unsigned char c = peek();
            if (c == '|' || c == ')') break;
            if (c == '\\')
            {
                const unsigned char d = peek(1);
                // A lone backslash at the end is refused. The position is tested besides the 0,
                // since a backslash before a NUL character is an escaped literal.
                if (d == 0 && at_ + 1 >= p_.size()) return fail();
                if ((d >= '0' && d <= '9') || (d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))
                {
                    // only assertions, which match no character
                    if (d != 'b' && d != 'B' && d != 'A' && d != 'z' && d != 'Z') return fail();
                    // The assertion takes up no text, but the run is ended all the same. A
                    // quantifier after it is met at the top of the loop and refused there.
                    endRun();
                    at_ += 2;
                    continue;
                }
                // a backslash before any other character makes it literal
                if (!literal(at_ + 1)) return fail();
                continue;
            }
            if (c == '(')
            {
                ++at_;
                if (peek() == '?')
                {
                    const unsigned char kind = peek(1);
                    if (kind == '=' || kind == '!' || kind == ':')
                    {
                        // The inside of a negative look-ahead is read as well, since that is how
                        // its closing parenthesis is found; something unreadable in it refuses the
                        // pattern.
                        at_ += 2;
                        GramQuery inside = group(depth);
                        if (failed_) return anything();
                        endRun();
                        // what a negative look-ahead holds need not be there
                        if (kind != '!')
                        {
                            // With "*" or "?" after it the group could be absent from a match, and
                            // then its trigrams could not be required. A positive look-ahead adds
                            // its trigrams too, because the text it looks at has to be there.
                            if (kind == ':' && isQuantifier(peek())) return fail();
                            add(std::move(inside));
                        }
                        continue;
                    }
                    // option letters that change no literal's meaning: (?i), (?-i), (?ms)
                    size_t k = at_ + 1;
                    while (k < p_.size() && std::strchr("ims-", p_[k]) != nullptr && p_[k] != '\0') ++k;
                    // At least one letter and then ")" are needed, so "(?i:abc)", named groups and
                    // look-behinds are refused. The loop above tests for NUL because strchr also
                    // finds the string's terminator, which would let a NUL pass as an option
                    // letter.
                    if (k == at_ + 1 || k >= p_.size() || p_[k] != ')') return fail();
                    at_ = k + 1;
                    endRun();
                    continue;
                }
                GramQuery inside = group(depth);
                if (failed_) return anything();
                // Any quantifier refuses the group, even "+", which would still need the group
                // once.
                if (isQuantifier(peek())) return fail();
                endRun();
                add(std::move(inside));
                continue;
            }
            if (c == '.')
            {
                // The dot matches an unknown character, so the literals around it are not
                // neighbours: "abc.*def" asks for abc and def and for nothing across the gap. Its
                // quantifier can be skipped because the dot adds no condition however often it
                // matches.
                endRun();
                ++at_;
                if (peek() == '*' || peek() == '+' || peek() == '?')
                {
                    ++at_;
                    if (peek() == '?' || peek() == '+') ++at_; // lazy or possessive
                }
                if (peek() == '{') return fail();
                continue;
            }
            if (c == '^' || c == '$')
            {
                endRun();
                ++at_;
                continue;
            }
            // Character classes, counted repeats and stray quantifiers refuse the whole pattern.
            // Skipping one would need its exact extent, and a wrong guess there could turn
            // optional text into a required trigram.
            if (c == '[' || c == ']' || c == '{' || c == '}' || isQuantifier(c)) return fail();
            if (!literal(at_)) return fail();
        }
        // The literals at the end of the branch are still in run. If no part gave a trigram, the
        // empty And returned here means "no condition".
        endRun();
        if (seq.children.size() == 1) return std::move(seq.children.front());
        return seq;
    }

    // A reference, so the pattern has to outlive the reader; gramQuery keeps both within one call.
    const std::string& p_;
    size_t at_ = 0;
    bool failed_ = false;
};

} // namespace

// False means that the index cannot narrow this pattern, either because it was not understood or
// because it requires no trigram, as with "ab". Case needs no handling, since folding makes the
// index blind to it; a case-sensitive pattern merely gets more candidates.
bool SubstringIndex::gramQuery(const std::string& pattern, const std::string& options, GramQuery& out)
{
    // extended mode makes blanks and # mean something else
    if (options.find('x') != std::string::npos) return false;
    PatternReader reader(pattern);
    if (!reader.read(out)) return false;
    return !isAnything(out);
}

// ---------------------------------------------------------------- postings

namespace {
constexpr unsigned chunkBits = 16;
constexpr uint32_t chunkRowids = 1u << chunkBits;
// 1,024 words, or 8,192 bytes, whatever the number of rowids held. A varint chunk that would grow
// past this size becomes a bitmap, so no chunk's data stays larger.
constexpr uint32_t bitmapWords = chunkRowids / 64;
constexpr uint32_t bitmapBytes = bitmapWords * 8;
/** The code of the irregular documents' list in an image. */
constexpr uint32_t irregularCode = 0xFFFFFFFFu;

/** Calls fn(low) for each rowid of a varint chunk, in order, never reading
    past its bytes nor giving a value past the chunk (a damaged stream
    stops early). */
template <typename Fn>
void forEachLow(const uint8_t* p, const uint8_t* end, Fn&& fn)
{
    // The first value is stored as it is and each later one as the distance from the value before,
    // less one. The values 5, 6 and 300 are the steps 5, 0 and 293, in the bytes 05, 00 and A5 02.
    // -1 means that no value has been read yet.
    int64_t low = -1;
    while (p < end)
    {
        uint32_t v = *p++;
        if (v >= 0x80)
        {
            v &= 0x7f;
            unsigned shift = 7;
            for (;;)
            {
                // Three bytes carry 21 bits, more than a value below 65,536 needs, so a fourth
                // byte or a step cut off by the end marks damage.
                if (p == end || shift > 14) return;
                const uint8_t b = *p++;
                v |= static_cast<uint32_t>(b & 0x7f) << shift;
                if ((b & 0x80) == 0) break;
                shift += 7;
            }
        }
        low = low < 0 ? v : low + v + 1;
        // Callers use the value as a bit position in a block of 65,536 bits, so a larger one would
        // write outside the block.
        if (low >= chunkRowids) return;
        fn(static_cast<uint32_t>(low));
    }
}
} // namespace

/** The rowids of one chunk of 65,536 of one list. Plain data: the list
    that holds it frees its bytes. */
struct SubstringIndex::Chunk
{
    uint32_t number = 0;      // rowid >> 16
    uint32_t count = 0;       // rowids held
    uint32_t size = 0;        // bytes used
    uint32_t capacity = 0;    // bytes allocated
    // List::add compares new values with it to append without decoding the chunk, and append
    // computes its step from it, so it has to be right in a list's last chunk.
    uint16_t last = 0;        // the highest low 16 bits held
    bool bitmap = false;      // bytes: bitmapWords words, else varint steps
    uint8_t* bytes = nullptr; // malloc'ed

    // Leaves count alone, so the caller first finds out whether the bit is new. Low value 130 is
    // bit 2 of word 2.
    void setBit(uint32_t low) const
    {
        auto* words = reinterpret_cast<uint64_t*>(bytes);
        words[low >> 6] |= uint64_t{1} << (low & 63);
    }
    bool hasBit(uint32_t low) const
    {
        const auto* words = reinterpret_cast<const uint64_t*>(bytes);
        return ((words[low >> 6] >> (low & 63)) & 1) != 0;
    }
    /** Ors the chunk's rowids into a block of bitmapWords words. */
    void orInto(uint64_t* words) const
    {
        if (bitmap)
        {
            const auto* own = reinterpret_cast<const uint64_t*>(bytes);
            for (uint32_t w = 0; w < bitmapWords; ++w) words[w] |= own[w];
            return;
        }
        forEachLow(bytes, bytes + size, [words](uint32_t low) { words[low >> 6] |= uint64_t{1} << (low & 63); });
    }
    /** Makes the chunk a bitmap. */
    void toBitmap()
    {
        // The order matters: orInto reads the old bytes and goes by the old bitmap flag, so both
        // stay until the copy is done. If the allocation fails, the chunk is unchanged. The count
        // stays the same, as the rowids do.
        auto* words = static_cast<uint8_t*>(std::calloc(bitmapWords, sizeof(uint64_t)));
        if (words == nullptr) throw std::bad_alloc();
        orInto(reinterpret_cast<uint64_t*>(words));
        std::free(bytes);
        bytes = words;
        size = capacity = bitmapBytes;
        bitmap = true;
    }
    // Grows by half, from 16 bytes up: with 16 allocated and 17 wanted it takes 24. The limit of
    // bitmapBytes + 8 leaves room for the last step of up to three bytes that append writes before
    // it turns the chunk into a bitmap.
    void reserve(uint32_t wanted)
    {
        if (wanted <= capacity) return;
        // a list's last chunk grows by half, the others are trimmed to size
        const uint32_t cap = std::max<uint32_t>(wanted, std::min<uint32_t>(bitmapBytes + 8, std::max<uint32_t>(16, capacity + capacity / 2)));
        auto* grown = static_cast<uint8_t*>(std::realloc(bytes, cap));
        // When realloc fails the old block is still valid and still held by bytes, so the list can
        // free it later.
        if (grown == nullptr) throw std::bad_alloc();
        bytes = grown;
        capacity = cap;
    }
    void trim()
    {
        if (bitmap || capacity == size || size == 0) return;
        auto* trimmed = static_cast<uint8_t*>(std::realloc(bytes, size));
        // Failing to shrink does no harm: the larger block stays in use and capacity still
        // describes it.
        if (trimmed == nullptr) return;
        bytes = trimmed;
        capacity = size;
    }
    /** Adds a low value past the last one. */
    void append(uint32_t low)
    {
        if (bitmap)
        {
            setBit(low);
        }
        else
        {
            // A step is below 65,536 and so takes at most three bytes as a varint.
            reserve(size + 3);
            // low has to be above last, or the unsigned subtraction would wrap; List::add sees to
            // that. The count tells an empty chunk from one whose last value is 0.
            size += static_cast<uint32_t>(putVarint(bytes + size, count == 0 ? low : low - last - 1));
            if (size > bitmapBytes) toBitmap();
        }
        ++count;
        last = static_cast<uint16_t>(low);
    }
    /** Adds a low value anywhere (nothing when held). A varint chunk takes
        it in place: the step of the value after it splits in two, and the
        bytes behind move up (decoding and encoding the whole chunk again
        was most of a start-up's replay of changed documents). */
    void insert(uint32_t low)
    {
        if (bitmap)
        {
            if (hasBit(low)) return;
            setBit(low);
            ++count;
            if (low > last) last = static_cast<uint16_t>(low);
            return;
        }
        if (count == 0)
        {
            append(low);
            return;
        }
        // the first value at or past low: where its step starts and ends
        // (not told by `last`: a chunk before a list's last one did not
        // keep it when a value came in past it)
        size_t at = 0, after = 0;
        // previous is the last value below low, or -1 when there is none; value is the first one
        // at or past low, or -1 when low lies beyond them all.
        int64_t previous = -1, value = -1;
        const uint8_t* p = bytes;
        const uint8_t* end = bytes + size;
        while (p < end)
        {
            const uint8_t* start = p;
            uint32_t v = 0;
            unsigned shift = 0;
            for (;;)
            {
                const uint8_t b = *p++;
                v |= static_cast<uint32_t>(b & 0x7f) << shift;
                if ((b & 0x80) == 0 || p == end || shift >= 14) break;
                shift += 7;
            }
            const int64_t current = previous < 0 ? v : previous + v + 1;
            if (current >= chunkRowids) break; // damaged: the values end here, as forEachLow reads them
            if (current >= low)
            {
                at = static_cast<size_t>(start - bytes);
                after = static_cast<size_t>(p - bytes);
                value = current;
                break;
            }
            previous = current;
        }
        // Already held. The count is left as it was, which is how List::add notices a duplicate.
        if (value == low) return;
        // Room for two steps of up to three bytes each.
        uint8_t steps[6];
        // Take 5 and 300, stored as the steps 5 and 294. Inserting 100 replaces 294 by 94 (100 - 5
        // - 1) and 199 (300 - 100 - 1), and the values after 300 keep their steps, since those
        // count from 300.
        size_t n = putVarint(steps, previous < 0 ? low : low - static_cast<uint32_t>(previous) - 1);
        if (value < 0)
        {
            // past every value: the new step goes at the end
            at = after = size;
            last = static_cast<uint16_t>(std::max<uint32_t>(last, low));
        }
        else
            n += putVarint(steps + n, static_cast<uint32_t>(value) - low - 1);
        const size_t grown = size - (after - at) + n;
        ++count;
        // The bitmap is made from the old bytes, which lack the new value, so its bit is set
        // afterwards. The count has been raised above already.
        if (grown > bitmapBytes)
        {
            toBitmap();
            setBit(low);
            return;
        }
        reserve(static_cast<uint32_t>(grown));
        // The tail moves before the new steps are written, as they may be longer than the step
        // they replace and would overwrite it. at and after are offsets and not pointers because
        // reserve may have moved the block.
        std::memmove(bytes + at + n, bytes + after, size - after);
        std::memcpy(bytes + at, steps, n);
        size = static_cast<uint32_t>(grown);
    }
};

// The rowids of one trigram, or of the irregular documents. Chunks are in strictly ascending order
// of number, count is the sum of their counts, and the list owns their malloc'ed bytes. Declaring
// the moves rules out copying, which would free the same bytes twice.
struct SubstringIndex::List
{
    std::vector<Chunk> chunks; // by number
    uint64_t count = 0;

    List() = default;
    List(List&& other) noexcept : chunks(std::move(other.chunks)), count(other.count) { other.count = 0; }
    List& operator=(List&& other) noexcept
    {
        if (this != &other)
        {
            // The list's own bytes have to be freed first: replacing the vector destroys the Chunk
            // records, and they have no destructor that would free them.
            release();
            chunks = std::move(other.chunks);
            count = other.count;
            other.count = 0;
        }
        return *this;
    }
    ~List() { release(); }
    void release()
    {
        for (auto& c : chunks) std::free(c.bytes);
        chunks.clear();
        count = 0;
    }

    /** Adds a rowid; false when it was held already. */
    bool add(int64_t rowid)
    {
        // Rowid 200,000 goes to chunk 3 with the low value 3,392, as 3 * 65,536 is 196,608.
        const auto number = static_cast<uint32_t>(static_cast<uint64_t>(rowid) >> chunkBits);
        const auto low = static_cast<uint32_t>(rowid) & (chunkRowids - 1);
        if (chunks.empty() || chunks.back().number < number)
        {
            // Rowids mostly come in ascending order, so the chunk left behind is unlikely to grow
            // again and gives back its spare room.
            if (!chunks.empty()) chunks.back().trim();
            chunks.push_back(Chunk{});
            chunks.back().number = number;
            chunks.back().append(low);
            ++count;
            return true;
        }
        Chunk* c = &chunks.back();
        // The quick way for ascending rowids: no search and no decoding. An equal value fails the
        // test and is found to be a duplicate further down.
        if (c->number == number && low > c->last)
        {
            c->append(low);
            ++count;
            return true;
        }
        // a rowid below the list's last one
        auto at = std::lower_bound(chunks.begin(), chunks.end(), number, [](const Chunk& k, uint32_t n) { return k.number < n; });
        // A new chunk in the middle keeps the order by number. Inserting copies the record
        // together with its pointer, and from then on the list owns the bytes; fresh has no
        // destructor to free them.
        if (at == chunks.end() || at->number != number)
        {
            Chunk fresh;
            fresh.number = number;
            fresh.append(low);
            fresh.trim();
            chunks.insert(at, fresh);
            ++count;
            return true;
        }
        const uint32_t before = at->count;
        at->insert(low);
        if (at->count == before) return false;
        ++count;
        return true;
    }

    size_t memoryBytes() const
    {
        size_t n = chunks.capacity() * sizeof(Chunk);
        for (auto& c : chunks) n += c.capacity;
        return n;
    }
};

/** Trigram code → list: open addressing over the codes (at most half
    full), the lists in a vector beside. */
class SubstringIndex::Table
{
public:
    // The empty table is handled first because its mask would wrap around. The probing ends
    // because at least half of the slots are empty.
    const List* find(uint32_t code) const
    {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(code) & mask;; i = (i + 1) & mask)
        {
            const uint32_t s = slots_[i];
            if (s == 0) return nullptr;
            if (codes_[s - 1] == code) return &lists_[s - 1];
        }
    }
    /** The list's place among listAt's (made when new); places stay, the
        lists move as new ones come. */
    size_t placeOf(uint32_t code)
    {
        List& l = get(code);
        return static_cast<size_t>(&l - lists_.data());
    }
    List& get(uint32_t code)
    {
        // Grows before it probes, so an empty slot is there for a new code: 256 slots serve 128
        // lists, and the next call to get doubles them. A reference returned from here holds until
        // a new code is added, which may move the lists.
        if ((lists_.size() + 1) * 2 > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(code) & mask;; i = (i + 1) & mask)
        {
            const uint32_t s = slots_[i];
            if (s == 0)
            {
                // A code and its list share one index in the two vectors; the slot stores that
                // index plus one, since 0 marks an empty slot.
                codes_.push_back(code);
                lists_.emplace_back();
                slots_[i] = static_cast<uint32_t>(lists_.size());
                return lists_.back();
            }
            if (codes_[s - 1] == code) return lists_[s - 1];
        }
    }
    size_t size() const { return lists_.size(); }
    uint32_t codeAt(size_t i) const { return codes_[i]; }
    const List& listAt(size_t i) const { return lists_[i]; }
    List& listAt(size_t i) { return lists_[i]; }
    void clear()
    {
        slots_.clear();
        codes_.clear();
        lists_.clear();
        slots_.shrink_to_fit();
        codes_.shrink_to_fit();
        lists_.shrink_to_fit();
    }
    size_t memoryBytes() const
    {
        size_t n = slots_.capacity() * sizeof(uint32_t) + codes_.capacity() * sizeof(uint32_t) + lists_.capacity() * sizeof(List);
        for (auto& l : lists_) n += l.memoryBytes();
        return n;
    }

private:
    // The multiplication wraps at 32 bits. The shift leaves 25 bits, enough for the 22 that the
    // mask uses if all 2^21 codes have a list.
    static size_t hash(uint32_t code) { return static_cast<size_t>((code * 0x9E3779B1u) >> 7); }
    void grow()
    {
        // The size stays a power of two, which the masks depend on.
        std::vector<uint32_t> grown(std::max<size_t>(256, slots_.size() * 2), 0);
        const size_t mask = grown.size() - 1;
        for (size_t k = 0; k < codes_.size(); ++k)
        {
            // Slots are worked out afresh from codes_, and as no code occurs twice there, finding
            // an empty slot is enough. The lists stay where they are.
            size_t i = hash(codes_[k]) & mask;
            while (grown[i] != 0) i = (i + 1) & mask;
            grown[i] = static_cast<uint32_t>(k + 1);
        }
        slots_.swap(grown);
    }

    std::vector<uint32_t> slots_; // list index + 1, 0 when empty
    std::vector<uint32_t> codes_;
    std::vector<List> lists_;
};

/** A set of rowids over the index's chunks, for evaluating a query. */
class SubstringIndex::Bitmap
{
public:
    // One block of 8,192 bytes for each chunk number, starting at 0. A block number has to be
    // below the count given here, which is why queries size it as maxChunk_ + 1.
    explicit Bitmap(uint32_t chunks) : words(static_cast<size_t>(chunks) * bitmapWords, 0) {}
    uint64_t* block(uint32_t number) { return words.data() + static_cast<size_t>(number) * bitmapWords; }
    bool blockEmpty(uint32_t number) const
    {
        const uint64_t* b = words.data() + static_cast<size_t>(number) * bitmapWords;
        for (uint32_t w = 0; w < bitmapWords; ++w)
            if (b[w] != 0) return false;
        return true;
    }
    std::vector<uint64_t> words;
};

// The paths are split once, as analyze walks them for each document. The unsplit names are kept
// for comparing with a query's paths and for building the parts in addDocuments.
SubstringIndex::SubstringIndex(std::vector<std::string> fields)
    : fields_(std::move(fields)), lists_(std::make_unique<Table>()), irregular_(std::make_unique<List>())
{
    for (auto& f : fields_) fieldParts_.push_back(splitFieldPath(f));
}

SubstringIndex::~SubstringIndex()
{
    {
        // The flag is set under the mutex so that the flusher cannot test it just before and then
        // sleep through the notification. A batch already aside is still finished, and the join
        // keeps the lists alive until then.
        std::lock_guard<std::mutex> lock(pendingMutex_);
        stopFlusher_ = true;
    }
    asideWork_.notify_one();
    if (flusher_.joinable()) flusher_.join();
}

// Touches nothing of the index but the field paths, and its working buffers belong to the thread,
// so several threads can analyze at once. "banana" gives three codes, ban, ana and nan, as the
// second ana is dropped.
void SubstringIndex::analyze(const uint8_t* data, uint32_t len, Grams& out) const
{
    out.codes.clear();
    out.irregular = false;
    // each trigram once: a bit per code says it is taken (sorting the
    // codes to drop the repeats was a third of a preparing thread's time in
    // a bulk upsert); the bits are cleared again from the codes taken
    thread_local std::string folded;
    thread_local std::vector<uint32_t> taken;
    // One bit for each of the 2^21 codes, 256 KB for each thread that analyzes.
    thread_local std::vector<uint64_t> seen(size_t{1} << (21 - 6), 0);
    taken.clear();
    struct Clear
    {
        // also when an allocation fails: a bit left set would drop that trigram from later documents
        ~Clear()
        {
            for (uint32_t code : taken) seen[code >> 6] = 0;
        }
    } clearSeen;
    auto visit = [&](const bson_value_t& v) {
        // Such values have no trigrams here although a regex might match them, so the document is
        // marked instead and candidates adds it to every result.
        if (v.value_type == BSON_TYPE_SYMBOL || v.value_type == BSON_TYPE_REGEX)
        {
            out.irregular = true;
            return;
        }
        if (v.value_type != BSON_TYPE_UTF8) return;
        // Folding starts anew for each value, so no trigram runs from the end of one string into
        // the next.
        folded.clear();
        fold(v.value.v_utf8.str, v.value.v_utf8.len, folded);
        for (size_t k = 0; k + 3 <= folded.size(); ++k)
        {
            const uint32_t code = gramCode(static_cast<uint8_t>(folded[k]), static_cast<uint8_t>(folded[k + 1]),
                                           static_cast<uint8_t>(folded[k + 2]));
            uint64_t& word = seen[code >> 6];
            const uint64_t bit = uint64_t{1} << (code & 63);
            if ((word & bit) != 0) continue;
            word |= bit;
            taken.push_back(code);
        }
    };
    for (auto& parts : fieldParts_) Matcher::forEachValueAt(data, len, parts, visit);
    out.codes.assign(taken.begin(), taken.end()); // one block of its size: the statement keeps it
}

// Tells whether two versions of a document look the same to the index. The text is compared
// unfolded, so a change of case alone gives false although the trigrams are the same; true means
// that analyze would give equal results.
bool SubstringIndex::sameValues(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen) const
{
    const auto describe = [this](const uint8_t* data, uint32_t len) {
        std::string d;
        auto visit = [&d](const bson_value_t& v) {
            if (v.value_type == BSON_TYPE_UTF8)
            {
                d.push_back('s');
                // The length goes in front of the text so that neighbouring values cannot run
                // together: "ab", "c" differs from "a", "bc".
                const uint32_t n = v.value.v_utf8.len;
                d.append(reinterpret_cast<const char*>(&n), sizeof n);
                d.append(v.value.v_utf8.str, n);
            }
            else if (v.value_type == BSON_TYPE_SYMBOL || v.value_type == BSON_TYPE_REGEX)
                d.push_back('i');
        };
        for (auto& parts : fieldParts_)
        {
            Matcher::forEachValueAt(data, len, parts, visit);
            // Marks the end of a field, so that a value moving from one indexed field to another
            // shows as a change.
            d.push_back('|');
        }
        return d;
    };
    return describe(a, aLen) == describe(b, bLen);
}

SubstringIndex::List& SubstringIndex::listFor(uint32_t code) { return lists_->get(code); }

const SubstringIndex::List* SubstringIndex::listOf(uint32_t code) const { return lists_->find(code); }

// Queues the document; its trigrams reach the lists with the next flush. Rowids outside the
// supported range are passed over without notice, irregular ones included.
void SubstringIndex::add(int64_t rowid, const Grams& grams)
{
    if (rowid < 0 || rowid > TextIndex::maxRowid) return;
    maxChunk_ = std::max(maxChunk_, static_cast<uint32_t>(static_cast<uint64_t>(rowid) >> chunkBits));
    std::unique_lock<std::mutex> lock(pendingMutex_);
    pending_.rowids.push_back(rowid);
    pending_.codes.insert(pending_.codes.end(), grams.codes.begin(), grams.codes.end());
    // ends holds where each document's codes stop: documents with three and two codes give 3 and
    // 5, and a document's codes start where the one before it ends.
    pending_.ends.push_back(static_cast<uint32_t>(pending_.codes.size()));
    // A full batch goes to the flusher if it may. Otherwise it is flushed here, after waiting,
    // because the flusher may still be at work on the lists.
    if (pending_.rowids.size() >= pendingDocuments && !(flushAside_ && handToFlusher(lock)))
    {
        waitForFlusher(lock);
        flushBatch(pending_);
    }
    // Goes straight into its list without a batch; the flusher works on the trigram lists and
    // leaves this one alone.
    if (grams.irregular) irregular_->add(rowid);
}

void SubstringIndex::waitForFlusher(std::unique_lock<std::mutex>& lock) const
{
    // The wait gives up the mutex meanwhile, which the flusher needs to clear asideBusy_. On
    // return the mutex is held again.
    asideDone_.wait(lock, [this] { return !asideBusy_; });
}

bool SubstringIndex::handToFlusher(std::unique_lock<std::mutex>& lock)
{
    // the batch before this one is in the lists first: one batch at a time
    // is aside, and batches go in in the order they came
    waitForFlusher(lock);
    // The thread starts with the first full batch, so an index with few documents does without
    // one.
    if (!flusher_.joinable())
    {
        try
        {
            flusher_ = std::thread([this] { runFlusher(); });
        }
        catch (const std::system_error&)
        {
            return false;
        } // no thread to be had: the writer flushes
    }
    // Swapping under the mutex hands over a whole batch at no cost, and the writer goes on filling
    // the other buffers while the flusher works.
    std::swap(pending_, aside_); // aside_ was emptied with its room kept
    asideBusy_ = true;
    asideWork_.notify_one();
    return true;
}

void SubstringIndex::runFlusher()
{
    std::unique_lock<std::mutex> lock(pendingMutex_);
    for (;;)
    {
        asideWork_.wait(lock, [this] { return asideBusy_ || stopFlusher_; });
        // Looked at before the stop flag, so a batch handed over just before destruction still
        // goes into the lists.
        if (asideBusy_)
        {
            // the lists are the flusher's alone until asideBusy_ is cleared:
            // writers wait for it before the next batch, readers before reading
            lock.unlock();
            flushBatch(aside_);
            lock.lock();
            asideBusy_ = false;
            asideDone_.notify_all();
            continue;
        }
        return; // stopped, nothing aside
    }
}

void SubstringIndex::flushPending() const
{
    // The mutex is held through the flush, so of two readers arriving together one flushes and the
    // other then finds the batch empty. The batch aside goes first, being the older one.
    std::unique_lock<std::mutex> lock(pendingMutex_);
    waitForFlusher(lock);
    flushBatch(pending_);
}

// A counting sort by list. The caller has to have the lists to itself. Say document 7 has the
// trigrams of places 0 and 1 and document 9 that of place 1: places is {0, 1, 1}, starts becomes
// {0, 1, 3} and ordered {7, 7, 9}, so list 0 gets 7 and list 1 gets 7 and 9.
void SubstringIndex::flushBatch(Batch& batch) const
{
    if (batch.rowids.empty()) return;
    // each trigram's list, then the documents' rowids ordered by list (in
    // the order the documents came), each list's run appended at once
    // (the working lists are kept: made afresh, their pages were cleared
    // by the kernel at every flush)
    const size_t codes = batch.codes.size();
    std::vector<uint32_t>& places = flushPlaces_;
    places.resize(codes);
    // Places are kept and not references, since a new code may move the lists. This also creates
    // the missing lists, so it has to be done before the size is taken for starts.
    for (size_t k = 0; k < codes; ++k) places[k] = static_cast<uint32_t>(lists_->placeOf(batch.codes[k]));
    std::vector<uint32_t>& starts = flushStarts_;
    starts.assign(lists_->size() + 1, 0);
    for (uint32_t p : places) ++starts[p + 1];
    for (size_t p = 1; p < starts.size(); ++p) starts[p] += starts[p - 1];
    std::vector<int64_t>& ordered = flushOrdered_;
    ordered.resize(codes);
    {
        // The write positions are a copy, because starts is needed unchanged below to find each
        // list's run.
        std::vector<uint32_t>& at = flushAt_;
        at.assign(starts.begin(), starts.end() - 1);
        size_t k = 0;
        for (size_t d = 0; d < batch.rowids.size(); ++d)
            for (; k < batch.ends[d]; ++k) ordered[at[places[k]]++] = batch.rowids[d];
    }
    for (size_t p = 0; p + 1 < starts.size(); ++p)
    {
        if (starts[p] == starts[p + 1]) continue;
        List& list = lists_->listAt(p);
        // add is false for a rowid that the list holds already, so postings_ counts distinct pairs
        // of trigram and rowid.
        for (uint32_t k = starts[p]; k < starts[p + 1]; ++k)
            if (list.add(ordered[k])) ++postings_;
    }
    // Clearing keeps the room allocated, and handToFlusher swaps that room back in for the writer.
    batch.rowids.clear();
    batch.ends.clear();
    batch.codes.clear();
    // the next few thousand documents' worth is kept; a larger buffer, left
    // by a long text, goes
    if (batch.codes.capacity() > pendingDocuments * 1024)
    {
        batch.codes.shrink_to_fit();
        flushPlaces_.clear();
        flushPlaces_.shrink_to_fit();
        flushOrdered_.clear();
        flushOrdered_.shrink_to_fit();
    }
}

void SubstringIndex::addDocument(int64_t rowid, const uint8_t* data, uint32_t len)
{
    thread_local Grams grams;
    analyze(data, len, grams);
    add(rowid, grams);
}

void SubstringIndex::addDocuments(const std::vector<IndexedDoc>& docs, unsigned threads)
{
    if (docs.empty()) return;
    // Brings earlier documents into the lists, so that the size test below tells whether the index
    // has any trigrams yet.
    flushPending();
    const bool ordered = std::is_sorted(docs.begin(), docs.end(), [](const IndexedDoc& a, const IndexedDoc& b) { return a.rowid < b.rowid; });
    // One thread more than there are full 4,096 documents at most, so 10,000 documents use up to
    // three; a request for 0 becomes 1.
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(docs.size() / 4096 + 1)));
    // The parallel way puts finished chunks at the ends of the lists, so it needs empty lists and
    // ascending rowids. Being sorted, the last rowid is also the highest. Anything else goes in
    // one document at a time.
    if (lists_->size() != 0 || !ordered || threads == 1 || docs.back().rowid > TextIndex::maxRowid)
    {
        for (auto& d : docs) addDocument(d.rowid, d.data, d.len);
        return;
    }
    // each thread builds the lists of a run of whole chunks; their chunks
    // then go onto the lists in order
    std::vector<size_t> starts{0};
    for (unsigned t = 1; t < threads; ++t)
    {
        // The even cut moves forward to the first document of another chunk. If two parts shared a
        // chunk, a list would end up with two chunks of the same number.
        size_t at = docs.size() * t / threads;
        const auto chunk = static_cast<uint64_t>(docs[at].rowid) >> chunkBits;
        while (at < docs.size() && static_cast<uint64_t>(docs[at].rowid) >> chunkBits == chunk) ++at;
        // Cuts that fall together or reach the end are dropped, so there may be fewer parts than
        // threads: documents within one chunk make a single part.
        if (at > starts.back() && at < docs.size()) starts.push_back(at);
    }
    starts.push_back(docs.size());
    const size_t parts = starts.size() - 1;
    std::vector<std::unique_ptr<SubstringIndex>> built;
    for (size_t p = 0; p < parts; ++p)
    {
        built.push_back(std::make_unique<SubstringIndex>(fields_));
        built.back()->flushAside_ = false; // each part is on a thread of its own already
    }
    std::vector<std::thread> workers;
    for (size_t p = 0; p < parts; ++p)
        workers.emplace_back([&, p] {
            // Each worker writes to an index of its own and shares just the documents, which it
            // reads, so no locking is needed between them.
            SubstringIndex& part = *built[p];
            Grams grams;
            for (size_t i = starts[p]; i < starts[p + 1]; ++i)
            {
                part.analyze(docs[i].data, docs[i].len, grams);
                part.add(docs[i].rowid, grams);
            }
            // The last batch is usually not full and would otherwise still be pending when the
            // lists are merged.
            part.flushPending();
        });
    for (auto& w : workers) w.join();
    const auto moveChunks = [](List& from, List& to) {
        for (auto& c : from.chunks)
        {
            // The record is copied with its pointer, which hands the bytes over. Clearing the
            // source below is what keeps its destructor from freeing them a second time.
            c.trim();
            to.chunks.push_back(c);
        }
        to.count += from.count;
        from.chunks.clear();
        from.count = 0;
    };
    for (auto& part : built)
    {
        // Parts are taken in rowid order, so each part's chunks have higher numbers than those
        // already in the list and the order by number holds.
        for (size_t i = 0; i < part->lists_->size(); ++i) moveChunks(part->lists_->listAt(i), listFor(part->lists_->codeAt(i)));
        moveChunks(*part->irregular_, *irregular_);
        maxChunk_ = std::max(maxChunk_, part->maxChunk_);
        postings_ += part->postings_;
    }
}

void SubstringIndex::clear()
{
    {
        std::unique_lock<std::mutex> lock(pendingMutex_);
        // The flusher may be in the middle of the lists and of aside_. Once it is done and both
        // batches are empty, nothing is left that could put old documents into the cleared lists.
        waitForFlusher(lock);
        for (Batch* b : {&pending_, &aside_})
        {
            b->rowids.clear();
            b->rowids.shrink_to_fit();
            for (auto* v : {&b->ends, &b->codes})
            {
                v->clear();
                v->shrink_to_fit();
            }
        }
        for (auto* v : {&flushPlaces_, &flushStarts_, &flushAt_})
        {
            v->clear();
            v->shrink_to_fit();
        }
        flushOrdered_.clear();
        flushOrdered_.shrink_to_fit();
    }
    lists_->clear();
    irregular_->release();
    maxChunk_ = 0;
    postings_ = 0;
}

size_t SubstringIndex::memoryBytes() const
{
    std::unique_lock<std::mutex> lock(pendingMutex_);
    waitForFlusher(lock); // the flusher changes the lists
    size_t n = lists_->memoryBytes() + irregular_->memoryBytes() + flushOrdered_.capacity() * sizeof(int64_t) + (flushPlaces_.capacity() + flushStarts_.capacity() + flushAt_.capacity()) * sizeof(uint32_t);
    for (const Batch* b : std::initializer_list<const Batch*>{&pending_, &aside_})
        n += b->rowids.capacity() * sizeof(int64_t) + (b->ends.capacity() + b->codes.capacity()) * sizeof(uint32_t);
    return n;
}

// ---------------------------------------------------------------- queries

void SubstringIndex::addList(const List& list, Bitmap& out, bool intersect) const
{
    // For a union the blocks of chunks missing from the list stay as they are, so just the list's
    // own chunks are visited.
    if (!intersect)
    {
        for (auto& c : list.chunks) c.orInto(out.block(c.number));
        return;
    }
    std::vector<uint64_t> scratch;
    size_t k = 0;
    // For an intersection all blocks are visited, as those the list has no chunk for must be
    // cleared. The chunks are sorted, so k only moves forward. The bitmap has to have maxChunk_ +
    // 1 blocks.
    for (uint32_t number = 0; number <= maxChunk_; ++number)
    {
        while (k < list.chunks.size() && list.chunks[k].number < number) ++k;
        uint64_t* block = out.block(number);
        if (k == list.chunks.size() || list.chunks[k].number != number)
        {
            std::memset(block, 0, bitmapBytes);
            continue;
        }
        const Chunk& c = list.chunks[k];
        if (c.bitmap)
        {
            const auto* own = reinterpret_cast<const uint64_t*>(c.bytes);
            for (uint32_t w = 0; w < bitmapWords; ++w) block[w] &= own[w];
            continue;
        }
        // Nothing can be left in this block, so decoding the varint chunk is saved. This is where
        // starting with short lists pays off.
        if (out.blockEmpty(number)) continue;
        // The chunk is spread out into a block of its own, because bits that it lacks have to be
        // cleared too.
        scratch.assign(bitmapWords, 0);
        c.orInto(scratch.data());
        for (uint32_t w = 0; w < bitmapWords; ++w) block[w] &= scratch[w];
    }
}

void SubstringIndex::evaluate(const GramQuery& q, Bitmap& out) const
{
    // out may hold the result of an earlier child, as the bitmap named part is used again for one
    // after another.
    std::fill(out.words.begin(), out.words.end(), 0);
    switch (q.kind)
    {
        case GramQuery::Kind::Gram:
            // A trigram without a list occurs in no document, so the result stays empty.
            if (const List* l = listOf(q.code)) addList(*l, out, false);
            return;
        case GramQuery::Kind::Or:
        {
            Bitmap part(static_cast<uint32_t>(out.words.size() / bitmapWords));
            for (auto& c : q.children)
            {
                if (c.kind == GramQuery::Kind::Gram)
                {
                    if (const List* l = listOf(c.code)) addList(*l, out, false);
                    continue;
                }
                evaluate(c, part);
                for (size_t w = 0; w < out.words.size(); ++w) out.words[w] |= part.words[w];
            }
            return;
        }
        case GramQuery::Kind::And:
        {
            if (q.children.empty())
            {
                // No condition: all bits are set, including those of rowids that no document has.
                std::fill(out.words.begin(), out.words.end(), ~uint64_t{0});
                return;
            }
            // the shortest lists first: the later ones only clear bits
            std::vector<const GramQuery*> order;
            for (auto& c : q.children) order.push_back(&c);
            // A trigram without a list counts as length 0 and comes first. Subqueries come last,
            // their size being unknown before they are evaluated.
            const auto length = [this](const GramQuery* c) -> uint64_t {
                if (c->kind != GramQuery::Kind::Gram) return UINT64_MAX;
                const List* l = listOf(c->code);
                return l == nullptr ? 0 : l->count;
            };
            std::stable_sort(order.begin(), order.end(), [&](const GramQuery* a, const GramQuery* b) { return length(a) < length(b); });
            evaluate(*order.front(), out);
            Bitmap part(static_cast<uint32_t>(out.words.size() / bitmapWords));
            for (size_t i = 1; i < order.size(); ++i)
            {
                const GramQuery& c = *order[i];
                if (c.kind == GramQuery::Kind::Gram)
                {
                    const List* l = listOf(c.code);
                    if (l == nullptr)
                    {
                        std::fill(out.words.begin(), out.words.end(), 0);
                        return;
                    }
                    addList(*l, out, true);
                    continue;
                }
                evaluate(c, part);
                for (size_t w = 0; w < out.words.size(); ++w) out.words[w] &= part.words[w];
            }
            return;
        }
    }
}

// False means that the index has nothing to offer for this query, and out is then untouched.
// Otherwise the rowids are candidates that still have to be matched: "abcd" asks for abc and bcd,
// which the text "bcd abc" contains as well.
bool SubstringIndex::candidates(const Matcher& m, Candidates& out) const
{
    GramQuery all; // And
    for (const Matcher::Node* n : m.conjuncts())
    {
        // Conjuncts that are skipped, here and below, just leave more candidates, since all
        // conjuncts have to hold anyway.
        if (std::find(fields_.begin(), fields_.end(), n->path) == fields_.end()) continue;
        GramQuery q;
        if (n->op == Matcher::Op::Regex && n->regex)
        {
            if (!gramQuery(n->regex->pattern(), n->regex->options(), q)) continue;
        }
        else if (n->op == Matcher::Op::In && n->operand.value_type == BSON_TYPE_ARRAY)
        {
            // every value a regex with a query: the documents of any of them
            q.kind = GramQuery::Kind::Or;
            bool usable = true;
            size_t regexes = 0;
            bson_iter_t it;
            if (!bson_iter_init_from_data(&it, n->operand.value.v_doc.data, n->operand.value.v_doc.data_len)) continue;
            while (usable && bson_iter_next(&it))
            {
                GramQuery one;
                // One value that is no regex, or a regex without a query, makes the whole list
                // unusable, because documents matching that value alone would be missed. regexes
                // steps along inRegexes together with the array.
                usable = bson_iter_value(&it)->value_type == BSON_TYPE_REGEX && regexes < n->inRegexes.size() && gramQuery(n->inRegexes[regexes]->pattern(), n->inRegexes[regexes]->options(), one);
                ++regexes;
                if (usable) q.children.push_back(std::move(one));
            }
            if (!usable) continue;
        }
        else
            continue;
        all.children.push_back(std::move(q));
    }
    if (all.children.empty()) return false;
    // Has to come before maxChunk_ and the lists are used, so that documents still in a batch are
    // found.
    flushPending();
    Bitmap bits(maxChunk_ + 1);
    evaluate(all.children.size() == 1 ? all.children.front() : all, bits);
    // documents whose values a regex could match without their text
    addList(*irregular_, bits, false);
    out.bits_ = std::move(bits.words);
    out.count_ = 0;
    for (uint64_t w : out.bits_) out.count_ += static_cast<size_t>(__builtin_popcountll(w));
    return true;
}

std::vector<int64_t> SubstringIndex::Candidates::rowids() const
{
    std::vector<int64_t> out;
    out.reserve(count_);
    // Gives the rowids in ascending order. bits & (bits - 1) clears the lowest set bit, so the
    // inner loop runs once for each rowid: bit 5 of word 2 is rowid 133.
    for (size_t w = 0; w < bits_.size(); ++w)
        for (uint64_t bits = bits_[w]; bits != 0; bits &= bits - 1)
            out.push_back(static_cast<int64_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
    return out;
}

// ---------------------------------------------------------------- image

namespace {
constexpr uint32_t imageVersion = 1;
}

// Writes a header of version, highest chunk, postings and number of lists, then the lists with
// their chunks as they are in memory. readImage reads the same fields in the same order, so the
// two have to change together, and imageVersion with them.
Status SubstringIndex::writeImage(sqlite3* image, const std::string& stream) const
{
    flushPending();
    ImageStreamWriter out(image, stream);
    out.u32(imageVersion);
    out.u32(maxChunk_);
    out.u64(postings_);
    // One more than the trigram lists, for the list of irregular documents written last.
    out.u64(lists_->size() + 1);
    const auto writeList = [&out](uint32_t code, const List& list) {
        out.u32(code);
        out.u64(list.count);
        out.u32(static_cast<uint32_t>(list.chunks.size()));
        for (auto& c : list.chunks)
        {
            out.u32(c.number);
            out.u32(c.count);
            out.u32(c.size);
            out.bytes(&c.last, sizeof c.last);
            out.u8(c.bitmap ? 1 : 0);
            out.bytes(c.bytes, c.size);
        }
    };
    for (size_t i = 0; i < lists_->size(); ++i) writeList(lists_->codeAt(i), lists_->listAt(i));
    writeList(irregularCode, *irregular_);
    return out.finish();
}

// When it returns false, lists read so far may remain while maxChunk_ is still 0. The index must
// then be cleared or filled anew before it is queried, or chunks would lie outside the bitmap.
bool SubstringIndex::readImage(const std::string& imageFile, const std::string& stream)
{
    clear();
    ImageStreamReader in(imageFile, stream);
    uint32_t version = 0, maxChunk = 0;
    uint64_t postings = 0, lists = 0;
    if (!in.u32(version) || version != imageVersion || !in.u32(maxChunk) || !in.u64(postings) || !in.u64(lists)) return false;
    // There cannot be more lists than the 2^21 trigram codes and the irregular list, and the limit
    // on maxChunk bounds the bitmap that candidates allocates.
    if (maxChunk > (static_cast<uint64_t>(TextIndex::maxRowid) >> chunkBits) || lists > (uint64_t{1} << 21) + 1) return false;
    bool sawIrregular = false;
    for (uint64_t i = 0; i < lists; ++i)
    {
        uint32_t code = 0, chunks = 0;
        uint64_t count = 0;
        if (!in.u32(code) || !in.u64(count) || !in.u32(chunks)) return false;
        // A code may come once only: a second list for it would add its chunks to those of the
        // first.
        if (code == irregularCode)
        {
            if (sawIrregular) return false;
            sawIrregular = true;
        }
        else if (code >= (1u << 21) || listOf(code) != nullptr)
            return false;
        List& list = code == irregularCode ? *irregular_ : listFor(code);
        list.chunks.reserve(chunks);
        uint64_t total = 0;
        for (uint32_t k = 0; k < chunks; ++k)
        {
            Chunk c;
            uint8_t bitmap = 0;
            if (!in.u32(c.number) || !in.u32(c.count) || !in.u32(c.size) || !in.bytes(&c.last, sizeof c.last) || !in.u8(bitmap)) return false;
            c.bitmap = bitmap != 0;
            // Strictly ascending numbers are what List::add's binary search and addList's merge
            // depend on.
            const bool ordered = list.chunks.empty() || list.chunks.back().number < c.number;
            // A bitmap has to have its exact size, since it is read as 1,024 words without looking
            // at size. The limit on c.number keeps the chunk within the blocks of a query's
            // bitmap.
            if (!ordered || c.number > maxChunk || c.count == 0 || c.count > chunkRowids || (c.bitmap ? c.size != bitmapBytes : c.size > bitmapBytes) || c.size == 0)
                return false;
            // Allocated with malloc because chunks are resized with realloc and released with
            // free.
            c.bytes = static_cast<uint8_t*>(std::malloc(c.size));
            if (c.bytes == nullptr) return false;
            c.capacity = c.size;
            list.chunks.push_back(c); // the list frees it from here on
            if (!in.bytes(c.bytes, c.size)) return false;
            total += c.count;
        }
        if (total != count) return false;
        list.count = count;
    }
    // Bytes left over mean that the stream is not what the header described, so it is refused like
    // one that is too short.
    if (!sawIrregular || !in.atEnd()) return false;
    // Taken over only now that the whole stream has been read and its counts agree.
    maxChunk_ = maxChunk;
    postings_ = postings;
    return true;
}

} // namespace docserver
