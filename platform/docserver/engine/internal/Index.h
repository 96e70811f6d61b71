#pragma once

#include "IndexTree.h"
#include "Status.h"
#include "TextIndex.h"

#include <bson/bson.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace docserver {

/** A value an index lookup is bound to (a plain struct: bson_value_t
    carries an alignment attribute that template arguments lose). */
struct BoundValue
{
    const bson_value_t* value;
};

/** One index of a collection, kept in memory: an ordered set of (key, rowid)
    for single and compound indexes, or a TextIndex for text indexes. Keys
    are small BSON documents of the indexed values. Not thread-safe: the
    collection's lock guards it. */
class Index
{
public:
    struct Field
    {
        std::string path;
        std::vector<std::string> parts;
        int direction = 1;
    };

    /** Parses a createIndexes entry ({key, name, unique, sparse, weights, ...}).
        A missing name is derived from the key as mongod does. */
    static std::unique_ptr<Index> fromSpec(const bson_t* spec, Status& st);
    static std::unique_ptr<Index> idIndex();

    const std::string& name() const { return name_; }
    /** The listIndexes form: {v: 2, key, name, ...}. */
    const bson_t* description() const { return description_; }
    /** The spec as given (stored durably and parsed again at start). */
    const std::string& storedSpec() const { return storedSpec_; }
    const bson_t* keyPattern() const { return keyPattern_; }
    /** True when other describes the same index (same key and options). */
    bool sameDefinition(const Index& other) const;
    bool sameKey(const Index& other) const;

    bool isText() const { return text_ != nullptr; }
    TextIndex* text() { return text_.get(); }
    const TextIndex* text() const { return text_.get(); }
    bool unique() const { return unique_; }
    bool sparse() const { return sparse_; }
    bool multikey() const { return multikey_; }
    bool isId() const { return name_ == "_id_"; }
    const std::vector<Field>& fields() const { return fields_; }

    /** Index keys of a document (deduplicated); empty for a sparse index when
        the document has none of the fields. Marks the index multikey when
        an indexed field holds an array. */
    void keysFor(const uint8_t* data, uint32_t len, std::vector<std::string>& out) const;
    /** The same keys without touching the index (safe on any thread while
        the definition lives); sawArray tells whether an indexed field held
        an array, which noteMultikey() records once the keys go in. */
    void keysFor(const uint8_t* data, uint32_t len, std::vector<std::string>& out, bool& sawArray) const;
    void noteMultikey() { multikey_ = true; }
    /** An empty index of the same definition (name, key, options), for
        reading keys of new documents outside the collection's lock. */
    std::unique_ptr<Index> emptyCopy() const;
    /** DuplicateKey status when another rowid holds one of keys. */
    Status checkUnique(const std::vector<std::string>& keys, int64_t rowid, const std::string& ns) const;
    void add(int64_t rowid, const std::vector<std::string>& keys);
    /** The same, taking the keys' text (keys is left empty). */
    void add(int64_t rowid, std::vector<std::string>&& keys);
    /** Builds an empty index from many documents at once (sort, then fill). */
    void bulkLoad(const std::vector<IndexedDoc>& docs);
    void remove(int64_t rowid, const std::vector<std::string>& keys);
    /** Removes every entry of these rows (their documents are unknown). */
    void eraseRowids(const std::unordered_set<int64_t>& rowids);
    /** Writes the index's entries (a text index: its live postings, as
        isCurrent tells them) to the image's stream(s) named from `stream`. */
    Status writeImage(sqlite3* image, const std::string& stream, const std::function<bool(int64_t, uint32_t)>& isCurrent) const;
    /** An index's entries go to the image in consecutive ranges of about
        this many, at most imageRanges of them, each read and built on a
        thread of its own at start-up (tests lower it). */
    static inline uint64_t imageRangeEntries = uint64_t{1} << 22;
    static constexpr uint32_t imageRanges = 8;
    /** Fills the empty index from the image file; false when the image is
        damaged or was written for another definition. */
    bool readImage(const std::string& imageFile, const std::string& stream);
    void clear();
    size_t entryCount() const { return entries_.size(); }
    /** Bytes of memory the entries (or a text index's postings) hold. */
    size_t memoryBytes() const { return text_ ? text_->memoryBytes() : entries_.memoryBytes(); }
    /** How many different values the first key field holds (kept up to date
        by every change): entryCount() / distinctFirstValues() is the number
        of entries an equality on the first field finds on average. */
    size_t distinctFirstValues() const { return distinctFirst_; }

