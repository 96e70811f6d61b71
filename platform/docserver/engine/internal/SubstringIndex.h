#pragma once

#include "Status.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;

namespace docserver {

class Matcher;
struct IndexedDoc;

/** The trigrams of a text index's fields, for answering regular expressions
    on those fields without a scan: which documents hold each run of three
    characters of the folded text (see fold()). A regex whose every match
    must contain certain literal words (gramQuery) is answered by the
    documents that hold all of those words' trigrams; each of them is then
    matched with the regex itself, so the answer is the scan's.

    Postings are rowids in chunks of 65,536: a chunk holds its rowids as
    varint steps, or as a bitmap once that is smaller. A rowid added below a
    list's last one (a rewritten document) goes into its chunk in place.
    Postings of replaced and removed documents stay until the text index is
    rebuilt: they only make a document a candidate that the regex then turns
    down. Not thread-safe: the collection's lock guards it. */
class SubstringIndex
{
public:
    /** fields: the dotted paths of the text index (not "$**"). */
    explicit SubstringIndex(std::vector<std::string> fields);
    ~SubstringIndex();
    SubstringIndex(const SubstringIndex&) = delete;
    SubstringIndex& operator=(const SubstringIndex&) = delete;

    const std::vector<std::string>& fields() const { return fields_; }

    /** One folded character: an ASCII character with upper-case letters
        made lower case, a Latin letter with a diacritic its base letter
        (É, é and e are all 'e'; the letters PCRE2 matches caselessly with
        an ASCII letter, such as the Kelvin sign, that letter), and every
        other character, and every byte of invalid UTF-8, the one symbol
        otherSymbol. Two characters a caseless regex takes for each other
        always fold to the same symbol. */
    static constexpr uint8_t otherSymbol = 'A';
    static uint8_t foldCodePoint(uint32_t cp);
    /** Appends the folded symbols of UTF-8 text. */
    static void fold(const char* text, size_t length, std::string& out);
    /** A trigram's code: its three folded symbols, 7 bits each. */
    static uint32_t gramCode(uint8_t a, uint8_t b, uint8_t c) { return (uint32_t{a} << 14) | (uint32_t{b} << 7) | c; }

    /** What a regex's matches must contain: all / one of its children's, or
        the trigram code. A regex nothing narrows has no query. */
    struct GramQuery
    {
        enum class Kind
        {
            Gram,
            And,
            Or
        };
        Kind kind = Kind::And;
        uint32_t code = 0;
        std::vector<GramQuery> children;
    };
    /** The query of a pattern (with MongoDB's option letters), or false
        when the pattern uses more than literal text, groups, alternatives,
        look-aheads, ".*", anchors and \b, or when nothing in it gives a
        trigram (every word shorter than three characters). */
    static bool gramQuery(const std::string& pattern, const std::string& options, GramQuery& out);

    /** A document's trigrams (each once, in no order), read from the values a
        query's field predicates see; irregular when one of them is a value
        a regex predicate could match without its text (a regex value, which
        an $in of regexes matches by equality, or a symbol). */
    struct Grams
    {
        std::vector<uint32_t> codes;
        bool irregular = false;
    };
    /** Thread-safe (reads no index state). */
    void analyze(const uint8_t* data, uint32_t len, Grams& out) const;
    /** True when both documents hold the same values where analyze reads. */
    bool sameValues(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen) const;

    /** The document's postings are held back with those of the documents
        added after it, up to a few thousand, and go into the lists
        together (each list's end is then read once for all of them, not
        once for each document) before anything reads the lists. A full
        batch goes into the lists on a thread of the index's own while the
        writer goes on (the next batch waits for it); a reader waits for it
        and adds what is held back itself. */
    void add(int64_t rowid, const Grams& grams);
    void addDocument(int64_t rowid, const uint8_t* data, uint32_t len);
    /** Adds many documents, in rowid order, on up to `threads` threads. */
    void addDocuments(const std::vector<IndexedDoc>& docs, unsigned threads);
    void clear();
    size_t memoryBytes() const;

    /** The documents that may match a filter's conjuncts: those on this
        index's fields that are regexes, or $in lists of regexes, with a
        gram query. */
    class Candidates
    {
    public:
        size_t count() const { return count_; }
        bool contains(int64_t rowid) const
        {
            const auto word = static_cast<uint64_t>(rowid) >> 6;
            return rowid >= 0 && word < bits_.size() && ((bits_[word] >> (rowid & 63)) & 1) != 0;
        }
        /** The candidates' rowids, ascending. */
        std::vector<int64_t> rowids() const;

    private:
        friend class SubstringIndex;
        std::vector<uint64_t> bits_; // by rowid
        size_t count_ = 0;
    };
    /** False when no conjunct of m can be answered here. */
    bool candidates(const Matcher& m, Candidates& out) const;

    /** The postings, in the image stream `stream` (the text index's name
        and a mark of its own). */
    Status writeImage(sqlite3* image, const std::string& stream) const;
    /** Fills the empty index from the image; false when it is missing or damaged. */
    bool readImage(const std::string& imageFile, const std::string& stream);

private:
    struct Chunk;
    struct List;
    class Table;
    class Bitmap;
    /** Documents added and not yet in the lists: their rowids, and their
        trigrams one after the other (ends[i]: where document i's end). */
    struct Batch
    {
        std::vector<int64_t> rowids;
        std::vector<uint32_t> ends;
        std::vector<uint32_t> codes;
    };
    /** Puts the postings held back into the lists, once the batch on the
        flusher (if any) is in. Readers call it too (under the collection's
        shared lock, so no document is added meanwhile): the first one does
        the work, under pendingMutex_. */
    void flushPending() const;
    /** Waits, holding pendingMutex_ through `lock`, until no batch is on the flusher. */
    void waitForFlusher(std::unique_lock<std::mutex>& lock) const;
    /** Gives the full pending batch to the flusher; false when it has no thread. */
    bool handToFlusher(std::unique_lock<std::mutex>& lock);
    void runFlusher();
    /** Puts a batch's postings into the lists and empties it. The caller is
        the only one using the lists (pendingMutex_ held, or the flusher). */
    void flushBatch(Batch& batch) const;
    void evaluate(const GramQuery& q, Bitmap& out) const;
    void addList(const List& list, Bitmap& out, bool intersect) const;
    const List* listOf(uint32_t code) const;
    List& listFor(uint32_t code);

    std::vector<std::string> fields_;
    std::vector<std::vector<std::string>> fieldParts_;
    /** The lists change in const calls too (flushPending). */
    std::unique_ptr<Table> lists_;
    /** Documents whose values a regex could match without their text. */
    std::unique_ptr<List> irregular_;
    uint32_t maxChunk_ = 0; // the highest chunk number any list holds
    mutable uint64_t postings_ = 0;
    static constexpr size_t pendingDocuments = 4096;
    mutable std::mutex pendingMutex_;
    mutable Batch pending_;
    /** The batch the flusher puts into the lists (empty when idle) and its
        thread, made at the first full batch; false for the parts a bulk
        build makes on threads of their own. */
    bool flushAside_ = true;
    Batch aside_;
    bool asideBusy_ = false, stopFlusher_ = false;
    mutable std::condition_variable asideWork_, asideDone_;
    std::thread flusher_;
    /** flushBatch's working lists: each trigram's list, where each list's
        run starts and is at, the runs' rowids. */
    mutable std::vector<uint32_t> flushPlaces_, flushStarts_, flushAt_;
    mutable std::vector<int64_t> flushOrdered_;
};

} // namespace docserver
