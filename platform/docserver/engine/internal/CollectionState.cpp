#include "CollectionState.h"

#include "CandidateCursor.h"
#include "ScanCursor.h"
#include "ScoreOrderCursor.h"
#include "VectorCursor.h"

#include "BsonCompare.h"
#include "EngineState.h"
#include "IndexImage.h"
#include "QueryPlanner.h"
#include "WriteBatchImpl.h"
#include "WriteScope.h"
#include "TextIndex.h"
#include "Updater.h"
#include "Value.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace docserver {

namespace {

const int64_t maxDocumentSize = 16 * 1024 * 1024;

DocPtr makeDoc(const uint8_t* data, uint32_t len)
{
    return DocPtr::copyOf(data, len);
}

/** How many threads a count's scan or a search walked in parts runs on: a
    few, not every core (the machine runs a sound editor beside it). */
size_t countingThreads() { return std::max(1u, std::min(4u, std::thread::hardware_concurrency())); }

std::string sortMemoryMessage(int64_t limit)
{
    return "Executor error during find command :: caused by :: Sort exceeded memory limit of " + std::to_string(limit) +
           " bytes, but did not opt in to external sorting.";
}

} // namespace

struct PreparedUpdates::Item
{
    Status status; // the filter's or the update's compile error
    std::unique_ptr<Matcher> matcher;
    std::shared_ptr<QueryPlanner::Prepared> access; // the matcher's index accesses, for the indexes of generation
    uint64_t indexesRead = ~uint64_t{0};            // the indexes they read (QueryPlanner::indexesRead)
    std::unique_ptr<Updater> updater;
    DocPtr insert;              // the document an upsert inserts (ready: _id first), or none
    Status insertStatus;        // why that document cannot be inserted
    TextIndex::TermScores text; // its terms for the text index of generation
    bool textRead = false;
    std::vector<std::vector<std::string>> keys; // its keys for each index of generation (none for a text index)
    std::vector<char> keysSawArray;             // per index: an indexed field held an array
    bool keysRead = false;
    uint64_t generation = 0;
    /** The _id of the document an upsert inserts without one, drawn in the
        statements' order: the _id index then takes them in rising order
        however the threads get through the statements. */
    bson_oid_t freshId;
    std::atomic<bool> ready{false};
    int preparer = -1; // the preparing thread that made it, -1 for none
};

CollectionState::CollectionState(EngineState& engine, std::string db, std::string name, int64_t storageId)
    : engine_(engine), db_(std::move(db)), name_(std::move(name)), storageId_(storageId)
{
    indexes_.push_back(Index::idIndex());
}

CollectionState::~CollectionState() = default;

size_t CollectionState::lowerBound(int64_t rowid) const
{
    if (slots_.empty()) return 0;
    // rowids rise by at least one from slot to slot, so rowid's slot is at
    // most rowid - first from the start, and exactly there until a
    // compaction drops removed slots: one probe instead of a binary search
    // that misses the cache at every step on a large collection
    const int64_t first = slots_.front().rowid;
    if (rowid <= first) return 0;
    const auto bound = static_cast<uint64_t>(rowid - first);
    if (bound < slots_.size() && slots_[bound].rowid == rowid) return static_cast<size_t>(bound);
    const auto end = slots_.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(slots_.size(), bound + 1));
    auto it = std::lower_bound(slots_.begin(), end, rowid, [](const Slot& s, int64_t r) { return s.rowid < r; });
    return static_cast<size_t>(it - slots_.begin());
}

size_t CollectionState::lowerBoundFrom(size_t from, int64_t rowid) const
{
    // the hint helps only when every slot before it is below rowid
    if (from > slots_.size() || (from > 0 && slots_[from - 1].rowid >= rowid)) return lowerBound(rowid);
    if (from == slots_.size() || slots_[from].rowid >= rowid) return from;
    // as in lowerBound, from the hint instead of the start: rowid's slot is
    // at most rowid - (the hint's rowid) after the hint, and exactly there
    // unless slots between were dropped; a walk over a term's postings in a
    // large collection then costs one probe per posting, not a search that
    // misses the cache at each step
    const auto bound = static_cast<uint64_t>(rowid - slots_[from].rowid);
    const size_t room = slots_.size() - from;
    if (bound < room && slots_[from + bound].rowid == rowid) return from + static_cast<size_t>(bound);
    const auto end = slots_.begin() + static_cast<std::ptrdiff_t>(from + std::min<uint64_t>(room, bound + 1));
    auto it = std::lower_bound(slots_.begin() + static_cast<std::ptrdiff_t>(from), end, rowid,
                               [](const Slot& s, int64_t r) { return s.rowid < r; });
    return static_cast<size_t>(it - slots_.begin());
}

const CollectionState::Slot* CollectionState::slotFor(int64_t rowid) const
{
    const size_t i = lowerBound(rowid);
    if (i >= slots_.size() || slots_[i].rowid != rowid || !slots_[i].doc) return nullptr;
    return &slots_[i];
}

CollectionState::Slot* CollectionState::slotFor(int64_t rowid)
{
    return const_cast<Slot*>(static_cast<const CollectionState*>(this)->slotFor(rowid));
}

Status CollectionState::checkWritable() const
{
    if (dropped_) return Error::make(ErrorCode::NamespaceNotFound, "collection " + ns() + " was dropped");
    return Status::OK();
}

// ---------------------------------------------------------------- loading

Status CollectionState::loadDocuments()
{
    // several read connections at once: copying the documents in is bound by
    // page faults, which spread well over the cores; each reads a few parts
    // in turn (see loadDocumentsInParts), into its own arena
    const unsigned readers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const unsigned partCount = readers * 8;
    std::vector<std::vector<Slot>> parts(partCount);
    std::vector<DocArena> arenas(readers);
    std::vector<int64_t> bytes(readers, 0);
    Status st = engine_.storage->loadDocumentsInParts(storageId_, readers, partCount,
                                                      [&](unsigned p, unsigned r, int64_t rowid, const uint8_t* data, uint32_t len) {
                                                          parts[p].push_back(Slot{rowid, arenas[r].copyOf(data, len), 0, 0});
                                                          bytes[r] += len;
                                                      });
    if (!st.ok()) return st;
    size_t total = 0;
    for (auto& p : parts) total += p.size();
    slots_.reserve(slots_.size() + total);
    for (auto& part : parts)
    {
        for (auto& slot : part) slots_.push_back(std::move(slot));
        live_ += part.size();
    }
    for (int64_t b : bytes) dataSize_ += b;
    if (!slots_.empty()) nextRowid_ = std::max(nextRowid_, slots_.back().rowid + 1);
    return Status::OK();
}

Status CollectionState::loadIndex(const std::string& spec)
{
    bson_t b;
    if (!bson_init_static(&b, reinterpret_cast<const uint8_t*>(spec.data()), spec.size()))
        return Error::make(ErrorCode::InternalError, "stored index specification is damaged");
    Status st;
    auto ix = Index::fromSpec(&b, st);
    if (!ix) return st;
    indexes_.push_back(std::move(ix));
    ++indexGeneration_;
    return Status::OK();
}

bool CollectionState::isCurrentPosting(int64_t rowid, uint32_t version) const
{
    const Slot* s = slotFor(rowid);
    return s != nullptr && s->version == version;
}

Status CollectionState::writeImage(sqlite3* image)
{
    std::shared_lock<CollectionMutex> lock(mutex_);
    const std::string prefix = std::to_string(storageId_) + "/";
    {
        ImageStreamWriter meta(image, prefix + "$meta");
        meta.u64(live_);
        meta.u32(static_cast<uint32_t>(indexes_.size()));
        for (auto& ix : indexes_) meta.str(ix->name());
        Status st = meta.finish();
        if (!st.ok()) return st;
    }
    // the text index asks about every posting: a table by rowid answers
    // without a search when rowids are dense enough
    std::vector<uint32_t> versions;
    const int64_t first = slots_.empty() ? 0 : slots_.front().rowid;
    if (!slots_.empty() && slots_.back().rowid - first < static_cast<int64_t>(4 * slots_.size() + 1024))
    {
        versions.assign(static_cast<size_t>(slots_.back().rowid - first + 1), UINT32_MAX);
        for (auto& s : slots_)
            if (s.doc) versions[static_cast<size_t>(s.rowid - first)] = s.version;
    }
    auto isCurrent = [this, &versions, first](int64_t rowid, uint32_t version) {
        if (versions.empty()) return isCurrentPosting(rowid, version);
        const int64_t at = rowid - first;
        return at >= 0 && at < static_cast<int64_t>(versions.size()) && versions[static_cast<size_t>(at)] == version;
    };
    for (auto& ix : indexes_)
    {
        Status st = ix->writeImage(image, prefix + ix->name(), isCurrent);
        if (!st.ok()) return st;
    }
    if (textIndex() != nullptr)
    {
        // the postings of each document, by rowid
        ImageStreamWriter counts(image, prefix + "$postings");
        counts.u64(live_);
        for (auto& s : slots_)
            if (s.doc)
            {
                counts.u64(static_cast<uint64_t>(s.rowid));
                counts.u32(s.textPostings);
            }
        return counts.finish();
    }
    return Status::OK();
}

bool CollectionState::restoreIndexes(const std::string& imageFile)
{
    const std::string prefix = std::to_string(storageId_) + "/";
    {
        ImageStreamReader meta(imageFile, prefix + "$meta");
        uint64_t live = 0;
        uint32_t count = 0;
        if (!meta.u64(live) || !meta.u32(count) || count != indexes_.size()) return false;
        imageLive_ = live;
        std::string name;
        for (auto& ix : indexes_)
            if (!meta.str(name) || name != ix->name()) return false;
    }
    // the indexes are independent: one thread each
    std::vector<char> restored(indexes_.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < indexes_.size(); ++i)
        threads.emplace_back([this, i, &restored, &imageFile, &prefix] {
            restored[i] = indexes_[i]->readImage(imageFile, prefix + indexes_[i]->name()) ? 1 : 0;
        });
    for (auto& t : threads) t.join();
    for (char r : restored)
        if (r == 0) return false;
    return true;
}

