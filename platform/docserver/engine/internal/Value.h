#pragma once

#include <bson/bson.h>

#include <string>
#include <utility>
#include <vector>

namespace docserver {

/** A mutable BSON value tree, used where documents are rewritten (updates,
    projections, aggregation). Scalars keep an owned bson_value_t; documents
    keep their fields in order; arrays their items. Type EOD means "missing". */
class Value
{
public:
    Value() { scalar_.value_type = BSON_TYPE_EOD; }
    ~Value();
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    static Value missing() { return Value(); }
    static Value null();
    static Value document();
    static Value array();
    static Value fromBsonValue(const bson_value_t& v); // deep: documents/arrays become trees
    static Value fromDocument(const bson_t* doc);
    static Value fromData(const uint8_t* data, uint32_t len, bool isArray);
    static Value int32(int32_t v);
    static Value int64(int64_t v);
    static Value dbl(double v);
    static Value boolean(bool v);
    static Value string(const std::string& s);

    bson_type_t type() const { return scalar_.value_type; }
    bool isMissing() const { return type() == BSON_TYPE_EOD; }
    bool isDocument() const { return type() == BSON_TYPE_DOCUMENT; }
    bool isArray() const { return type() == BSON_TYPE_ARRAY; }
    /** The scalar value (meaningless for documents and arrays). */
    const bson_value_t& scalar() const { return scalar_; }

    std::vector<std::pair<std::string, Value>>& fields() { return fields_; }
    const std::vector<std::pair<std::string, Value>>& fields() const { return fields_; }
    std::vector<Value>& items() { return items_; }
    const std::vector<Value>& items() const { return items_; }

    /** Field of a document, nullptr when missing (or not a document). */
    Value* field(const std::string& name);
    const Value* field(const std::string& name) const;
    /** Sets (replacing in place or appending) a field of a document. */
    void setField(const std::string& name, Value v);
    bool removeField(const std::string& name);

    /** Appends this value under key to parent (nothing when missing). */
    void appendTo(bson_t* parent, const char* key, int keyLen = -1) const;
    /** A document or array as bson bytes (caller destroys). */
    bson_t* toBson() const;
    /** Owned bson_value_t copy of this value (caller destroys it with
        bson_value_destroy); documents and arrays are serialised. */
    void toBsonValue(bson_value_t* out) const;

    /** Three-way comparison in MongoDB's order. */
    int compare(const Value& other) const;
    bool equals(const Value& other) const { return compare(other) == 0; }

    /** Size when serialised (approximate for scalars). */
    size_t approximateSize() const;

private:
    void clear();
    bson_value_t scalar_;
    std::vector<std::pair<std::string, Value>> fields_;
    std::vector<Value> items_;
};

} // namespace docserver
