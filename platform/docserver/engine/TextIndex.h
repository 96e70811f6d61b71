#pragma once

#include "Status.h"

#include <bson/bson.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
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
    std::vector<std::string> phrases;         // folded
    std::vector<std::string> negatedPhrases;  // folded

    static TextQuery parse(const std::string& search);
    bool hasPhrases() const { return !phrases.empty() || !negatedPhrases.empty(); }
};

/** In-memory inverted index of the text fields of one collection: term →
    postings (rowid, document version, score). Postings of replaced or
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
        std::vector<size_t> hashes;   // hashes[i] of (*this)[i].first; may be empty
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
    /** Rowids postings can hold (40 bits: a trillion inserts). */
    static constexpr int64_t maxRowid = (int64_t{1} << 40) - 1;
    void clear();

    /** Documents holding q's terms with their scores, in rowid order.
        Phrases are not checked here (see holdsPhrases). isCurrent(rowid, version) tells live postings.
        versions, when given, receives each document's current version, beside out. */
    template <typename IsCurrent>
    void search(const TextQuery& q, const IsCurrent& isCurrent, std::vector<std::pair<int64_t, double>>& out,
                std::vector<uint32_t>* versions = nullptr) const
    {
        search(q, isCurrent, [](int64_t) {}, out, versions);
    }
    /** The same; ahead(rowid) is told of each posting's rowid a few postings
        before isCurrent asks about it, so that what isCurrent reads can be
        fetched meanwhile. */
    template <typename IsCurrent, typename Ahead>
    void search(const TextQuery& q, const IsCurrent& isCurrent, const Ahead& ahead, std::vector<std::pair<int64_t, double>>& out,
                std::vector<uint32_t>* versions = nullptr) const;
    /** True when both documents hold the same indexed text (a rewrite of
        other fields leaves the postings as they are). */
    bool sameText(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen) const;
    /** Whether the query's phrases hold for a document: each phrase is in
        the folded text of some indexed string, and no negated phrase is in
        any. True when the query has no phrases. Each string is folded once,
        however many phrases there are. */
    bool holdsPhrases(const uint8_t* data, uint32_t len, const TextQuery& q) const;

    const std::vector<std::pair<std::string, double>>& fields() const { return fields_; }
    /** Bytes of memory the postings and their terms hold. */
    size_t memoryBytes() const;

    /** Writes the live postings (as version 0) to the image, in streams
        "<stream>@<k>" of terms spread by hash, so they read back in parallel. */
    Status writeImage(sqlite3* image, const std::string& stream, const std::function<bool(int64_t, uint32_t)>& isCurrent) const;
    /** Fills the empty index from the image (every posting version 0). */
    bool readImage(const std::string& imageFile, const std::string& stream);

private:
    /** A document's rowid and version packed in 64 bits, beside its score:
        12 bytes where separate fields took 16 (the largest part of the
        index on a big catalogue). */
    struct __attribute__((packed, aligned(4))) Posting
    {
        uint64_t rowidAndVersion;
        float score;
        Posting(int64_t rowid, uint32_t version, float s)
            : rowidAndVersion((static_cast<uint64_t>(rowid) << 24) | (version & versionMask)), score(s) {}
        Posting() = default;
        int64_t rowid() const { return static_cast<int64_t>(rowidAndVersion >> 24); }
        uint32_t version() const { return static_cast<uint32_t>(rowidAndVersion) & versionMask; }
    };
    static_assert(sizeof(Posting) == 12, "postings are packed");
    /** Between a text index's stream name and the part's number. Images
        with 16-byte postings used '#': they are not read as 12-byte ones
        (the index is rebuilt from the documents once instead). */
    static constexpr const char* postingStreamMark = "@";
    /** How far ahead of the walk over a term's postings ahead() is told. */
    static constexpr size_t aheadPostings = 16;
    using PostingMap = std::unordered_map<std::string, std::vector<Posting>>;
    uint32_t addTo(PostingMap& map, int64_t rowid, uint32_t version, const uint8_t* data, uint32_t len) const;
    static uint32_t addScores(PostingMap& map, int64_t rowid, uint32_t version, const TermScores& scores);
    /** postings_'s list of term (made when new), found through termSlots_. */
    std::vector<Posting>& listFor(const std::string& term, size_t hash);

    /** A term's place in postings_, for adding without the map's search. */
    struct TermSlot { size_t hash; const std::string* term; std::vector<Posting>* list; };
    size_t live() const { return total_ > stale_ ? total_ - stale_ : 0; }
    void forEachText(const uint8_t* data, uint32_t len, const std::function<void(const char*, uint32_t, double)>& fn) const;

    std::vector<std::pair<std::string, double>> fields_;
    std::vector<std::vector<std::string>> fieldParts_;
    bool wildcard_ = false;
    std::unordered_map<std::string, std::vector<Posting>> postings_;
    /** Open addressing by term hash (size a power of two, at most half full;
        an empty slot has no list) over postings_'s elements, which stay in
        place as the map grows: cleared whenever postings_ drops elements. */
    std::vector<TermSlot> termSlots_;
    size_t termSlotsUsed_ = 0;
    /** addAnalyzed's per-document working lists (kept to spare allocations). */
    std::vector<size_t> hashScratch_;
    std::vector<std::vector<Posting>*> listScratch_;
    size_t total_ = 0, stale_ = 0;
    bool versionWrapped_ = false;
};

