#pragma once

#include "Status.h"

#include <bson/bson.h>

#include <string>
#include <vector>

namespace docserver {

class Value;

/** A parsed sort document: fields with directions, {$meta: "textScore"}
    entries and $natural. Sort keys of documents are taken as mongod does:
    an array contributes its smallest element ascending, its largest
    descending; a missing field sorts as null. */
class SortSpec
{
public:
    struct Key
    {
        std::string path;
        std::vector<std::string> parts;
        int direction = 1;
        bool textScore = false;
    };

    /** An empty or missing sort gives an empty spec. Error 2 / 17312 style
        BadValue for an invalid one. */
    static bool parse(const bson_t* sort, SortSpec& out, Status& st);

    bool empty() const { return keys_.empty() && !natural_; }
    bool natural() const { return natural_; }
    int naturalDirection() const { return naturalDirection_; }
    bool needsTextScore() const;
    const std::vector<Key>& keys() const { return keys_; }

    /** The sort value of one key in a document (pointing into data). */
    bson_value_t keyValue(const Key& k, const uint8_t* data, uint32_t len) const;
    /** Compares documents a and b (with their text scores). */
    int compare(const uint8_t* a, uint32_t aLen, double aScore, const uint8_t* b, uint32_t bLen, double bScore) const;
    /** The same for Value documents (aggregation). */
    int compareValues(const Value& a, const Value& b, double aScore, double bScore) const;

private:
    std::vector<Key> keys_;
    bool natural_ = false;
    int naturalDirection_ = 1;
};

} // namespace docserver
