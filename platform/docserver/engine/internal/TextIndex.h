#pragma once

#include "IndexTree.h"
#include "Status.h"
#include "SubstringIndex.h"

#include <bson/bson.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;

namespace docserver {

/** A stored document handed to bulk index builds. */
struct IndexedDoc
{
    int64_t rowid;
    uint32_t version;
    const uint8_t* data;
    uint32_t len;
};

/** A parsed $search string: positive terms (stemmed), negated terms, and
    quoted phrases that must (or must not) appear. */
struct TextQuery
{
    std::vector<std::string> terms;
    std::vector<std::string> negatedTerms;
    std::vector<std::string> phrases;        // folded
    std::vector<std::string> negatedPhrases; // folded

    static TextQuery parse(const std::string& search);
    bool hasPhrases() const { return !phrases.empty() || !negatedPhrases.empty(); }
};

/** In-memory inverted index of the text fields of one collection: term →
    postings (rowid, document version, score), a few bytes each. Postings of replaced or
    removed documents are skipped by their version and swept by rebuild().
    Not thread-safe: the collection's lock guards it. */
class TextIndex
{
public:
    /** fields with weights; a field "$**" indexes every string. */
    explicit TextIndex(std::vector<std::pair<std::string, double>> fieldWeights);

    /** Returns the number of postings added. */
    uint32_t addDocument(int64_t rowid, uint32_t version, const uint8_t* data, uint32_t len);
    /** The terms of a document's text with their scores, and each term's
        hash (std::hash), made where the document is read so that adding
        it does not hash again. */
    struct TermScores : std::vector<std::pair<std::string, double>>
    {
        std::vector<size_t> hashes;  // hashes[i] of (*this)[i].first; may be empty
        SubstringIndex::Grams grams; // for the substring index, when it has one
        bool gramsRead = false;
    };
    /** The terms of a document's text with their scores (thread-safe: no
        index state), for addAnalyzed later. */
    TermScores analyze(const uint8_t* data, uint32_t len) const;
    /** addDocument of a document analyze() has read. */
    uint32_t addAnalyzed(int64_t rowid, uint32_t version, const TermScores& scores);
    /** Adds many documents (rowid order) using up to `threads` threads;
        postingsOut[i] receives the posting count of docs[i]. */
    void addDocuments(const std::vector<IndexedDoc>& docs, unsigned threads, std::vector<uint32_t>& postingsOut);
    /** A document with `postings` postings was replaced or removed. */
    void removed(uint32_t postings) { stale_ += postings; }
    bool wantsRebuild() const { return versionWrapped_ || (stale_ > 4096 && stale_ > live()); }

    /** Postings keep 24 bits of their document's version, and documents
        count their versions round in as many (nextVersion). */
    static constexpr uint32_t versionMask = (1u << 24) - 1;
    static uint32_t nextVersion(uint32_t version) { return (version + 1) & versionMask; }
    /** A document's version came round to 0 outside a rebuild: postings
        left from 2^24 versions before would look current again, so the
        next tidy-up rebuilds the postings. */
    void versionWrapped() { versionWrapped_ = true; }
    /** Rowids postings can hold: the index entries' limit. */
    static constexpr int64_t maxRowid = IndexTree::maxRowid;
    void clear();

