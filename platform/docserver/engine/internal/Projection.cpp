/*
 * Compiles a find-style projection into a tree of path nodes with a few flags, then applies it to
 * documents. compile also works out whether the projection merely picks whole top-level fields,
 * and if so builds a name table by length. apply takes the cheapest way that fits: a plain copy, a
 * byte-level copy through applyTopLevel, the same copy through a BSON iterator, or a full parse
 * into a Value that applyTo reshapes with include or exclude. The ways are meant to agree on field
 * order, so a change to one has to be carried to the others.
 */
#include "Projection.h"

#include "BsonCompare.h"
#include "Updater.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace docserver {

// On failure this returns null with st set. A null spec gives a projection with its default
// settings.
std::unique_ptr<Projection> Projection::compile(const bson_t* spec, Status& st)
{
    std::unique_ptr<Projection> p(new Projection());
    if (spec == nullptr) return p;
    bson_iter_t it;
    bson_iter_init(&it, spec);
    int includes = 0, excludes = 0;
    bool idExplicit = false;
    while (bson_iter_next(&it))
    {
        const std::string path = bson_iter_key(&it);
        const bson_value_t* v = bson_iter_value(&it);
        if (path.empty() || path[0] == '$')
        {
            st = Error::make(ErrorCode::BadValue, "FieldPath field names may not start with '$'.");
            return nullptr;
        }
        bool include = true, slice = false;
        int64_t skip = 0, limit = 0;
        if (v->value_type == BSON_TYPE_DOCUMENT)
        {
            bson_iter_t m;
            bson_iter_init_from_data(&m, v->value.v_doc.data, v->value.v_doc.data_len);
            if (!bson_iter_next(&m))
            {
                st = Error::make(ErrorCode::BadValue, "An empty sub-projection is not a valid value. Found empty object at path");
                return nullptr;
            }
            const std::string op = bson_iter_key(&m);
            if (op == "$meta")
            {
                if (!BSON_ITER_HOLDS_UTF8(&m) || std::strcmp(bson_iter_utf8(&m, nullptr), "textScore") != 0)
                {
                    st = Error::make(ErrorCode::BadValue, "Unsupported argument to $meta");
                    return nullptr;
                }
                // A score field gets no tree node and is not counted as an inclusion, so {s:
                // {$meta: "textScore"}} alone keeps all the other fields and adds s.
                p->metaFields_.push_back(path);
                continue;
            }
            if (op == "$slice")
            {
                const bson_value_t* sv = bson_iter_value(&m);
                if (isNumber(sv->value_type))
                {
                    // A single number n > 0 keeps the first n items (skip 0, limit n). A negative
                    // one keeps the last: -2 becomes skip -2 and limit 2.
                    limit = static_cast<int64_t>(numberAsDouble(*sv));
                    skip = limit < 0 ? limit : 0;
                    if (limit < 0) limit = -limit;
                }
                else if (sv->value_type == BSON_TYPE_ARRAY)
                {
                    bson_iter_t a;
                    bson_iter_init_from_data(&a, sv->value.v_doc.data, sv->value.v_doc.data_len);
                    if (bson_iter_next(&a)) skip = static_cast<int64_t>(numberAsDouble(*bson_iter_value(&a)));
                    if (bson_iter_next(&a)) limit = static_cast<int64_t>(numberAsDouble(*bson_iter_value(&a)));
                }
                slice = true;
            }
            else
            {
                st = Error::make(ErrorCode::BadValue, "Unsupported projection option: " + path + ": { " + op + ": ... }");
                return nullptr;
            }
        }
        else if (v->value_type == BSON_TYPE_BOOL)
            include = v->value.v_bool;
        else if (isNumber(v->value_type))
            include = numberAsDouble(*v) != 0;
        else
        {
            st = Error::make(ErrorCode::BadValue, "Unsupported projection value for field " + path);
            return nullptr;
        }
        // A plain _id becomes a flag and stays out of both the tree and the counts. That lets {a:
        // 1, _id: 0} pass the mixing check below, and leaves the output code to place _id first.
        if (path == "_id" && !slice)
        {
            p->includeId_ = include;
            idExplicit = include;
            continue;
        }
        // Each part of a dotted path is one level of the tree: "a.b" makes a node a with a child
        // b, and the settings below land on b.
        Node* n = &p->root_;
        for (auto& part : paths::split(path)) n = &n->children[part];
        // A slice does not count as an inclusion or exclusion. {a: {$slice: 2}} alone therefore
        // ends as an exclusion projection that shortens a and keeps the rest, while {b: 1, a:
        // {$slice: 2}} returns b and the shortened a.
        if (slice)
        {
            n->hasSlice = true;
            n->sliceSkip = skip;
            n->sliceLimit = limit;
            continue;
        }
        n->leaf = true;
        if (include)
            ++includes;
        else
            ++excludes;
    }
    if (includes > 0 && excludes > 0)
    {
        st = Error::make(ErrorCode::BadValue, "Cannot do exclusion on field in inclusion projection");
        return nullptr;
    }
    // {_id: 1} alone (with $meta fields or not) is an inclusion projection
    p->inclusion_ = includes > 0 || (excludes == 0 && idExplicit);
    // This has to follow the assignment of inclusion_, which topLevelInclusion reads.
    p->topLevel_ = p->topLevelInclusion();
    if (p->topLevel_ && p->root_.children.size() > 255) p->topLevel_ = false; // (the table's places are bytes)
    if (p->topLevel_)
    {
        // The names are sorted by length, with 64 standing for 64 and longer. The loop below then
        // stores, for each length, the index of the first name at least that long, so bucket L
        // spans namesOfLength_[L] up to namesOfLength_[L + 1]. For "a", "b" and "title", entry 1
        // is 0, entries 2 to 5 are 2 and entry 6 is 3: bucket 1 holds two names and bucket 5 holds
        // one.
        for (auto& c : p->root_.children) p->topNames_.push_back(c.first);
        std::stable_sort(p->topNames_.begin(), p->topNames_.end(), [](const std::string& a, const std::string& b) {
            return std::min<size_t>(a.size(), 64) < std::min<size_t>(b.size(), 64);
        });
        size_t at = 0;
        for (size_t length = 0; length <= 65; ++length)
        {
            while (at < p->topNames_.size() && std::min<size_t>(p->topNames_[at].size(), 64) < length) ++at;
            p->namesOfLength_[length] = static_cast<uint8_t>(at);
        }
    }
    return p;
}

