/*
 * Turns the strings of BSON documents into scored postings, and a search string into the terms and
 * phrases to look for in them. A document goes through forEachText, which picks the indexed
 * strings with their weights, then analyze, which scores the terms, and then addAnalyzed for
 * single adds or addDocuments for bulk builds, which append to postings_. Single adds reach
 * postings_ through termSlots_, whose pointers lead into the map's elements, so the two must be
 * cleared together. writeImage and readImage carry the live postings to and from a stored image,
 * split over a fixed number of hash buckets.
 */
#include "TextIndex.h"

#include "BsonCompare.h"
#include "FieldPath.h"

#include "TextTokenizer.h"
#include "IndexImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <unordered_set>

namespace docserver {

// Scans left to right, one word or quoted phrase a turn. For example, red "blue car" -old gives
// the phrase blue car, positive terms from red, blue and car, and negated ones from old.
TextQuery TextQuery::parse(const std::string& search)
{
    TextQuery q;
    std::unordered_set<std::string> seen, seenNeg;
    // Positive and negated terms are deduplicated separately, so a repeated word is scored once,
    // while a term may still stand in both lists.
    auto addTerms = [&](const std::string& text, bool negated) {
        std::vector<std::string> ts;
        TextTokenizer::terms(text.data(), text.size(), ts);
        for (auto& t : ts)
        {
            if (negated) { if (seenNeg.insert(t).second) q.negatedTerms.push_back(t); }
            else if (seen.insert(t).second) q.terms.push_back(t);
        }
    };
    size_t i = 0;
    const size_t n = search.size();
    while (i < n)
    {
        const char c = search[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') { ++i; continue; }
        bool negated = false;
        // A minus negates only at the start of a word or phrase; inside a word it is read as part
        // of the word. Followed by a space it negates nothing: in "- foo", foo stays positive.
        if (c == '-' ) { negated = true; ++i; if (i >= n) break; }
        if (search[i] == '"')
        {
            // A quote that is never closed takes the rest of the string as its phrase.
            const size_t close = search.find('"', i + 1);
            const std::string phrase = search.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            i = close == std::string::npos ? n : close + 1;
            const std::string folded = TextTokenizer::fold(phrase.data(), phrase.size());
            if (folded.empty()) continue;
            // The words of a phrase also become terms, because search finds documents by terms
            // only and holdsPhrases then checks the phrase itself. The words of a negated phrase
            // must not become negated terms: a document holding them apart from each other still
            // matches.
            if (negated) q.negatedPhrases.push_back(folded);
            else { q.phrases.push_back(folded); addTerms(phrase, false); }
            continue;
        }
        // A quote ends a word as a space does, so ab"c d" is the word ab followed by a phrase.
        size_t end = i;
        while (end < n && search[end] != ' ' && search[end] != '\t' && search[end] != '\n' && search[end] != '\r' && search[end] != '"') ++end;
        addTerms(search.substr(i, end - i), negated);
        i = end;
    }
    return q;
}

TextIndex::TextIndex(std::vector<std::pair<std::string, double>> fieldWeights) : fields_(std::move(fieldWeights))
{
    for (auto& f : fields_)
    {
        if (f.first == "$**") wildcard_ = true;
        // "$**" is split as well, to keep fieldParts_[i] beside fields_[i].
        fieldParts_.push_back(splitFieldPath(f.first));
    }
}

namespace {
// Part of the image format: an image written with 8 buckets and read with 4 would load without an
// error and lack the terms of the other four.
const unsigned imageBuckets = 8;
} // namespace

Status TextIndex::writeImage(sqlite3* image, const std::string& stream, const std::function<bool(int64_t, uint32_t)>& isCurrent) const
{
    std::vector<std::vector<const std::pair<const std::string, std::vector<Posting>>*>> buckets(imageBuckets);
    for (auto& term : postings_) buckets[std::hash<std::string>()(term.first) % imageBuckets].push_back(&term);
    std::vector<Posting> live;
    for (unsigned b = 0; b < imageBuckets; ++b)
    {
        ImageStreamWriter out(image, stream + postingStreamMark + std::to_string(b));
        // Counts every term of the bucket, including those whose postings are all stale; these are
        // written with an empty list, so the count stays true.
        out.u64(buckets[b].size());
        for (auto* term : buckets[b])
        {
            live.clear();
            // Stale postings are dropped here, and the live ones restart at version 0, which is
            // what readers of the image count on.
            for (auto& p : term->second)
                if (isCurrent(p.rowid(), p.version())) live.push_back(Posting(p.rowid(), 0, p.score));
            out.str(term->first);
            out.u64(live.size());
            // The postings go out as raw memory, so a change to Posting's layout needs a new
            // postingStreamMark, or old images would be misread.
            out.bytes(live.data(), live.size() * sizeof(Posting));
        }
        Status st = out.finish();
        if (!st.ok()) return st;
    }
    return Status::OK();
}

// Each bucket is read by its own thread into its own map, counter and flag, so no lock is needed.
// The flags are chars because neighbouring elements of a vector<bool> share bytes and could not be
// written from several threads.
bool TextIndex::readImage(const std::string& imageFile, const std::string& stream)
{
    std::vector<PostingMap> maps(imageBuckets);
    std::vector<size_t> counts(imageBuckets, 0);
    std::vector<char> ok(imageBuckets, 0);
    std::vector<std::thread> threads;
    for (unsigned b = 0; b < imageBuckets; ++b)
        threads.emplace_back([&, b] {
            ImageStreamReader in(imageFile, stream + postingStreamMark + std::to_string(b));
            uint64_t terms = 0;
            if (!in.u64(terms)) return;
            std::string term;
            uint64_t n = 0;
            for (uint64_t i = 0; i < terms; ++i)
            {
                if (!in.str(term) || !in.u64(n)) return;
                std::vector<Posting>& list = maps[b][term];
                if (!in.items(list, n)) return;   // written as version 0
                counts[b] += n;
            }
            // A bucket counts as read only if its stream ends just where the last list does; any
            // early return above leaves the flag at 0.
            ok[b] = in.atEnd() ? 1 : 0;
        });
    for (auto& t : threads) t.join();
    for (unsigned b = 0; b < imageBuckets; ++b)
    {
        // One bad bucket discards the whole index, including buckets already moved in, so the
        // caller gets all terms or none.
        if (ok[b] == 0) { clear(); return false; }
        // A term hashes to one bucket only, so moving the list in cannot overwrite one from
        // another bucket.
        for (auto& term : maps[b]) postings_[term.first] = std::move(term.second);
        total_ += counts[b];
    }
    return true;
}

// An estimate: allocator overhead, the field lists and the scratch vectors are left out. Terms of
// up to 15 characters are taken to lie inside the string object; a capacity of 20 adds 21 bytes,
// with the closing null.
size_t TextIndex::memoryBytes() const
{
    // a map node: next pointer, term, list and cached hash
    constexpr size_t node = sizeof(void*) + sizeof(std::string) + sizeof(std::vector<Posting>) + sizeof(size_t);
    size_t n = postings_.bucket_count() * sizeof(void*) + termSlots_.capacity() * sizeof(TermSlot);
    for (auto& entry : postings_)
        n += node + (entry.first.capacity() > 15 ? entry.first.capacity() + 1 : 0) + entry.second.capacity() * sizeof(Posting);
    return n;
}

// Empties the index but keeps its fields and weights. The slots go too, since they point into the
// map's elements. With no old postings left, the wrapped-version mark can be dropped as well.
void TextIndex::clear()
{
    termSlots_.clear();
    termSlotsUsed_ = 0;
    postings_.clear();
    total_ = stale_ = 0;
    versionWrapped_ = false;
}

namespace {
// Follows a dotted path from parts[i] on, going through arrays on the way. For a.b, {a: [{b: "x"},
// {b: "y"}]} yields x and y. A number in the path is looked up as a field name within the array's
// documents and does not pick an element.
void forEachStringAt(const uint8_t* data, uint32_t len, bool isArray, const std::vector<std::string>& parts, size_t i,
                     const std::function<void(const char*, uint32_t)>& fn)
{
    // At the end of the path a string counts, and so do the strings directly in an array;
    // documents and nested arrays there yield nothing. Before the end, only documents and arrays
    // can lead further.
    auto visit = [&](const bson_value_t& v, size_t next) {
        if (next == parts.size())
        {
            if (v.value_type == BSON_TYPE_UTF8) fn(v.value.v_utf8.str, v.value.v_utf8.len);
            else if (v.value_type == BSON_TYPE_ARRAY)
            {
                bson_iter_t a;
                if (bson_iter_init_from_data(&a, v.value.v_doc.data, v.value.v_doc.data_len))
                    while (bson_iter_next(&a))
                        if (BSON_ITER_HOLDS_UTF8(&a)) { uint32_t l; const char* s = bson_iter_utf8(&a, &l); fn(s, l); }
            }
            return;
        }
        if (v.value_type == BSON_TYPE_DOCUMENT || v.value_type == BSON_TYPE_ARRAY)
            forEachStringAt(v.value.v_doc.data, v.value.v_doc.data_len, v.value_type == BSON_TYPE_ARRAY, parts, next, fn);
    };
    if (!isArray)
    {
        bson_value_t v;
        // 1 is a hit and 0 ends the search; a negative result falls through to the libbson lookup
        // below.
        const int where = findTopLevelValue(data, len, parts[i], v);
        if (where == 1) visit(v, i + 1);
        if (where >= 0) return;
    }
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, data, len)) return;
    if (isArray)
    {
        while (bson_iter_next(&it))
            if (BSON_ITER_HOLDS_DOCUMENT(&it))
            {
                const bson_value_t* v = bson_iter_value(&it);
                forEachStringAt(v->value.v_doc.data, v->value.v_doc.data_len, false, parts, i, fn);
            }
        return;
    }
    if (bson_iter_find_w_len(&it, parts[i].data(), static_cast<int>(parts[i].size())))
        visit(*bson_iter_value(&it), i + 1);
}

// Takes string values at any depth, in documents and arrays alike; field names are not passed on.
void forEachStringAnywhere(const uint8_t* data, uint32_t len, const std::function<void(const char*, uint32_t)>& fn)
{
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, data, len)) return;
    while (bson_iter_next(&it))
    {
        const bson_value_t* v = bson_iter_value(&it);
        if (v->value_type == BSON_TYPE_UTF8) fn(v->value.v_utf8.str, v->value.v_utf8.len);
        else if (v->value_type == BSON_TYPE_DOCUMENT || v->value_type == BSON_TYPE_ARRAY)
            forEachStringAnywhere(v->value.v_doc.data, v->value.v_doc.data_len, fn);
    }
}

} // namespace

