#include "IndexTree.h"

#include "Index.h"

#include <bson/bson.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace docserver {

namespace {
/** Where comparisons inside the tree put a node's key together (each
    thread its own: searches run side by side under a shared lock). */
std::string& comparedKey()
{
    thread_local std::string buffer;
    return buffer;
}

/** Room for `more` bytes at the end of a node's bytes: an eighth more than
    they need, not the double a string's own growth takes (a node filled by
    random inserts would hold up to twice its keys' bytes). */
void makeRoom(std::string& bytes, size_t more)
{
    const size_t need = bytes.size() + more;
    if (need <= bytes.capacity()) return;
    std::string grown;
    grown.reserve(need + need / 8 + 16);
    grown.append(bytes);
    bytes.swap(grown);
}

size_t commonLength(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}
} // namespace

// ---- iteration ----

std::string_view IndexTree::Iterator::key(std::string& buffer) const { return leaf_->keyAt(leaf_->slotAt(pos_), buffer); }

int64_t IndexTree::Iterator::rowid() const { return leaf_->rowidAt(pos_); }

IndexTree::Iterator& IndexTree::Iterator::operator++()
{
    if (++pos_ < leaf_->count) return *this;
    leaf_ = leaf_->next; // leaves other than an empty root are never empty
    pos_ = 0;
    return *this;
}

unsigned IndexTree::Iterator::leftInLeaf() const { return leaf_->count - pos_; }

IndexTree::Iterator IndexTree::Iterator::lastInLeaf() const { return Iterator(leaf_, leaf_->count - 1); }

IndexTree::Iterator IndexTree::Iterator::nextLeaf() const { return Iterator(leaf_->next, 0); }

IndexTree::Iterator& IndexTree::Iterator::operator--()
{
    if (pos_ > 0)
    {
        --pos_;
        return *this;
    }
    leaf_ = leaf_->previous;
    pos_ = leaf_->count - 1;
    return *this;
}

bool IndexTree::Iterator::hasPrevious() const { return leaf_ != nullptr && (pos_ > 0 || leaf_->previous != nullptr); }

// ---- the tree ----

IndexTree::IndexTree(const std::vector<int>* directions) : directions_(directions)
{
    Leaf* leaf = new Leaf();
    root_ = leaf;
    first_ = last_ = leaf;
}

IndexTree::~IndexTree() { destroy(root_); }

void IndexTree::destroy(Node* node)
{
    if (node->leaf)
    {
        delete static_cast<Leaf*>(node);
        return;
    }
    Inner* inner = static_cast<Inner*>(node);
    for (unsigned i = 0; i <= inner->count; ++i) destroy(inner->children[i]);
    delete inner;
}

void IndexTree::destroyInner(Inner* inner)
{
    for (unsigned i = 0; i <= inner->count; ++i)
        if (!inner->children[i]->leaf) destroyInner(static_cast<Inner*>(inner->children[i]));
    delete inner;
}

size_t IndexTree::memoryBytes() const { return memoryBytes(root_); }

size_t IndexTree::memoryBytes(const Node* node)
{
    // a string's own buffer holds up to 15 bytes; a longer one has a block
    const size_t bytes = node->bytes.capacity() > 15 ? node->bytes.capacity() + 1 : 0;
    if (node->leaf) return sizeof(Leaf) + bytes + static_cast<const Leaf*>(node)->keys.capacity() * sizeof(KeyRef);
    const Inner* inner = static_cast<const Inner*>(node);
    size_t n = sizeof(Inner) + bytes;
    for (unsigned i = 0; i <= inner->count; ++i) n += memoryBytes(inner->children[i]);
    return n;
}

void IndexTree::clear()
{
    destroy(root_);
    ++leavesFreed_;
    Leaf* leaf = new Leaf();
    root_ = leaf;
    first_ = last_ = leaf;
    size_ = 0;
    ++version_;
}

void IndexTree::swap(IndexTree& other)
{
    std::swap(root_, other.root_);
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
    std::swap(size_, other.size_);
    ++version_;
    ++other.version_;
    // the leaves changed trees: hints taken on either are stale
    ++leavesFreed_;
    ++other.leavesFreed_;
}