// Keeps up to limit items from skip on and leaves a non-array as it is. A negative skip counts
// from the end and stops at the start of the array: of 5 items, skip -2 with limit 2 keeps indexes
// 3 and 4, and skip -7 with limit 7 keeps all five.
static void sliceArray(Value& v, int64_t skip, int64_t limit)
{
    if (!v.isArray()) return;
    auto& items = v.items();
    const int64_t n = static_cast<int64_t>(items.size());
    int64_t start = skip < 0 ? std::max<int64_t>(0, n + skip) : std::min<int64_t>(skip, n);
    int64_t end = std::min<int64_t>(n, start + limit);
    std::vector<Value> kept(items.begin() + start, items.begin() + end);
    items = std::move(kept);
}

// Copies into dst the fields of src that the tree names, walking src so that the output keeps the
// document's order rather than the projection's.
void Projection::include(const Value& src, Value& dst, const Node& n) const
{
    for (auto& f : src.fields())
    {
        auto it = n.children.find(f.first);
        if (it == n.children.end()) continue;
        const Node& child = it->second;
        // A leaf is tested before its children, so with both "a" and "a.b" included the whole of a
        // is copied. A node with just a slice is also copied whole, then shortened.
        if (child.leaf || (child.children.empty() && child.hasSlice))
        {
            Value copy = f.second;
            if (child.hasSlice) sliceArray(copy, child.sliceSkip, child.sliceLimit);
            dst.fields().emplace_back(f.first, std::move(copy));
            continue;
        }
        // From here the path goes deeper than this field. A scalar has nothing below it and is
        // left out: "a.b" on {a: 5} yields no a.
        if (f.second.isDocument())
        {
            Value sub = Value::document();
            include(f.second, sub, child);
            dst.fields().emplace_back(f.first, std::move(sub));
        }
        else if (f.second.isArray())
        {
            // The path is applied to each document in the array, and other items are dropped:
            // "a.b" on {a: [1, {b: 2, c: 3}]} gives {a: [{b: 2}]}. A document without a match
            // stays as an empty one.
            Value arr = Value::array();
            for (auto& e : f.second.items())
                if (e.isDocument())
                {
                    Value sub = Value::document();
                    include(e, sub, child);
                    arr.items().push_back(std::move(sub));
                }
            dst.fields().emplace_back(f.first, std::move(arr));
        }
    }
}