    /** A document a search found: its score over the query's terms and
        the version of it the postings were read from. */
    struct Hit
    {
        int64_t rowid;
        double score;
        uint32_t version;
        /** Left unset: a search sizes its merged list before it fills it. */
        Hit() {}
        Hit(int64_t r, double s, uint32_t v) : rowid(r), score(s), version(v) {}
    };
    /** Documents holding q's terms with their scores, in rowid order.
        Phrases are not checked here (see holdsPhrases). isCurrent(rowid,
        version) tells live postings; ahead(rowid) is told of each posting's
        rowid a few postings before isCurrent asks about it, so that what
        isCurrent reads can be fetched meanwhile. */
    template <typename IsCurrent, typename Ahead>
    void search(const TextQuery& q, const IsCurrent& isCurrent, const Ahead& ahead, std::vector<Hit>& out) const;
    /** The k best documents of search()'s (by score, best first, ties in
        rowid order), without reading the rest: each term's postings are
        walked in rowid order beside the others, and a document whose
        postings' scores, with the best scores of the terms not yet read
        for it, cannot beat the k-th best found so far is passed over
        without its slot being looked at; the walk ends once no document
        can. The same hits with the same scores as the first k of search()'s
        sorted so, in that order. A list out of rowid order (rewritten
        documents' postings appended after higher rowids) is walked as its
        runs of rising rowids side by side; false (out empty) when the
        query's lists hold more than maxRuns of them: search() then. */
    template <typename IsCurrent>
    bool searchBest(const TextQuery& q, size_t k, const IsCurrent& isCurrent, std::vector<Hit>& out) const
    {
        return searchBest(q, k, isCurrent, out, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
    }
    /** The same among the documents of rowids from fromRowid up to toRowid
        (not included) only. */
    template <typename IsCurrent>
    bool searchBest(const TextQuery& q, size_t k, const IsCurrent& isCurrent, std::vector<Hit>& out, int64_t fromRowid,
                    int64_t toRowid) const;
    /** searchBest's answer found in parts walked side by side: edges (rising)
        cut the rowids into edges.size() + 1 parts, each searched on a thread
        of its own with an isCurrent of its own (makeIsCurrent()), and the
        parts' best k merged. Every document of the best k of all is among
        the best k of its part, so the answer is searchBest's, hit for hit;
        false (out empty) when a part's is. */
    template <typename MakeIsCurrent>
    bool searchBestInParts(const TextQuery& q, size_t k, const MakeIsCurrent& makeIsCurrent, const std::vector<int64_t>& edges,
                           std::vector<Hit>& out) const;
    /** The postings of q's terms, all told (what a search of it walks). */
    uint64_t postingsOf(const TextQuery& q) const
    {
        uint64_t n = 0;
        for (auto& t : q.terms)
        {
            auto it = postings_.find(t);
            if (it != postings_.end()) n += it->second.count;
        }
        return n;
    }
    /** The order of searchBest's hits: by score, best first, then by rowid. */
    static bool better(const Hit& a, const Hit& b) { return a.score != b.score ? a.score > b.score : a.rowid < b.rowid; }
    /** The same as (rowid, score) pairs; versions, when given, receives
        each document's current version, beside out. */
    template <typename IsCurrent>
    void search(const TextQuery& q, const IsCurrent& isCurrent, std::vector<std::pair<int64_t, double>>& out,
                std::vector<uint32_t>* versions = nullptr) const
    {
        std::vector<Hit> hits;
        search(
            q, isCurrent, [](int64_t) {}, hits);
        out.clear();
        out.reserve(hits.size());
        for (const Hit& h : hits) out.emplace_back(h.rowid, h.score);
        if (versions == nullptr) return;
        versions->clear();
        for (const Hit& h : hits) versions->push_back(h.version);
    }
    /** A summed score as searches give it: to the millionth, halves away
        from zero (std::round's rounding, without its call per document). */
    static double roundScore(double score)
    {
        const double x = score * 1e6;
        if (!(x >= 0 && x < 0x1p52)) return std::round(x) / 1e6;
        // adding and taking away 2^52 rounds to the nearest integer, a half
        // to the even one: a half rounded down goes up instead
        double r = (x + 0x1p52) - 0x1p52;
        if (r - x == -0.5) r += 1.0;
        return r / 1e6;
    }
    /** True when both documents hold the same indexed text, and the same
        values where the substring index reads (a rewrite of other fields
        leaves the postings as they are). */
    bool sameText(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen) const;
    /** Whether the query's phrases hold for a document: each phrase is in
        the folded text of some indexed string, and no negated phrase is in
        any. True when the query has no phrases. Each string is folded once,
        however many phrases there are. */
    bool holdsPhrases(const uint8_t* data, uint32_t len, const TextQuery& q) const;

    const std::vector<std::pair<std::string, double>>& fields() const { return fields_; }
    /** Bytes of memory the postings and their terms hold (not the substring index's). */
    size_t memoryBytes() const;
    /** The trigrams of the same fields (kept by every change of the text
        index, saved and read with its image), for regex searches; nullptr
        for a wildcard index. */
    const SubstringIndex* substrings() const { return substrings_.get(); }

    /** Writes the live postings (as version 0) to the image, in streams
        "<stream>@<k>" of terms spread by hash, so they read back in parallel. */
    Status writeImage(sqlite3* image, const std::string& stream, const std::function<bool(int64_t, uint32_t)>& isCurrent) const;
    /** Fills the empty index from the image (every posting version 0). */
    bool readImage(const std::string& imageFile, const std::string& stream);

private:
    /** Blocks of postings are carved from slabs of an arena and live as
        long as the index (or until clear()): a list grows by appending a
        block, never by moving what it holds. */
    class Arena
    {
    public:
        uint8_t* take(size_t n);
        size_t bytes() const { return bytes_; }

    private:
        std::vector<std::unique_ptr<uint8_t[]>> slabs_;
        uint8_t* at_ = nullptr;
        size_t left_ = 0, bytes_ = 0;
    };

    /** The distinct scores of the index, each stored once: a posting holds
        its score's code (a term's score depends only on the term's
        frequency and the weights of the fields it is in, so a catalogue has
        few). Past maxScores, postings hold their score itself. */
    class ScoreTable
    {
    public:
        static constexpr uint32_t maxScores = 1u << 20;
        /** The code of score (firstTableCode and above), or rawScoreCode
            when the table is full. */
        uint32_t codeFor(float score);
        const float* scores() const { return scores_.data(); }
        const std::vector<float>& all() const { return scores_; }
        void assign(const std::vector<float>& scores);
        void clear();
        size_t memoryBytes() const { return scores_.capacity() * sizeof(float) + slots_.capacity() * sizeof(uint64_t); }

    private:
        /** Open addressing by the score's bits: (bits << 32) | code, 0 when
            empty (a code is never 0); at most half full. */
        std::vector<uint64_t> slots_;
        std::vector<float> scores_;
    };

    /** A term's postings as a byte stream. Most postings are two varints:
        their score's table entry + 1, then their rowid's step from the
        previous posting's, less 1 (two bytes for a step of up to 128 and
        one of the first 127 scores). A posting that starts with 0 is
        written out in full: a flags byte (1: the document version changes,
        2: the rowid does not increase, as when a rewritten document appends
        its postings again, 4: the score is not in the table), the rowid's
        step (zigzag when it does not increase, else less 1), the version
        when it changes (varint), then the float score or its table entry
        + 1. The first bytes are held in the list itself; then blocks of 64
        up to 1024 bytes, each a header (next block, capacity) and its
        bytes, a posting running on into the next block. */
    struct PostingList
    {
        static constexpr uint32_t inlineBytes = 16;
        static constexpr size_t blockHeader = 16;
        int64_t lastRowid = 0;
        uint32_t count = 0;
        uint32_t lastVersion = 0;
        uint32_t used = 0;    // bytes written into the last block (or inline)
        uint32_t tailCap = 0; // capacity of the last block; 0 while inline
        /** The highest score of a posting (0 when none is higher): what the
            term can add to a document's score, for searchBest. */
        float bestScore = 0;
        /** Every posting's rowid is above the one before (no rewritten
            document appended its postings out of order). */
        bool ascending = true;
        /** Where each skipBlock postings start and the highest score among
            them, for searchBest to step over whole blocks; kept once a list
            holds more than one block, as postings are added or read. */
        struct Skip
        {
            /** The arena block the first posting's bytes are in (or at
                whose end they begin) and their offset in its data. */
            const uint8_t* block;
            uint32_t offset;
            /** The version and rowid of the posting before (0 for the
                first block): what a decoder starting here holds. */
            uint32_t version;
            int64_t rowidBefore;
            /** The highest score of the block's postings (0 when none is higher). */
            float best;
        };
        static constexpr uint32_t skipBlock = 64;
        std::unique_ptr<std::vector<Skip>> skips;
        /** The rowid of the last posting of skip block m. */
        int64_t blockLast(size_t m) const { return m + 1 < skips->size() ? (*skips)[m + 1].rowidBefore : lastRowid; }
        union
        {
            uint8_t inl[inlineBytes];
            struct
            {
                uint8_t* head;
                uint8_t* tail;
            } chain;
        };
        PostingList() : chain{nullptr, nullptr} {}
        void append(Arena& arena, int64_t rowid, uint32_t version, uint32_t code, float score);
        void appendBytes(Arena& arena, const uint8_t* data, size_t n);
        /** Makes the skip entries of a list read whole (from an image). */
        void makeSkips(const float* scores);
    };
    /** Score codes: rawScoreCode for a score outside the table, else the
        table's entry + firstTableCode (written as entry + 1). */
    static constexpr uint32_t rawScoreCode = 1, firstTableCode = 2;
    static constexpr uint8_t versionChanges = 1, rowidBack = 2, rawScore = 4;
    /** A rowid step that may go back, as an unsigned varint's value (0, -1,
        1, -2, ... to 0, 1, 2, 3, ...), and back. */
    static uint64_t zigzag(int64_t step) { return (static_cast<uint64_t>(step) << 1) ^ static_cast<uint64_t>(step >> 63); }
    static int64_t unzigzag(uint64_t z) { return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1); }
    static uint8_t* blockNext(const uint8_t* block)
    {
        uint8_t* n;
        std::memcpy(&n, block, sizeof n);
        return n;
    }
    static uint32_t blockCap(const uint8_t* block)
    {
        uint32_t c;
        std::memcpy(&c, block + 8, sizeof c);
        return c;
    }
    /** Encodes one posting after (lastRowid, lastVersion) into out (at most
        maxPostingBytes); returns its length. */
    static constexpr size_t maxPostingBytes = 24;
    static size_t encodePosting(uint8_t* out, int64_t lastRowid, uint32_t lastVersion, int64_t rowid, uint32_t version, uint32_t code, float score);