// "$**" overrides the named fields: every string is then passed once, with the wildcard's weight,
// and the other weights are not used.
void TextIndex::forEachText(const uint8_t* data, uint32_t len, const std::function<void(const char*, uint32_t, double)>& fn) const
{
    if (wildcard_)
    {
        double w = 1.0;
        for (auto& f : fields_) if (f.first == "$**") w = f.second;
        forEachStringAnywhere(data, len, [&](const char* s, uint32_t l) { fn(s, l, w); });
        return;
    }
    for (size_t i = 0; i < fields_.size(); ++i)
    {
        const double w = fields_[i].second;
        forEachStringAt(data, len, false, fieldParts_[i], 0, [&](const char* s, uint32_t l) { fn(s, l, w); });
    }
}

uint32_t TextIndex::addTo(PostingMap& map, int64_t rowid, uint32_t version, const uint8_t* data, uint32_t len) const
{
    return addScores(map, rowid, version, analyze(data, len));
}

// The count returned is what removed() must be given when this document is later replaced or
// deleted. Scores are narrowed to float here.
uint32_t TextIndex::addScores(PostingMap& map, int64_t rowid, uint32_t version, const TermScores& scores)
{
    for (auto& s : scores)
        map[s.first].push_back({rowid, version, static_cast<float>(s.second)});
    return static_cast<uint32_t>(scores.size());
}

