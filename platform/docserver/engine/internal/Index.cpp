/*
 * Turns documents into sorted index keys and answers lookups, scans and counts over them. keysFor
 * gathers the values at each field path and builds keys, BSON documents with empty element names,
 * which go into entries_ together with the document's rowid. A unique index runs checkUnique
 * before add; the place it finds is reused by addEntry as long as the tree's version has not
 * changed. distinctFirst_, the number of different first values, has to follow every change of
 * entries_: single inserts and removals adjust it by looking at neighbours, bulk changes recount
 * it. Text fields are handed to text_, which keeps its own data and image.
 */
#include "Index.h"

#include "IndexImage.h"

#include "FieldPath.h"

#include "BsonCompare.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace docserver {

namespace {

/** One indexed value (wrapped: bson_value_t carries an alignment attribute). */
struct KeyValue
{
    // A shallow copy: strings, arrays and documents still point into the buffer they were read
    // from, so the value must not outlive that buffer.
    bson_value_t v;
};

/** Values at path, array leaves spread; found=false when absent. */
void collect(const uint8_t* data, uint32_t len, bool isArray, const std::vector<std::string>& parts, size_t i,
             std::vector<KeyValue>& out, bool& found, bool& sawArray)
{
    // Handles the value found for parts[i]: the last part records it, an earlier part goes on into
    // it with the next one. For "a.b" and {a: [{b: 1}, {b: 2}]}, the array at a is entered, both
    // of its documents are searched for b, and out receives 1 and 2. A scalar before the last part
    // leads nowhere and adds nothing.
    auto visit = [&](const bson_value_t& v) {
        if (i + 1 == parts.size())
        {
            found = true;
            if (v.value_type == BSON_TYPE_ARRAY)
            {
                sawArray = true;
                bson_iter_t a;
                bool any = false;
                if (bson_iter_init_from_data(&a, v.value.v_doc.data, v.value.v_doc.data_len))
                    while (bson_iter_next(&a))
                    {
                        out.push_back({*bson_iter_value(&a)});
                        any = true;
                    }
                // An empty array still leaves one undefined value, so the field counts as found
                // and does not get the null that keysFor gives a missing field.
                if (!any)
                {
                    bson_value_t u;
                    u.value_type = BSON_TYPE_UNDEFINED;
                    out.push_back({u});
                }
            }
            else
                out.push_back({v});
            return;
        }
        if (v.value_type == BSON_TYPE_DOCUMENT)
            collect(v.value.v_doc.data, v.value.v_doc.data_len, false, parts, i + 1, out, found, sawArray);
        else if (v.value_type == BSON_TYPE_ARRAY)
        {
            sawArray = true;
            collect(v.value.v_doc.data, v.value.v_doc.data_len, true, parts, i + 1, out, found, sawArray);
        }
    };
    if (!isArray)
    {
        bson_value_t v;
        // Quick lookup first: 1 delivers the value, another result from zero up ends the search
        // without one, and a negative result falls through to the libbson iterator below.
        const int where = findTopLevelValue(data, len, parts[i], v);
        if (where == 1) visit(v);
        if (where >= 0) return;
    }
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, data, len)) return;
    if (isArray)
    {
        // The array itself uses up no part of the path, so i is passed on unchanged. Elements that
        // are not documents are skipped, since they can hold no named field.
        while (bson_iter_next(&it))
            if (BSON_ITER_HOLDS_DOCUMENT(&it))
            {
                const bson_value_t* v = bson_iter_value(&it);
                collect(v->value.v_doc.data, v->value.v_doc.data_len, false, parts, i, out, found, sawArray);
            }
        return;
    }
    if (bson_iter_find_w_len(&it, parts[i].data(), static_cast<int>(parts[i].size())))
        visit(*bson_iter_value(&it));
}

/** The bytes of a key element (empty name) holding v, as bson_append_value
    writes them: 0 for a type written only through libbson. */
size_t keyElementSize(const bson_value_t& v)
{
    // The 2 in each case is the type byte and the terminator of the empty name. A string adds its
    // 4-byte length, its bytes and a closing zero, so "abc" takes 2 + 4 + 3 + 1 = 10 bytes.
    switch (v.value_type)
    {
        case BSON_TYPE_UTF8: return 2 + 4 + static_cast<size_t>(v.value.v_utf8.len) + 1;
        case BSON_TYPE_INT32: return 2 + 4;
        case BSON_TYPE_INT64:
        case BSON_TYPE_DOUBLE:
        case BSON_TYPE_DATE_TIME: return 2 + 8;
        case BSON_TYPE_OID: return 2 + 12;
        case BSON_TYPE_BOOL: return 2 + 1;
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_MINKEY:
        case BSON_TYPE_MAXKEY: return 2;
        // Zero makes keysFor build the whole key through libbson, even when its other fields are
        // of the kinds above.
        default: return 0;
    }
}

/** Writes the key element of v (keyElementSize bytes) at `at`. */
void writeKeyElement(const bson_value_t& v, char* at)
{
    // Must write exactly as many bytes as keyElementSize reports, because keysFor sizes the buffer
    // and places the next element by that number.
    at[0] = static_cast<char>(v.value_type);
    at[1] = 0;
    char* value = at + 2;
    switch (v.value_type)
    {
        case BSON_TYPE_UTF8:
        {
            // BSON counts the closing zero in a string's length; nextKeyValue takes the 1 off
            // again when it reads the string.
            const int32_t length = static_cast<int32_t>(v.value.v_utf8.len + 1);
            std::memcpy(value, &length, 4);
            if (v.value.v_utf8.len > 0) std::memcpy(value + 4, v.value.v_utf8.str, v.value.v_utf8.len);
            value[4 + v.value.v_utf8.len] = 0;
            return;
        }
        case BSON_TYPE_INT32: std::memcpy(value, &v.value.v_int32, 4); return;
        case BSON_TYPE_INT64: std::memcpy(value, &v.value.v_int64, 8); return;
        case BSON_TYPE_DOUBLE: std::memcpy(value, &v.value.v_double, 8); return;
        case BSON_TYPE_DATE_TIME: std::memcpy(value, &v.value.v_datetime, 8); return;
        case BSON_TYPE_OID: std::memcpy(value, v.value.v_oid.bytes, 12); return;
        case BSON_TYPE_BOOL: value[0] = v.value.v_bool ? 1 : 0; return;
        // Null, undefined and the min and max keys are complete with their type byte and empty
        // name.
        default: return;
    }
}

// libbson prints whole documents, so the value is wrapped as field v and the wrapping is cut off
// again: 5 becomes { "v" : 5 }, and removing the 8 leading and 2 trailing characters leaves 5.
// Text without the expected start is returned as it is. Used for duplicate key messages.
std::string valueJson(const bson_value_t& v)
{
    bson_t* d = bson_new();
    bson_append_value(d, "v", 1, &v);
    size_t len = 0;
    char* json = bson_as_relaxed_extended_json(d, &len);
    std::string s = json != nullptr ? json : "";
    bson_free(json);
    bson_destroy(d);
    const std::string prefix = "{ \"v\" : ";
    if (s.compare(0, prefix.size(), prefix) == 0 && s.size() >= prefix.size() + 2)
        s = s.substr(prefix.size(), s.size() - prefix.size() - 2);
    return s;
}

