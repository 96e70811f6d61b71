#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace docserver {

/** The ordered entries (key, rowid) of one index: a B+tree whose nodes keep
    their keys' bytes together, so a search reads a few contiguous blocks per
    level instead of a heap node and a heap key per comparison. Entries are
    ordered by compareIndexKeys with the index's directions, then by rowid;
    each (key, rowid) is held once. Iterators stay valid until the next
    change. Not thread-safe: the owner's lock guards it. */
class IndexTree
{
    struct Node;
    struct Leaf;
    struct Inner;

public:
    /** directions is the index's and outlives the tree. */
    /** The largest rowid an entry can hold (40 bits: a trillion inserts). */
    static constexpr int64_t maxRowid = (int64_t{1} << 40) - 1;

    explicit IndexTree(const std::vector<int>* directions);
    ~IndexTree();
    IndexTree(const IndexTree&) = delete;
    IndexTree& operator=(const IndexTree&) = delete;

    class Iterator
    {
    public:
        Iterator() = default;
        /** The entry's key, put together in `buffer` (a node holds the
            bytes its keys share once): valid while `buffer` is unchanged. */
        std::string_view key(std::string& buffer) const;
        int64_t rowid() const;
        Iterator& operator++();
        /** The entry before; not on the first entry nor on end(). */
        Iterator& operator--();
        /** False on the first entry. */
        bool hasPrevious() const;
        /** How many entries its leaf holds from this one on (this one
            too), and the last of them; not on end(). */
        unsigned leftInLeaf() const;
        Iterator lastInLeaf() const;
        /** The first entry of the next leaf (end() after the last leaf). */
        Iterator nextLeaf() const;
        bool operator==(const Iterator& o) const { return leaf_ == o.leaf_ && pos_ == o.pos_; }
        bool operator!=(const Iterator& o) const { return !(*this == o); }

    private:
        friend class IndexTree;
        Iterator(const Leaf* leaf, unsigned pos) : leaf_(leaf), pos_(pos) {}
        const Leaf* leaf_ = nullptr; // nullptr: end()
        unsigned pos_ = 0;
    };

    /** A leaf remembered across changes, to look for a place near an
        earlier one without a search from the root. It goes stale (and is
        then ignored) once any leaf has been freed since it was taken. */
    struct Hint
    {
        const Leaf* leaf = nullptr;
        uint64_t epoch = 0;
    };
    /** The leaf holding `at` (end(): a hint that is never used). */
    Hint hintAt(Iterator at) const { return Hint{at.leaf_, leavesFreed_}; }
    /** lowerBound(key, rowid) when it lies in the hinted leaf, at its front
        or just past its end (two or three comparisons with entries at hand,
        then a search of that leaf); false, with `at` unchanged, when the
        hint is stale or the place lies elsewhere. */
    bool lowerBoundNear(const Hint& hint, std::string_view key, int64_t rowid, Iterator& at) const;

    Iterator begin() const;
    Iterator end() const { return Iterator(); }
    /** The last entry; the tree must not be empty. */
    Iterator last() const;
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    /** Counts changes: an iterator kept from an earlier version is stale. */
    uint64_t version() const { return version_; }

    /** compareIndexKeys, then rowid: <0, 0 or >0. */
    int compare(std::string_view a, int64_t rowidA, std::string_view b, int64_t rowidB) const;