    /** Rowids whose first key fields equal values (one value per field, from
        the first; at most fields().size()); fn returns false to stop. */
    void scanPrefix(const std::vector<BoundValue>& values, const std::function<bool(int64_t)>& fn) const;
    /** How many entries scanPrefix would give for values, counting no
        further than cap: a leaf whose last entry holds the values is
        counted whole, without reading its other keys. */
    size_t countPrefix(const std::vector<BoundValue>& values, size_t cap) const;
    /** Rowids whose first key field lies in the range (type-bracketed to the
        bounds' type; a bound may be nullptr); fn returns false to stop. */
    void scanRange(const bson_value_t* low, bool lowInclusive, const bson_value_t* high, bool highInclusive,
                   const std::function<bool(int64_t)>& fn) const;
    /** All rowids in index order (forward) or reversed; fn returns false to stop. */
    void scanAll(bool forward, const std::function<bool(int64_t)>& fn) const;
    /** The distinct strings of the index that begin with prefix, ascending,
        from the keys alone (one search per string, not one step per
        document). Only an ascending single-field index answers, and only
        while its keys are plain strings where a query could see them: a
        nested array is indexed whole and $unwind would bring out its
        elements, and a symbol is another type with the same order. False,
        with out left as it was, when it cannot answer so. */
    bool distinctStringsWithPrefix(std::string_view prefix, std::vector<std::string>& out) const;

    ~Index();

private:
    /** The first entry whose first key fields could equal values (the
        scan and the count of one prefix start there). */
    IndexTree::Iterator firstWithPrefix(const std::vector<BoundValue>& values) const;
    /** Whether the entry's first key fields equal values; buffer holds its key. */
    static bool holdsPrefix(const IndexTree::Iterator& at, const std::vector<BoundValue>& values, std::string& buffer);
    Index() : entries_(&directions_) {}
    std::string encodeFirst(const bson_value_t& v) const;
    /** True when the entries either side of it share its first value. */
    bool firstValueShared(IndexTree::Iterator it) const;
    /** True when (key, rowid) sorts after every entry. */
    bool afterLast(std::string_view key, int64_t rowid) const;
    void addEntry(std::string_view key, int64_t rowid);
    void recountDistinct();
    /** Reads one range of the entries from the image into tree (empty, as a rule);
        distinct: how many of them start a new first value (each against the
        entry before it in the range), or noCount when an entry came out of
        order (the count is then taken from the tree). */
    bool readImageRange(const std::string& imageFile, const std::string& stream, IndexTree& tree, size_t& distinct) const;
    static constexpr size_t noCount = SIZE_MAX;

    std::string name_;
    std::string storedSpec_;
    bson_t* description_ = nullptr;
    bson_t* keyPattern_ = nullptr;
    std::vector<Field> fields_;
    std::vector<int> directions_;
    bool unique_ = false, sparse_ = false, multikey_ = false;
    std::unique_ptr<TextIndex> text_;
    IndexTree entries_;
    size_t distinctFirst_ = 0;
    /** Where the last unique check found its key's place, valid while the
        tree's version is unchanged: the insert that follows goes there
        without a second search. */
    mutable IndexTree::Iterator checkedAt_;
    mutable uint64_t checkedVersion_ = UINT64_MAX;
    /** Leaves where entries went in lately, tried before a search from the
        root: the leaf of the last entry (keys that arrive in order, such as
        the paths of a folder) and, by the key's hash, the leaf of the last
        entry with each key (a value many documents share: the next one
        goes at the end of its run). Written only by changes, which hold
        the collection's lock alone. */
    struct KeyHint
    {
        size_t hash = 0;
        IndexTree::Hint hint;
    };
    static constexpr size_t keyHintCount = 256;
    std::vector<KeyHint> keyHints_;
    IndexTree::Hint lastHint_;
};

/** Key comparison used by indexes: element by element with directions. */
int compareIndexKeys(std::string_view a, std::string_view b, const std::vector<int>& directions);

} // namespace docserver