// Leaves d untouched when the value is not a number; the reading of weights in fromSpec relies on
// that to keep its default of 1.
bool numberValue(const bson_iter_t& it, double& d)
{
    const bson_value_t* v = bson_iter_value(const_cast<bson_iter_t*>(&it));
    if (!isNumber(v->value_type)) return false;
    d = numberAsDouble(*v);
    return true;
}

} // namespace

namespace {
/** Reads the next element of an index key (our own documents with empty
    names) without a full iterator; false at the end. Rare types go through
    bson_iter. */
bool nextKeyValue(std::string_view key, size_t& pos, bson_value_t& out)
{
    const auto* p = reinterpret_cast<const uint8_t*>(key.data());
    // A zero where a type byte belongs is the terminator of the key document, so it ends the
    // elements just as running out of bytes does.
    if (pos >= key.size() || p[pos] == 0) return false;
    const uint8_t type = p[pos];
    const size_t v = pos + 2; // type byte, empty name's terminator
    auto le32 = [&](size_t at) { int32_t x; std::memcpy(&x, p + at, 4); return x; };
    auto le64 = [&](size_t at) { int64_t x; std::memcpy(&x, p + at, 8); return x; };
    switch (type)
    {
        case BSON_TYPE_UTF8:
            out.value_type = BSON_TYPE_UTF8;
            out.value.v_utf8.len = static_cast<uint32_t>(le32(v) - 1);
            // The string is not copied: out points into the key's bytes and is valid only as long
            // as they stay in place.
            out.value.v_utf8.str = const_cast<char*>(key.data() + v + 4);
            pos = v + 4 + out.value.v_utf8.len + 1;
            return true;
        case BSON_TYPE_INT32:
            out.value_type = BSON_TYPE_INT32;
            out.value.v_int32 = le32(v);
            pos = v + 4;
            return true;
        case BSON_TYPE_INT64:
            out.value_type = BSON_TYPE_INT64;
            out.value.v_int64 = le64(v);
            pos = v + 8;
            return true;
        case BSON_TYPE_DOUBLE:
        {
            out.value_type = BSON_TYPE_DOUBLE;
            std::memcpy(&out.value.v_double, p + v, 8);
            pos = v + 8;
            return true;
        }
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_MINKEY:
        case BSON_TYPE_MAXKEY:
            out.value_type = static_cast<bson_type_t>(type);
            pos = v;
            return true;
        default:
        {
            // libbson is started at the element's offset with a name length of 0, and its own
            // offset of the following element becomes the new pos.
            bson_iter_t it;
            if (!bson_iter_init_from_data_at_offset(&it, p, key.size(), static_cast<uint32_t>(pos), 0)) return false;
            out = *bson_iter_value(&it);
            pos = it.next_off;
            return true;
        }
    }
}
} // namespace

namespace {
/** Compares the elements at pa and pb in place when both are strings, both
    object ids or both 64-bit integers (most index keys), moving past them;
    false for any other pair, which the general path compares. */
bool compareSameKindInPlace(std::string_view a, size_t& pa, std::string_view b, size_t& pb, int& result)
{
    // When false is returned, pa, pb and result have not been changed, so the caller can read the
    // same two elements again the general way.
    if (pa + 2 > a.size() || pb + 2 > b.size()) return false;
    const auto* x = reinterpret_cast<const uint8_t*>(a.data());
    const auto* y = reinterpret_cast<const uint8_t*>(b.data());
    const uint8_t type = x[pa];
    if (type != y[pb]) return false;
    // our keys have empty element names: the value starts two bytes in
    const size_t va = pa + 2, vb = pb + 2;
    if (type == BSON_TYPE_UTF8)
    {
        if (va + 4 > a.size() || vb + 4 > b.size()) return false;
        int32_t la, lb;
        std::memcpy(&la, x + va, 4);
        std::memcpy(&lb, y + vb, 4);
        // A stored length includes the closing zero and is therefore at least 1. The whole string
        // must lie within its key before any of its bytes are compared.
        if (la < 1 || lb < 1 || va + 4 + static_cast<size_t>(la) > a.size() || vb + 4 + static_cast<size_t>(lb) > b.size()) return false;
        const auto sa = static_cast<size_t>(la - 1), sb = static_cast<size_t>(lb - 1);
        // Strings order by their bytes, and where one is the start of the other the shorter comes
        // first: "ab" before "abc".
        const int c = std::memcmp(x + va + 4, y + vb + 4, std::min(sa, sb));
        result = c != 0 ? (c < 0 ? -1 : 1) : (sa < sb ? -1 : (sa > sb ? 1 : 0));
        pa = va + 4 + sa + 1;
        pb = vb + 4 + sb + 1;
        return true;
    }
    if (type == BSON_TYPE_OID)
    {
        if (va + 12 > a.size() || vb + 12 > b.size()) return false;
        const int c = std::memcmp(x + va, y + vb, 12);
        result = c < 0 ? -1 : (c > 0 ? 1 : 0);
        pa = va + 12;
        pb = vb + 12;
        return true;
    }
    if (type == BSON_TYPE_INT64)
    {
        if (va + 8 > a.size() || vb + 8 > b.size()) return false;
        int64_t ia, ib;
        std::memcpy(&ia, x + va, 8);
        std::memcpy(&ib, y + vb, 8);
        result = ia < ib ? -1 : (ia > ib ? 1 : 0);
        pa = va + 8;
        pb = vb + 8;
        return true;
    }
    return false;
}
} // namespace