    struct Decoded
    {
        int64_t rowid;
        uint32_t version;
        float score;
    };
    template <typename IsCurrent>
    std::vector<int64_t> excludedRowids(const TextQuery& q, const IsCurrent& isCurrent) const;
    /** Reads a list's postings in order (the list must not change meanwhile). */
    class Decoder
    {
    public:
        Decoder(const PostingList& list, const float* scores);
        /** Starts at a skip entry of the list. */
        Decoder(const PostingList::Skip& at, const float* scores);
        Decoded next()
        {
            // a whole posting, and 8 bytes past its last varint, are in the
            // block: read it without checking each byte
            if (static_cast<size_t>(end_ - p_) >= maxPostingBytes + 8) return nextWithin();
            const uint64_t entry = varint();
            if (entry == 0) return written();
            rowid_ += static_cast<int64_t>(varint()) + 1;
            code_ = static_cast<uint32_t>(entry) + 1;
            return {rowid_, version_, scores_[entry - 1]};
        }
        /** Passes over, without reading their scores, up to left of the
            postings next() would give whose rowid is below target, as
            long as they are in the common two-byte form within the block;
            returns how many it passed (next() then gives the one after). */
        uint32_t passBelow(int64_t target, uint32_t left)
        {
            uint32_t passed = 0;
            for (; passed < left && static_cast<size_t>(end_ - p_) >= maxPostingBytes + 8; ++passed)
            {
                uint16_t two;
                std::memcpy(&two, p_, sizeof two);
                if ((two & 0x8080) != 0 || (two & 0xff) == 0) break;
                const int64_t rowid = rowid_ + (two >> 8) + 1;
                if (rowid >= target) break;
                rowid_ = rowid;
                p_ += 2;
            }
            return passed;
        }
        /** The score code of the posting next() gave last. */
        uint32_t code() const { return code_; }
        /** A skip entry for the posting next() gives next (its best unset). */
        PostingList::Skip here() const
        {
            return {block_, static_cast<uint32_t>(p_ - (block_ + PostingList::blockHeader)), version_, rowid_, 0.0f};
        }