std::vector<TextIndex::Posting>& TextIndex::listFor(const std::string& term, size_t hash)
{
    // Growing before the table is more than half full keeps an empty slot for every probe to stop
    // at. With 512 of 1024 slots used, the next call doubles the table, even for a known term.
    // Only slots move; lists handed out earlier stay where they are.
    if ((termSlotsUsed_ + 1) * 2 > termSlots_.size())
    {
        std::vector<TermSlot> grown(std::max<size_t>(1024, termSlots_.size() * 2), TermSlot{0, nullptr, nullptr});
        const size_t mask = grown.size() - 1;
        for (auto& slot : termSlots_)
        {
            if (slot.list == nullptr) continue;
            size_t i = slot.hash & mask;
            while (grown[i].list != nullptr) i = (i + 1) & mask;
            grown[i] = slot;
        }
        termSlots_.swap(grown);
    }
    const size_t mask = termSlots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
    {
        TermSlot& slot = termSlots_[i];
        if (slot.list == nullptr)
        {
            // new here (the map may hold it already, from an image or a bulk build)
            auto& entry = *postings_.try_emplace(term).first;
            // The slot keeps addresses of the map element's key and list, which unordered_map
            // leaves in place when it rehashes.
            slot = TermSlot{hash, &entry.first, &entry.second};
            ++termSlotsUsed_;
            return entry.second;
        }
        if (slot.hash == hash && *slot.term == term) return *slot.list;
    }
}