// Compares element by element and lets the first difference decide, turned around where that field
// is descending. With directions {1, -1}, the keys (5, "a") and (5, "b") tie on 5, then "a" < "b"
// is reversed, so (5, "b") sorts first. Elements beyond the directions count as ascending.
int compareIndexKeys(std::string_view a, std::string_view b, const std::vector<int>& directions)
{
    // The first 4 bytes are the document's length; the elements begin after them.
    size_t pa = 4, pb = 4;
    for (size_t i = 0;; ++i)
    {
        int same = 0;
        if (compareSameKindInPlace(a, pa, b, pb, same))
        {
            if (same != 0) return i < directions.size() && directions[i] < 0 ? -same : same;
            continue;
        }
        // the same bytes are the same values (runs of one value of another
        // kind); keys that start with a string or a number were compared
        // above without reading them twice
        if (i == 0 && a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return 0;
        bson_value_t va, vb;
        const bool ha = nextKeyValue(a, pa, va), hb = nextKeyValue(b, pb, vb);
        // A key that runs out first sorts first, whatever the directions say. firstWithPrefix and
        // the range scans depend on this: a key of just the leading values lands before all
        // entries that begin with them.
        if (!ha || !hb) return ha == hb ? 0 : (ha ? 1 : -1);
        const int c = compareValues(va, vb);
        if (c != 0) return i < directions.size() && directions[i] < 0 ? -c : c;
    }
}

Index::~Index()
{
    // Both documents belong to the index. Either can still be null when fromSpec gave up on the
    // specification halfway.
    if (description_ != nullptr) bson_destroy(description_);
    if (keyPattern_ != nullptr) bson_destroy(keyPattern_);
}

// The result is used without a null check because this fixed specification passes all of
// fromSpec's tests. Uniqueness is switched on afterwards, so neither the stored specification nor
// the description mentions it, and emptyCopy has to carry the flag over itself.
std::unique_ptr<Index> Index::idIndex()
{
    bson_t* spec = BCON_NEW("key", "{", "_id", BCON_INT32(1), "}", "name", BCON_UTF8("_id_"));
    Status st;
    auto ix = fromSpec(spec, st);
    bson_destroy(spec);
    ix->unique_ = true;
    return ix;
}

// Reads the key pattern first, then the options, and last builds the description that is listed to
// clients. On failure it returns null with the reason in st; on success st is left as it was.
std::unique_ptr<Index> Index::fromSpec(const bson_t* spec, Status& st)
{
    std::unique_ptr<Index> ix(new Index());
    // The exact bytes are kept: emptyCopy parses them again, and readImage accepts an image only
    // when it carries the same bytes.
    ix->storedSpec_.assign(reinterpret_cast<const char*>(bson_get_data(spec)), spec->len);
    bson_iter_t it;
    if (!bson_iter_init_find(&it, spec, "key") || !BSON_ITER_HOLDS_DOCUMENT(&it))
    {
        st = Error::make(ErrorCode::FailedToParse, "The 'key' field is a required property of an index specification");
        return nullptr;
    }
    uint32_t klen;
    const uint8_t* kdata;
    bson_iter_document(&it, &klen, &kdata);
    // The index takes its own copy, so the pattern does not depend on the caller's specification
    // staying alive.
    ix->keyPattern_ = bson_new_from_data(kdata, klen);

    std::vector<std::pair<std::string, double>> textFields;
    std::string generatedName;
    bson_iter_t k;
    bson_iter_init(&k, ix->keyPattern_);
    while (bson_iter_next(&k))
    {
        const std::string field = bson_iter_key(&k);
        // Collects the name used when the specification gives none: {a: 1, b: -1} becomes
        // a_1_b_-1.
        if (!generatedName.empty()) generatedName += "_";
        double d;
        if (numberValue(k, d))
        {
            // The sign of the number is the direction, which zero and NaN do not have.
            if (d == 0 || std::isnan(d))
            {
                st = Error::make(ErrorCode::CannotCreateIndex, "Values in the index key pattern can't be 0 or NaN");
                return nullptr;
            }
            Field f;
            f.path = field;
            f.parts = splitFieldPath(field);
            // Only the sign is kept here, while the generated name keeps the number itself: {a: 2}
            // sorts like {a: 1} but is named a_2.
            f.direction = d > 0 ? 1 : -1;
            ix->fields_.push_back(f);
            ix->directions_.push_back(f.direction);
            const bson_value_t* v = bson_iter_value(&k);
            if (v->value_type == BSON_TYPE_INT32)
                generatedName += field + "_" + std::to_string(v->value.v_int32);
            else if (v->value_type == BSON_TYPE_INT64)
                generatedName += field + "_" + std::to_string(v->value.v_int64);
            else
            {
                // %g drops a needless fraction, so a double 1.0 is named like the integer 1, while
                // 1.5 keeps its fraction.
                char buf[32];
                snprintf(buf, sizeof buf, "%g", d);
                generatedName += field + "_" + buf;
            }
        }
        else if (BSON_ITER_HOLDS_UTF8(&k) && std::strcmp(bson_iter_utf8(&k, nullptr), "text") == 0)
        {
            // Text fields go to a list of their own and not into fields_, with weight 1 until the
            // weights option says otherwise.
            textFields.emplace_back(field, 1.0);
            generatedName += field + "_text";
        }
        else
        {
            const std::string plugin = BSON_ITER_HOLDS_UTF8(&k) ? bson_iter_utf8(&k, nullptr) : "?";
            st = Error::make(ErrorCode::CannotCreateIndex, "Unknown index plugin '" + plugin + "'");
            return nullptr;
        }
    }
    if (ix->fields_.empty() && textFields.empty())
    {
        st = Error::make(ErrorCode::CannotCreateIndex, "Index keys cannot be an empty field.");
        return nullptr;
    }

    std::string defaultLanguage = "english", languageOverride = "language";
    bson_iter_t o;
    bson_iter_init(&o, spec);
    while (bson_iter_next(&o))
    {
        const std::string key = bson_iter_key(&o);
        if (key == "name")
        {
            if (!BSON_ITER_HOLDS_UTF8(&o))
            {
                st = Error::make(ErrorCode::TypeMismatch, "The field 'name' must be a string");
                return nullptr;
            }
            ix->name_ = bson_iter_utf8(&o, nullptr);
        }
        else if (key == "unique")
            ix->unique_ = bson_iter_as_bool(&o);
        else if (key == "sparse")
            ix->sparse_ = bson_iter_as_bool(&o);
        else if (key == "weights" && BSON_ITER_HOLDS_DOCUMENT(&o))
        {
            bson_iter_t w;
            bson_iter_recurse(&o, &w);
            while (bson_iter_next(&w))
            {
                // A weight that is not a number leaves this default of 1 in place.
                double d = 1;
                numberValue(w, d);
                bool known = false;
                for (auto& f : textFields)
                    if (f.first == bson_iter_key(&w))
                    {
                        f.second = d;
                        known = true;
                    }
                // A field named only in the weights becomes a text field too. On an index without
                // text keys, this alone makes it a text index.
                if (!known) textFields.emplace_back(bson_iter_key(&w), d);
            }
        }
        else if (key == "default_language" && BSON_ITER_HOLDS_UTF8(&o))
            defaultLanguage = bson_iter_utf8(&o, nullptr);
        else if (key == "language_override" && BSON_ITER_HOLDS_UTF8(&o))
            languageOverride = bson_iter_utf8(&o, nullptr);
    }
    if (ix->name_.empty()) ix->name_ = generatedName;
    if (!textFields.empty())
    {
        if (defaultLanguage != "english" && defaultLanguage != "en" && defaultLanguage != "none")
        {
            st = Error::make(ErrorCode::CannotCreateIndex, "default_language '" + defaultLanguage + "' is not supported");
            return nullptr;
        }
        // Sorted by field name, so that the same fields given in another order lead to the same
        // list, which sameKey compares.
        std::sort(textFields.begin(), textFields.end());
        ix->text_ = std::make_unique<TextIndex>(textFields);
    }

    // listIndexes form
    bson_t* d = bson_new();
    BSON_APPEND_INT32(d, "v", 2);
    if (ix->text_)
    {
        bson_t key;
        BSON_APPEND_DOCUMENT_BEGIN(d, "key", &key);
        // The text fields do not appear in the listed key under their own names: the _fts and
        // _ftsx entries stand for them, and the weights below name them.
        for (auto& f : ix->fields_) BSON_APPEND_INT32(&key, f.path.c_str(), f.direction);
        BSON_APPEND_UTF8(&key, "_fts", "text");
        BSON_APPEND_INT32(&key, "_ftsx", 1);
        bson_append_document_end(d, &key);
    }
    else
        BSON_APPEND_DOCUMENT(d, "key", ix->keyPattern_);
    BSON_APPEND_UTF8(d, "name", ix->name_.c_str());
    // The _id index is listed without the unique flag, even if its specification sets one.
    if (ix->unique_ && ix->name_ != "_id_") BSON_APPEND_BOOL(d, "unique", true);
    if (ix->sparse_) BSON_APPEND_BOOL(d, "sparse", true);
    if (ix->text_)
    {
        bson_t w;
        BSON_APPEND_DOCUMENT_BEGIN(d, "weights", &w);
        for (auto& f : textFields)
        {
            // Whole weights are listed as integers: 2.0 appears as 2, while 2.5 stays a double.
            if (f.second == std::floor(f.second))
                BSON_APPEND_INT32(&w, f.first.c_str(), static_cast<int32_t>(f.second));
            else
                BSON_APPEND_DOUBLE(&w, f.first.c_str(), f.second);
        }
        bson_append_document_end(d, &w);
        BSON_APPEND_UTF8(d, "default_language", defaultLanguage.c_str());
        BSON_APPEND_UTF8(d, "language_override", languageOverride.c_str());
        BSON_APPEND_INT32(d, "textIndexVersion", 3);
    }
    // Handed over last, once no further error return can follow; the destructor frees it from here
    // on.
    ix->description_ = d;
    return ix;
}

// Text indexes are compared by their fields alone. Others match when their patterns are equal byte
// for byte or when paths and directions agree in order, so {a: 1} and {a: 1.0} are the same key.
bool Index::sameKey(const Index& other) const
{
    if (isText() != other.isText()) return false;
    if (isText())
        return text_->fields() == other.text_->fields();
    return bson_equal(keyPattern_, other.keyPattern_) || (fields_.size() == other.fields_.size() && [&] {
               for (size_t i = 0; i < fields_.size(); ++i)
                   if (fields_[i].path != other.fields_[i].path || fields_[i].direction != other.fields_[i].direction) return false;
               return true;
           }());
}

// The name is left out on purpose of the comparison: two indexes that differ only in name have the
// same definition.
bool Index::sameDefinition(const Index& other) const
{
    return sameKey(other) && unique_ == other.unique_ && sparse_ == other.sparse_;
}

// Builds a new index from the stored specification, with no entries. Returns null if the stored
// bytes cannot be read or parsed; the reason is not passed on.
std::unique_ptr<Index> Index::emptyCopy() const
{
    bson_t spec;
    // A view of storedSpec_ that owns nothing, so it needs no bson_destroy.
    if (!bson_init_static(&spec, reinterpret_cast<const uint8_t*>(storedSpec_.data()), storedSpec_.size())) return nullptr;
    Status st;
    auto copy = fromSpec(&spec, st);
    if (copy) copy->unique_ = unique_; // the _id index is unique without saying so
    return copy;
}

// Notes arrays on the index itself: multikey_ is switched on here and never off, since documents
// with arrays may remain after this one is gone. The overload with sawAnyArray reports the array
// to its caller and leaves the index unchanged.
void Index::keysFor(const uint8_t* data, uint32_t len, std::vector<std::string>& out) const
{
    bool sawArray = false;
    keysFor(data, len, out, sawArray);
    if (sawArray) const_cast<Index*>(this)->multikey_ = true;
}

// Makes one key for each combination of the fields' values, without duplicates. out is emptied
// first and stays empty for a document that a sparse index leaves out.
void Index::keysFor(const uint8_t* data, uint32_t len, std::vector<std::string>& out, bool& sawAnyArray) const
{
    sawAnyArray = false;
    out.clear();
    // kept per thread: keys of new documents are read on several threads
    thread_local std::vector<std::vector<KeyValue>> perField;
    thread_local std::vector<size_t> pos;
    // The buffer only grows. It is shared by all indexes used on this thread, so loops must run to
    // fields_.size() and not to perField.size().
    if (perField.size() < fields_.size()) perField.resize(fields_.size());
    bool anyFound = false;
    for (size_t f = 0; f < fields_.size(); ++f)
    {
        perField[f].clear();
        bool found = false, sawArray = false;
        collect(data, len, false, fields_[f].parts, 0, perField[f], found, sawArray);
        sawAnyArray = sawAnyArray || sawArray;
        if (perField[f].empty())
        {
            // A missing field is indexed as null, so the document still gets a key and lookups by
            // position in the key stay aligned with fields_.
            bson_value_t n;
            n.value_type = BSON_TYPE_NULL;
            perField[f].push_back({n});
        }
        anyFound = anyFound || found;
    }
    // A sparse index leaves a document out only when none of its fields exists. A field present
    // with the value null counts as found.
    if (sparse_ && !anyFound) return;
    // cartesian product (parallel arrays are rare; capped)
    pos.assign(fields_.size(), 0);
    // pos works like an odometer whose last field turns fastest: a: [1, 2] and b: [3, 4] give (1,
    // 3), (1, 4), (2, 3), (2, 4). Combinations beyond the first 100000 get no key.
    for (int guard = 0; guard < 100000; ++guard)
    {
        // the common kinds of values are written straight into the key,
        // byte for byte as libbson would write them
        size_t size = 4 + 1;
        // Starts from 5 bytes, the length and the closing zero, so a single int32 makes a key of 5
        // + 6 = 11 bytes. Size 0 marks a value that only libbson writes and stops the adding up.
        for (size_t f = 0; f < fields_.size() && size != 0; ++f)
        {
            const size_t element = keyElementSize(perField[f][pos[f]].v);
            size = element == 0 ? 0 : size + element;
        }
        std::string& key = out.emplace_back();
        if (size != 0)
        {
            key.resize(size);
            const auto length = static_cast<int32_t>(size);
            std::memcpy(key.data(), &length, 4);
            size_t at = 4;
            for (size_t f = 0; f < fields_.size(); ++f)
            {
                writeKeyElement(perField[f][pos[f]].v, key.data() + at);
                at += keyElementSize(perField[f][pos[f]].v);
            }
            // at has reached the last byte by now, which closes the document.
            key[at] = 0;
        }
        else
        {
            bson_t built;
            bson_init(&built);
            for (size_t f = 0; f < fields_.size(); ++f) bson_append_value(&built, "", 0, &perField[f][pos[f]].v);
            key.assign(reinterpret_cast<const char*>(bson_get_data(&built)), built.len);
            bson_destroy(&built);
        }
        // Moves on to the next combination: a field that runs past its last value starts over and
        // carries into the field before it.
        size_t f = fields_.size();
        while (f > 0)
        {
            --f;
            if (++pos[f] < perField[f].size()) break;
            pos[f] = 0;
            if (f == 0)
            {
                // The first field has started over as well, so all combinations are done; the
                // marker tells this apart from a break at field 0.
                f = SIZE_MAX;
                break;
            }
        }
        // Without plain fields, as in a pure text index, there is just the one empty key and
        // nothing to turn.
        if (f == SIZE_MAX || fields_.empty()) break;
    }
    if (out.size() > 1)
    {
        // The order here is plain byte order, good only for finding duplicates; the tree applies
        // its own. An array such as [1, 1] produces the same key twice and must end up with one
        // entry.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
}

// Fails if another document already holds one of the keys. Entries of rowid itself are passed
// over, so a document that keeps its key does not collide with itself.
Status Index::checkUnique(const std::vector<std::string>& keys, int64_t rowid, const std::string& ns) const
{
    if (!unique_) return Status::OK();
    for (auto& k : keys)
    {
        // the place found is where an insert of k that follows goes (one key:
        // with several, the last key's place is kept and the others search)
        checkedVersion_ = entries_.version();
        // INT64_MIN puts the key before all its possible entries, so being after the last entry
        // even so means that nothing here holds the key.
        if (afterLast(k, INT64_MIN)) // above every key held
        {
            checkedAt_ = entries_.end();
            continue;
        }
        // Starts at the first entry with this key; all others with the same key follow directly,
        // as the rowid orders only among equal keys.
        auto it = entries_.lowerBound(k, INT64_MIN);
        checkedAt_ = it;
        thread_local std::string held;
        for (; it != entries_.end() && compareIndexKeys(it.key(held), k, directions_) == 0; ++it)
        {
            if (it.rowid() == rowid) continue;
            std::string dup = "{ ";
            bson_iter_t ki;
            bson_iter_init_from_data(&ki, reinterpret_cast<const uint8_t*>(k.data()), k.size());
            size_t f = 0;
            while (bson_iter_next(&ki))
            {
                if (f > 0) dup += ", ";
                // The elements of a key stand in the order of fields_, which is how the nameless
                // values get their paths back, as in { a: 5, b: "x" }.
                dup += fields_[f].path + ": " + valueJson(*bson_iter_value(&ki));
                ++f;
            }
            dup += " }";
            return Error::make(ErrorCode::DuplicateKey,
                               "E11000 duplicate key error collection: " + ns + " index: " + name_ + " dup key: " + dup);
        }
    }
    return Status::OK();
}

namespace {
/** Keys of the tree put together for a look (IndexTree::Iterator::key):
    two per thread, for the changes' checks that look at two entries. */
std::string& keyBuffer(unsigned which)
{
    // A key put together in a buffer is overwritten by the next one put there, so two keys looked
    // at together need buffers 0 and 1.
    thread_local std::string buffers[2];
    return buffers[which];
}

// Looks at the first element alone, for the counting of distinct first values; further fields and
// directions play no part.
bool sameFirstValue(std::string_view a, std::string_view b)
{
    size_t pa = 4, pb = 4;
    int same = 0;
    if (compareSameKindInPlace(a, pa, b, pb, same)) return same == 0;
    bson_value_t va, vb;
    const bool ha = nextKeyValue(a, pa, va), hb = nextKeyValue(b, pb, vb);
    if (!ha || !hb) return ha == hb;
    return compareValues(va, vb) == 0;
}
} // namespace

// Entries with the same first value lie next to each other, so the two neighbours are enough to
// tell. Call it after an insert to learn whether the value is new, and before an erase to learn
// whether it is the last one. it must stand on an entry, not at the end.
bool Index::firstValueShared(IndexTree::Iterator it) const
{
    if (it.hasPrevious())
    {
        auto previous = it;
        if (sameFirstValue((--previous).key(keyBuffer(0)), it.key(keyBuffer(1)))) return true;
    }
    auto next = it;
    return ++next != entries_.end() && sameFirstValue(next.key(keyBuffer(0)), it.key(keyBuffer(1)));
}

// Counts the places where the first value changes along the sorted entries: 3, 3, 5, 8, 8 gives 3.
void Index::recountDistinct()
{
    distinctFirst_ = 0;
    // the previous key and this one in two buffers that take turns
    std::string buffers[2];
    std::string_view previous;
    unsigned turn = 0;
    bool any = false;
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
    {
        const std::string_view key = it.key(buffers[turn]);
        if (!any || !sameFirstValue(previous, key)) ++distinctFirst_;
        previous = key;
        turn ^= 1;
        any = true;
    }
}

// Strictly after: an equal entry gives false, and so does an empty tree, which callers have to
// handle. It uses keyBuffer(0), so key must not be a view into that buffer.
bool Index::afterLast(std::string_view key, int64_t rowid) const
{
    if (entries_.empty()) return false;
    const auto last = entries_.last();
    return entries_.compare(last.key(keyBuffer(0)), last.rowid(), key, rowid) < 0;
}

// Tries the cheap ways to find the place first and searches from the root last. The shortcuts
// accept only a place strictly between neighbours, so an entry that is already there falls through
// to the search at the bottom, which returns without adding it again. Each insert is followed by
// the update of distinctFirst_.
void Index::addEntry(std::string_view key, int64_t rowid)
{
    IndexTree::Iterator it;
    if (checkedVersion_ == entries_.version())
    {
        // the unique check just found this key's place: take it when the
        // neighbours confirm it (one comparison each instead of a search)
        checkedVersion_ = UINT64_MAX;
        const auto at = checkedAt_;
        // The check searched without regard to the rowid and may have been about another key, so
        // both sides are compared with key and rowid before the place is used.
        const bool beforeNext = at == entries_.end() || entries_.compare(key, rowid, at.key(keyBuffer(0)), at.rowid()) < 0;
        auto previous = at;
        const bool afterPrevious = beforeNext && (at == entries_.end()
                                                      ? (entries_.empty() || afterLast(key, rowid))
                                                      : (!at.hasPrevious() || entries_.compare((--previous).key(keyBuffer(0)), previous.rowid(), key, rowid) < 0));
        if (beforeNext && afterPrevious)
        {
            it = entries_.insertBefore(at, key, rowid);
            if (!firstValueShared(it)) ++distinctFirst_;
            return;
        }
    }
    // rising keys (new _ids, counters) go in at the end, whose path is in
    // the cache, without a search from the root; in a descending index they
    // go in at the start
    if (afterLast(key, rowid))
    {
        it = entries_.insertBefore(entries_.end(), key, rowid);
        if (!firstValueShared(it)) ++distinctFirst_;
        return;
    }
    if (const auto first = entries_.begin(); first != entries_.end() && entries_.compare(key, rowid, first.key(keyBuffer(0)), first.rowid()) < 0)
    {
        it = entries_.insertBefore(first, key, rowid);
        if (!firstValueShared(it)) ++distinctFirst_;
        return;
    }
    // near an earlier entry of the same key, or near the last entry
    if (keyHints_.empty()) keyHints_.resize(keyHintCount);
    // Different hashes can share a slot, so the full hash is compared before the slot's hint is
    // tried. If that fails, the place of the last insert made this way is tried, and then the
    // whole tree is searched.
    const size_t hash = std::hash<std::string_view>()(key);
    KeyHint& keyHint = keyHints_[hash % keyHintCount];
    IndexTree::Iterator at;
    if (!(keyHint.hash == hash && entries_.lowerBoundNear(keyHint.hint, key, rowid, at)) && !entries_.lowerBoundNear(lastHint_, key, rowid, at))
        at = entries_.lowerBound(key, rowid);
    if (at != entries_.end() && entries_.compare(at.key(keyBuffer(0)), at.rowid(), key, rowid) == 0) return; // held once
    it = entries_.insertBefore(at, key, rowid);
    if (!firstValueShared(it)) ++distinctFirst_;
    // Hints are taken from the tree after the insert, so they describe where the new entry now
    // lies.
    keyHint = KeyHint{hash, entries_.hintAt(it)};
    lastHint_ = keyHint.hint;
}

void Index::add(int64_t rowid, const std::vector<std::string>& keys)
{
    for (auto& k : keys) addEntry(k, rowid);
}

void Index::add(int64_t rowid, std::vector<std::string>&& keys)
{
    for (auto& k : keys) addEntry(k, rowid);
    // The keys have been added from views of these strings; the caller gets its vector back empty.
    keys.clear();
}

// Collects all entries, sorts them as the tree orders them and appends them one after the other,
// which avoids a search per entry. The distinct first values are counted once at the end.
void Index::bulkLoad(const std::vector<IndexedDoc>& docs)
{
    struct Entry
    {
        std::string key;
        int64_t rowid;
    };
    std::vector<Entry> all;
    all.reserve(docs.size());
    std::vector<std::string> keys;
    for (auto& d : docs)
    {
        keysFor(d.data, d.len, keys);
        // The strings are moved out of keys, which keysFor clears before filling it for the next
        // document.
        for (auto& k : keys) all.push_back(Entry{std::move(k), d.rowid});
    }
    std::sort(all.begin(), all.end(), [this](const Entry& a, const Entry& b) {
        return entries_.compare(a.key, a.rowid, b.key, b.rowid) < 0;
    });
    for (auto& e : all)
    {
        // The very first entry of an empty tree also takes the insert branch, because afterLast is
        // false without entries.
        if (afterLast(e.key, e.rowid))
            entries_.insertBefore(entries_.end(), e.key, e.rowid);
        else
            entries_.insert(e.key, e.rowid); // a repeated entry: held once
    }
    recountDistinct();
}

namespace {
/** Between an index's stream name and the number of one of its ranges of
    entries. */
constexpr const char* imageRangeMark = "|";
} // namespace

// Writes one stream with the specification, the array flag and the number of ranges, then a stream
// for each range with its count and its entries as key length, key bytes and rowid. readImage
// reads them back in the same order. A text index ends its header after the flag and writes the
// rest itself; isCurrent is passed on to it alone.
Status Index::writeImage(sqlite3* image, const std::string& stream, const std::function<bool(int64_t, uint32_t)>& isCurrent) const
{
    ImageStreamWriter out(image, stream);
    out.str(storedSpec_);
    out.u8(multikey_ ? 1 : 0);
    if (text_)
    {
        Status st = out.finish();
        return st.ok() ? text_->writeImage(image, stream, isCurrent) : st;
    }
    // the entries in consecutive ranges of near-equal size
    const uint64_t n = entries_.size();
    // At least one range is written even for an empty index, because readImage rejects a count of
    // 0 as well as one above imageRanges.
    const auto ranges = static_cast<uint32_t>(std::clamp<uint64_t>(n / imageRangeEntries, 1, imageRanges));
    out.u32(ranges);
    Status st = out.finish();
    // Runs on through all ranges without starting over, which makes each range continue where the
    // one before ended.
    auto it = entries_.begin();
    for (uint32_t r = 0; r < ranges && st.ok(); ++r)
    {
        // The remainder is spread over the first ranges: 10 entries in 3 ranges give 4, 3 and 3.
        const uint64_t count = n / ranges + (r < n % ranges ? 1 : 0);
        ImageStreamWriter part(image, stream + imageRangeMark + std::to_string(r));
        part.u64(count);
        std::string key;
        for (uint64_t i = 0; i < count; ++i, ++it)
        {
            const std::string_view k = it.key(key);
            part.u32(static_cast<uint32_t>(k.size()));
            part.bytes(k.data(), k.size());
            part.u64(static_cast<uint64_t>(it.rowid()));
        }
        st = part.finish();
    }
    return st;
}

// Loads one range into tree and returns false for cut off, malformed or surplus data. distinct
// receives the number of different first values, or noCount when it could not be counted along the
// way. Several threads run this at once, so it must not change the index's members except through
// the tree it is given.
bool Index::readImageRange(const std::string& imageFile, const std::string& stream, IndexTree& tree, size_t& distinct) const
{
    distinct = 0;
    ImageStreamReader in(imageFile, stream);
    uint64_t n = 0;
    if (!in.u64(n)) return false;
    // `last` and `lastRowid` are the tree's last entry (the tree would put
    // its key together anew for each comparison)
    std::string key, last;
    int64_t lastRowid = -1;
    if (!tree.empty())
    {
        tree.last().key(last);
        lastRowid = tree.last().rowid();
        // Entries from before would have to be counted too, so the caller is told to recount.
        distinct = noCount;
    }
    uint64_t rowid = 0;
    for (uint64_t i = 0; i < n; ++i)
    {
        if (!in.str(key) || !in.u64(rowid)) return false;
        // a key is a BSON document that states its own length (the tree reads it from there)
        uint32_t stated = 0;
        if (key.size() >= 5) std::memcpy(&stated, key.data(), 4);
        // 5 bytes, a length and a closing zero, are the smallest possible document. The limit on
        // the rowid also keeps the conversion to a signed number below from turning negative.
        if (key.size() < 5 || stated != key.size() || rowid > static_cast<uint64_t>(IndexTree::maxRowid)) return false;
        // written in order: each entry goes in at the end without a search
        // (the same key as the last one's, as in most entries of a key with
        // few values, is ordered by the rowid alone)
        const auto r = static_cast<int64_t>(rowid);
        // A lastRowid of -1 means that the tree has no entry yet and that last holds nothing to
        // compare with.
        const bool same = lastRowid >= 0 && key == last;
        if (lastRowid < 0 || (same ? lastRowid < r : tree.compare(last, lastRowid, key, r) < 0))
        {
            if (distinct != noCount && (lastRowid < 0 || (!same && !sameFirstValue(last, key)))) ++distinct;
            tree.insertBefore(tree.end(), key, r);
            // Swapping instead of copying lets both strings reuse their memory; key is overwritten
            // by the next read.
            key.swap(last);
            lastRowid = r;
        }
        else
        {
            // An entry out of order or repeated needs a real insert. last stays as it is, since
            // this entry does not lie beyond it, but the running count no longer holds.
            tree.insert(key, r);
            distinct = noCount;
        }
    }
    return in.atEnd();
}

// Returns false if the image cannot be used, for instance because it was written for another
// specification; any entries read from the ranges are dropped again then.
bool Index::readImage(const std::string& imageFile, const std::string& stream)
{
    uint32_t ranges = 0;
    {
        ImageStreamReader in(imageFile, stream);
        std::string spec;
        uint8_t multikey = 0;
        if (!in.str(spec) || spec != storedSpec_ || !in.u8(multikey)) return false;
        multikey_ = multikey != 0;
        if (text_) return in.atEnd() && text_->readImage(imageFile, stream);
        // an image from before the ranges held the entries here: not read
        if (!in.u32(ranges) || ranges == 0 || ranges > imageRanges || !in.atEnd()) return false;
    }
    // the first range straight into the index, the others side by side into
    // trees of their own, then moved onto its end in order
    std::vector<std::unique_ptr<IndexTree>> trees;
    // Kept as char because each thread writes its own element: the packed bits of a vector of bool
    // would share bytes between threads.
    std::vector<char> read(ranges, 0);
    std::vector<size_t> distinct(ranges, 0);
    std::vector<std::thread> threads;
    // every tree is made before any thread starts: a thread holds its own
    // tree, never an element of the vector while it still grows
    for (uint32_t r = 1; r < ranges; ++r) trees.push_back(std::make_unique<IndexTree>(&directions_));
    for (uint32_t r = 1; r < ranges; ++r)
    {
        IndexTree* tree = trees[r - 1].get();
        // The tree pointer and r are copied, as both change with the loop; the references are to
        // variables that live until the threads are joined below.
        threads.emplace_back([this, r, tree, &read, &distinct, &imageFile, &stream] {
            read[r] = readImageRange(imageFile, stream + imageRangeMark + std::to_string(r), *tree, distinct[r]) ? 1 : 0;
        });
    }
    read[0] = readImageRange(imageFile, stream + imageRangeMark + "0", entries_, distinct[0]) ? 1 : 0;
    // The results in read and distinct may be looked at only after all threads have finished.
    for (auto& t : threads) t.join();
    bool ok = std::all_of(read.begin(), read.end(), [](char c) { return c != 0; });
    // the first values counted in each range, less those that carry on
    // from the range before
    bool counted = distinct[0] != noCount;
    // Example: first values 1, 1, 2 in one range and 2, 3 in the next count 2 and 2; the 2 carries
    // over the border, so the sum is 2 + 2 - 1 = 3.
    size_t distinctFirst = counted ? distinct[0] : 0;
    for (size_t t = 0; t < trees.size() && ok; ++t)
    {
        IndexTree& tree = *trees[t];
        if (tree.empty()) continue;
        // each range lies after the one before (else the image is damaged)
        const auto last = entries_.empty() ? entries_.end() : entries_.last();
        const auto first = tree.begin();
        std::string lastKey, firstKey;
        const std::string_view firstView = first.key(firstKey);
        const std::string_view lastView = last != entries_.end() ? last.key(lastKey) : std::string_view();
        // Equal counts as damaged too: the same key and rowid may be held only once.
        if (last != entries_.end() && entries_.compare(lastView, last.rowid(), firstView, first.rowid()) >= 0)
        {
            ok = false;
            break;
        }
        // One range without a count is enough to make the sum useless; recountDistinct then walks
        // the finished tree.
        if (distinct[t + 1] == noCount)
            counted = false;
        else if (counted)
            distinctFirst += distinct[t + 1] - (last != entries_.end() && sameFirstValue(lastView, firstView) ? 1 : 0);
        entries_.append(tree);
    }
    if (!ok)
    {
        // Some ranges may already have been moved in, and half an index must not be left behind.
        entries_.clear();
        return false;
    }
    if (counted)
        distinctFirst_ = distinctFirst;
    else
        recountDistinct();
    return true;
}

// Takes out the entry of each key for this rowid; keys that have none are skipped, so the count
// goes down only for entries that were really there.
void Index::remove(int64_t rowid, const std::vector<std::string>& keys)
{
    for (auto& k : keys)
    {
        auto it = entries_.find(k, rowid);
        if (it == entries_.end()) continue;
        // Has to come before the erase, while the entry still stands between its neighbours.
        if (!firstValueShared(it)) --distinctFirst_;
        entries_.erase(it);
    }
}

void Index::eraseRowids(const std::unordered_set<int64_t>& rowids)
{
    // one pass finds the rows' entries, each is taken out where it lies (a
    // copy of the rest into a fresh tree made the whole index anew and freed
    // the old one: on a million documents, hundreds of MB for a few rows)
    std::string buffer, key;
    for (auto it = entries_.begin(); it != entries_.end();)
    {
        if (rowids.count(it.rowid()) == 0)
        {
            ++it;
            continue;
        }
        // The key is copied out before the erase, because the search for the following entry still
        // needs it. As the entry itself is gone, lowerBound lands on the one after it.
        key.assign(it.key(buffer));
        const int64_t rowid = it.rowid();
        entries_.erase(it);
        it = entries_.lowerBound(key, rowid);
    }
    // Counted once for the whole pass instead of looking at neighbours for each erased entry.
    recountDistinct();
}

// Drops the contents but keeps the definition, so the index can be filled again. This is also
// where the array flag goes back to false.
void Index::clear()
{
    entries_.clear();
    distinctFirst_ = 0;
    multikey_ = false;
    if (text_) text_->clear();
}

// Makes a key that holds v alone. Searched with INT64_MIN as the rowid, it leads to the first
// entry whose first value is v, or to where that would be.
std::string Index::encodeFirst(const bson_value_t& v) const
{
    bson_t key;
    bson_init(&key);
    bson_append_value(&key, "", 0, &v);
    std::string s(reinterpret_cast<const char*>(bson_get_data(&key)), key.len);
    bson_destroy(&key);
    return s;
}

// Returns the first entry at or after the given leading values, possibly the end. It does not
// check that the entry holds them; callers do that with holdsPrefix.
IndexTree::Iterator Index::firstWithPrefix(const std::vector<BoundValue>& values) const
{
    bson_t key;
    bson_init(&key);
    for (const BoundValue& v : values) bson_append_value(&key, "", 0, v.value);
    // a key of the first values sorts before every entry that starts with them;
    // a key just past the last entry added (the next path of a folder) is
    // found from that entry's leaf
    const std::string_view first(reinterpret_cast<const char*>(bson_get_data(&key)), key.len);
    IndexTree::Iterator it;
    if (!entries_.lowerBoundNear(lastHint_, first, INT64_MIN, it)) it = entries_.lowerBound(first, INT64_MIN);
    // Freed only after the search, since first is a view of its bytes.
    bson_destroy(&key);
    return it;
}

// Compares the leading elements of the entry with the values in order; further elements are
// ignored. at must stand on an entry.
bool Index::holdsPrefix(const IndexTree::Iterator& at, const std::vector<BoundValue>& values, std::string& buffer)
{
    size_t pos = 4;
    const std::string_view held = at.key(buffer);
    for (const BoundValue& v : values)
    {
        bson_value_t fv;
        if (!nextKeyValue(held, pos, fv) || compareValues(fv, *v.value) != 0) return false;
    }
    return true;
}

// Hands over the rowids of the entries that start with the values, in index order, until fn
// returns false. The values belong to the first fields of the index in order; none at all, or more
// than there are fields, finds nothing.
void Index::scanPrefix(const std::vector<BoundValue>& values, const std::function<bool(int64_t)>& fn) const
{
    if (values.empty() || values.size() > fields_.size()) return;
    std::string buffer;
    for (auto it = firstWithPrefix(values); it != entries_.end(); ++it)
        if (!holdsPrefix(it, values, buffer) || !fn(it.rowid())) break;
}

size_t Index::countPrefix(const std::vector<BoundValue>& values, size_t cap) const
{
    if (values.empty() || values.size() > fields_.size()) return 0;
    std::string buffer;
    auto it = firstWithPrefix(values);
    // the entries that hold the values lie together from `it` on
    size_t n = 0;
    while (it != entries_.end() && n < cap)
    {
        // If the last entry of the leaf still holds the values, so do all from it to there, and
        // the leaf is counted at once. With 40 entries left in this leaf and 12 matches in the
        // next, the result is 40 + 12 = 52 after two looks at leaf ends and a short walk.
        if (holdsPrefix(it.lastInLeaf(), values, buffer))
        {
            n += it.leftInLeaf();
            it = it.nextLeaf();
            continue;
        }
        for (unsigned left = it.leftInLeaf(); left > 0 && holdsPrefix(it, values, buffer); --left, ++it) ++n;
        break;
    }
    // A whole leaf can carry the count beyond cap: 52 with a cap of 50 returns 50.
    return std::min(n, cap);
}

// Scans the entries whose first value lies between the bounds, in index order, until fn returns
// false. A null bound is open, but at least one must be given, because its type decides which
// values are considered at all.
void Index::scanRange(const bson_value_t* low, bool lowInclusive, const bson_value_t* high, bool highInclusive,
                      const std::function<bool(int64_t)>& fn) const
{
    const int dir = directions_.empty() ? 1 : directions_[0];
    // In a descending index the high values come first, so the scan starts at the upper bound and
    // ends at the lower one.
    const bson_value_t* startVal = dir > 0 ? low : high;
    const int rank = canonicalTypeRank((low != nullptr ? low : high)->value_type);
    auto it = startVal != nullptr ? entries_.lowerBound(encodeFirst(*startVal), INT64_MIN) : entries_.begin();
    std::string buffer;
    for (; it != entries_.end(); ++it)
    {
        bson_value_t fv;
        size_t pos = 4;
        if (!nextKeyValue(it.key(buffer), pos, fv)) continue;
        const int r = canonicalTypeRank(fv.value_type);
        // Types before the wanted one are passed over, which happens when the starting side is
        // open; the first type after it ends the scan.
        if (dir > 0 ? r < rank : r > rank) continue;
        if (r != rank) break;
        if (low != nullptr)
        {
            const int c = compareValues(fv, *low);
            if (c < 0 || (c == 0 && !lowInclusive))
            {
                // Below the lower bound, an ascending scan has not reached the range yet, while a
                // descending one has left it. An exclusive bound of 5 skips the fives going up and
                // stops at them going down. The upper bound mirrors this.
                if (dir > 0) continue;
                break;
            }
        }
        if (high != nullptr)
        {
            const int c = compareValues(fv, *high);
            if (c > 0 || (c == 0 && !highInclusive))
            {
                if (dir > 0) break;
                continue;
            }
        }
        if (!fn(it.rowid())) return;
    }
}

// Appends the different strings that start with prefix, in order. False means that this index
// cannot answer and out is unchanged: it is a text, compound or descending index, or it holds
// arrays or symbols that stand in the way.
bool Index::distinctStringsWithPrefix(std::string_view prefix, std::vector<std::string>& out) const
{
    if (isText() || fields_.size() != 1 || directions_[0] != 1) return false;

    // Keys order by type first: the smallest array value, when there is
    // any, is the first key at or after the empty array.
    bson_value_t emptyArray;
    emptyArray.value_type = BSON_TYPE_ARRAY;
    static const uint8_t emptyDocument[5] = {5, 0, 0, 0, 0};
    emptyArray.value.v_doc.data = const_cast<uint8_t*>(emptyDocument);
    emptyArray.value.v_doc.data_len = sizeof emptyDocument;
    auto arrays = entries_.lowerBound(encodeFirst(emptyArray), INT64_MIN);
    std::string buffer;
    if (arrays != entries_.end())
    {
        bson_value_t fv;
        size_t pos = 4;
        // keysFor spreads arrays, so an array inside a key comes from an array within an array.
        if (!nextKeyValue(arrays.key(buffer), pos, fv) || fv.value_type == BSON_TYPE_ARRAY) return false;
    }

    bson_value_t low;
    low.value_type = BSON_TYPE_UTF8;
    low.value.v_utf8.str = const_cast<char*>(prefix.data());
    low.value.v_utf8.len = static_cast<uint32_t>(prefix.size());
    std::vector<std::string> found;
    auto it = entries_.lowerBound(encodeFirst(low), INT64_MIN);
    // One search per different string instead of a step per entry: with prefix "app" over many
    // entries of "apple", then "apply" and "bat", it looks at "apple" and "apply" once each and
    // stops at "bat".
    while (it != entries_.end())
    {
        bson_value_t fv;
        size_t pos = 4;
        const std::string_view held = it.key(buffer);
        if (!nextKeyValue(held, pos, fv)) return false;
        if (fv.value_type == BSON_TYPE_SYMBOL) return false;
        if (fv.value_type != BSON_TYPE_UTF8) break;
        const std::string_view text(fv.value.v_utf8.str, fv.value.v_utf8.len);
        // Strings are in byte order, so those with the prefix lie together and the first one
        // without it ends them.
        if (text.substr(0, prefix.size()) != prefix) break;
        found.emplace_back(text);
        // past every other document's entry of the same string
        const std::string key(held);
        // The search uses a copy of the key, as buffer is filled anew by the comparison after it.
        // An entry whose rowid is INT64_MAX itself would still be found here, hence the extra
        // step.
        it = entries_.lowerBound(key, INT64_MAX);
        if (it != entries_.end() && it.key(buffer) == key) ++it;
    }
    // Added only now, so that giving up halfway leaves out untouched.
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

// Forward means the order of the index, so a descending index delivers its highest values first.
// fn ends the scan by returning false.
void Index::scanAll(bool forward, const std::function<bool(int64_t)>& fn) const
{
    if (entries_.empty()) return;
    if (forward)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (!fn(it.rowid())) return;
    }
    else
    {
        // There is no position before the first entry to compare with, so hasPrevious is asked
        // before each step back. The check for an empty tree above makes last() valid.
        for (auto it = entries_.last();; --it)
        {
            if (!fn(it.rowid())) return;
            if (!it.hasPrevious()) return;
        }
    }
}

} // namespace docserver