// isCurrent is called for every posting of the query's terms: a template,
// so that the caller's check is inlined into the walk.
template <typename IsCurrent, typename Ahead>
void TextIndex::search(const TextQuery& q, const IsCurrent& isCurrent, const Ahead& ahead, std::vector<std::pair<int64_t, double>>& out,
                       std::vector<uint32_t>* versions) const
{
    out.clear();
    std::vector<uint32_t> ownVersions;
    auto& outVersions = versions != nullptr ? *versions : ownVersions;
    outVersions.clear();
    if (q.terms.empty()) return;
    std::vector<int64_t> excluded;   // sorted
    for (auto& t : q.negatedTerms)
    {
        auto it = postings_.find(t);
        if (it == postings_.end()) continue;
        for (auto& p : it->second)
            if (isCurrent(p.rowid(), p.version())) excluded.push_back(p.rowid());
    }
    std::sort(excluded.begin(), excluded.end());
    // each term's live postings in rowid order, merged into out with their
    // scores summed in the order of the terms; a live posting carries the
    // document's current version, which goes beside it in outVersions
    std::vector<std::pair<int64_t, double>> list, merged;
    std::vector<uint32_t> listVersions, mergedVersions;
    bool first = true;
    for (auto& t : q.terms)
    {
        auto it = postings_.find(t);
        if (it == postings_.end()) continue;
        list.clear();
        listVersions.clear();
        list.reserve(it->second.size());
        listVersions.reserve(it->second.size());
        bool sorted = true;
        const std::vector<Posting>& postings = it->second;
        const size_t count = postings.size();
        for (size_t k = 0; k < count; ++k)
        {
            if (k + aheadPostings < count) ahead(postings[k + aheadPostings].rowid());
            const Posting& p = postings[k];
            const int64_t rowid = p.rowid();
            const uint32_t version = p.version();
            if (isCurrent(rowid, version) && (excluded.empty() || !std::binary_search(excluded.begin(), excluded.end(), rowid)))
            {
                if (!list.empty() && rowid < list.back().first) sorted = false;
                list.emplace_back(rowid, static_cast<double>(p.score));
                listVersions.push_back(version);
            }
        }
        // rewritten documents add their postings at the end
        if (!sorted)
        {
            std::vector<size_t> order(list.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&list](size_t a, size_t b) { return list[a].first < list[b].first; });
            merged.clear();
            mergedVersions.clear();
            for (size_t i : order) { merged.push_back(list[i]); mergedVersions.push_back(listVersions[i]); }
            list.swap(merged);
            listVersions.swap(mergedVersions);
        }
        if (first) { out.swap(list); outVersions.swap(listVersions); first = false; continue; }
        merged.clear();
        mergedVersions.clear();
        merged.reserve(out.size() + list.size());
        mergedVersions.reserve(out.size() + list.size());
        size_t a = 0, b = 0;
        while (a < out.size() || b < list.size())
        {
            if (b == list.size() || (a < out.size() && out[a].first < list[b].first)) { merged.push_back(out[a]); mergedVersions.push_back(outVersions[a]); ++a; }
            else if (a == out.size() || list[b].first < out[a].first) { merged.push_back(list[b]); mergedVersions.push_back(listVersions[b]); ++b; }
            else { merged.emplace_back(out[a].first, out[a].second + list[b].second); mergedVersions.push_back(outVersions[a]); ++a; ++b; }
        }
        out.swap(merged);
        outVersions.swap(mergedVersions);
    }
    for (auto& o : out) o.second = std::round(o.second * 1e6) / 1e6;   // scores are kept as float
}

} // namespace docserver