bool CollectionState::finishRestore(const std::string& imageFile, const std::vector<int64_t>& changedRowids)
{
    if (changedRowids.empty() && imageLive_ != live_) return false;
    const std::unordered_set<int64_t> changed(changedRowids.begin(), changedRowids.end());
    Index* text = textIndex();
    if (text != nullptr)
    {
        ImageStreamReader counts(imageFile, std::to_string(storageId_) + "/$postings");
        uint64_t n = 0;
        if (!counts.u64(n) || n != imageLive_) return false;
        size_t at = 0;
        uint64_t rowid = 0;
        uint32_t postings = 0;
        for (uint64_t i = 0; i < n; ++i)
        {
            if (!counts.u64(rowid) || !counts.u32(postings)) return false;
            const auto r = static_cast<int64_t>(rowid);
            // the postings of a changed row no longer count
            if (changed.count(r) != 0)
            {
                text->text()->removed(postings);
                continue;
            }
            while (at < slots_.size() && slots_[at].rowid < r) ++at;
            if (at < slots_.size() && slots_[at].rowid == r) slots_[at].textPostings = postings;
        }
        if (!counts.atEnd()) return false;
    }
    if (changed.empty()) return true;

    // rows changed since the image: their old entries go, their documents'
    // entries come in (text postings under a new version)
    for (auto& ix : indexes_)
        if (!ix->isText()) ix->eraseRowids(changed);
    for (int64_t r : changedRowids)
        if (Slot* s = slotFor(r))
        {
            nextTextVersion(*s);
            addToIndexes(*s);
        }
    return true;
}

void CollectionState::rebuildIndexes()
{
    for (auto& ix : indexes_) ix->clear();
    finishLoad();
}

void CollectionState::finishLoad()
{
    // every index builds on its own thread; the text index splits its work further
    std::vector<IndexedDoc> docs;
    docs.reserve(slots_.size());
    for (auto& s : slots_)
        if (s.doc) docs.push_back(IndexedDoc{s.rowid, s.version, s.doc->data(), static_cast<uint32_t>(s.doc->size())});
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    std::vector<uint32_t> postings;
    for (auto& ix : indexes_)
    {
        Index* raw = ix.get();
        if (raw->isText())
            threads.emplace_back([&docs, &postings, raw, cores] { raw->text()->addDocuments(docs, cores, postings); });
        else
            threads.emplace_back([&docs, raw] { raw->bulkLoad(docs); });
    }
    for (auto& t : threads) t.join();
    if (!postings.empty())
    {
        size_t i = 0;
        for (auto& s : slots_)
            if (s.doc) s.textPostings = postings[i++];
    }
}

void CollectionState::addToIndexes(Slot& s)
{
    std::vector<std::string> keys;
    for (auto& ix : indexes_)
    {
        if (ix->isText())
        {
            s.textPostings = ix->text()->addDocument(s.rowid, s.version, s.doc->data(), static_cast<uint32_t>(s.doc->size()));
            continue;
        }
        ix->keysFor(s.doc->data(), static_cast<uint32_t>(s.doc->size()), keys);
        ix->add(s.rowid, keys);
    }
}

void CollectionState::reloadFromStorage()
{
    std::unique_lock<CollectionMutex> lock(mutex_);
    slots_.clear();
    live_ = dead_ = 0;
    dataSize_ = 0;
    std::vector<Storage::CollectionRecord> catalog;
    engine_.storage->loadCatalog(catalog);
    indexes_.clear();
    indexes_.push_back(Index::idIndex());
    ++indexGeneration_;
    for (auto& rec : catalog)
        if (rec.id == storageId_)
            for (auto& ix : rec.indexes) loadIndex(ix.spec);
    loadDocuments();
    finishLoad();
}

// ---------------------------------------------------------------- planning

Index* CollectionState::textIndex() const
{
    for (auto& ix : indexes_)
        if (ix->isText()) return ix.get();
    return nullptr;
}

Status CollectionState::plan(const Matcher& m, Candidates& c, QueryPlanner::Prepared* prepared, std::string* summary, size_t best) const
{
    c = Candidates();
    if (const Matcher::TextSpec* text = m.text())
    {
        Index* ix = textIndex();
        if (ix == nullptr) return Error::make(ErrorCode::IndexNotFound, "text index required for $text query");
        TextQuery q = TextQuery::parse(text->search);
        // a posting's slot is most often rowid - first from the start (see
        // lowerBound): asked for while the postings before it are checked
        const int64_t first = slots_.empty() ? 0 : slots_.front().rowid;
        const auto slotCount = static_cast<int64_t>(slots_.size());
        // the slots' place and number held here: the search's writes could
        // be the vector's for all the compiler knows, which would reload
        // them at every posting
        const Slot* const slots = slots_.data();
        const size_t n = slots_.size();
        // postings come in rowid order (mostly): each walk over them (one
        // a part of a search walked in parts) goes forward through the slots
        // from a place of its own instead of searching all of them for each
        // posting
        auto makeIsCurrent = [this, slots, n] {
            return [this, slots, n, place = std::make_shared<size_t>(0)](int64_t rowid, uint32_t version) {
                size_t& at = *place;
                // the next posting's slot is most often as far after the
                // last one's as its rowid is (see lowerBoundFrom): one probe
                const uint64_t guess = at < n && slots[at].rowid < rowid ? at + static_cast<uint64_t>(rowid - slots[at].rowid) : n;
                at = guess < n && slots[guess].rowid == rowid ? static_cast<size_t>(guess) : lowerBoundFrom(at, rowid);
                return at < n && slots[at].rowid == rowid && slots[at].doc && slots[at].version == version;
            };
        };
        // a search over many postings walks parts of the documents side by
        // side, each on a thread of its own (as a count scans)
        auto bestInParts = [slots, n, &makeIsCurrent](const TextIndex& words, const TextQuery& query, size_t k,
                                                      std::vector<TextIndex::Hit>& hits) {
            constexpr uint64_t postingsPerPart = 100000;
            const auto parts = static_cast<size_t>(std::min<uint64_t>(countingThreads(), words.postingsOf(query) / postingsPerPart));
            // (one or two terms' walk passes most of their postings by their
            // scores alone, or by the term a document must hold: parts would
            // only add their own best k)
            if (parts < 2 || n < parts || query.terms.size() < 3) return false;
            std::vector<int64_t> edges;
            for (size_t i = 1; i < parts; ++i) edges.push_back(slots[n * i / parts].rowid);
            return words.searchBestInParts(query, k, makeIsCurrent, edges, hits);
        };
        if (best > 0 && m.onlyText() && !q.hasPhrases())
            c.bestOnly = bestInParts(*ix->text(), q, best, c.scored) || ix->text()->searchBest(q, best, makeIsCurrent(), c.scored);
        if (!c.bestOnly)
            ix->text()->search(
                q, makeIsCurrent(),
                [slots, first, slotCount](int64_t rowid) {
                    const int64_t guess = rowid - first;
                    if (guess >= 0 && guess < slotCount) __builtin_prefetch(&slots[guess]);
                },
                c.scored);
        c.all = false;
        c.text = true;
        c.textQuery = std::move(q);
        return Status::OK();
    }

    // regexes on a text index's fields: the documents that hold their
    // words' trigrams, which an index plan has to beat
    const SubstringIndex* substrings = substringIndex();
    SubstringIndex::Candidates found;
    const bool answered = substrings != nullptr && substrings->candidates(m, found);
    QueryPlan qp = QueryPlanner(indexes_, live_).plan(m, prepared, answered ? found.count() : SIZE_MAX);
    c.all = qp.all;
    c.rowids = std::move(qp.rowids);
    if (summary != nullptr) *summary = qp.summary();
    if (!answered) return Status::OK();
    const std::string substringPlan = "SUBSTRINGS " + textIndex()->name();
    if (!c.all)
    {
        c.rowids.erase(std::remove_if(c.rowids.begin(), c.rowids.end(), [&found](int64_t r) { return !found.contains(r); }), c.rowids.end());
        if (summary != nullptr) *summary += " AND " + substringPlan;
    }
    else if (found.count() <= live_ / 2)
    {
        // more would be read faster by the scan, in the same order
        c.all = false;
        c.rowids = found.rowids();
        c.substringsOnly = true;
        c.substrings = std::move(found);
        if (summary != nullptr) *summary = substringPlan;
    }
    return Status::OK();
}

const SubstringIndex* CollectionState::substringIndex() const
{
    const Index* ix = textIndex();
    return ix != nullptr ? ix->text()->substrings() : nullptr;
}

bool CollectionState::holdsPhrases(const Candidates& c, const Slot& s) const
{
    if (!c.text || !c.textQuery.hasPhrases()) return true;
    const Index* ix = textIndex();
    return ix != nullptr && ix->text()->holdsPhrases(s.doc->data(), static_cast<uint32_t>(s.doc->size()), c.textQuery);
}

Status CollectionState::explain(const bson_t* filter, std::string& summary) const
{
    Status st;
    auto matcher = Matcher::compile(filter, st);
    if (!matcher) return st;
    std::shared_lock<CollectionMutex> lock(mutex_);
    if (matcher->text() != nullptr)
    {
        summary = "TEXT";
        return Status::OK();
    }
    Candidates c;
    return plan(*matcher, c, nullptr, &summary);
}