uint32_t TextIndex::addAnalyzed(int64_t rowid, uint32_t version, const TermScores& scores)
{
    // Each term's list, and then its end, is most often a cache miss. One
    // after the other, a document's few dozen terms wait for each miss in
    // turn; so the table's slots, then the lists, then their ends are
    // fetched for every term before the next step reads them, and the
    // misses of a step overlap.
    const size_t n = scores.size();
    hashScratch_.resize(n);
    for (size_t i = 0; i < n; ++i)
        hashScratch_[i] = scores.hashes.size() == n ? scores.hashes[i] : std::hash<std::string>()(scores[i].first);
    if (!termSlots_.empty())
    {
        const size_t mask = termSlots_.size() - 1;
        for (size_t i = 0; i < n; ++i) __builtin_prefetch(&termSlots_[hashScratch_[i] & mask]);
        for (size_t i = 0; i < n; ++i)
        {
            // Only the slot where probing starts is looked at. After a collision it may belong to
            // another term, which costs a wasted prefetch and nothing else.
            const TermSlot& slot = termSlots_[hashScratch_[i] & mask];
            if (slot.list != nullptr) { __builtin_prefetch(slot.term); __builtin_prefetch(slot.list); }
        }
    }
    listScratch_.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        std::vector<Posting>* list = &listFor(scores[i].first, hashScratch_[i]);
        listScratch_[i] = list;
        // A full list is skipped, because push_back will move it to new memory anyway.
        if (list->size() < list->capacity()) __builtin_prefetch(list->data() + list->size(), 1);
    }
    // The pointers gathered above are still good although listFor may have added terms and grown
    // the table since.
    for (size_t i = 0; i < n; ++i) listScratch_[i]->push_back({rowid, version, static_cast<float>(scores[i].second)});
    total_ += n;
    return static_cast<uint32_t>(n);
}

TextIndex::TermScores TextIndex::analyze(const uint8_t* data, uint32_t len) const
{
    // few distinct terms per document: flat vectors beat hash maps here
    struct TermScore { std::string term; double freq = 0, exp = 0; int count = 0; };
    TermScores scores;
    std::vector<TermScore> local;
    std::vector<std::string> terms;
    forEachText(data, len, [&](const char* s, uint32_t l, double weight) {
        terms.clear();
        TextTokenizer::terms(s, l, terms);
        if (terms.empty()) return;
        local.clear();
        for (auto& t : terms)
        {
            TermScore* ts = nullptr;
            for (auto& e : local) if (e.term == t) { ts = &e; break; }
            if (ts == nullptr) { local.push_back(TermScore{t}); ts = &local.back(); }
            ts->exp = ts->exp == 0 ? 1 : ts->exp * 2;
            ts->freq += 1.0 / ts->exp;
            ++ts->count;
        }
        const double numTokens = static_cast<double>(terms.size());
        for (auto& e : local)
        {
            const double coeff = 0.5 * e.count / numTokens + 0.5;
            const double sc = weight * e.freq * coeff;
            bool merged = false;
            for (auto& x : scores) if (x.first == e.term) { x.second += sc; merged = true; break; }
            if (!merged) scores.emplace_back(e.term, sc);
        }
    });
    scores.hashes.reserve(scores.size());
    for (auto& s : scores) scores.hashes.push_back(std::hash<std::string>()(s.first));
    return scores;
}

