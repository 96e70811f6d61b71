/*
 * Turns a sort document into an ordered list of keys, then orders two documents by them. Parsing
 * checks each entry and splits its path once, so that comparisons can walk the parts directly. To
 * compare, each key's value is picked from both documents by a recursive walk through subdocuments
 * and arrays, and the first key that differs decides. Picked values are shallow and point into the
 * documents' bytes, which must outlive them.
 */
#include "SortSpec.h"

#include "BsonCompare.h"
#include "Updater.h"
#include "Value.h"

#include <cstring>

namespace docserver {

namespace {

// Offers every value the path reaches from part i on to best, which keeps the smallest for a
// positive direction and the largest otherwise. With path a.b and {a: [{b: 3}, {b: [5, 1]}]}, the
// values offered are 3, 5 and 1: ascending keeps 1, descending 5. Nothing found leaves have false.
void sortValues(const uint8_t* data, uint32_t len, bool isArray, const std::vector<std::string>& parts, size_t i,
                int direction, bson_value_t& best, bool& have)
{
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, data, len)) return;
    auto consider = [&](const bson_value_t& v) {
        if (!have || (direction > 0 ? compareValues(v, best) < 0 : compareValues(v, best) > 0))
        {
            best = v;
            have = true;
        }
    };
    auto visit = [&](const bson_value_t& v) {
        if (i + 1 == parts.size())
        {
            if (v.value_type == BSON_TYPE_ARRAY)
            {
                bson_iter_t a;
                bool any = false;
                if (bson_iter_init_from_data(&a, v.value.v_doc.data, v.value.v_doc.data_len))
                    while (bson_iter_next(&a))
                    {
                        consider(*bson_iter_value(&a));
                        any = true;
                    }
                // An empty array still counts as a value, undefined, so it is not taken for a
                // missing field, which sorts as null.
                if (!any)
                {
                    bson_value_t u;
                    u.value_type = BSON_TYPE_UNDEFINED;
                    consider(u);
                }
            }
            else
                consider(v);
            return;
        }
        if (v.value_type == BSON_TYPE_DOCUMENT || v.value_type == BSON_TYPE_ARRAY)
            sortValues(v.value.v_doc.data, v.value.v_doc.data_len, v.value_type == BSON_TYPE_ARRAY, parts, i + 1, direction, best, have);
    };
    if (isArray)
    {
        // An array uses up no path part: i is passed on unchanged and looked up in each element.
        // Elements that are not documents, nested arrays included, offer nothing here.
        while (bson_iter_next(&it))
            if (BSON_ITER_HOLDS_DOCUMENT(&it))
            {
                const bson_value_t* v = bson_iter_value(&it);
                sortValues(v->value.v_doc.data, v->value.v_doc.data_len, false, parts, i, direction, best, have);
            }
        return;
    }
    if (bson_iter_find_w_len(&it, parts[i].data(), static_cast<int>(parts[i].size())))
        visit(*bson_iter_value(&it));
}

} // namespace

// On false, out may already hold the keys read before the bad entry.
bool SortSpec::parse(const bson_t* sort, SortSpec& out, Status& st)
{
    out = SortSpec();
    if (sort == nullptr) return true;
    bson_iter_t it;
    if (!bson_iter_init(&it, sort)) return true;
    while (bson_iter_next(&it))
    {
        Key k;
        k.path = bson_iter_key(&it);
        const bson_value_t* v = bson_iter_value(&it);
        if (k.path == "$natural")
        {
            if (!isNumber(v->value_type))
            {
                st = Error::make(ErrorCode::BadValue, "$natural sort cannot be set to a value other than -1 or 1.");
                return false;
            }
            out.natural_ = true;
            out.naturalDirection_ = numberAsDouble(*v) < 0 ? -1 : 1;
            // $natural never becomes a key, so compare() gives 0 for every pair when it stands
            // alone.
            continue;
        }
        if (k.path.empty())
        {
            st = Error::make(ErrorCode::BadValue, "FieldPath cannot be constructed with empty string");
            return false;
        }
        if (isNumber(v->value_type))
        {
            // Compared as a double, so 1 and 1.0 are both accepted, while 0, 2 or 0.5 are refused.
            const double d = numberAsDouble(*v);
            if (d != 1 && d != -1)
            {
                st = Error::make(ErrorCode::BadValue, "$sort key ordering must be 1 (for ascending) or -1 (for descending)");
                return false;
            }
            k.direction = d < 0 ? -1 : 1;
        }
        else if (v->value_type == BSON_TYPE_DOCUMENT)
        {
            bson_iter_t m;
            bson_iter_init_from_data(&m, v->value.v_doc.data, v->value.v_doc.data_len);
            if (!bson_iter_find(&m, "$meta") || !BSON_ITER_HOLDS_UTF8(&m) || std::strcmp(bson_iter_utf8(&m, nullptr), "textScore") != 0)
            {
                st = Error::make(ErrorCode::BadValue, "Illegal key in $sort specification: " + k.path);
                return false;
            }
            k.textScore = true;
            k.direction = -1;
        }
        else
        {
            st = Error::make(ErrorCode::BadValue, "Illegal key in $sort specification: " + k.path);
            return false;
        }
        k.parts = paths::split(k.path);
        out.keys_.push_back(std::move(k));
    }
    return true;
}

bool SortSpec::needsTextScore() const
{
    for (auto& k : keys_)
        if (k.textScore) return true;
    return false;
}

bson_value_t SortSpec::keyValue(const Key& k, const uint8_t* data, uint32_t len) const
{
    bson_value_t best;
    best.value_type = BSON_TYPE_NULL;
    bool have = false;
    sortValues(data, len, false, k.parts, 0, k.direction, best, have);
    if (!have) best.value_type = BSON_TYPE_NULL;
    return best;
}

int SortSpec::compare(const uint8_t* a, uint32_t aLen, double aScore, const uint8_t* b, uint32_t bLen, double bScore) const
{
    for (auto& k : keys_)
    {
        int c;
        // The higher score comes first: scores 2.5 and 1.0 give -1. The key's direction is not
        // applied on this branch.
        if (k.textScore)
            c = aScore < bScore ? 1 : (aScore > bScore ? -1 : 0);
        else
        {
            c = docserver::compareValues(keyValue(k, a, aLen), keyValue(k, b, bLen));
            if (k.direction < 0) c = -c;
        }
        if (c != 0) return c;
    }
    return 0;
}

int SortSpec::compareValues(const Value& a, const Value& b, double aScore, double bScore) const
{
    bson_t* ba = a.toBson();
    bson_t* bb = b.toBson();
    // Both copies must live until compare() returns, since the key values point into them.
    const int c = compare(bson_get_data(ba), ba->len, aScore, bson_get_data(bb), bb->len, bScore);
    bson_destroy(ba);
    bson_destroy(bb);
    return c;
}

} // namespace docserver