    private:
        uint8_t byte()
        {
            if (p_ == end_) hop();
            return *p_++;
        }
        void hop();
        uint64_t varint()
        {
            uint64_t v = 0;
            for (unsigned shift = 0;; shift += 7)
            {
                const uint8_t b = byte();
                v |= static_cast<uint64_t>(b & 0x7f) << shift;
                if ((b & 0x80) == 0) return v;
            }
        }
        /** A varint of at most 8 bytes at p, with 8 bytes readable there:
            its length from the first clear high bit, its 7-bit groups
            gathered without a branch (whether a varint is 1 byte or 2
            follows no pattern the processor could predict). */
        static uint64_t varintAt(const uint8_t*& p)
        {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            const unsigned bits = static_cast<unsigned>(__builtin_ctzll(~w & 0x8080808080808080ULL)) + 1;
            p += bits >> 3;
            w &= bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
            return (w & 0x7fULL) | ((w >> 1) & (0x7fULL << 7)) | ((w >> 2) & (0x7fULL << 14)) | ((w >> 3) & (0x7fULL << 21)) |
                   ((w >> 4) & (0x7fULL << 28)) | ((w >> 5) & (0x7fULL << 35)) | ((w >> 6) & (0x7fULL << 42)) | ((w >> 7) & (0x7fULL << 49));
        }
        Decoded nextWithin()
        {
            const uint8_t* p = p_;
            uint16_t two;
            std::memcpy(&two, p, sizeof two);
            uint64_t entry;
            if ((two & 0x8080) == 0 && (two & 0xff) != 0)
            {
                entry = two & 0xff;
                rowid_ += (two >> 8) + 1;
                p_ = p + 2;
            }
            else
            {
                entry = varintAt(p);
                p_ = p;
                if (entry == 0) return written();
                rowid_ += static_cast<int64_t>(varintAt(p)) + 1;
                p_ = p;
            }
            code_ = static_cast<uint32_t>(entry) + 1;
            return {rowid_, version_, scores_[entry - 1]};
        }
        /** The rest of a posting written out in full, after its 0. */
        Decoded written();
        const uint8_t* p_;
        const uint8_t* end_;
        const uint8_t* next_;
        const uint8_t* block_; // the arena block p_ is in (nullptr: the list's own bytes)
        const float* scores_;
        int64_t rowid_ = 0;
        uint32_t version_ = 0;
        uint32_t code_ = 0;
    };
    /** Checks that bytes hold exactly count postings whose codes are in
        the table of scores and rowids in range; sets the list's lastRowid,
        bestScore and ascending from them. */
    static bool validStream(const uint8_t* bytes, size_t n, uint64_t count, const std::vector<float>& scores, PostingList& list);

    /** Between a text index's stream name and the part's number. Images
        with 16-byte postings used '#', with 12-byte ones '@': they are not
        read as these (the index is rebuilt from the documents once instead). */
    static constexpr const char* postingStreamMark = ":";
    /** After a text index's stream name: its substring index's stream. */
    static constexpr const char* substringStreamMark = "~substrings";
    /** searchBest walks at most this many runs of rising rowids over the
        query's terms (each rewritten document can start one); past them it
        leaves the search to search(). */
    static constexpr size_t maxRuns = 64;
    /** How far ahead of the walk over a term's postings ahead() is told. */
    static constexpr size_t aheadPostings = 16;
    using PostingMap = std::unordered_map<std::string, PostingList>;
    /** A bulk build's share: its own lists, arena and score codes. */
    struct Part
    {
        PostingMap map;
        Arena arena;
        ScoreTable scores;
    };
    static uint32_t addScores(Part& part, int64_t rowid, uint32_t version, const TermScores& scores);
    /** postings_'s list of term (made when new), found through termSlots_. */
    PostingList& listFor(const std::string& term, size_t hash);

    /** A term's place in postings_, for adding without the map's search. */
    struct TermSlot
    {
        size_t hash;
        const std::string* term;
        PostingList* list;
    };
    size_t live() const { return total_ > stale_ ? total_ - stale_ : 0; }
    void forEachText(const uint8_t* data, uint32_t len, const std::function<void(const char*, uint32_t, double)>& fn) const;

    /** analyze(), with the substring index's trigrams or without them. */
    TermScores analyzeText(const uint8_t* data, uint32_t len, bool withGrams) const;