// Removes the named fields in place. Unlike include, it leaves scalars and non-document array
// items on a deeper path untouched.
void Projection::exclude(Value& v, const Node& n) const
{
    auto& fields = v.fields();
    for (auto it = fields.begin(); it != fields.end();)
    {
        auto c = n.children.find(it->first);
        if (c == n.children.end())
        {
            ++it;
            continue;
        }
        if (c->second.leaf)
        {
            // erase returns the iterator to the following field, so this branch must not advance
            // it again.
            it = fields.erase(it);
            continue;
        }
        // The slice comes first, so deeper exclusions are applied just to the items that remain.
        if (c->second.hasSlice) sliceArray(it->second, c->second.sliceSkip, c->second.sliceLimit);
        if (it->second.isDocument())
            exclude(it->second, c->second);
        else if (it->second.isArray())
            for (auto& e : it->second.items())
                if (e.isDocument()) exclude(e, c->second);
        ++it;
    }
}

void Projection::applyTo(Value& doc, double textScore) const
{
    if (inclusion_)
    {
        Value out = Value::document();
        if (includeId_)
            if (const Value* id = doc.field("_id")) out.fields().emplace_back("_id", *id);
        include(doc, out, root_);
        doc = std::move(out);
    }
    else
    {
        if (!includeId_) doc.removeField("_id");
        exclude(doc, root_);
    }
    // Scores go in last, because an inclusion replaces the whole document and would lose a score
    // set earlier.
    for (auto& m : metaFields_) paths::set(doc, paths::split(m), Value::dbl(textScore));
}

// Tells whether the result is just whole top-level fields plus appended scores. Slices and deeper
// paths need a parsed Value. A score with a dotted name needs paths::set, and one named like _id
// or an included field would be appended as a second element instead of replacing the first.
bool Projection::topLevelInclusion() const
{
    if (!inclusion_) return false;
    for (auto& c : root_.children)
        if (!c.second.leaf || c.second.hasSlice || !c.second.children.empty()) return false;
    for (auto& m : metaFields_)
        if (m.find('.') != std::string::npos || m == "_id" || root_.children.count(m) != 0) return false;
    return true;
}

bson_t* Projection::apply(const uint8_t* data, uint32_t len, double textScore) const
{
    // Nothing is left out, shortened or added, so the bytes are copied unparsed.
    if (!inclusion_ && includeId_ && root_.children.empty() && metaFields_.empty())
        return bson_new_from_data(data, len);
    if (topLevel_)
    {
        if (bson_t* out = applyTopLevel(data, len, textScore)) return out;
        // whole top-level fields copied as they are: _id first, the others
        // in the document's order, then the scores
        bson_t* out = bson_new();
        bson_iter_t it;
        if (includeId_ && bson_iter_init_from_data(&it, data, len) && bson_iter_find(&it, "_id"))
            bson_append_iter(out, "_id", 3, &it);
        if (bson_iter_init_from_data(&it, data, len))
            while (bson_iter_next(&it))
            {
                const char* key = bson_iter_key(&it);
                if (std::strcmp(key, "_id") != 0 && root_.children.count(key) != 0)
                    bson_append_iter(out, key, static_cast<int>(bson_iter_key_len(&it)), &it);
            }
        for (auto& m : metaFields_) bson_append_double(out, m.c_str(), static_cast<int>(m.size()), textScore);
        return out;
    }
    Value doc = Value::fromData(data, len, false);
    applyTo(doc, textScore);
    return doc.toBson();
}