namespace {
/** A scan in slot order spends most of its time per document in reading the
    document's fields, which waits for each of its lines when they come from
    memory. While one document is matched the next ones are asked for: the
    first line of a block (its size) a few slots ahead, and all of it closer. */
constexpr size_t startAhead = 4, wholeAhead = 2;

void prefetchStart(const CollectionState::Slot& s)
{
    if (const DocBlock* b = s.doc.get()) __builtin_prefetch(b);
}

void prefetchWhole(const CollectionState::Slot& s)
{
    const DocBlock* b = s.doc.get();
    if (b == nullptr) return;
    const auto* p = reinterpret_cast<const char*>(b);
    const size_t bytes = std::min<size_t>(sizeof(DocBlock) + b->size(), 4096);
    for (size_t at = 64; at < bytes; at += 64) __builtin_prefetch(p + at);
}

/** Counts the slots for which test(slot) holds (dead slots are skipped). A
    large collection is counted on several threads: blocks of slots are
    handed out in turn, so that a thread that gets less of the cores does not
    hold up the end. */
template <typename Test>
int64_t countSlots(const std::vector<CollectionState::Slot>& slots, Test test)
{
    constexpr size_t block = 4096, slotsPerThread = 32768;
    const size_t n = slots.size();
    std::atomic<size_t> next{0};
    std::atomic<int64_t> total{0};
    const auto work = [&] {
        int64_t matched = 0;
        for (;;)
        {
            const size_t from = next.fetch_add(block, std::memory_order_relaxed);
            if (from >= n) break;
            const size_t to = std::min(n, from + block);
            for (size_t k = from; k < to; ++k)
            {
                if (k + startAhead < to) prefetchStart(slots[k + startAhead]);
                if (k + wholeAhead < to) prefetchWhole(slots[k + wholeAhead]);
                if (slots[k].doc && test(slots[k])) ++matched;
            }
        }
        total.fetch_add(matched, std::memory_order_relaxed);
    };
    std::vector<std::thread> helpers;
    const size_t threads = std::min(countingThreads(), std::max<size_t>(1, n / slotsPerThread));
    for (size_t i = 1; i < threads; ++i)
    {
        try
        {
            helpers.emplace_back(work);
        }
        catch (const std::system_error&)
        {
            break;
        } // no thread to be had: fewer count
    }
    work();
    for (auto& t : helpers) t.join();
    return total.load();
}

/** Calls visit(slot) for each slot in order (backwards when reverse) until it
    returns false, asking for the documents ahead. */
template <typename Visit>
void scanSlots(const std::vector<CollectionState::Slot>& slots, bool reverse, Visit visit)
{
    const size_t n = slots.size();
    for (size_t k = 0; k < n; ++k)
    {
        const auto at = [&](size_t j) -> const CollectionState::Slot& { return slots[reverse ? n - 1 - j : j]; };
        if (k + startAhead < n) prefetchStart(at(k + startAhead));
        if (k + wholeAhead < n) prefetchWhole(at(k + wholeAhead));
        if (!visit(at(k))) return;
    }
}
} // namespace

std::vector<int64_t> CollectionState::matchingRowids(const Matcher& m, const Candidates& c, bool all) const
{
    std::vector<int64_t> out;
    auto consider = [&](const Slot* s) {
        if (s != nullptr && m.matches(s->doc->data(), static_cast<uint32_t>(s->doc->size())) && holdsPhrases(c, *s))
            out.push_back(s->rowid);
        return all || out.empty();
    };
    if (c.text)
    {
        for (auto& sc : c.scored)
            if (!consider(slotFor(sc.rowid))) break;
    }
    else if (!c.all)
    {
        for (int64_t r : c.rowids)
            if (!consider(slotFor(r))) break;
    }
    else
        scanSlots(slots_, false, [&](const Slot& s) { return !s.doc || consider(&s); });
    return out;
}