    std::vector<std::pair<std::string, double>> fields_;
    std::vector<std::vector<std::string>> fieldParts_;
    bool wildcard_ = false;
    std::unique_ptr<SubstringIndex> substrings_;
    PostingMap postings_;
    ScoreTable scoreTable_;
    /** arenas_[0] takes the blocks of documents added one at a time; the
        others came with bulk builds and images. */
    std::vector<std::unique_ptr<Arena>> arenas_;
    /** Open addressing by term hash (size a power of two, at most half full;
        an empty slot has no list) over postings_'s elements, which stay in
        place as the map grows: cleared whenever postings_ drops elements. */
    std::vector<TermSlot> termSlots_;
    size_t termSlotsUsed_ = 0;
    /** addAnalyzed's per-document working lists (kept to spare allocations). */
    std::vector<size_t> hashScratch_;
    std::vector<PostingList*> listScratch_;
    size_t total_ = 0, stale_ = 0;
    bool versionWrapped_ = false;
};

// the live documents of the query's negated terms, sorted
template <typename IsCurrent>
std::vector<int64_t> TextIndex::excludedRowids(const TextQuery& q, const IsCurrent& isCurrent) const
{
    std::vector<int64_t> excluded;
    for (auto& t : q.negatedTerms)
    {
        auto it = postings_.find(t);
        if (it == postings_.end()) continue;
        Decoder d(it->second, scoreTable_.scores());
        for (uint32_t k = 0; k < it->second.count; ++k)
        {
            const Decoded p = d.next();
            if (isCurrent(p.rowid, p.version)) excluded.push_back(p.rowid);
        }
    }
    std::sort(excluded.begin(), excluded.end());
    return excluded;
}

#ifdef DOCSERVER_TEXT_STATS
struct TextStats
{
    size_t decoded = 0, taken = 0, driven = 0, pivots = 0, initial = 0;
    std::string info;
};
inline TextStats& textStats()
{
    static TextStats s;
    return s;
}
#endif

template <typename IsCurrent>
bool TextIndex::searchBest(const TextQuery& q, size_t k, const IsCurrent& isCurrent, std::vector<Hit>& out, int64_t fromRowid,
                           int64_t toRowid) const
{
    out.clear();
    if (q.terms.empty() || k == 0) return true;
    constexpr size_t block = PostingList::skipBlock;
    const float* const scores = scoreTable_.scores();
    // a walk over a run of a term's postings whose rowids rise: the list's
    // postings [from, end), index of them read (at is the last one read)
    struct Run
    {
        const PostingList* list;
        Decoder d;
        uint32_t index, end;
        Decoded at;
        bool has;
        /** The first skip block runBest looks at (the walk's rowids only rise). */
        size_t shallow;
        void step()
        {
            has = index < end;
            if (has)
            {
                at = d.next();
                ++index;
#ifdef DOCSERVER_TEXT_STATS
                ++textStats().decoded;
#endif
            }
        }
        /** c: at's skip block; true when the list has them and that block ends within the run. */
        bool inBlock(size_t& c) const
        {
            if (!list->skips) return false;
            c = (index - 1) / block;
            return (c + 1) * block <= end;
        }
        /** On to the first posting of skip block m (within the run). */
        void jumpTo(size_t m, const float* s)
        {
            d = Decoder((*list->skips)[m], s);
            index = static_cast<uint32_t>(m * block);
            step();
        }
        void finish()
        {
            has = false;
            index = end;
        }
    };
    // one a term of the query, in the query's order (a document's score
    // sums its terms' scores in that order, as search() does): a list in
    // rowid order is one run; a rewritten document's postings, appended
    // after higher rowids, start another (a document has one live posting
    // a term, in one of them)
    struct Term
    {
        std::vector<Run> runs;
        double bound;   // the most the term adds to a document's score
        uint32_t count; // its postings
    };
    std::vector<Term> terms;
    terms.reserve(q.terms.size());
    size_t runCount = 0;
    for (auto& t : q.terms)
    {
        auto it = postings_.find(t);
        if (it == postings_.end()) continue;
        const PostingList& list = it->second;
        Term term{{}, static_cast<double>(list.bestScore), list.count};
        const Decoder start(list, scores);
        term.runs.push_back(Run{&list, start, 0, list.count, Decoded{}, false, 0});
        if (!list.ascending)
        {
            Decoder d = start;
            int64_t last = 0;
            for (uint32_t i = 0; i < list.count; ++i)
            {
                const Decoder before = d;
                const Decoded p = d.next();
                if (i > 0 && p.rowid <= last)
                {
                    if (runCount + term.runs.size() >= maxRuns) return false;
                    term.runs.back().end = i;
                    term.runs.push_back(Run{&list, before, i, list.count, Decoded{}, false, 0});
                }
                last = p.rowid;
            }
        }
        runCount += term.runs.size();
        for (Run& r : term.runs) r.step();
        terms.push_back(std::move(term));
    }
    const std::vector<int64_t> excluded = excludedRowids(q, isCurrent);
    const size_t n = terms.size();
    // the terms by what they can add, least first; below[i]: what the
    // first i+1 of them can add together
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&terms](size_t a, size_t b) { return terms[a].bound < terms[b].bound; });
    std::vector<double> below(n);
    for (size_t i = 0; i < n; ++i) below[i] = (i > 0 ? below[i - 1] : 0.0) + terms[order[i]].bound;
    // the best k so far as a heap whose top is the worst of them
    out.reserve(k);
    auto worse = [](const Hit& a, const Hit& b) { return better(a, b); };
    // whether a document of at most this score (unrounded, summed in any
    // order: a margin covers the difference) could beat the k-th best; a
    // document met now has a higher rowid than any in the heap, so it has
    // to score higher to beat one
    auto roundedBeats = [&](double bound) { return roundScore(bound + std::fabs(bound) * 1e-9) > out.front().score; };
    // The answer rises with the bound (the margin and the rounding do), so
    // it is the least bound that could, worked out once for each k-th best
    // by halving the range of the doubles' bit patterns, against which a
    // bound is compared: asked about every document, the rounding itself
    // took nearly half of a search's time. Every bound could while the
    // best k are not found yet.
    double beatFrom = -std::numeric_limits<double>::infinity(), beatFor = std::numeric_limits<double>::quiet_NaN();
    auto leastBeating = [&] {
        // scores are not negative: the bounds are 0 or above, and 0 cannot
        // beat a k-th best of 0 or above
        if (roundedBeats(0.0)) return -std::numeric_limits<double>::infinity();
        uint64_t no = 0, yes = 0x7ff0000000000000ULL; // 0 and +infinity
        while (yes - no > 1)
        {
            const uint64_t mid = no + (yes - no) / 2;
            double b;
            std::memcpy(&b, &mid, sizeof b);
            (roundedBeats(b) ? yes : no) = mid;
        }
        double least;
        std::memcpy(&least, &yes, sizeof least);
        return least;
    };
    auto couldBeat = [&](double bound) { return bound >= beatFrom; };
    // the most a term's postings of the document at rowid add (-1: none there)
    auto scoreAt = [](const Term& term, int64_t rowid) {
        double best = -1;
        for (const Run& r : term.runs)
            if (r.has && r.at.rowid == rowid) best = std::max(best, std::max(0.0, static_cast<double>(r.at.score)));
        return best;
    };
    // a run on to its first posting at or after target, past whole skip
    // blocks whose last rowid is below it without decoding them
    auto advance = [scores](Run& r, int64_t target) {
        if (!r.has || r.at.rowid >= target) return;
        size_t c;
        if (r.inBlock(c) && r.list->blockLast(c) < target)
        {
            size_t m = c + 1;
            while ((m + 1) * block <= r.end && r.list->blockLast(m) < target) ++m;
            if (m * block >= r.end)
            {
                r.finish();
                return;
            }
            r.jumpTo(m, scores);
        }
        // target is in this block (or past the run's last block's start)
        // the postings below target passed over without their scores
        while (r.has && r.at.rowid < target)
        {
            r.index += r.d.passBelow(target, r.end - r.index);
            r.step();
        }
    };
    // a part of the rowids: each run cut to its postings from fromRowid up
    // to toRowid
    for (Term& term : terms)
        for (Run& r : term.runs)
        {
            if (fromRowid != std::numeric_limits<int64_t>::min()) advance(r, fromRowid);
            if (toRowid == std::numeric_limits<int64_t>::max()) continue;
            Run past = r;
            advance(past, toRowid);
            if (past.has) r.end = past.index - 1; // the first posting at or after toRowid
            if (r.has && r.at.rowid >= toRowid) r.finish();
        }
    // the most a run's postings of rowids lo to hi can add (0: none there),
    // from the skip blocks they can be in, read without decoding them
    auto runBest = [](Run& r, int64_t lo, int64_t hi) {
        if (!r.has || r.at.rowid > hi) return 0.0;
        // at is the run's lowest rowid left
        if (r.at.rowid == hi) return std::max(0.0, static_cast<double>(r.at.score));
        if (!r.list->skips) return std::max(0.0, static_cast<double>(r.list->bestScore));
        const std::vector<PostingList::Skip>& skips = *r.list->skips;
        const size_t c = (r.index - 1) / block;
        // the run's postings left are all in at's block
        if ((c + 1) * block > r.end) return std::max(0.0, static_cast<double>(skips[c].best));
        size_t m = std::max(c, r.shallow);
        while ((m + 1) * block <= r.end && r.list->blockLast(m) < lo) ++m;
        r.shallow = m;
        double best = 0;
        for (; m * block < r.end; ++m)
        {
            // a block after one ending at or past hi starts past it
            if (m > c && r.list->blockLast(m - 1) >= hi) break;
            best = std::max(best, static_cast<double>(skips[m].best));
            if ((m + 1) * block > r.end) break; // the run ends in it
        }
        return best;
    };
    auto termBest = [&runBest](Term& term, int64_t lo, int64_t hi) {
        double best = 0;
        for (Run& r : term.runs) best = std::max(best, runBest(r, lo, hi));
        return best;
    };
    // order[0, lead) are the terms whose documents are only looked at when
    // another term's posting brings them up: together they cannot beat the
    // k-th best
    size_t lead = 0;
    // the walk has dealt with every document up to this rowid
    int64_t done = -1;
    // with no term required: each term's lowest rowid left, and the terms
    // in that order
    constexpr int64_t none = std::numeric_limits<int64_t>::max();
    std::vector<int64_t> cur(n, none);
    std::vector<size_t> byRowid(n);
    for (size_t i = 0; i < n; ++i) byRowid[i] = i;
    bool pivoting = false;
    auto lowest = [](const Term& term) {
        int64_t low = none;
        for (const Run& r : term.runs)
            if (r.has && r.at.rowid < low) low = r.at.rowid;
        return low;
    };
    // a bound above this could beat the k-th best (couldBeat's margins and
    // its rounding, without a rounding per bound)
    double limit = -std::numeric_limits<double>::infinity();
    // the bound a term not yet read adds for the document at hand
    std::vector<double> part(n);
    // Once the best k are found, terms[i] with required[i] is one a
    // document must hold to beat the k-th best (all the other terms
    // together cannot); the one of them with the fewest postings, the
    // driver, then gives the documents to look at, and the others are read
    // only for those (most of them lack another required term, which ends
    // their look). driverNeed: its postings at or below this score cannot
    // beat the k-th best whatever the others add.
    std::vector<char> required(n, 0);
    size_t driver = n;
    double driverNeed = 0, chosenFor = -1;
    auto choose = [&] {
        chosenFor = out.front().score;
        driver = n;
        const double total = below[n - 1];
        for (size_t i = 0; i < n; ++i)
        {
            required[i] = couldBeat(total - terms[i].bound) ? 0 : 1;
            if (required[i] != 0 && (driver == n || terms[i].count < terms[driver].count)) driver = i;
        }
        if (driver == n) return;
        // a document also needs one of the terms not required when the
        // required ones cannot beat the k-th best alone: when those have
        // fewer postings than the driver, walking them by pivots reads less
        double requiredBound = 0;
        uint64_t others = 0;
        for (size_t i = 0; i < n; ++i)
        {
            if (required[i] != 0)
                requiredBound += terms[i].bound;
            else
                others += terms[i].count;
        }
        if (couldBeat(requiredBound) || others >= terms[driver].count)
        {
            driverNeed = out.front().score / (1 + 4e-9) - (total - terms[driver].bound);
            return;
        }
        // the terms not required were read only for the driver's
        // documents: the pivots start again from where the walk is
        driver = n;
        pivoting = false;
    };
    // a document whose postings are all read (false: no document left can beat the k-th best)
    auto take = [&](int64_t rowid) {
#ifdef DOCSERVER_TEXT_STATS
        ++textStats().taken;
#endif
        if (std::binary_search(excluded.begin(), excluded.end(), rowid)) return true;
        // the live postings summed
        double score = 0;
        bool live = false;
        uint32_t version = 0;
        for (const Term& term : terms)
            for (const Run& r : term.runs)
            {
                if (!r.has || r.at.rowid != rowid || !isCurrent(rowid, r.at.version)) continue;
                score += static_cast<double>(r.at.score);
                version = r.at.version;
                live = true;
                break;
            }
        const Hit hit(rowid, roundScore(score), version);
        if (live && out.size() < k)
        {
            out.push_back(hit);
            if (out.size() == k) std::make_heap(out.begin(), out.end(), worse);
        }
        else if (live && better(hit, out.front()))
        {
            std::pop_heap(out.begin(), out.end(), worse);
            out.back() = hit;
            std::push_heap(out.begin(), out.end(), worse);
        }
        if (out.size() == k)
        {
            limit = out.front().score - 0.4e-6 - std::fabs(out.front().score) * 2e-9;
            if (out.front().score != beatFor)
            {
                beatFor = out.front().score;
                beatFrom = leastBeating();
            }
            while (lead < n && !couldBeat(below[lead])) ++lead;
            if (lead == n) return false;
            if (out.front().score != chosenFor) choose();
        }
        return true;
    };
    // stepping over a run's postings whose score stays at or below need,
    // and whole skip blocks of them undecoded (at or below it whatever the
    // rounding: the k-th best is a rounded score)
    auto stepOver = [scores](Run& r, double need) {
        while (r.has)
        {
            const size_t c = r.list->skips ? (r.index - 1) / block : 0;
            if (r.list->skips && static_cast<double>((*r.list->skips)[c].best) <= need)
            {
                if ((c + 1) * block >= r.end)
                    r.finish();
                else
                    r.jumpTo(c + 1, scores);
            }
            else if (static_cast<double>(r.at.score) <= need)
                r.step();
            else
                break;
        }
    };
    for (;;)
    {
        if (driver < n)
        {
#ifdef DOCSERVER_TEXT_STATS
            ++textStats().driven;
#endif
            Term& drive = terms[driver];
            for (Run& r : drive.runs) advance(r, done + 1);
            if (drive.runs.size() == 1) stepOver(drive.runs.front(), driverNeed);
            int64_t rowid = std::numeric_limits<int64_t>::max();
            for (const Run& r : drive.runs)
                if (r.has && r.at.rowid < rowid) rowid = r.at.rowid;
            if (rowid == std::numeric_limits<int64_t>::max()) break; // no document left holds it
            done = rowid;
            bool holds = true;
            for (size_t i = 0; holds && i < n; ++i)
            {
                if (i == driver || required[i] == 0) continue;
                for (Run& r : terms[i].runs) advance(r, rowid);
                holds = scoreAt(terms[i], rowid) >= 0;
            }
            if (!holds) continue;
            // the required terms' scores, with what the others can add by
            // the skip blocks their postings of it are in
            double bound = 0;
            for (size_t i = 0; i < n; ++i)
            {
                part[i] = required[i] != 0 ? std::max(0.0, scoreAt(terms[i], rowid)) : termBest(terms[i], rowid, rowid);
                bound += part[i];
            }
            bool open = couldBeat(bound);
            for (size_t i = 0; open && i < n; ++i)
            {
                if (required[i] != 0) continue;
                bound -= part[i];
                for (Run& r : terms[i].runs) advance(r, rowid);
                bound += std::max(0.0, scoreAt(terms[i], rowid));
                open = couldBeat(bound);
            }
            if (open && !take(rowid)) break;
            continue;
        }
        if (out.size() == k)
        {
            // No term is required: each term's lowest rowid left, lowest
            // first; a document below the first of them whose terms up to
            // it together could beat the k-th best (the pivot) holds only
            // terms before it, which cannot: a term below the pivot moves
            // on to it, past whole blocks, and the pivot is read once
            // every term has come up to it.
            if (!pivoting)
            {
                pivoting = true;
                for (size_t i = 0; i < n; ++i)
                {
                    for (Run& r : terms[i].runs) advance(r, done + 1);
                    cur[i] = lowest(terms[i]);
                }
            }
#ifdef DOCSERVER_TEXT_STATS
            ++textStats().pivots;
#endif
            for (size_t a = 1; a < n; ++a)
            {
                const size_t v = byRowid[a];
                size_t b = a;
                for (; b > 0 && cur[byRowid[b - 1]] > cur[v]; --b) byRowid[b] = byRowid[b - 1];
                byRowid[b] = v;
            }
            int64_t pivot = none;
            double reach = 0;
            for (size_t j = 0; j < n && cur[byRowid[j]] != none; ++j)
            {
                reach += terms[byRowid[j]].bound;
                if (reach > limit)
                {
                    pivot = cur[byRowid[j]];
                    break;
                }
            }
            if (pivot == none) break; // no document left can beat the k-th best
            const size_t first = byRowid[0];
            if (cur[first] < pivot)
            {
                for (Run& r : terms[first].runs) advance(r, pivot);
                cur[first] = lowest(terms[first]);
                continue;
            }
            // the terms at the pivot give its whole score (the others' next
            // postings are past it)
            double bound = 0;
            for (size_t i = 0; i < n; ++i)
                if (cur[i] == pivot) bound += std::max(0.0, scoreAt(terms[i], pivot));
            done = pivot;
            if (bound > limit && !take(pivot)) break;
            for (size_t i = 0; i < n; ++i)
                if (cur[i] == pivot)
                {
                    for (Run& r : terms[i].runs)
                        if (r.has && r.at.rowid == pivot) r.step();
                    cur[i] = lowest(terms[i]);
                }
            continue;
        }
        // the best k not found yet: every document in turn
#ifdef DOCSERVER_TEXT_STATS
        ++textStats().initial;
#endif
        int64_t rowid = std::numeric_limits<int64_t>::max();
        for (const Term& term : terms)
            for (const Run& r : term.runs)
                if (r.has && r.at.rowid < rowid) rowid = r.at.rowid;
        if (rowid == std::numeric_limits<int64_t>::max()) break;
        done = rowid;
        if (!take(rowid)) break;
        for (Term& term : terms)
            for (Run& r : term.runs)
                if (r.has && r.at.rowid == rowid) r.step();
    }