void IndexTree::append(IndexTree& other)
{
    if (other.empty()) return;
    if (empty())
    {
        swap(other);
        return;
    }
    Leaf* leaf = other.first_;
    const size_t moved = other.size_;
    if (!other.root_->leaf) destroyInner(static_cast<Inner*>(other.root_));
    Leaf* fresh = new Leaf();
    other.root_ = fresh;
    other.first_ = other.last_ = fresh;
    other.size_ = 0;
    ++other.version_;
    ++other.leavesFreed_;
    // each leaf goes in after the last one, its first entry the separator
    // (the parent that fills splits at its end and stays full)
    std::string separator;
    for (Leaf* next; leaf != nullptr; leaf = next)
    {
        next = leaf->next;
        Leaf* left = last_;
        leaf->parent = nullptr;
        leaf->previous = left;
        leaf->next = nullptr;
        left->next = leaf;
        last_ = leaf;
        insertInParent(left, leaf->keyAt(leaf->slotAt(0), separator), leaf->rowidAt(0), leaf);
    }
    size_ += moved;
    ++version_;
}

IndexTree::Iterator IndexTree::begin() const
{
    return first_->count == 0 ? end() : Iterator(first_, 0);
}

IndexTree::Iterator IndexTree::last() const { return Iterator(last_, last_->count - 1); }

int IndexTree::compare(std::string_view a, int64_t rowidA, std::string_view b, int64_t rowidB) const
{
    const int c = compareIndexKeys(a, b, *directions_);
    if (c != 0) return c;
    return rowidA < rowidB ? -1 : (rowidA > rowidB ? 1 : 0);
}

IndexTree::Summary IndexTree::summarize(std::string_view key)
{
    // our keys: int32 size, then elements with empty names (type, 0, value)
    Summary s;
    const auto* p = reinterpret_cast<const uint8_t*>(key.data());
    if (key.size() < 7 || p[5] != 0) return s;
    auto bigEndian = [](const uint8_t* at, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? at[i] : 0);
        return v;
    };
    switch (p[4])
    {
        case BSON_TYPE_UTF8:
        {
            if (key.size() < 10) return s;
            int32_t length;
            std::memcpy(&length, p + 6, 4);
            if (length < 1 || static_cast<size_t>(length) > key.size() - 10) return s;
            // a shorter string padded with zeros: where the padding meets a
            // byte of a longer string that is not zero, the shorter sorts first
            s.order = bigEndian(p + 10, std::min<size_t>(8, static_cast<size_t>(length - 1)));
            s.kind = 1;
            return s;
        }
        case BSON_TYPE_OID:
            if (key.size() < 18) return s;
            s.order = bigEndian(p + 6, 8);
            s.kind = 2;
            return s;
        case BSON_TYPE_INT32:
        case BSON_TYPE_INT64:
        case BSON_TYPE_DOUBLE:
        {
            double d;
            if (p[4] == BSON_TYPE_INT32)
            {
                if (key.size() < 10) return s;
                int32_t v;
                std::memcpy(&v, p + 6, 4);
                d = v;
            }
            else
            {
                if (key.size() < 14) return s;
                if (p[4] == BSON_TYPE_DOUBLE)
                    std::memcpy(&d, p + 6, 8);
                else
                {
                    int64_t v;
                    std::memcpy(&v, p + 6, 8);
                    d = static_cast<double>(v); // rounding keeps the order (ties never decide)
                }
            }
            if (std::isnan(d)) return s;
            if (d == 0) d = 0; // -0 equals 0
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            s.order = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
            s.kind = 3;
            return s;
        }
        default:
            return s;
    }
}

uint32_t IndexTree::pack(const Summary& s)
{
    return s.kind == 0 ? 0 : (static_cast<uint32_t>(s.kind) << 30) | static_cast<uint32_t>(s.order >> 34);
}

IndexTree::Probe IndexTree::probe(std::string_view key, int64_t rowid) const
{
    return Probe{key, rowid, pack(summarize(key)), !directions_->empty() && (*directions_)[0] < 0};
}