uint32_t TextIndex::addDocument(int64_t rowid, uint32_t version, const uint8_t* data, uint32_t len)
{
    return addAnalyzed(rowid, version, analyze(data, len));
}

void TextIndex::addDocuments(const std::vector<IndexedDoc>& docs, unsigned threads, std::vector<uint32_t>& postingsOut)
{
    postingsOut.assign(docs.size(), 0);
    // At most one thread per started thousand documents, and at least one even if 0 is asked for.
    // 2500 documents get up to 3 threads, with chunks of 834, 834 and 832.
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(docs.size() / 1000 + 1)));
    std::vector<PostingMap> parts(threads);
    std::vector<std::thread> workers;
    const size_t chunk = (docs.size() + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Each worker fills its own map and its own range of postingsOut, so they share
            // nothing they write. The documents' data must stay valid until the join.
            const size_t begin = t * chunk, end = std::min(docs.size(), begin + chunk);
            for (size_t i = begin; i < end; ++i)
                postingsOut[i] = addTo(parts[t], docs[i].rowid, docs[i].version, docs[i].data, docs[i].len);
        });
    for (auto& w : workers) w.join();
    // chunks are in rowid order: appending keeps every posting list sorted
    for (auto& part : parts)
        for (auto& e : part)
        {
            // This goes past termSlots_: listFor finds new terms in the map later, and existing
            // slots stay right because the list object itself is kept, even when it is assigned
            // to.
            auto& dst = postings_[e.first];
            if (dst.empty()) dst = std::move(e.second);
            else dst.insert(dst.end(), e.second.begin(), e.second.end());
        }
    for (uint32_t n : postingsOut) total_ += n;
}

// Compares the strings in order with their weights. Text that moves between two fields of equal
// weight can count as the same, since postings do not record the field; a mere change of order
// counts as different.
bool TextIndex::sameText(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen) const
{
    std::vector<std::pair<std::string, double>> ta, tb;
    forEachText(a, aLen, [&](const char* s, uint32_t l, double w) { ta.emplace_back(std::string(s, l), w); });
    forEachText(b, bLen, [&](const char* s, uint32_t l, double w) { tb.emplace_back(std::string(s, l), w); });
    return ta == tb;
}

bool TextIndex::holdsPhrases(const uint8_t* data, uint32_t len, const TextQuery& q) const
{
    if (!q.hasPhrases()) return true;
    // phrases hold within one string: fold each string once and look for
    // every phrase still missing and every negated one in it
    thread_local std::string folded;
    std::vector<char> found(q.phrases.size(), 0);
    size_t missing = q.phrases.size();
    bool excluded = false;
    forEachText(data, len, [&](const char* s, uint32_t l, double) {
        // forEachText cannot be stopped early, so once the answer is settled the remaining strings
        // are passed over without folding. Any negated phrase keeps the walk going, as it might be
        // in the last string.
        if (excluded || (missing == 0 && q.negatedPhrases.empty())) return;
        TextTokenizer::foldInto(s, l, folded);
        // The found flags make each phrase lower missing once, however many strings hold it.
        for (size_t i = 0; i < q.phrases.size(); ++i)
            if (found[i] == 0 && folded.find(q.phrases[i]) != std::string::npos) { found[i] = 1; --missing; }
        for (auto& p : q.negatedPhrases)
            if (folded.find(p) != std::string::npos) { excluded = true; return; }
    });
    return !excluded && missing == 0;
}

} // namespace docserver