#ifdef DOCSERVER_TEXT_STATS
    for (const Term& t : terms) textStats().info += " " + std::to_string(t.count) + "/" + std::to_string(t.bound).substr(0, 5);
    textStats().info += driver < n ? " driver " + std::to_string(driver) : std::string(" no driver");
#endif
    std::sort(out.begin(), out.end(), better);
    return true;
}

template <typename MakeIsCurrent>
bool TextIndex::searchBestInParts(const TextQuery& q, size_t k, const MakeIsCurrent& makeIsCurrent, const std::vector<int64_t>& edges,
                                  std::vector<Hit>& out) const
{
    out.clear();
    const size_t parts = edges.size() + 1;
    std::vector<std::vector<Hit>> found(parts);
    std::vector<char> walked(parts, 0);
    auto walk = [&](size_t i) {
        const int64_t from = i == 0 ? std::numeric_limits<int64_t>::min() : edges[i - 1];
        const int64_t to = i == edges.size() ? std::numeric_limits<int64_t>::max() : edges[i];
        const auto isCurrent = makeIsCurrent();
        walked[i] = searchBest(q, k, isCurrent, found[i], from, to) ? 1 : 0;
    };
    std::vector<std::thread> helpers;
    size_t next = 1;
    for (; next < parts; ++next)
    {
        try
        {
            helpers.emplace_back(walk, next);
        }
        catch (const std::system_error&)
        {
            break;
        } // no thread to be had: the rest here
    }
    walk(0);
    for (size_t i = next; i < parts; ++i) walk(i);
    for (auto& t : helpers) t.join();
    for (size_t i = 0; i < parts; ++i)
    {
        if (walked[i] == 0)
        {
            out.clear();
            return false;
        }
        out.insert(out.end(), found[i].begin(), found[i].end());
    }
    std::sort(out.begin(), out.end(), better);
    if (out.size() > k) out.resize(k);
    return true;
}