int IndexTree::compareKey(const Node& node, const Slot& slot, const Probe& p) const
{
    // the kind is in the top bits: equal there, the numbers compare the orders
    if ((slot.summary ^ p.summary) < (uint32_t{1} << 30) && (p.summary >> 30) != 0 && slot.summary != p.summary)
    {
        const int c = slot.summary < p.summary ? -1 : 1;
        return p.firstDescending ? -c : c;
    }
    return compareIndexKeys(node.keyAt(slot, comparedKey()), p.key, *directions_);
}

int IndexTree::compareSlot(const Node& node, const Slot& slot, const Probe& p) const
{
    const int c = compareKey(node, slot, p);
    if (c != 0) return c;
    const int64_t rowid = slot.rowid();
    return rowid < p.rowid ? -1 : (rowid > p.rowid ? 1 : 0);
}

const IndexTree::Leaf* IndexTree::descend(const Probe& p) const
{
    const Node* node = root_;
    while (!node->leaf)
    {
        const Inner* inner = static_cast<const Inner*>(node);
        // the child after every separator not above the probe
        unsigned lo = 0, hi = inner->count;
        while (lo < hi)
        {
            const unsigned mid = (lo + hi) / 2;
            if (compareSlot(*inner, inner->slotAt(mid), p) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        node = inner->children[lo];
    }
    return static_cast<const Leaf*>(node);
}

unsigned IndexTree::leafLowerBound(const Leaf& leaf, const Probe& p) const
{
    // the keys' places and summaries lie in a block of their own: ask for
    // all its lines at once rather than one after another as the search
    // reaches them
    const char* refs = reinterpret_cast<const char*>(leaf.keys.data());
    for (size_t at = 0; at < leaf.keys.size() * sizeof(KeyRef); at += 64) __builtin_prefetch(refs + at);
    // a run of one key answers the key's comparison once: the rest of the
    // search there compares rowids
    unsigned lo = 0, hi = leaf.count;
    int comparedKeyOf = -1, keyOrder = 0;
    while (lo < hi)
    {
        const unsigned mid = (lo + hi) / 2;
        if (leaf.keyOf[mid] != comparedKeyOf)
        {
            comparedKeyOf = leaf.keyOf[mid];
            keyOrder = compareKey(leaf, leaf.slotAt(mid), p);
        }
        const bool before = keyOrder != 0 ? keyOrder < 0 : leaf.rowidAt(mid) < p.rowid;
        if (before)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

IndexTree::Iterator IndexTree::lowerBound(std::string_view key, int64_t rowid) const
{
    const Probe p = probe(key, rowid);
    const Leaf* leaf = descend(p);
    const unsigned pos = leafLowerBound(*leaf, p);
    if (pos < leaf->count) return Iterator(leaf, pos);
    return leaf->next != nullptr ? Iterator(leaf->next, 0) : end();
}

bool IndexTree::lowerBoundNear(const Hint& hint, std::string_view key, int64_t rowid, Iterator& at) const
{
    const Leaf* leaf = hint.leaf;
    if (leaf == nullptr || hint.epoch != leavesFreed_ || leaf->count == 0) return false;
    const Probe p = probe(key, rowid);
    if (compareSlot(*leaf, leaf->slotAt(0), p) >= 0)
    {
        // not above the leaf's first entry: its front, when the leaf before ends below
        const Leaf* before = leaf->previous;
        if (before != nullptr && compareSlot(*before, before->slotAt(before->count - 1), p) >= 0)
            return false;
        at = Iterator(leaf, 0);
        return true;
    }
    const unsigned last = leaf->count - 1;
    if (compareSlot(*leaf, leaf->slotAt(last), p) < 0)
    {
        // above the leaf's last entry: the front of the next leaf, when that starts above
        const Leaf* after = leaf->next;
        if (after == nullptr)
        {
            at = end();
            return true;
        }
        if (compareSlot(*after, after->slotAt(0), p) < 0) return false;
        at = Iterator(after, 0);
        return true;
    }
    at = Iterator(leaf, leafLowerBound(*leaf, p));
    return true;
}

IndexTree::Iterator IndexTree::find(std::string_view key, int64_t rowid) const
{
    Iterator it = lowerBound(key, rowid);
    if (it != end() && it.rowid() == rowid && compare(it.key(comparedKey()), it.rowid(), key, rowid) == 0) return it;
    return end();
}

std::pair<IndexTree::Iterator, bool> IndexTree::insert(std::string_view key, int64_t rowid)
{
    Iterator it = lowerBound(key, rowid);
    if (it != end() && it.rowid() == rowid && compare(it.key(comparedKey()), it.rowid(), key, rowid) == 0) return {it, false};
    return {insertBefore(it, key, rowid), true};
}

template <typename N>
void IndexTree::insertSlot(N& node, unsigned pos, std::string_view key, int64_t rowid)
{
    assert(key.size() >= 5 && keyLength(key.data()) == key.size() && rowid >= 0 && rowid <= maxRowid);
    if (node.garbage > 256 && node.garbage * 2 > node.bytes.size()) compact(node);
    // entries of one key lie side by side: a neighbour with the same bytes
    // lends them (and its summary) instead of a second copy
    if (pos > 0 && node.holds(node.slotAt(pos - 1), key))
    {
        node.insertShared(pos, rowid, pos - 1);
        return;
    }
    if (pos < node.count && node.holds(node.slotAt(pos), key))
    {
        node.insertShared(pos, rowid, pos);
        return;
    }
    {
        const std::string_view body = key.substr(4, key.size() - 5);
        if (node.count == 0)
        {
            // a lone key is all prefix: the next ones cut it to what they share
            node.bytes.assign(body.data(), body.size());
            node.prefix = static_cast<uint32_t>(body.size());
            node.garbage = 0;
        }
        else if (const size_t shared = commonLength(body, node.prefixBytes()); shared < node.prefix)
            compact(node, node.bytes.size() + (node.prefix - shared) * (node.count + 1) + body.size() + 5, shared);
        const auto offset = static_cast<uint32_t>(node.bytes.size());
        makeRoom(node.bytes, body.size() - node.prefix + 5);
        appendLength(node.bytes, body.size() - node.prefix);
        node.bytes.append(body.data() + node.prefix, body.size() - node.prefix);
        node.insertNew(pos, rowid, offset, pack(summarize(key)));
    }
}

uint8_t IndexTree::Leaf::newKey(const KeyRef& ref)
{
    // more keys than entries: some key no entry names is free
    if (keys.size() > count)
    {
        bool used[256] = {};
        for (unsigned i = 0; i < count; ++i) used[keyOf[i]] = true;
        for (size_t k = 0; k < keys.size(); ++k)
            if (!used[k])
            {
                keys[k] = ref;
                return static_cast<uint8_t>(k);
            }
    }
    // grown by little at a time, as the key bytes are
    if (keys.size() == keys.capacity()) keys.reserve(keys.size() + keys.size() / 8 + 2);
    keys.push_back(ref);
    return static_cast<uint8_t>(keys.size() - 1);
}

template <typename N>
void IndexTree::removeSlot(N& node, unsigned pos)
{
    // bytes a neighbour shares stay in use
    const uint32_t offset = node.slotAt(pos).offset;
    const bool shared = (pos > 0 && node.slotAt(pos - 1).offset == offset) || (pos + 1 < node.count && node.slotAt(pos + 1).offset == offset);
    if (!shared) node.garbage += static_cast<uint32_t>(node.entryBytes(node.slotAt(pos)));
    node.eraseAt(pos);
    if (node.count == 0)
    {
        node.bytes.clear();
        node.garbage = 0;
        node.prefix = 0;
        node.clearKeys();
    }
}

template <typename N>
void IndexTree::copyKeys(const N& from, unsigned begin, unsigned end, N& to, size_t prefix)
{
    assert(to.count == 0);
    to.bytes.clear();
    to.garbage = 0;
    to.prefix = 0;
    to.clearKeys();
    if (begin == end) return;
    // every key of `from` starts with its prefix: the keys copied share it
    // and what their tails share beyond it
    const std::string_view first = from.tail(from.slotAt(begin));
    size_t distinct = 1;
    for (unsigned i = begin + 1; i < end; ++i)
        if (from.slotAt(i).offset != from.slotAt(i - 1).offset) ++distinct;
    to.reserveKeys(std::max(distinct, to.keysCapacity()));
    if (prefix == SIZE_MAX)
    {
        size_t common = first.size();
        for (unsigned i = begin + 1; i < end && common > 0; ++i)
            if (from.slotAt(i).offset != from.slotAt(i - 1).offset) common = std::min(common, commonLength(first, from.tail(from.slotAt(i))));
        prefix = from.prefix + common;
    }
    assert(prefix <= from.prefix + first.size());
    to.prefix = static_cast<uint32_t>(prefix);
    if (prefix <= from.prefix)
        to.bytes.append(from.bytes.data(), prefix);
    else
    {
        to.bytes.append(from.bytes.data(), from.prefix);
        to.bytes.append(first.data(), prefix - from.prefix);
    }
    // a tail past the new prefix: the old prefix's bytes beyond it come first
    const std::string_view dropped = prefix < from.prefix ? from.prefixBytes().substr(prefix) : std::string_view();
    const size_t skip = prefix > from.prefix ? prefix - from.prefix : 0;
    uint32_t offset = 0;
    for (unsigned i = begin; i < end; ++i)
    {
        const Slot s = from.slotAt(i);
        const std::string_view tail = from.tail(s);
        const bool same = i > begin && (s.offset == from.slotAt(i - 1).offset || tail == from.tail(from.slotAt(i - 1)));
        if (!same)
        {
            offset = static_cast<uint32_t>(to.bytes.size());
            appendLength(to.bytes, dropped.size() + tail.size() - skip);
            to.bytes.append(dropped.data(), dropped.size());
            to.bytes.append(tail.data() + skip, tail.size() - skip);
        }
        to.pushCopy(s.rowid(), offset, s.summary, same);
    }
}

template <typename N>
size_t IndexTree::liveBytes(const N& node)
{
    // a removal the node could not tell shared may count bytes twice
    return node.bytes.size() > node.garbage ? node.bytes.size() - node.garbage : 0;
}

template <typename N>
void IndexTree::compact(N& node, size_t capacity, size_t prefix)
{
    N packed;
    packed.bytes.reserve(std::max(liveBytes(node), capacity));
    // a node packed to grow keeps the room its keys had
    if (capacity > 0) packed.reserveKeys(node.keysCapacity());
    copyKeys(node, 0, node.count, packed, prefix);
    node.adoptKeys(packed);
    node.bytes.swap(packed.bytes);
    node.prefix = packed.prefix;
    node.garbage = 0;
}

IndexTree::Iterator IndexTree::insertBefore(Iterator at, std::string_view key, int64_t rowid)
{
    Leaf* leaf;
    unsigned pos;
    if (at.leaf_ == nullptr)
    {
        leaf = last_;
        pos = leaf->count;
    }
    else
    {
        leaf = const_cast<Leaf*>(at.leaf_);
        pos = at.pos_;
        if (pos == 0 && leaf->previous != nullptr)
        {
            // between two leaves: a run of rising keys that ended the leaf
            // before goes on there (a search for a key past the end of a leaf
            // answers with the next one's front) while the separator lies
            // above; otherwise the key starts this leaf, below the separator
            // that bounds it when that lies above
            Leaf* before = leaf->previous;
            if (before->lastInsert == before->count && separatorAbove(leaf, key, rowid))
            {
                leaf = before;
                pos = leaf->count;
            }
            else
                lowerSeparatorOf(leaf, key, rowid);
        }
    }
    // inserts in order (new _ids, loads, the next document of a run of
    // equal keys, a descending index's rising values) go on next to the
    // last one: a leaf that fills so splits where they go in
    const Direction direction = leaf->lastInsert == 0         ? Direction::none
                                : leaf->lastInsert == pos     ? Direction::rising
                                : leaf->lastInsert == pos + 1 ? Direction::falling
                                                              : Direction::none;
    if (leaf->count == leafCapacity && direction == Direction::none) shiftToNeighbour(leaf, pos);
    insertSlot(*leaf, pos, key, rowid);
    ++size_;
    ++version_;
    if (leaf->count > leafCapacity)
    {
        splitLeaf(leaf, pos, direction);
        if (pos >= leaf->count)
        {
            pos -= leaf->count;
            leaf = leaf->next;
        }
    }
    leaf->lastInsert = static_cast<uint8_t>(pos + 1);
    return Iterator(leaf, pos);
}

bool IndexTree::shiftToNeighbour(Leaf*& leaf, unsigned& pos)
{
    // a neighbour less than three quarters full takes half the difference
    // (eight entries or more: a shift copies the leaf's keys)
    constexpr unsigned roomy = leafCapacity * 3 / 4;
    std::string buffer;
    Leaf* next = leaf->next;
    if (next != nullptr && next->parent == leaf->parent && next->count < roomy)
    {
        const unsigned moved = (leaf->count - next->count) / 2;
        const unsigned keep = leaf->count - moved;
        for (unsigned i = leaf->count; i-- > keep;)
            insertSlot(*next, 0, leaf->keyAt(leaf->slotAt(i), buffer), leaf->rowidAt(i));
        leaf->count = keep;
        compact(*leaf);
        leaf->lastInsert = next->lastInsert = 0;
        resetSeparatorOf(next);
        // an entry between the two goes on below the separator
        if (pos > keep)
        {
            pos -= keep;
            leaf = next;
        }
        return true;
    }
    Leaf* previous = leaf->previous;
    if (previous != nullptr && previous->parent == leaf->parent && previous->count < roomy)
    {
        const unsigned moved = (leaf->count - previous->count) / 2;
        const unsigned before = previous->count;
        for (unsigned i = 0; i < moved; ++i)
            insertSlot(*previous, previous->count, leaf->keyAt(leaf->slotAt(i), buffer), leaf->rowidAt(i));
        leaf->eraseFront(moved);
        compact(*leaf);
        leaf->lastInsert = previous->lastInsert = 0;
        resetSeparatorOf(leaf);
        if (pos <= moved)
        {
            pos += before;
            leaf = previous;
        }
        else
            pos -= moved;
        return true;
    }
    return false;
}

void IndexTree::resetSeparatorOf(Leaf* right)
{
    Inner* parent = right->parent;
    unsigned i = 1;
    while (parent->children[i] != right) ++i;
    std::string buffer;
    const std::string_view key = right->keyAt(right->slotAt(0), buffer);
    removeSlot(*parent, i - 1);
    insertSlot(*parent, i - 1, key, right->rowidAt(0));
}

void IndexTree::lowerSeparatorOf(Leaf* leaf, std::string_view key, int64_t rowid)
{
    Node* child = leaf;
    for (Inner* parent = leaf->parent; parent != nullptr; child = parent, parent = parent->parent)
    {
        unsigned i = 0;
        while (parent->children[i] != child) ++i;
        if (i == 0) continue;
        const unsigned s = i - 1;
        std::string separator;
        if (compare(parent->keyAt(parent->slots[s], separator), parent->slots[s].rowid(), key, rowid) > 0)
        {
            removeSlot(*parent, s);
            // removeSlot shifted the separators: put the new one back in place
            insertSlot(*parent, s, key, rowid);
        }
        return;
    }
}

bool IndexTree::separatorAbove(const Leaf* leaf, std::string_view key, int64_t rowid) const
{
    const Node* child = leaf;
    for (const Inner* parent = leaf->parent; parent != nullptr; child = parent, parent = parent->parent)
    {
        unsigned i = 0;
        while (parent->children[i] != child) ++i;
        if (i == 0) continue;
        const unsigned s = i - 1;
        return compare(parent->keyAt(parent->slots[s], comparedKey()), parent->slots[s].rowid(), key, rowid) > 0;
    }
    return false;
}

unsigned IndexTree::splitPoint(unsigned count, unsigned pos, Direction direction)
{
    // rising: the node keeps what lies up to the new entry (at the end: all
    // but it), which the next ones follow; falling: it keeps what lies before
    // the new entry, which goes on with what follows it
    if (pos + 1 == count || direction == Direction::rising) return std::min(pos + 1, count - 1);
    if (pos == 0 || direction == Direction::falling) return std::max(pos, 1u);
    return count / 2;
}

void IndexTree::splitLeaf(Leaf* leaf, unsigned pos, Direction direction)
{
    const unsigned keep = splitPoint(leaf->count, pos, direction);
    // the half that takes the next inserts gets room for the keys of a full
    // leaf at once, instead of growing its bytes step by step (a copy and a
    // fresh block each time); a half they pass by keeps just its own
    // (after a split in half either may take them: each keeps its own, and
    // grows as they come)
    const bool half = keep == leaf->count / 2;
    const bool growsLeft = !half && pos < keep;
    const bool growsRight = !half && pos >= keep;
    const size_t full = liveBytes(*leaf);
    Leaf* right = new Leaf();
    right->bytes.reserve(growsRight ? full : 0);
    if (growsRight) right->keys.reserve(leaf->keys.size());
    copyKeys(*leaf, keep, leaf->count, *right);
    if (!growsRight) right->bytes.shrink_to_fit();
    leaf->count = keep;
    leaf->lastInsert = 0;
    compact(*leaf, growsLeft ? full : 0);
    right->previous = leaf;
    right->next = leaf->next;
    if (leaf->next != nullptr)
        leaf->next->previous = right;
    else
        last_ = right;
    leaf->next = right;
    std::string separator;
    insertInParent(leaf, right->keyAt(right->slotAt(0), separator), right->rowidAt(0), right);
}

void IndexTree::insertInParent(Node* left, std::string_view key, int64_t rowid, Node* right)
{
    Inner* parent = left->parent;
    if (parent == nullptr)
    {
        Inner* top = new Inner();
        top->leaf = false;
        top->children[0] = left;
        top->children[1] = right;
        insertSlot(*top, 0, key, rowid);
        left->parent = right->parent = top;
        root_ = top;
        return;
    }
    unsigned i = 0;
    while (parent->children[i] != left) ++i;
    std::memmove(&parent->children[i + 2], &parent->children[i + 1], (parent->count - i) * sizeof(Node*));
    parent->children[i + 1] = right;
    right->parent = parent;
    insertSlot(*parent, i, key, rowid);
    if (parent->count > innerCapacity) splitInner(parent, i);
}

void IndexTree::splitInner(Inner* inner, unsigned pos)
{
    // separators [0, mid) stay with children [0, mid]; separator mid goes up;
    // the rest move right
    const unsigned mid = splitPoint(inner->count, pos, Direction::none);
    Inner* right = new Inner();
    right->leaf = false;
    copyKeys(*inner, mid + 1, inner->count, *right);
    for (unsigned i = mid + 1; i <= inner->count; ++i)
    {
        Node* child = inner->children[i];
        right->children[i - mid - 1] = child;
        child->parent = right;
    }
    const Slot up = inner->slots[mid];
    std::string buffer;
    const std::string upKey(inner->keyAt(up, buffer));
    inner->count = mid;
    compact(*inner);
    insertInParent(inner, upKey, up.rowid(), right);
}

void IndexTree::erase(Iterator at)
{
    Leaf* leaf = const_cast<Leaf*>(at.leaf_);
    removeSlot(*leaf, at.pos_);
    leaf->lastInsert = 0;
    --size_;
    ++version_;
    if (leaf->count > 0 || leaf->parent == nullptr) return;
    // an empty leaf leaves the tree: iteration never meets one
    ++leavesFreed_;
    if (leaf->previous != nullptr)
        leaf->previous->next = leaf->next;
    else
        first_ = leaf->next;
    if (leaf->next != nullptr)
        leaf->next->previous = leaf->previous;
    else
        last_ = leaf->previous;
    removeChild(leaf->parent, leaf);
}

void IndexTree::removeChild(Inner* parent, Node* child)
{
    unsigned i = 0;
    while (parent->children[i] != child) ++i;
    // the child holds nothing by now (an empty leaf, or a node whose only
    // child went): delete the node alone
    if (child->leaf)
        delete static_cast<Leaf*>(child);
    else
        delete static_cast<Inner*>(child);
    if (parent->count == 0)
    {
        // its only child is gone: the node goes too (never the root, which
        // keeps two children or is replaced below)
        removeChild(parent->parent, parent);
        return;
    }
    // the separator below the child goes with it (the first child's: the one above)
    removeSlot(*parent, i > 0 ? i - 1 : 0);
    std::memmove(&parent->children[i], &parent->children[i + 1], (parent->count + 1 - i) * sizeof(Node*));
    while (!root_->leaf && root_->count == 0)
    {
        Inner* top = static_cast<Inner*>(root_);
        root_ = top->children[0];
        root_->parent = nullptr;
        delete top;
    }
}

} // namespace docserver