Index* CollectionState::indexForSort(const SortSpec& sort, bool& forward) const
{
    const auto& keys = sort.keys();
    if (keys.empty()) return nullptr;
    for (auto& k : keys)
        if (k.textScore) return nullptr;
    for (auto& ix : indexes_)
    {
        if (ix->isText() || ix->multikey() || ix->sparse() || ix->fields().size() < keys.size()) continue;
        bool same = true, reversed = true;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            const auto& f = ix->fields()[i];
            if (f.path != keys[i].path)
            {
                same = reversed = false;
                break;
            }
            if (f.direction != keys[i].direction) same = false;
            if (f.direction == keys[i].direction) reversed = false;
        }
        if (same || reversed)
        {
            forward = same;
            return ix.get();
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- reads

Status CollectionState::collect(const Matcher& matcher, const SortSpec& sort, int64_t skip, int64_t limit, bool allowDiskUse,
                                std::vector<ScoredDoc>& out)
{
    std::shared_lock<CollectionMutex> lock(mutex_);
    Candidates c;
    Status st = plan(matcher, c);
    if (!st.ok()) return st;
    if (sort.needsTextScore() && !c.text)
        return Error::make(ErrorCode::BadValue, "query requires text score metadata, but it is not available");
    const int64_t wanted = limit > 0 ? skip + limit : 0;

    bool forward = true;
    // the sort's index is walked whenever no other index narrowed the
    // scan: the substring index's candidates are then only a filter
    Index* sortIndex = ((c.all || c.substringsOnly) && !sort.natural()) ? indexForSort(sort, forward) : nullptr;
    if (sortIndex != nullptr && c.substringsOnly)
    {
        // an index plan that finds more than the substring index does (not
        // looked for) sorts its rowids instead, with ties in natural order:
        // so does this search when there is one
        QueryPlan qp = QueryPlanner(indexes_, live_).plan(matcher);
        if (!qp.all)
        {
            c.rowids.clear();
            for (int64_t r : qp.rowids)
                if (c.substrings.contains(r)) c.rowids.push_back(r);
            c.substringsOnly = false;
            sortIndex = nullptr;
        }
    }
    if (sortIndex != nullptr)
    {
        int64_t matched = 0;
        const bool filtered = !c.all;
        sortIndex->scanAll(forward, [&](int64_t rowid) {
            if (filtered && !c.substrings.contains(rowid)) return true;
            const Slot* s = slotFor(rowid);
            if (s == nullptr || !matcher.matches(s->doc->data(), static_cast<uint32_t>(s->doc->size()))) return true;
            if (matched++ >= skip) out.push_back({s->doc, 0});
            return wanted == 0 || matched < wanted;
        });
        return Status::OK();
    }

    auto consider = [&](const Slot& s, double score) {
        if (matcher.matches(s.doc->data(), static_cast<uint32_t>(s.doc->size())) && holdsPhrases(c, s)) out.push_back({s.doc, score});
    };
    const bool blocking = !sort.empty() && !sort.natural();
    const bool earlyStop = !blocking && wanted > 0;
    // in reverse natural order the candidates are read from the last, so
    // that a limit keeps the last matches, as the scan backwards does
    const bool backwards = sort.natural() && sort.naturalDirection() < 0;
    if (c.text && blocking && wanted > 0 && sort.keys().size() == 1 && sort.keys()[0].textScore)
    {
        // The first block by score: order the candidates by score (ties in
        // natural order, as the blocking sort keeps them) a piece at a time
        // and stop at the wanted number of matches, instead of reading every
        // candidate document and sorting them all.
        auto better = [](const TextIndex::Hit& a, const TextIndex::Hit& b) {
            return a.score != b.score ? a.score > b.score : a.rowid < b.rowid;
        };
        auto& cand = c.scored;
        size_t ordered = 0;
        for (size_t i = 0; i < cand.size() && static_cast<int64_t>(out.size()) < wanted; ++i)
        {
            if (i == ordered)
            {
                const size_t next = std::min(cand.size(), std::max<size_t>(ordered * 2, static_cast<size_t>(wanted) * 4));
                std::partial_sort(cand.begin() + static_cast<std::ptrdiff_t>(ordered), cand.begin() + static_cast<std::ptrdiff_t>(next),
                                  cand.end(), better);
                ordered = next;
            }
            if (const Slot* s = slotFor(cand[i].rowid)) consider(*s, cand[i].score);
        }
        // the blocking sort below keeps this order and checks the memory limit
    }
    else if (c.text)
    {
        const size_t n = c.scored.size();
        for (size_t k = 0; k < n; ++k)
        {
            if (earlyStop && static_cast<int64_t>(out.size()) >= wanted) break;
            const auto& sc = c.scored[backwards ? n - 1 - k : k];
            if (const Slot* s = slotFor(sc.rowid)) consider(*s, sc.score);
        }
    }
    else if (!c.all)
    {
        const size_t n = c.rowids.size();
        for (size_t k = 0; k < n; ++k)
        {
            if (earlyStop && static_cast<int64_t>(out.size()) >= wanted) break;
            if (const Slot* s = slotFor(c.rowids[backwards ? n - 1 - k : k])) consider(*s, 0);
        }
    }
    else
    {
        scanSlots(slots_, backwards, [&](const Slot& s) {
            if (earlyStop && static_cast<int64_t>(out.size()) >= wanted) return false;
            if (s.doc) consider(s, 0);
            return true;
        });
    }
    lock.unlock();

    if (blocking)
    {
        // ties keep natural order: compare positions last
        std::vector<std::pair<ScoredDoc, size_t>> seq;
        seq.reserve(out.size());
        for (size_t k = 0; k < out.size(); ++k) seq.emplace_back(std::move(out[k]), k);
        out.clear();
        auto less = [&](const std::pair<ScoredDoc, size_t>& a, const std::pair<ScoredDoc, size_t>& b) {
            const int order = sort.compare(a.first.doc->data(), static_cast<uint32_t>(a.first.doc->size()), a.first.score,
                                           b.first.doc->data(), static_cast<uint32_t>(b.first.doc->size()), b.first.score);
            return order != 0 ? order < 0 : a.second < b.second;
        };
        if (wanted > 0 && wanted < static_cast<int64_t>(seq.size()))
        {
            std::partial_sort(seq.begin(), seq.begin() + wanted, seq.end(), less);
            seq.resize(static_cast<size_t>(wanted));
        }
        else
            std::sort(seq.begin(), seq.end(), less);
        for (auto& e : seq) out.push_back(std::move(e.first));
        int64_t bytes = 0;
        for (auto& d : out) bytes += static_cast<int64_t>(d.doc->size());
        const int64_t limitBytes = engine_.maxBlockingSortBytes.load();
        if (!allowDiskUse && bytes > limitBytes)
        {
            out.clear();
            return Error::make(ErrorCode::QueryExceededMemoryLimitNoDiskUseAllowed, sortMemoryMessage(limitBytes));
        }
    }
    if (skip > 0)
    {
        if (skip >= static_cast<int64_t>(out.size()))
            out.clear();
        else
            out.erase(out.begin(), out.begin() + skip);
    }
    if (limit > 0 && static_cast<int64_t>(out.size()) > limit) out.resize(static_cast<size_t>(limit));
    return Status::OK();
}

Status CollectionState::textHits(const Matcher& m, std::vector<TextIndex::Hit>& out) const
{
    Candidates c;
    Status st = plan(m, c);
    out = std::move(c.scored);
    return st;
}

std::unique_ptr<Cursor> CollectionState::find(const FindOptions& options, Status& st)
{
    // above this many, a find by score reads every hit of its search
    constexpr int64_t bestLimit = 1 << 16;
    std::shared_ptr<Matcher> matcher(Matcher::compile(options.filter, st));
    if (!matcher) return nullptr;
    SortSpec sort;
    if (!SortSpec::parse(options.sort, sort, st)) return nullptr;
    std::shared_ptr<Projection> projection;
    if (options.projection != nullptr && !bson_empty(options.projection))
    {
        projection = Projection::compile(options.projection, st);
        if (!projection) return nullptr;
        if (projection->needsTextScore() && matcher->text() == nullptr)
        {
            st = Error::make(ErrorCode::BadValue, "query requires text score metadata, but it is not available");
            return nullptr;
        }
    }
    const int64_t skip = std::max<int64_t>(0, options.skip);
    const int64_t limit = options.limit < 0 ? -options.limit : options.limit;

    const bool byScore = sort.keys().size() == 1 && sort.keys()[0].textScore && !sort.natural();
    const bool naturalOrder = sort.empty() || (sort.natural() && sort.naturalDirection() > 0);
    if (matcher->text() != nullptr && (byScore || naturalOrder))
    {
        // by score alone, ordered as far as the batches read; or in natural
        // order, each document read when a batch reaches it
        std::shared_lock<CollectionMutex> lock(mutex_);
        Candidates c;
        // by score with a limit: the best skip + limit may be all it takes
        // (the cursor searches for the rest if it runs past them)
        st = plan(*matcher, c, nullptr, nullptr, byScore && limit > 0 && skip + limit <= bestLimit ? static_cast<size_t>(skip + limit) : 0);
        if (!st.ok()) return nullptr;
        // the search found each candidate's slot live and kept its version
        return std::make_unique<ScoreOrderCursor>(shared_from_this(), matcher, projection, std::move(c.scored), std::move(c.textQuery),
                                                  textIndex()->text()->fields(), skip, limit,
                                                  byScore ? ScoreOrderCursor::Order::byScore : ScoreOrderCursor::Order::natural,
                                                  c.bestOnly);
    }
    if (naturalOrder && matcher->text() == nullptr)
    {
        std::shared_lock<CollectionMutex> lock(mutex_);
        Candidates c;
        st = plan(*matcher, c);
        if (!st.ok()) return nullptr;
        if (c.all)
            return std::make_unique<ScanCursor>(shared_from_this(), matcher, projection, skip, limit);
        std::vector<std::pair<int64_t, double>> cands;
        cands.reserve(c.rowids.size());
        for (int64_t r : c.rowids) cands.emplace_back(r, 0.0);
        return std::make_unique<CandidateCursor>(shared_from_this(), matcher, projection, std::move(cands), skip, limit);
    }
    std::vector<ScoredDoc> docs;
    st = collect(*matcher, sort, skip, limit, options.allowDiskUse, docs);
    if (!st.ok()) return nullptr;
    return std::make_unique<VectorCursor>(std::move(docs), projection);
}

Status CollectionState::countMatching(const Matcher& matcher, int64_t& n)
{
    n = 0;
    std::shared_lock<CollectionMutex> lock(mutex_);
    if (matcher.matchesEverything())
    {
        n = static_cast<int64_t>(live_);
        return Status::OK();
    }
    Candidates c;
    Status st = plan(matcher, c);
    if (!st.ok()) return st;
    auto test = [&](const Slot& s) {
        return matcher.matches(s.doc->data(), static_cast<uint32_t>(s.doc->size())) && holdsPhrases(c, s);
    };
    if (c.text)
    {
        for (auto& sc : c.scored)
            if (const Slot* s = slotFor(sc.rowid)) n += test(*s) ? 1 : 0;
    }
    else if (!c.all)
    {
        for (int64_t r : c.rowids)
            if (const Slot* s = slotFor(r)) n += test(*s) ? 1 : 0;
    }
    else
        n = countSlots(slots_, test);
    return Status::OK();
}

Status CollectionState::count(const bson_t* filter, int64_t skip, int64_t limit, int64_t& n)
{
    n = 0;
    Status st;
    auto matcher = Matcher::compile(filter, st);
    if (!matcher) return st;
    st = countMatching(*matcher, n);
    if (!st.ok()) return st;
    skip = std::max<int64_t>(0, skip);
    n = std::max<int64_t>(0, n - skip);
    if (limit < 0) limit = -limit;
    if (limit > 0) n = std::min(n, limit);
    return Status::OK();
}

Status CollectionState::distinct(const std::string& key, const bson_t* filter, bson_t* valuesArrayOut)
{
    Status st;
    auto matcher = Matcher::compile(filter, st);
    if (!matcher) return st;
    if (key.empty()) return Error::make(ErrorCode::BadValue, "FieldPath cannot be constructed with empty string");
    SortSpec none;
    std::vector<ScoredDoc> docs;
    st = collect(*matcher, none, 0, 0, true, docs);
    if (!st.ok()) return st;
    const auto parts = paths::split(key);
    const std::vector<int> dirs{1};
    auto less = [&dirs](const std::string& a, const std::string& b) { return compareIndexKeys(a, b, dirs) < 0; };
    std::set<std::string, decltype(less)> seen(less);
    std::vector<std::string> ordered;
    for (auto& d : docs)
    {
        Value v = Value::fromData(d.doc->data(), static_cast<uint32_t>(d.doc->size()), false);
        std::vector<const Value*> found;
        std::function<void(const Value&, size_t)> walk = [&](const Value& cur, size_t i) {
            if (i == parts.size())
            {
                if (cur.isArray())
                    for (auto& e : cur.items()) found.push_back(&e);
                else
                    found.push_back(&cur);
                return;
            }
            if (cur.isDocument())
            {
                if (const Value* f = cur.field(parts[i])) walk(*f, i + 1);
            }
            else if (cur.isArray())
                for (auto& e : cur.items())
                    if (e.isDocument()) walk(e, i);
        };
        walk(v, 0);
        for (const Value* f : found)
        {
            bson_t k;
            bson_init(&k);
            f->appendTo(&k, "", 0);
            std::string enc(reinterpret_cast<const char*>(bson_get_data(&k)), k.len);
            bson_destroy(&k);
            if (seen.insert(enc).second) ordered.push_back(enc);
        }
    }
    std::sort(ordered.begin(), ordered.end(), less);
    uint32_t i = 0;
    for (auto& enc : ordered)
    {
        bson_iter_t it;
        bson_iter_init_from_data(&it, reinterpret_cast<const uint8_t*>(enc.data()), enc.size());
        bson_iter_next(&it);
        char buf[16];
        const char* k;
        const size_t kl = bson_uint32_to_string(i++, &k, buf, sizeof buf);
        bson_append_value(valuesArrayOut, k, static_cast<int>(kl), bson_iter_value(&it));
    }
    return Status::OK();
}

bool CollectionState::distinctStringsWithPrefix(const std::string& field, std::string_view prefix, std::vector<std::string>& out) const
{
    std::shared_lock<CollectionMutex> lock(mutex_);
    for (auto& ix : indexes_)
        if (!ix->isText() && ix->fields().size() == 1 && ix->fields()[0].path == field && ix->distinctStringsWithPrefix(prefix, out))
            return true;
    return false;
}

int64_t CollectionState::documentCount()
{
    std::shared_lock<CollectionMutex> lock(mutex_);
    return static_cast<int64_t>(live_);
}

int64_t CollectionState::dataSize()
{
    std::shared_lock<CollectionMutex> lock(mutex_);
    return dataSize_;
}

CollectionState::MemoryUse CollectionState::memoryUse()
{
    std::shared_lock<CollectionMutex> lock(mutex_);
    MemoryUse use;
    use.slotBytes = static_cast<int64_t>(slots_.capacity() * sizeof(Slot));
    for (auto& s : slots_)
        if (s.doc && s.doc->arenaChunk() == nullptr)
            use.ownDocumentBytes += static_cast<int64_t>((sizeof(DocBlock) + s.doc->size() + 8 + 15) & ~size_t(15)); // with the heap's header
    for (auto& ix : indexes_)
    {
        use.indexes.emplace_back(ix->name(), static_cast<int64_t>(ix->memoryBytes()));
        use.text.push_back(ix->isText());
        use.substrings.push_back(false);
        if (const SubstringIndex* sub = ix->isText() ? ix->text()->substrings() : nullptr)
        {
            use.indexes.emplace_back(ix->name(), static_cast<int64_t>(sub->memoryBytes()));
            use.text.push_back(false);
            use.substrings.push_back(true);
        }
    }
    return use;
}

int64_t CollectionState::indexSize()
{
    std::shared_lock<CollectionMutex> lock(mutex_);
    int64_t n = 0;
    for (auto& ix : indexes_) n += static_cast<int64_t>(ix->entryCount()) * 48;
    return n;
}

// ---------------------------------------------------------------- writes

Status CollectionState::prepareInsert(const bson_t* doc, bson_t*& prepared)
{
    return prepareInsert(doc, prepared, nullptr);
}

Status CollectionState::adoptInsert(bson_t* doc, bson_t*& prepared)
{
    Status st = prepareInsert(doc, prepared, doc);
    if (prepared != doc) bson_destroy(doc);
    return st;
}

Status CollectionState::prepareInsert(const bson_t* doc, bson_t*& prepared, bson_t* owned)
{
    prepared = nullptr;
    if (doc->len > maxDocumentSize)
        return Error::make(ErrorCode::BadValue, "object to insert too large. size in bytes: " + std::to_string(doc->len) + ", max size: " + std::to_string(maxDocumentSize));
    bson_iter_t it;
    if (!bson_iter_init(&it, doc)) return Error::make(ErrorCode::BadValue, "invalid BSON document");
    if (nestingExceeds(bson_get_data(doc), doc->len, maxNestingDepth))
        return Error::make(ErrorCode::BadValue, "Document exceeds maximum nesting depth of " + std::to_string(maxNestingDepth));
    bool hasId = false, idFirst = false;
    int position = 0;
    while (bson_iter_next(&it))
    {
        const char* key = bson_iter_key(&it);
        if (std::strcmp(key, "_id") == 0)
        {
            hasId = true;
            idFirst = position == 0;
            const bson_type_t t = bson_iter_type(&it);
            if (t == BSON_TYPE_ARRAY) return Error::make(ErrorCode::BadValue, "can't use an array for _id");
            if (t == BSON_TYPE_REGEX) return Error::make(ErrorCode::BadValue, "can't use a regex for _id");
            if (t == BSON_TYPE_UNDEFINED) return Error::make(ErrorCode::BadValue, "can't use a undefined for _id");
        }
        else if (key[0] == '$')
            return Error::make(ErrorCode::BadValue, std::string("Document can't have $ prefixed field names: ") + key);
        ++position;
    }
    if (hasId && idFirst)
    {
        prepared = owned != nullptr ? owned : bson_copy(doc);
        return Status::OK();
    }
    prepared = bson_new();
    if (hasId)
    {
        bson_iter_init_find(&it, doc, "_id");
        bson_append_value(prepared, "_id", 3, bson_iter_value(&it));
    }
    else
    {
        bson_oid_t oid;
        bson_oid_init(&oid, nullptr);
        BSON_APPEND_OID(prepared, "_id", &oid);
    }
    bson_iter_init(&it, doc);
    while (bson_iter_next(&it))
        if (std::strcmp(bson_iter_key(&it), "_id") != 0)
            bson_append_value(prepared, bson_iter_key(&it), static_cast<int>(bson_iter_key_len(&it)), bson_iter_value(&it));
    return Status::OK();
}

Status CollectionState::insertPrepared(bson_t* prepared, bson_value_t* idOut)
{
    const DocPtr doc = makeDoc(bson_get_data(prepared), prepared->len);
    bson_destroy(prepared);
    return insertReady(doc, idOut);
}

Status CollectionState::insertReady(const DocPtr& made, bson_value_t* idOut, const TextIndex::TermScores* text,
                                    PreparedUpdates::Item* madeKeys, uint64_t leftToUpkeep)
{
    const uint8_t* data = made->data();
    const auto len = static_cast<uint32_t>(made->size());
    // keys made ahead are read where they are: they go with their statement
    // to the thread that frees prepared statements (freeing them here would
    // wait on the allocator of the thread that made them)
    std::vector<std::vector<std::string>> ownKeys;
    if (madeKeys == nullptr || madeKeys->keys.size() != indexes_.size())
    {
        madeKeys = nullptr;
        ownKeys.resize(indexes_.size());
    }
    auto& keys = madeKeys != nullptr ? madeKeys->keys : ownKeys;
    // the keys of an index left to the upkeep are read there, from the
    // statement: only keys made ahead are; the others go in here, after
    // what the upkeep has of them
    if (madeKeys == nullptr) leftToUpkeep = 0;
    // postings are left to it only from terms read ahead
    for (size_t i = 0; i < indexes_.size() && i < IndexUpkeep::maxPositions && text == nullptr; ++i)
        if (indexes_[i]->isText()) leftToUpkeep &= ~(uint64_t{1} << i);
    settleUpkeep(~leftToUpkeep);
    const auto leftAt = [leftToUpkeep](size_t i) { return i < IndexUpkeep::maxPositions && (leftToUpkeep >> i & 1) != 0; };
    for (size_t i = 0; i < indexes_.size(); ++i)
    {
        if (indexes_[i]->isText()) continue;
        if (madeKeys == nullptr)
            indexes_[i]->keysFor(data, len, keys[i]);
        else if (leftAt(i))
            continue; // not unique, and the upkeep notes an array
        else if (madeKeys->keysSawArray[i] != 0)
            indexes_[i]->noteMultikey();
        Status st = indexes_[i]->checkUnique(keys[i], -1, ns());
        if (!st.ok()) return st;
    }
    // the document is stored from here on: it moves beside the other
    // written documents, out of the heap where it was made
    const DocPtr doc = made->arenaChunk() != nullptr ? made : DocArena::copyOfWritten(data, len);
    data = doc->data();
    const int64_t rowid = nextRowid_;
    Status st = engine_.storage->insertDocument(storageId_, rowid, doc);
    if (!st.ok()) return st;
    ++nextRowid_;
    slots_.push_back(Slot{rowid, doc, 0, 0});
    Slot& s = slots_.back();
    ++live_;
    dataSize_ += len;
    for (size_t i = 0; i < indexes_.size(); ++i)
    {
        if (madeKeys != nullptr && leftAt(i) && !upkeep_)
        {
            upkeep_ = std::make_unique<IndexUpkeep>();
            mutex_.setUpkeep(upkeep_.get());
        }
        if (indexes_[i]->isText() && text != nullptr && madeKeys != nullptr && leftAt(i))
        {
            // as many postings as terms (TextIndex::addAnalyzed)
            s.textPostings = static_cast<uint32_t>(text->size());
            upkeep_->addText(i, *indexes_[i], rowid, s.version, *text);
        }
        else if (indexes_[i]->isText())
            s.textPostings = text != nullptr ? indexes_[i]->text()->addAnalyzed(rowid, s.version, *text)
                                             : indexes_[i]->text()->addDocument(rowid, s.version, data, len);
        else if (madeKeys != nullptr && leftAt(i))
            upkeep_->add(i, *indexes_[i], rowid, keys[i], madeKeys->keysSawArray[i] != 0);
        else if (madeKeys != nullptr)
            indexes_[i]->add(rowid, keys[i]);
        else
            indexes_[i]->add(rowid, std::move(keys[i]));
    }
    if (idOut != nullptr)
    {
        bson_iter_t it;
        if (bson_iter_init_from_data(&it, data, len) && bson_iter_find(&it, "_id")) bson_value_copy(bson_iter_value(&it), idOut);
    }
    return Status::OK();
}

Status CollectionState::insert(const bson_t* doc, bson_value_t* idOut)
{
    WriteScope scope(engine_);
    Status st = scope.status();
    if (st.ok()) st = checkWritable();
    if (st.ok())
    {
        bson_t* prepared = nullptr;
        st = prepareInsert(doc, prepared);
        if (st.ok())
        {
            std::unique_lock<CollectionMutex> lock(mutex_);
            st = insertPrepared(prepared, idOut);
            if (st.ok())
                scope.batch().touch(shared_from_this());
            else if (st.code == static_cast<int>(ErrorCode::InternalError))
            {
                lock.unlock();
                scope.batch().storageFailed();
            }
        }
    }
    Status fin = scope.finish();
    if (st.ok() && !fin.ok())
    {
        if (idOut != nullptr && idOut->value_type != BSON_TYPE_EOD)
        {
            bson_value_destroy(idOut);
            idOut->value_type = BSON_TYPE_EOD;
        }
        return fin;
    }
    return st;
}

Status CollectionState::insertValue(const Value& v, bson_value_t* idOut)
{
    bson_t* b = v.toBson();
    Status st = insert(b, idOut);
    bson_destroy(b);
    return st;
}

Status CollectionState::replaceDocument(Slot& slot, bson_t* newDoc, bool& changed)
{
    changed = false;
    const uint8_t* data = bson_get_data(newDoc);
    const uint32_t len = newDoc->len;
    if (len > maxDocumentSize)
    {
        bson_destroy(newDoc);
        return Error::make(ErrorCode::BadValue, "Resulting document after update is larger than " + std::to_string(maxDocumentSize));
    }
    if (len == slot.doc->size() && std::memcmp(data, slot.doc->data(), len) == 0)
    {
        bson_destroy(newDoc);
        return Status::OK();
    }
    const uint8_t* oldData = slot.doc->data();
    const auto oldLen = static_cast<uint32_t>(slot.doc->size());
    std::vector<std::vector<std::string>> oldKeys(indexes_.size()), newKeys(indexes_.size());
    for (size_t i = 0; i < indexes_.size(); ++i)
    {
        if (indexes_[i]->isText()) continue;
        indexes_[i]->keysFor(oldData, oldLen, oldKeys[i]);
        indexes_[i]->keysFor(data, len, newKeys[i]);
        if (oldKeys[i] != newKeys[i])
        {
            Status st = indexes_[i]->checkUnique(newKeys[i], slot.rowid, ns());
            if (!st.ok())
            {
                bson_destroy(newDoc);
                return st;
            }
        }
    }
    DocPtr fresh = DocArena::copyOfWritten(data, len);
    bson_destroy(newDoc);
    Status st = engine_.storage->updateDocument(storageId_, slot.rowid, fresh);
    if (!st.ok()) return st;
    dataSize_ += static_cast<int64_t>(fresh->size()) - static_cast<int64_t>(oldLen);
    for (size_t i = 0; i < indexes_.size(); ++i)
    {
        if (indexes_[i]->isText()) continue;
        if (oldKeys[i] == newKeys[i]) continue;
        indexes_[i]->remove(slot.rowid, oldKeys[i]);
        indexes_[i]->add(slot.rowid, newKeys[i]);
    }
    DocPtr previous = std::move(slot.doc);
    noteReleased(previous);
    slot.doc = std::move(fresh);
    Index* t = textIndex();
    if (t != nullptr && !t->text()->sameText(previous->data(), static_cast<uint32_t>(previous->size()),
                                             slot.doc->data(), static_cast<uint32_t>(slot.doc->size())))
    {
        t->text()->removed(slot.textPostings);
        nextTextVersion(slot);
        slot.textPostings = t->text()->addDocument(slot.rowid, slot.version, slot.doc->data(), static_cast<uint32_t>(slot.doc->size()));
    }
    changed = true;
    return Status::OK();
}

Status CollectionState::removeSlot(Slot& slot)
{
    Status st = engine_.storage->deleteDocument(storageId_, slot.rowid);
    if (!st.ok()) return st;
    std::vector<std::string> keys;
    for (auto& ix : indexes_)
    {
        if (ix->isText())
        {
            ix->text()->removed(slot.textPostings);
            continue;
        }
        ix->keysFor(slot.doc->data(), static_cast<uint32_t>(slot.doc->size()), keys);
        ix->remove(slot.rowid, keys);
    }
    dataSize_ -= static_cast<int64_t>(slot.doc->size());
    noteReleased(slot.doc);
    slot.doc.reset();
    --live_;
    ++dead_;
    return Status::OK();
}

void CollectionState::nextTextVersion(Slot& slot)
{
    slot.version = TextIndex::nextVersion(slot.version);
    if (slot.version == 0)
        if (Index* t = textIndex()) t->text()->versionWrapped();
}

void CollectionState::rebuildTextIfNeeded()
{
    Index* t = textIndex();
    if (t == nullptr) return;
    // postings the upkeep still adds only make a rebuild less wanted (only
    // changes and removals, which wait for it, make one wanted): the next
    // write after them looks again
    for (size_t i = 0; i < indexes_.size() && i < IndexUpkeep::maxPositions; ++i)
        if (indexes_[i].get() == t && upkeep_ && upkeep_->pendingIn(uint64_t{1} << i)) return;
    if (!t->text()->wantsRebuild()) return;
    t->text()->clear();
    for (auto& s : slots_)
        if (s.doc)
        {
            // every posting is made afresh: a version that comes round leaves none behind
            s.version = TextIndex::nextVersion(s.version);
            s.textPostings = t->text()->addDocument(s.rowid, s.version, s.doc->data(), static_cast<uint32_t>(s.doc->size()));
        }
}

Status CollectionState::targetRowids(const Matcher& m, bool multi, std::vector<int64_t>& out, QueryPlanner::Prepared* prepared) const
{
    Candidates c;
    Status st = plan(m, c, prepared);
    if (st.ok()) out = matchingRowids(m, c, multi);
    return st;
}

void CollectionState::tidyAfterWrites()
{
    rebuildTextIfNeeded();
    releaseSparseArenaChunks();
    maybeCompact();
}

Status CollectionState::finishWrite(WriteScope& scope, const Status& st, bool storageError)
{
    if (storageError) scope.batch().storageFailed();
    Status fin = scope.finish();
    return st.ok() && !fin.ok() ? fin : st;
}

void CollectionState::noteReleased(const DocPtr& doc)
{
    if (doc && doc->arenaChunk() != nullptr) arenaGarbage_ += static_cast<int64_t>(doc->size());
}

void CollectionState::releaseSparseArenaChunks()
{
    // a pass over every slot: only once a quarter of the data has been left behind
    if (arenaGarbage_ < (16 << 20) || arenaGarbage_ < dataSize_ / 4) return;
    // what the slots hold of each chunk (cursors may hold more, for a while)
    std::unordered_map<const void*, size_t> held;
    for (auto& s : slots_)
        if (s.doc && s.doc->arenaChunk() != nullptr) ++held[s.doc->arenaChunk()];
    for (auto& s : slots_)
    {
        if (!s.doc) continue;
        const void* chunk = s.doc->arenaChunk();
        if (chunk != nullptr && held[chunk] * 2 < DocArena::blocksPlacedIn(chunk))
            s.doc = DocPtr::copyOf(s.doc->data(), s.doc->size());
    }
    arenaGarbage_ = 0;
}

void CollectionState::maybeCompact()
{
    if (dead_ < 1024 || dead_ < live_) return;
    std::vector<Slot> kept;
    kept.reserve(live_);
    for (auto& s : slots_)
        if (s.doc) kept.push_back(std::move(s));
    slots_ = std::move(kept);
    dead_ = 0;
}

// ---------------------------------------------------------------- prepared updates

namespace {

/** The threads that prepare the statements of large update commands. They
    live as long as the process: what they learn stays warm from one command
    to the next (each keeps its own stemmer and stem cache, which a thread
    made per command started empty every time). Tasks run in the order given;
    a task must never wait for another.

    A finished command's statements are freed by the threads that prepared
    them (dispose), a slice at a time when they have no task: the blocks go
    back to that thread's cache of freed blocks and serve its later
    statements without a lock. (Freed before the next task, as they were,
    a command of 4,000 statements kept the threads from the next command for
    6 ms, at times 25 ms and more, while its statements were applied from
    the first: the applying thread prepared them itself or waited.) Freed
    on any other thread, they filled that thread's cache and then went back
    to their heaps one locked call each, while the preparing threads, whose
    caches stayed empty, took every block from a heap under its lock: with
    four heaps shared by all the threads they waited on each other thousands
    of times a second in a bulk upsert.

    The heap keeps most of those blocks (the small ones: filter nodes, index
    keys, tens of thousands a command) on lists it merges only when a block
    of a kilobyte or more is next asked of it. That was the next command's
    first statement on the thread, which then took 1.5-2.5 ms instead of
    about 0.15 ms while the statements were applied from the first and the
    command waited for it. The thread asks for such a block itself after
    each slice it frees (mergeFreedBlocks), while it has no task. */
class PreparingThreads
{
public:
    using Items = std::vector<std::unique_ptr<PreparedUpdates::Item>>;

    static PreparingThreads& instance()
    {
        static PreparingThreads pool;
        return pool;
    }

    static size_t size() { return std::max(1u, std::min(4u, std::thread::hardware_concurrency())); }

    /** The calling preparing thread's number, -1 on any other thread. */
    static int current() { return current_; }

    void run(std::function<void()> task)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startThreads();
        tasks_.push_back(std::move(task));
        wake_.notify_one();
    }

    /** Frees the items on the threads that prepared them (those that none
        prepared on the first); the caller goes on meanwhile. */
    void dispose(Items&& items)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startThreads();
        for (auto& item : items)
            if (item)
            {
                const int by = item->preparer;
                freeing_[by >= 0 && static_cast<size_t>(by) < freeing_.size() ? static_cast<size_t>(by) : 0].push_back(std::move(item));
            }
        wake_.notify_all();
    }

    ~PreparingThreads()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    void startThreads()
    {
        if (!threads_.empty()) return;
        freeing_.resize(size());
        for (size_t i = 0; i < size(); ++i) threads_.emplace_back([this, i] { work(static_cast<int>(i)); });
    }

    void work(int number)
    {
        current_ = number;
        Items& mine = freeing_[static_cast<size_t>(number)];
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;)
        {
            wake_.wait(lock, [this, &mine] { return stopping_ || !tasks_.empty() || !mine.empty(); });
            if (!tasks_.empty())
            {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                lock.unlock();
                task();
                lock.lock();
                continue;
            }
            if (mine.empty()) return; // stopping, and nothing left to run or free
            // a slice at a time, so that the next command's task waits for
            // one slice at most
            const size_t from = mine.size() - std::min(mine.size(), freeingSlice);
            Items taken(std::make_move_iterator(mine.begin() + static_cast<std::ptrdiff_t>(from)), std::make_move_iterator(mine.end()));
            mine.resize(from);
            lock.unlock();
            taken.clear();
            mergeFreedBlocks();
            lock.lock();
        }
    }

    /** Has the calling thread's heap merge the small blocks freed on it:
        a block too large for the thread's cache of freed blocks and for the
        heap's lists of small ones does that first (glibc's allocator; to any
        other it is one allocation). volatile: a block allocated and freed
        unread may otherwise never be asked for. */
    static void mergeFreedBlocks()
    {
        void* volatile block = std::malloc(1100);
        std::free(block);
    }

    static constexpr size_t freeingSlice = 64; // statements freed between looks for a task

    static thread_local int current_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::vector<Items> freeing_; // per thread: items it prepared, to free
    bool stopping_ = false;
};