// isCurrent is called for every posting of the query's terms: a template,
// so that the caller's check is inlined into the walk.
template <typename IsCurrent, typename Ahead>
void TextIndex::search(const TextQuery& q, const IsCurrent& isCurrent, const Ahead& ahead, std::vector<Hit>& out) const
{
    out.clear();
    if (q.terms.empty()) return;
    const float* scores = scoreTable_.scores();
    const std::vector<int64_t> excluded = excludedRowids(q, isCurrent);
    // each term's live postings in rowid order, merged into out with their
    // scores summed in the order of the terms; a live posting carries the
    // document's current version
    std::vector<Hit> list, merged;
    bool first = true;
    for (auto& t : q.terms)
    {
        auto it = postings_.find(t);
        if (it == postings_.end()) continue;
        std::vector<Hit>& into = first ? out : list;
        into.clear();
        const size_t count = it->second.count;
        into.reserve(count);
        bool sorted = true;
        int64_t last = -1;
        // postings are decoded a batch at a time, each batch with the
        // aheadPostings after it, which ahead() is told of meanwhile
        Decoder d(it->second, scores);
        constexpr size_t batch = 256;
        Decoded decoded[batch + aheadPostings];
        size_t filled = 0, left = count;
        for (;;)
        {
            for (; filled < batch + aheadPostings && left > 0; --left) decoded[filled++] = d.next();
            if (filled == 0) break;
            const size_t now = left > 0 ? batch : filled;
            for (size_t k = 0; k < now; ++k)
            {
                if (k + aheadPostings < filled) ahead(decoded[k + aheadPostings].rowid);
                const Decoded& p = decoded[k];
                if (isCurrent(p.rowid, p.version) && (excluded.empty() || !std::binary_search(excluded.begin(), excluded.end(), p.rowid)))
                {
                    sorted = sorted && p.rowid > last;
                    last = p.rowid;
                    // made in place: a copy from the stack reads back as one
                    // word what was stored as two, which the processor
                    // cannot hand on from its store buffer
                    into.emplace_back(p.rowid, static_cast<double>(p.score), p.version);
                }
            }
            std::copy(decoded + now, decoded + filled, decoded);
            filled -= now;
        }
        // rewritten documents add their postings at the end
        if (!sorted) std::stable_sort(into.begin(), into.end(), [](const Hit& a, const Hit& b) { return a.rowid < b.rowid; });
        if (first)
        {
            first = false;
            continue;
        }
        // merged without a branch on which list comes next (common terms'
        // documents interleave in no pattern the processor could predict):
        // each step takes the lower rowid from either list or both, and the
        // sum of the scores it takes, a list not taken adding 0 (its score
        // times 0: scores are finite)
        merged.resize(out.size() + list.size());
        const Hit* x = out.data();
        const Hit* const xEnd = x + out.size();
        const Hit* y = list.data();
        const Hit* const yEnd = y + list.size();
        Hit* m = merged.data();
        while (x != xEnd && y != yEnd)
        {
            const bool takeX = x->rowid <= y->rowid, takeY = y->rowid <= x->rowid;
            // arithmetic rather than choices, which the compiler would turn
            // back into branches
            m->rowid = takeX ? x->rowid : y->rowid;
            m->score = x->score * static_cast<double>(takeX) + y->score * static_cast<double>(takeY);
            m->version = y->version ^ ((x->version ^ y->version) & (0u - static_cast<uint32_t>(takeX)));
            ++m;
            x += takeX;
            y += takeY;
        }
        m = std::copy(x, xEnd, m);
        m = std::copy(y, yEnd, m);
        merged.resize(static_cast<size_t>(m - merged.data()));
        out.swap(merged);
    }
    for (Hit& h : out) h.score = roundScore(h.score); // scores are kept as float
}

} // namespace docserver