    /** The first entry not before (key, rowid), or end(). */
    Iterator lowerBound(std::string_view key, int64_t rowid) const;
    /** The entry (key, rowid), or end(). */
    Iterator find(std::string_view key, int64_t rowid) const;
    /** Inserts (key, rowid) unless held; returns its position and whether it
        went in. A key is a BSON document (it states its own length), a rowid
        lies in [0, maxRowid]. */
    std::pair<Iterator, bool> insert(std::string_view key, int64_t rowid);
    /** Inserts (key, rowid) just before `at`, which must be its place in the
        order: every entry before `at` sorts before it and `at` after it
        (end() for a key after every entry). */
    Iterator insertBefore(Iterator at, std::string_view key, int64_t rowid);
    /** Removes the entry at `at` (not end()). */
    void erase(Iterator at);
    void clear();
    /** Trades contents with other (both must order by the same directions). */
    void swap(IndexTree& other);
    /** Moves every entry of other, which all sort after this tree's, onto
        the end of this tree; other is left empty. Its leaves move as they
        are (no entry is copied), and the levels above them fill as an
        ordered load fills them. */
    void append(IndexTree& other);
    /** Bytes of memory the nodes hold (their blocks and their keys' bytes). */
    size_t memoryBytes() const;

private:
    /** A separator's place in its inner node's bytes (see Node), or a leaf
        entry's as read, with a summary of the key's first
        value that decides most comparisons without reading the key: the
        Summary's kind in the top two bits, the top 30 bits of its order
        below (0: never decides). */
    struct __attribute__((packed)) Slot
    {
        uint32_t offset;
        uint32_t summary;
        uint32_t rowidLow;
        uint8_t rowidHigh; // rowids take 40 bits (see maxRowid)
        Slot() = default;
        Slot(int64_t rowid, uint32_t offset_, uint32_t summary_)
            : offset(offset_), summary(summary_), rowidLow(static_cast<uint32_t>(rowid)), rowidHigh(static_cast<uint8_t>(rowid >> 32))
        {
        }
        int64_t rowid() const { return static_cast<int64_t>(rowidHigh) << 32 | rowidLow; }
    };
    /** The first value of a key as an unsigned number whose order is the
        values' order where two summaries of one kind differ: strings by
        their first 8 bytes, object ids by their first 8, numbers by an
        ordered image of their double. Kind 0 (other types, NaN) never decides. */
    struct Summary
    {
        uint64_t order = 0;
        unsigned kind = 0;
    };
    static Summary summarize(std::string_view key);
    /** The summary as a slot holds it. */
    static uint32_t pack(const Summary& s);
    static size_t keyLength(const char* at)
    {
        uint32_t n;
        std::memcpy(&n, at, 4);
        return n;
    }
    /** A stored entry's length (an unsigned LEB128 varint) and where its bytes start. */
    static size_t readLength(const char* at, const char*& bytes)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(at);
        size_t n = p[0] & 0x7f;
        unsigned i = 1;
        for (unsigned shift = 7; p[i - 1] & 0x80; shift += 7, ++i) n |= static_cast<size_t>(p[i] & 0x7f) << shift;
        bytes = at + i;
        return n;
    }
    static void appendLength(std::string& to, size_t n)
    {
        while (n >= 0x80)
        {
            to.push_back(static_cast<char>((n & 0x7f) | 0x80));
            n >>= 7;
        }
        to.push_back(static_cast<char>(n));
    }
    /** A searched entry: its key, rowid and summary. */
    struct Probe
    {
        std::string_view key;
        int64_t rowid;
        uint32_t summary;
        bool firstDescending;
    };
    Probe probe(std::string_view key, int64_t rowid) const;
    /** The slot's entry against the probe's: <0, 0 or >0. */
    int compareSlot(const Node& node, const Slot& slot, const Probe& p) const;
    /** The same for the keys alone. */
    int compareKey(const Node& node, const Slot& slot, const Probe& p) const;
    static constexpr unsigned leafCapacity = 64;
    static constexpr unsigned innerCapacity = 64; // separators; children one more

    /** A node's keys without what every key of it repeats: `bytes` starts
        with the `prefix` bytes that follow the BSON length in each of them
        (the first values' types, empty names and often the start of the
        first value: a folder of paths, a run of ids), then each entry
        holds its length (a varint) and what follows the prefix, less the
        document's final zero. */
    struct Node
    {
        Inner* parent = nullptr;
        bool leaf = true;
        unsigned count = 0;   // slots used (leaf: entries, inner: separators)
        uint32_t garbage = 0; // bytes of removed entries still in `bytes`
        uint32_t prefix = 0;  // bytes every key shares, at the front of `bytes`
        std::string bytes;    // the shared prefix, then the slots' entries
        std::string_view prefixBytes() const { return std::string_view(bytes.data(), prefix); }
        /** What the slot's key holds past the prefix. */
        std::string_view tail(const Slot& slot) const
        {
            const char* at;
            const size_t n = readLength(bytes.data() + slot.offset, at);
            return std::string_view(at, n);
        }
        /** Bytes the slot's entry takes in `bytes`. */
        size_t entryBytes(const Slot& slot) const
        {
            const char* at;
            const size_t n = readLength(bytes.data() + slot.offset, at);
            return static_cast<size_t>(at - (bytes.data() + slot.offset)) + n;
        }
        /** True when the slot's key is `key` (a whole BSON key). */
        bool holds(const Slot& slot, std::string_view key) const
        {
            const std::string_view t = tail(slot);
            return key.size() == 4 + prefix + t.size() + 1 && std::memcmp(key.data() + 4, bytes.data(), prefix) == 0 && std::memcmp(key.data() + 4 + prefix, t.data(), t.size()) == 0;
        }
        /** The slot's whole key, put together in `buffer`. */
        std::string_view keyAt(const Slot& slot, std::string& buffer) const
        {
            const std::string_view t = tail(slot);
            const size_t size = 4 + prefix + t.size() + 1;
            if (buffer.size() < size) buffer.resize(std::max<size_t>(size, 64));
            char* out = buffer.data();
            const auto length = static_cast<uint32_t>(size);
            std::memcpy(out, &length, 4);
            std::memcpy(out + 4, bytes.data(), prefix);
            std::memcpy(out + 4 + prefix, t.data(), t.size());
            out[size - 1] = 0;
            return std::string_view(out, size);
        }
    };
    /** A leaf's distinct key: where its bytes lie and its summary. */
    struct KeyRef
    {
        uint32_t offset;
        uint32_t summary;
    };
    /** A leaf holds each entry as its rowid (5 bytes) and the number of its
        key in `keys` (1 byte): a run of entries of one key shares one KeyRef
        and one copy of the key's bytes, so an index of few distinct keys
        costs little more than its rowids. */
    struct Leaf : Node
    {
        // what a search reads first lies together: the node's count and
        // bytes, where the keys lie, then each entry's key
        /** The keys the entries name; a key no entry names any more stays
            until a new one takes its place or the leaf is packed. */
        std::vector<KeyRef> keys;
        uint8_t keyOf[leafCapacity + 1];
        uint8_t lastInsert = 0; // 1 + the position of the last insert since a split or removal; 0: none
        Leaf* previous = nullptr;
        Leaf* next = nullptr;
        uint8_t rowids[(leafCapacity + 1) * 5]; // 40 bits each: the low 32, then the top 8

        int64_t rowidAt(unsigned i) const
        {
            // two loads put together in registers (a 5-byte copy into a
            // number went through memory and stalled the load that read it back)
            uint32_t low;
            std::memcpy(&low, rowids + 5 * i, 4);
            return static_cast<int64_t>(rowids[5 * i + 4]) << 32 | low;
        }
        Slot slotAt(unsigned i) const
        {
            const KeyRef& k = keys[keyOf[i]];
            return Slot{rowidAt(i), k.offset, k.summary};
        }
        void setRowid(unsigned i, int64_t rowid)
        {
            const auto low = static_cast<uint32_t>(rowid);
            std::memcpy(rowids + 5 * i, &low, 4);
            rowids[5 * i + 4] = static_cast<uint8_t>(rowid >> 32);
        }
        /** Opens position pos for an entry of key number k. */
        void put(unsigned pos, int64_t rowid, uint8_t k)
        {
            std::memmove(&keyOf[pos + 1], &keyOf[pos], count - pos);
            std::memmove(&rowids[5 * (pos + 1)], &rowids[5 * pos], 5 * (count - pos));
            keyOf[pos] = k;
            setRowid(pos, rowid);
            ++count;
        }
        void insertShared(unsigned pos, int64_t rowid, unsigned same) { put(pos, rowid, keyOf[same]); }
        void insertNew(unsigned pos, int64_t rowid, uint32_t offset, uint32_t summary) { put(pos, rowid, newKey(KeyRef{offset, summary})); }
        /** A number for a new key: one no entry names, or the next. */
        uint8_t newKey(const KeyRef& ref);
        void eraseAt(unsigned pos)
        {
            std::memmove(&keyOf[pos], &keyOf[pos + 1], count - pos - 1);
            std::memmove(&rowids[5 * pos], &rowids[5 * (pos + 1)], 5 * (count - pos - 1));
            --count;
        }
        /** Drops the first n entries. */
        void eraseFront(unsigned n)
        {
            std::memmove(&keyOf[0], &keyOf[n], count - n);
            std::memmove(&rowids[0], &rowids[5 * n], 5 * (count - n));
            count -= n;
        }
        void clearKeys() { keys.clear(); }
        void reserveKeys(size_t n) { keys.reserve(n); }
        size_t keysCapacity() const { return keys.capacity(); }
        /** Appends an entry while keys are copied in: of the key before it, or a new key. */
        void pushCopy(int64_t rowid, uint32_t offset, uint32_t summary, bool sameAsBefore)
        {
            if (sameAsBefore)
                keyOf[count] = keyOf[count - 1];
            else
            {
                keyOf[count] = static_cast<uint8_t>(keys.size());
                keys.push_back(KeyRef{offset, summary});
            }
            setRowid(count, rowid);
            ++count;
        }
        /** Takes the places of its keys from `packed`, a copy of its entries. */
        void adoptKeys(Leaf& packed)
        {
            std::memcpy(keyOf, packed.keyOf, count);
            keys.swap(packed.keys);
        }
    };
    struct Inner : Node
    {
        Slot slots[innerCapacity + 1];
        Node* children[innerCapacity + 2];

        int64_t rowidAt(unsigned i) const { return slots[i].rowid(); }
        const Slot& slotAt(unsigned i) const { return slots[i]; }
        void insertShared(unsigned pos, int64_t rowid, unsigned same) { insertNew(pos, rowid, slots[same].offset, slots[same].summary); }
        void insertNew(unsigned pos, int64_t rowid, uint32_t offset, uint32_t summary)
        {
            std::memmove(&slots[pos + 1], &slots[pos], (count - pos) * sizeof(Slot));
            slots[pos] = Slot{rowid, offset, summary};
            ++count;
        }
        void eraseAt(unsigned pos)
        {
            std::memmove(&slots[pos], &slots[pos + 1], (count - pos - 1) * sizeof(Slot));
            --count;
        }
        void clearKeys() {}
        void reserveKeys(size_t) {}
        size_t keysCapacity() const { return 0; }
        void pushCopy(int64_t rowid, uint32_t offset, uint32_t summary, bool) { slots[count++] = Slot{rowid, offset, summary}; }
        void adoptKeys(Inner& packed)
        {
            for (unsigned i = 0; i < count; ++i) slots[i].offset = packed.slots[i].offset;
        }
    };

    template <typename N> static void insertSlot(N& node, unsigned pos, std::string_view key, int64_t rowid);
    template <typename N> static void removeSlot(N& node, unsigned pos);
    /** Packs the node's keys under the longest prefix they share (or under
        `prefix` bytes, when given: no more than they share), leaving room
        for `capacity` bytes in all. */
    template <typename N> static void compact(N& node, size_t capacity = 0, size_t prefix = SIZE_MAX);
    /** Gives the empty `to` slots [begin, end) of `from` with their keys,
        under the longest prefix they share (or `prefix` bytes), one copy of
        the bytes for a run of equal keys. */
    template <typename N> static void copyKeys(const N& from, unsigned begin, unsigned end, N& to, size_t prefix = SIZE_MAX);
    /** Bytes of the node's keys still in use. */
    template <typename N> static size_t liveBytes(const N& node);
    /** Position in the leaf reached from the root for (key, rowid). */
    const Leaf* descend(const Probe& p) const;
    unsigned leafLowerBound(const Leaf& leaf, const Probe& p) const;
    /** Where the inserts into a leaf have been going: each next to the one
        before, after it (rising) or before it (falling). */
    enum class Direction
    {
        none,
        rising,
        falling
    };
    /** How many entries (leaf) or separators (inner) stay on the left when a
        node of `count` splits after an insert at `pos`. */
    static unsigned splitPoint(unsigned count, unsigned pos, Direction direction);
    void splitLeaf(Leaf* leaf, unsigned pos, Direction direction);
    /** Before a random insert into the full `leaf` at `pos`: moves entries
        into a neighbour of the same parent that has room (raising the
        separator between them) instead of a split that leaves two leaves
        half empty; `leaf` and `pos` then name where the entry goes. False
        when neither neighbour has room. */
    bool shiftToNeighbour(Leaf*& leaf, unsigned& pos);
    /** Puts the key of `right`'s first entry in the separator between it and
        the leaf before it, its neighbour under the same parent. */
    void resetSeparatorOf(Leaf* right);
    void insertInParent(Node* left, std::string_view key, int64_t rowid, Node* right);
    void splitInner(Inner* inner, unsigned pos);
    void removeChild(Inner* parent, Node* child);
    /** True when the separator bounding `leaf` from below lies above (key, rowid). */
    bool separatorAbove(const Leaf* leaf, std::string_view key, int64_t rowid) const;
    /** Lowers the separator bounding `leaf` from below to (key, rowid) when it lies above. */
    void lowerSeparatorOf(Leaf* leaf, std::string_view key, int64_t rowid);
    static void destroy(Node* node);
    /** Deletes the inner nodes under and with `inner`, not its leaves. */
    static void destroyInner(Inner* inner);
    static size_t memoryBytes(const Node* node);

    const std::vector<int>* directions_;
    Node* root_;
    Leaf* first_;
    Leaf* last_;
    size_t size_ = 0;
    uint64_t version_ = 0;
    uint64_t leavesFreed_ = 0; // counts leaves deleted: older hints are stale
};

} // namespace docserver