thread_local int PreparingThreads::current_ = -1;

} // namespace

/** The preparing work of one update command, with copies of the index
    definitions it reads (so it never takes the collection's lock, which the
    statements being applied hold). */
struct PreparedUpdates::Work
{
    std::vector<UpdateSpec> specs;
    std::vector<Item*> items; // owned by PreparedUpdates::items; nullptr: nothing to prepare
    std::vector<std::unique_ptr<Index>> indexes;
    uint64_t generation = 0;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable readied;
    size_t running = 0; // tasks given to the preparing threads and not yet ended

    ~Work()
    {
        stopping = true;
        std::unique_lock<std::mutex> lock(mutex);
        readied.wait(lock, [this] { return running == 0; });
    }

    /** like: an update this thread compiled before, whose shape the
        statement's update likely has. */
    void prepare(Item& item, const UpdateSpec& spec, const Updater* like) const;
    /** The first statements in chunks of two: the statements are applied
        in order from the first, which would otherwise wait for sixteen. */
    static size_t chunkAt(size_t i) { return i < 16 ? 2 : 16; }
    /** Takes the next chunk of statements no thread has taken yet and
        prepares it; false when none is left. below: only a chunk that
        starts at or before this statement is taken. */
    bool runChunk(const Updater*& like, size_t below = SIZE_MAX)
    {
        size_t i = next.load();
        while (i < specs.size() && i <= below && !next.compare_exchange_weak(i, i + chunkAt(i))) {}
        if (i >= specs.size() || i > below) return false;
        const size_t end = std::min(specs.size(), i + chunkAt(i));
        for (size_t k = i; k < end && !stopping; ++k)
            if (items[k] != nullptr)
            {
                items[k]->preparer = PreparingThreads::current();
                prepare(*items[k], specs[k], like);
                if (items[k]->updater) like = items[k]->updater.get();
            }
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t k = i; k < end; ++k)
            if (items[k] != nullptr) items[k]->ready.store(true, std::memory_order_release);
        readied.notify_all();
        return true;
    }
    /** Prepares statements in chunks, in order, until none is left. */
    void run()
    {
        const Updater* like = nullptr;
        while (!stopping && runChunk(like)) {}
    }
    /** Has the preparing threads run this work, n of them at once. */
    void start(size_t n)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            running = n;
        }
        for (size_t t = 0; t < n; ++t)
            PreparingThreads::instance().run([this] {
                run();
                std::lock_guard<std::mutex> lock(mutex);
                --running;
                readied.notify_all();
            });
    }
};