// Null means that this way does not apply, and apply then falls back to the iterator. That happens
// for a length or name that does not add up, a value valueSize cannot measure, or an oversized
// result.
bson_t* Projection::applyTopLevel(const uint8_t* data, uint32_t len, double textScore) const
{
    // The same document as the iterator's way below: the first _id, then
    // every element with an included name in the document's order (an
    // element named _id stays out of that), then the scores. The elements
    // are found by stepping over each by its size, and their bytes copied
    // as they are (what bson_append_iter writes for these types).
    if (len < 5 || data[len - 1] != 0) return nullptr;
    int32_t declared;
    std::memcpy(&declared, data, 4);
    if (declared < 0 || static_cast<uint32_t>(declared) != len) return nullptr;

    struct Span
    {
        uint32_t at, size;
    };
    // Both buffers are kept per thread to spare an allocation for each document. spans is cleared
    // on every call, and bytes is resized and overwritten once the total is known.
    thread_local std::vector<Span> spans;
    thread_local std::vector<uint8_t> bytes;
    spans.clear();
    Span id{0, 0};
    // Four bytes of length and the closing zero byte, which even an empty document has.
    size_t total = 4 + 1;
    const size_t end = len - 1;
    size_t p = 4;
    while (p < end)
    {
        const uint8_t type = data[p];
        // names are short: a loop of our own beats a call to memchr
        const uint8_t* key = data + p + 1;
        const size_t room = end - (p + 1);
        const size_t keyLength = nameLength(key, room);
        // A length that reaches the end of the room is taken as a name without its zero byte.
        if (keyLength == room) return nullptr;
        const size_t v = p + 1 + keyLength + 1;
        size_t size = 0;
        if (!valueSize(type, data + v, end - v, size)) return nullptr;
        const size_t next = v + size;
        const uint32_t elementSize = static_cast<uint32_t>(next - p);
        if (keyLength == 3 && key[0] == '_' && key[1] == 'i' && key[2] == 'd')
        {
            // A size of 0 marks _id as not yet seen, as a real element has at least its type byte
            // and name. Later elements named _id are skipped.
            if (includeId_ && id.size == 0)
            {
                id = {static_cast<uint32_t>(p), elementSize};
                total += elementSize;
            }
        }
        else
        {
            // Just the names of this length are compared. Bucket 64 mixes longer names, so the
            // full size is still checked before memcmp.
            const size_t bucket = std::min<size_t>(keyLength, 64);
            for (size_t n = namesOfLength_[bucket]; n < namesOfLength_[bucket + 1]; ++n)
            {
                const std::string& name = topNames_[n];
                if (name.size() == keyLength && static_cast<uint8_t>(name[0]) == key[0] && std::memcmp(name.data(), key, keyLength) == 0)
                {
                    spans.push_back({static_cast<uint32_t>(p), elementSize});
                    total += elementSize;
                    break;
                }
            }
        }
        p = next;
    }
    // The walk has to end exactly on the document's closing zero byte.
    if (p != end) return nullptr;
    // A score takes a type byte, its name, a zero byte and 8 bytes of double: 11 bytes for a field
    // named "s". This sum must match what the last loop writes.
    for (auto& m : metaFields_) total += 1 + m.size() + 1 + 8;
    if (total > static_cast<size_t>(INT32_MAX)) return nullptr;

    bytes.resize(total);
    uint8_t* out = bytes.data();
    const int32_t outLength = static_cast<int32_t>(total);
    std::memcpy(out, &outLength, 4);
    size_t w = 4;
    if (id.size != 0)
    {
        std::memcpy(out + w, data + id.at, id.size);
        w += id.size;
    }
    for (auto& s : spans)
    {
        std::memcpy(out + w, data + s.at, s.size);
        w += s.size;
    }
    for (auto& m : metaFields_)
    {
        out[w++] = BSON_TYPE_DOUBLE;
        std::memcpy(out + w, m.data(), m.size());
        w += m.size();
        out[w++] = 0;
        const double le = BSON_DOUBLE_TO_LE(textScore);
        std::memcpy(out + w, &le, 8);
        w += 8;
    }
    // The closing byte counted in total from the start; w now equals total.
    out[w++] = 0;
    // bson_new_from_data copies the bytes, so the next call on this thread can reuse the buffer
    // while the caller keeps its result.
    return bson_new_from_data(out, w);
}

} // namespace docserver
