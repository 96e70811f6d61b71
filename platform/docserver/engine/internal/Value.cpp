/*
 * Turns BSON into an editable tree and back, keeping one type tag per node. Documents and arrays
 * hold only the tag in the scalar slot and their content in the field or item vector; other types
 * own a libbson value. Reading goes through fromBsonValue and fromData, which call each other once
 * per nesting level, and writing recurses through appendTo. Comparison works on the scalars
 * directly, or serialises both sides when either is a container.
 */
#include "Value.h"

#include "BsonCompare.h"

#include <cstring>

namespace docserver {

Value::~Value() { clear(); }

void Value::clear()
{
    // Containers set only the tag and leave the payload of the scalar slot unset, so passing one
    // to bson_value_destroy would free a garbage pointer. Resetting the tag to EOD afterwards
    // keeps a second clear from freeing the same scalar twice.
    const bson_type_t t = scalar_.value_type;
    if (t != BSON_TYPE_EOD && t != BSON_TYPE_DOCUMENT && t != BSON_TYPE_ARRAY)
        bson_value_destroy(&scalar_);
    scalar_.value_type = BSON_TYPE_EOD;
    fields_.clear();
    items_.clear();
}

Value::Value(const Value& other) : fields_(other.fields_), items_(other.items_)
{
    // The vectors copy their children recursively, while a scalar needs bson_value_copy because a
    // plain struct copy would leave two nodes owning one string buffer.
    const bson_type_t t = other.scalar_.value_type;
    if (t != BSON_TYPE_EOD && t != BSON_TYPE_DOCUMENT && t != BSON_TYPE_ARRAY)
        bson_value_copy(&other.scalar_, &scalar_);
    else
        scalar_.value_type = t;
}

Value::Value(Value&& other) noexcept
    : scalar_(other.scalar_), fields_(std::move(other.fields_)), items_(std::move(other.items_))
{
    // The struct copy above took over the payload pointer, so the source is marked missing to stop
    // its destructor from freeing it.
    other.scalar_.value_type = BSON_TYPE_EOD;
}

Value& Value::operator=(const Value& other)
{
    if (this != &other)
    {
        // The copy is complete before the old content is released, so other may be a node inside
        // this very tree, as when a document is replaced by one of its own fields.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other)
    {
        clear();
        scalar_ = other.scalar_;
        fields_ = std::move(other.fields_);
        items_ = std::move(other.items_);
        other.scalar_.value_type = BSON_TYPE_EOD;
    }
    return *this;
}

Value Value::null()
{
    Value v;
    v.scalar_.value_type = BSON_TYPE_NULL;
    return v;
}
Value Value::document()
{
    Value v;
    v.scalar_.value_type = BSON_TYPE_DOCUMENT;
    return v;
}
Value Value::array()
{
    Value v;
    v.scalar_.value_type = BSON_TYPE_ARRAY;
    return v;
}
Value Value::int32(int32_t i)
{
    Value v;
    v.scalar_.value_type = BSON_TYPE_INT32;
    v.scalar_.value.v_int32 = i;
    return v;
}
Value Value::int64(int64_t i)
{
    Value v;
    v.scalar_.value_type = BSON_TYPE_INT64;
    v.scalar_.value.v_int64 = i;
    return v;
}
Value Value::dbl(double d)
{
    Value v;
    v.scalar_.value_type = BSON_TYPE_DOUBLE;
    v.scalar_.value.v_double = d;
    return v;
}
Value Value::boolean(bool b)
{
    Value v;
    v.scalar_.value_type = BSON_TYPE_BOOL;
    v.scalar_.value.v_bool = b;
    return v;
}

Value Value::string(const std::string& s)
{
    bson_value_t tmp;
    tmp.value_type = BSON_TYPE_UTF8;
    // The pointer is only borrowed from s, since fromBsonValue duplicates the bytes. The length
    // comes from size(), so embedded zero bytes are kept.
    tmp.value.v_utf8.str = const_cast<char*>(s.c_str());
    tmp.value.v_utf8.len = static_cast<uint32_t>(s.size());
    return fromBsonValue(tmp);
}

Value Value::fromData(const uint8_t* data, uint32_t len, bool isArray)
{
    Value v = isArray ? array() : document();
    bson_iter_t it;
    // Data that the iterator rejects yields an empty container of the requested kind, not a
    // missing value.
    if (!bson_iter_init_from_data(&it, data, len)) return v;
    while (bson_iter_next(&it))
    {
        // The iterator's value is valid only until the next step, so the child takes its own copy
        // here. Array keys are dropped, as position alone orders the items; document fields are
        // appended without a duplicate check.
        Value child = fromBsonValue(*bson_iter_value(&it));
        if (isArray)
            v.items_.push_back(std::move(child));
        else
            v.fields_.emplace_back(std::string(bson_iter_key(&it), bson_iter_key_len(&it)), std::move(child));
    }
    return v;
}

Value Value::fromBsonValue(const bson_value_t& b)
{
    if (b.value_type == BSON_TYPE_DOCUMENT || b.value_type == BSON_TYPE_ARRAY)
        return fromData(b.value.v_doc.data, b.value.v_doc.data_len, b.value_type == BSON_TYPE_ARRAY);
    Value v;
    if (b.value_type != BSON_TYPE_EOD) bson_value_copy(&b, &v.scalar_);
    return v;
}

Value Value::fromDocument(const bson_t* doc)
{
    return fromData(bson_get_data(doc), doc->len, false);
}

Value* Value::field(const std::string& name)
{
    // A linear scan that returns the first match, so with duplicate names the later ones stay out
    // of reach. The pointer is into the vector and goes stale once fields are added or removed.
    for (auto& f : fields_)
        if (f.first == name) return &f.second;
    return nullptr;
}

const Value* Value::field(const std::string& name) const
{
    for (auto& f : fields_)
        if (f.first == name) return &f.second;
    return nullptr;
}

void Value::setField(const std::string& name, Value v)
{
    // Replacing in place keeps the field's position; a new name goes to the end.
    if (Value* f = field(name))
        *f = std::move(v);
    else
        fields_.emplace_back(name, std::move(v));
}

bool Value::removeField(const std::string& name)
{
    for (auto it = fields_.begin(); it != fields_.end(); ++it)
        if (it->first == name)
        {
            fields_.erase(it);
            return true;
        }
    return false;
}

void Value::appendTo(bson_t* parent, const char* key, int keyLen) const
{
    switch (type())
    {
        // A missing field leaves no trace in the output. In an array the index still advances, so
        // [1, missing, 3] is written with keys 0 and 2.
        case BSON_TYPE_EOD: return;
        case BSON_TYPE_DOCUMENT:
        {
            bson_t child;
            // The child writes into the parent's buffer, so nothing may be appended to parent
            // until the matching end call.
            bson_append_document_begin(parent, key, keyLen, &child);
            for (auto& f : fields_) f.second.appendTo(&child, f.first.c_str(), static_cast<int>(f.first.size()));
            bson_append_document_end(parent, &child);
            return;
        }
        case BSON_TYPE_ARRAY:
        {
            bson_t child;
            bson_append_array_begin(parent, key, keyLen, &child);
            char buf[16];
            const char* k;
            uint32_t i = 0;
            for (auto& item : items_)
            {
                // k may point at a static string inside libbson instead of buf, so use k and never
                // buf. The largest 32-bit index has ten digits, which fits.
                const size_t n = bson_uint32_to_string(i++, &k, buf, sizeof buf);
                item.appendTo(&child, k, static_cast<int>(n));
            }
            bson_append_array_end(parent, &child);
            return;
        }
        default:
            bson_append_value(parent, key, keyLen, &scalar_);
    }
}

bson_t* Value::toBson() const
{
    // A scalar or missing value falls through both branches and gives an empty document.
    bson_t* out = bson_new();
    if (type() == BSON_TYPE_DOCUMENT)
        for (auto& f : fields_) f.second.appendTo(out, f.first.c_str(), static_cast<int>(f.first.size()));
    else if (type() == BSON_TYPE_ARRAY)
    {
        char buf[16];
        const char* k;
        uint32_t i = 0;
        for (auto& item : items_)
        {
            const size_t n = bson_uint32_to_string(i++, &k, buf, sizeof buf);
            item.appendTo(out, k, static_cast<int>(n));
        }
    }
    return out;
}

void Value::toBsonValue(bson_value_t* out) const
{
    if (type() == BSON_TYPE_DOCUMENT || type() == BSON_TYPE_ARRAY)
    {
        bson_t* b = toBson();
        bson_value_t tmp;
        tmp.value_type = type();
        tmp.value.v_doc.data = const_cast<uint8_t*>(bson_get_data(b));
        tmp.value.v_doc.data_len = b->len;
        // tmp only points into b's buffer, so the bytes must be duplicated before b is destroyed.
        // Whatever out held earlier is overwritten without being freed.
        bson_value_copy(&tmp, out);
        bson_destroy(b);
        return;
    }
    if (type() == BSON_TYPE_EOD)
    {
        out->value_type = BSON_TYPE_EOD;
        return;
    }
    bson_value_copy(&scalar_, out);
}

int Value::compare(const Value& other) const
{
    const bool complexA = isDocument() || isArray();
    const bool complexB = other.isDocument() || other.isArray();
    if (!complexA && !complexB)
    {
        // These are shallow copies that still share the nodes' buffers, so they must not be
        // destroyed. They exist so that missing can be retagged as null, which makes both compare
        // alike, without altering either node.
        bson_value_t a = scalar_, b = other.scalar_;
        if (a.value_type == BSON_TYPE_EOD) a.value_type = BSON_TYPE_NULL;
        if (b.value_type == BSON_TYPE_EOD) b.value_type = BSON_TYPE_NULL;
        return compareValues(a, b);
    }
    bson_value_t a, b;
    toBsonValue(&a);
    other.toBsonValue(&b);
    if (a.value_type == BSON_TYPE_EOD) a.value_type = BSON_TYPE_NULL;
    if (b.value_type == BSON_TYPE_EOD) b.value_type = BSON_TYPE_NULL;
    const int c = compareValues(a, b);
    // Here the values are owned copies. A null tag, whether original or retagged from missing, has
    // no payload to free.
    if (a.value_type != BSON_TYPE_NULL) bson_value_destroy(&a);
    if (b.value_type != BSON_TYPE_NULL) bson_value_destroy(&b);
    return c;
}

size_t Value::approximateSize() const
{
    switch (type())
    {
        case BSON_TYPE_DOCUMENT:
        {
            size_t n = 5;
            // For {a: "xyz"} this gives 5 + (1 + 2) + (5 + 3) = 16. Other scalars count a flat 8,
            // so an array of two int32 values gives 5 + 2 * (4 + 8) = 29.
            for (auto& f : fields_) n += f.first.size() + 2 + f.second.approximateSize();
            return n;
        }
        case BSON_TYPE_ARRAY:
        {
            size_t n = 5;
            for (auto& i : items_) n += 4 + i.approximateSize();
            return n;
        }
        case BSON_TYPE_UTF8: return 5 + scalar_.value.v_utf8.len;
        case BSON_TYPE_BINARY: return 5 + scalar_.value.v_binary.data_len;
        default: return 8;
    }
}

} // namespace docserver