PreparedUpdates::PreparedUpdates() = default;

void PreparedUpdates::finishWork()
{
    work_.reset(); // the threads write into the items
    if (owner_) owner_->waitForIndexUpkeep();
    owner_.reset();
}

PreparedUpdates::~PreparedUpdates()
{
    finishWork();
    // a large command's statements are freed off the connection thread, which
    // sends the reply meanwhile
    if (items.size() >= 64) PreparingThreads::instance().dispose(std::move(items));
}

PreparedUpdates::PreparedUpdates(PreparedUpdates&& other) noexcept = default;

PreparedUpdates& PreparedUpdates::operator=(PreparedUpdates&& other) noexcept
{
    if (this != &other)
    {
        finishWork();
        items = std::move(other.items);
        work_ = std::move(other.work_);
        owner_ = std::move(other.owner_);
    }
    return *this;
}

PreparedUpdates::Item* PreparedUpdates::at(size_t index) const
{
    Item* item = index < items.size() ? items[index].get() : nullptr;
    if (item == nullptr || item->ready.load(std::memory_order_acquire) || work_ == nullptr) return item;
    // a statement no preparing thread has taken yet (they are only starting,
    // or got less of the cores than the caller) is prepared here rather than
    // waited for: it is the next one to be applied
    const Updater* like = nullptr;
    while (!item->ready.load(std::memory_order_acquire) && work_->runChunk(like, index)) {}
    std::unique_lock<std::mutex> lock(work_->mutex);
    work_->readied.wait(lock, [item] { return item->ready.load(std::memory_order_acquire); });
    return item;
}

namespace {

/** Whether a filter's top-level conjuncts name a field of the text index,
    whose substring index the plan then reads (for a regex). */
bool readsTextFields(const Matcher& m, const TextIndex& text)
{
    for (const Matcher::Node* n : m.conjuncts())
        for (const auto& field : text.fields())
            if (field.first == "$**" || n->path == field.first) return true;
    return false;
}

/** The fields an upsert seeds its new document with: the filter's top-level
    equalities (only _id for a replacement). */
std::vector<Updater::SeedField> upsertSeed(const std::vector<Matcher::EqualityField>& equalities, bool replacement)
{
    std::vector<Updater::SeedField> seed;
    for (auto& eq : equalities)
    {
        if (eq.path.find('$') != std::string::npos) continue;
        if (replacement && eq.path != "_id") continue;
        seed.push_back({eq.path, &eq.value});
    }
    return seed;
}

} // namespace

void PreparedUpdates::Work::prepare(Item& item, const UpdateSpec& spec, const Updater* like) const
{
    item.generation = generation;
    item.matcher = Matcher::compile(spec.q, item.status);
    // which indexes the filter can use depends on their definitions only:
    // worked out here, the applying thread only estimates and reads them
    if (item.matcher && item.matcher->text() == nullptr && generation != UINT64_MAX)
    {
        item.access = QueryPlanner(indexes).prepare(*item.matcher);
        item.indexesRead = QueryPlanner::indexesRead(*item.access);
        // a text index is read (its substring index) by a filter on one of its fields
        for (size_t i = 0; i < indexes.size() && i < IndexUpkeep::maxPositions; ++i)
            if (indexes[i]->isText() && readsTextFields(*item.matcher, *indexes[i]->text())) item.indexesRead |= uint64_t{1} << i;
    }
    // the update is read in place: the command holding it outlives its statements
    if (item.matcher && like != nullptr && !spec.uIsPipeline) item.updater = Updater::compileLike(*like, spec.u, item.status);
    if (item.matcher && !item.updater && item.status.ok()) item.updater = Updater::compile(spec.u, spec.uIsPipeline, item.status);
    if (!item.updater || !spec.upsert) return;
    const auto equalities = item.matcher->equalityFields();
    auto seed = upsertSeed(equalities, item.updater->isReplacement());
    // a new document without an _id gets a fresh one first, as an insert
    // would place it, so that the document is built once
    const std::string idName = "_id";
    bson_value_t freshId;
    freshId.value_type = BSON_TYPE_OID;
    if (!item.updater->isReplacement() && std::none_of(seed.begin(), seed.end(), [](const Updater::SeedField& f) { return f.name == "_id"; }))
    {
        freshId.value.v_oid = item.freshId;
        seed.insert(seed.begin(), Updater::SeedField{idName, &freshId});
    }
    bson_t* raw = item.updater->insertedDocument(seed);
    if (raw == nullptr) return;
    bson_t* ready = nullptr;
    item.insertStatus = CollectionState::adoptInsert(raw, ready);
    if (ready == nullptr) return;
    // the keys and terms are read from a block made here, off the applying
    // thread (which copies the document beside the written ones if it is stored)
    item.insert = DocPtr::copyOf(bson_get_data(ready), ready->len);
    bson_destroy(ready);
    const uint8_t* data = item.insert->data();
    const auto len = static_cast<uint32_t>(item.insert->size());
    item.keys.resize(indexes.size());
    item.keysSawArray.assign(indexes.size(), 0);
    for (size_t i = 0; i < indexes.size(); ++i)
    {
        if (indexes[i]->isText())
        {
            item.text = indexes[i]->text()->analyze(data, len);
            item.textRead = true;
            continue;
        }
        bool sawArray = false;
        indexes[i]->keysFor(data, len, item.keys[i], sawArray);
        item.keysSawArray[i] = sawArray ? 1 : 0;
    }
    item.keysRead = true;
}

void CollectionState::waitForIndexUpkeep() const
{
    std::shared_lock<CollectionMutex> lock(mutex_); // waits for the upkeep
}

uint64_t CollectionState::upkeepable(uint64_t read) const
{
    uint64_t out = 0;
    for (size_t i = 0; i < indexes_.size() && i < IndexUpkeep::maxPositions; ++i)
        if (!indexes_[i]->unique() && (read >> i & 1) == 0) out |= uint64_t{1} << i;
    return out;
}

PreparedUpdates CollectionState::prepareUpdates(const std::vector<UpdateSpec>& specs)
{
    PreparedUpdates out;
    out.owner_ = shared_from_this();
    out.items.resize(specs.size());
    auto work = std::make_unique<PreparedUpdates::Work>();
    work->specs = specs;
    work->items.assign(specs.size(), nullptr);
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].q != nullptr && specs[i].u != nullptr)
        {
            out.items[i] = std::make_unique<PreparedUpdates::Item>();
            if (specs[i].upsert) bson_oid_init(&out.items[i]->freshId, nullptr);
            work->items[i] = out.items[i].get();
        }
    {
        // the definitions are read under the lock; documents are not
        std::shared_lock<CollectionMutex> lock(mutex_);
        work->generation = indexGeneration_;
        for (auto& ix : indexes_)
        {
            auto copy = ix->emptyCopy();
            if (!copy)
            {
                // cannot happen for a stored definition; prepare no keys then
                work->indexes.clear();
                work->generation = UINT64_MAX;
                break;
            }
            work->indexes.push_back(std::move(copy));
        }
    }
    const size_t threads = std::min<size_t>(PreparingThreads::size(), specs.size() / 64 + 1);
    if (threads <= 1)
    {
        work->run();
        return out;
    }
    // the threads work ahead while the statements are applied in order
    work->start(threads);
    out.work_ = std::move(work);
    return out;
}

Status CollectionState::update(const UpdateSpec& spec, UpdateResult& result, PreparedUpdates::Item* prepared)
{
    result.matched = result.modified = 0;
    result.upserted = false;
    Status st;
    std::unique_ptr<Matcher> ownMatcher;
    std::unique_ptr<Updater> ownUpdater;
    if (prepared != nullptr)
    {
        if (!prepared->status.ok()) return prepared->status;
    }
    else
    {
        ownMatcher = Matcher::compile(spec.q, st);
        if (!ownMatcher) return st;
        ownUpdater = Updater::compile(spec.u, spec.uIsPipeline, st);
        if (!ownUpdater) return st;
    }
    const Matcher* matcher = prepared != nullptr ? prepared->matcher.get() : ownMatcher.get();
    const Updater* updater = prepared != nullptr ? prepared->updater.get() : ownUpdater.get();
    if (updater->isReplacement() && spec.multi)
        return Error::make(ErrorCode::FailedToParse, "multi update is not supported for replacement-style update");

    WriteScope scope(engine_);
    st = scope.status();
    if (st.ok()) st = checkWritable();
    bool storageError = false;
    if (st.ok())
    {
        // a prepared statement leaves the upkeep running: it waits only for
        // the indexes it reads (its filter's), or every one
        std::unique_lock<CollectionMutex> lock(mutex_, std::defer_lock);
        if (prepared != nullptr)
        {
            mutex_.lockLeavingUpkeep();
            lock = std::unique_lock<CollectionMutex>(mutex_, std::adopt_lock);
        }
        else
            lock.lock();
        std::vector<int64_t> targets;
        QueryPlanner::Prepared* access = prepared != nullptr && prepared->generation == indexGeneration_ ? prepared->access.get() : nullptr;
        const uint64_t read = access != nullptr ? prepared->indexesRead : ~uint64_t{0};
        settleUpkeep(read);
        st = targetRowids(*matcher, spec.multi, targets, access);
        // a document changed changes every index
        if (!targets.empty()) settleUpkeep(~uint64_t{0});
        for (int64_t rowid : targets)
        {
            Slot* s = slotFor(rowid);
            if (s == nullptr) continue;
            Value v = Value::fromData(s->doc->data(), static_cast<uint32_t>(s->doc->size()), false);
            st = updater->apply(v, false);
            if (!st.ok()) break;
            ++result.matched;
            bool changed = false;
            bson_t* updated = v.toBson();
            if (nestingExceeds(bson_get_data(updated), updated->len, maxNestingDepth))
            {
                bson_destroy(updated);
                st = Error::make(ErrorCode::BadValue, "Document exceeds maximum nesting depth of " + std::to_string(maxNestingDepth));
                break;
            }
            st = replaceDocument(*s, updated, changed);
            if (!st.ok())
            {
                storageError = st.code == static_cast<int>(ErrorCode::InternalError);
                break;
            }
            if (changed) ++result.modified;
        }
        if (st.ok() && targets.empty() && spec.upsert && prepared != nullptr && (prepared->insert || !prepared->insertStatus.ok()))
        {
            // the new document was made ready beforehand
            st = prepared->insertStatus;
            if (st.ok())
            {
                // the document stays with its statement, freed with it
                const bool current = prepared->generation == indexGeneration_;
                st = insertReady(prepared->insert, &result.upsertedId, current && prepared->textRead ? &prepared->text : nullptr,
                                 current && prepared->keysRead ? prepared : nullptr, access != nullptr ? upkeepable(read) : 0);
                if (st.ok())
                    result.upserted = true;
                else
                    storageError = st.code == static_cast<int>(ErrorCode::InternalError);
            }
        }
        else if (st.ok() && targets.empty() && spec.upsert)
        {
            // the new document: the filter's equality fields, updated
            const auto equalities = matcher->equalityFields();
            const auto seed = upsertSeed(equalities, updater->isReplacement());
            bson_t* raw = updater->insertedDocument(seed);
            if (raw == nullptr)
            {
                Value doc = Value::document();
                for (auto& field : seed)
                {
                    st = paths::set(doc, paths::split(field.name), Value::fromBsonValue(*field.value));
                    if (!st.ok()) break;
                }
                if (st.ok()) st = updater->apply(doc, true);
                if (st.ok()) raw = doc.toBson();
            }
            if (st.ok())
            {
                bson_t* toInsert = nullptr;
                st = prepareInsert(raw, toInsert);
                bson_destroy(raw);
                if (st.ok())
                {
                    st = insertPrepared(toInsert, &result.upsertedId);
                    if (st.ok())
                        result.upserted = true;
                    else
                        storageError = st.code == static_cast<int>(ErrorCode::InternalError);
                }
            }
        }
        if (result.modified > 0 || result.upserted) scope.batch().touch(shared_from_this());
        tidyAfterWrites();
    }
    return finishWrite(scope, st, storageError);
}

Status CollectionState::replaceById(const Value& v)
{
    const Value* id = v.field("_id");
    if (id == nullptr) return Error::make(ErrorCode::BadValue, "document has no _id");
    bson_t* q = bson_new();
    id->appendTo(q, "_id", 3);
    bson_t* u = v.toBson();
    UpdateSpec spec;
    spec.q = q;
    spec.u = u;
    UpdateResult r;
    Status st = update(spec, r, nullptr);
    bson_destroy(q);
    bson_destroy(u);
    return st;
}

Status CollectionState::remove(const bson_t* q, bool multi, int64_t& deleted)
{
    deleted = 0;
    Status st;
    auto matcher = Matcher::compile(q, st);
    if (!matcher) return st;
    WriteScope scope(engine_);
    st = scope.status();
    if (st.ok()) st = checkWritable();
    bool storageError = false;
    if (st.ok())
    {
        std::unique_lock<CollectionMutex> lock(mutex_);
        std::vector<int64_t> targets;
        st = targetRowids(*matcher, multi, targets);
        for (int64_t rowid : targets)
        {
            Slot* s = slotFor(rowid);
            if (s == nullptr) continue;
            st = removeSlot(*s);
            if (!st.ok())
            {
                storageError = true;
                break;
            }
            ++deleted;
        }
        if (deleted > 0) scope.batch().touch(shared_from_this());
        tidyAfterWrites();
    }
    return finishWrite(scope, st, storageError);
}

// ---------------------------------------------------------------- indexes

Status CollectionState::createIndex(const bson_t* spec, bool& created)
{
    created = false;
    Status st;
    auto ix = Index::fromSpec(spec, st);
    if (!ix) return st;
    WriteScope scope(engine_);
    st = scope.status();
    if (st.ok()) st = checkWritable();
    if (st.ok())
    {
        std::unique_lock<CollectionMutex> lock(mutex_);
        for (auto& existing : indexes_)
        {
            if (existing->name() == ix->name())
            {
                if (existing->sameDefinition(*ix))
                {
                    st = Status::OK();
                    goto done;
                }
                if (!existing->sameKey(*ix))
                    st = Error::make(ErrorCode::IndexKeySpecsConflict, "An existing index has the same name as the requested index. When index names are not specified, they are auto generated and can cause conflicts. Please refer to our documentation. Requested index: " + ix->name() + ", existing index: " + existing->name());
                else
                    st = Error::make(ErrorCode::IndexOptionsConflict, "An existing index has the same name as the requested index but different options. Requested index: " + ix->name() + ", existing index: " + existing->name());
                goto done;
            }
            if (existing->sameKey(*ix))
            {
                if (existing->isId() && !ix->unique())
                {
                    st = Status::OK();
                    goto done;
                }
                st = Error::make(ErrorCode::IndexOptionsConflict, "Index with name: " + ix->name() + " already exists with a different name");
                goto done;
            }
            if (existing->isText() && ix->isText())
            {
                st = Error::make(ErrorCode::IndexOptionsConflict, "An equivalent index already exists with a different name and options. Requested index: " + ix->name() + ", existing index: " + existing->name());
                goto done;
            }
        }
        // build, checking uniqueness
        {
            std::vector<std::string> keys;
            for (auto& s : slots_)
            {
                if (!s.doc) continue;
                if (ix->isText())
                {
                    s.textPostings = ix->text()->addDocument(s.rowid, s.version, s.doc->data(), static_cast<uint32_t>(s.doc->size()));
                    continue;
                }
                ix->keysFor(s.doc->data(), static_cast<uint32_t>(s.doc->size()), keys);
                st = ix->checkUnique(keys, s.rowid, ns());
                if (!st.ok()) goto done;
                ix->add(s.rowid, keys);
            }
            st = engine_.storage->putIndex(storageId_, ix->name(), ix->storedSpec());
            if (!st.ok()) goto done;
            indexes_.push_back(std::move(ix));
            ++indexGeneration_;
            created = true;
            scope.batch().touch(shared_from_this());
        }
    done:;
    }
    Status fin = scope.finish();
    if (st.ok() && !fin.ok())
    {
        created = false;
        return fin;
    }
    return st;
}

bool CollectionState::hasUniqueIndexOn(const std::vector<std::string>& fields)
{
    std::shared_lock<CollectionMutex> lock(mutex_);
    std::vector<std::string> wanted = fields;
    std::sort(wanted.begin(), wanted.end());
    for (auto& ix : indexes_)
    {
        if (!ix->unique() || ix->isText()) continue;
        std::vector<std::string> have;
        for (auto& f : ix->fields()) have.push_back(f.path);
        std::sort(have.begin(), have.end());
        if (have == wanted) return true;
    }
    return false;
}

void CollectionState::listIndexes(std::vector<Document>& out)
{
    std::shared_lock<CollectionMutex> lock(mutex_);
    for (auto& ix : indexes_) out.push_back(Document::copyOf(ix->description()));
}

Status CollectionState::dropIndex(const std::string& nameOrStar)
{
    WriteScope scope(engine_);
    Status st = scope.status();
    if (st.ok()) st = checkWritable();
    if (st.ok())
    {
        std::unique_lock<CollectionMutex> lock(mutex_);
        if (nameOrStar == "_id_")
            st = Error::make(ErrorCode::InvalidOptions, "cannot drop _id index");
        else if (nameOrStar == "*")
        {
            for (size_t i = indexes_.size(); i-- > 1;)
            {
                st = engine_.storage->deleteIndex(storageId_, indexes_[i]->name());
                if (!st.ok()) break;
                indexes_.erase(indexes_.begin() + static_cast<long>(i));
                ++indexGeneration_;
            }
        }
        else
        {
            auto it = std::find_if(indexes_.begin(), indexes_.end(), [&](const std::unique_ptr<Index>& ix) { return ix->name() == nameOrStar; });
            if (it == indexes_.end())
                st = Error::make(ErrorCode::IndexNotFound, "index not found with name [" + nameOrStar + "]");
            else
            {
                st = engine_.storage->deleteIndex(storageId_, nameOrStar);
                if (st.ok())
                {
                    indexes_.erase(it);
                    ++indexGeneration_;
                }
            }
        }
        if (st.ok()) scope.batch().touch(shared_from_this());
    }
    Status fin = scope.finish();
    if (st.ok() && !fin.ok()) return fin;
    return st;
}

Status CollectionState::dropIndexByKey(const bson_t* key)
{
    std::string name;
    {
        std::shared_lock<CollectionMutex> lock(mutex_);
        for (auto& ix : indexes_)
            if (bson_equal(ix->keyPattern(), key))
            {
                name = ix->name();
                break;
            }
    }
    if (name.empty())
    {
        char* json = bson_as_relaxed_extended_json(key, nullptr);
        Status st = Error::make(ErrorCode::IndexNotFound, std::string("can't find index with key: ") + (json ? json : ""));
        bson_free(json);
        return st;
    }
    return dropIndex(name);
}

} // namespace docserver
