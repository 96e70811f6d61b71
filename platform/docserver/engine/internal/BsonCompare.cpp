/*
 * Orders BSON values and documents, and looks up top-level fields straight from the bytes.
 * compareValues ranks the two types first and goes on to the values only when the ranks are equal;
 * documents and arrays go through compareElements, which calls compareValues for each pair of
 * elements, so the two recurse together. Comparisons give -1, 0 or 1. Nothing here keeps state or
 * takes ownership, so values and byte ranges must stay alive during a call. findTopLevelValue
 * stands apart: it walks raw bytes and hands unusual ones back to the caller.
 */
#include "BsonCompare.h"

#include <cmath>
#include <cstring>
#include <string>

namespace docserver {

int canonicalTypeRank(bson_type_t type)
{
    switch (type)
    {
        case BSON_TYPE_MINKEY: return -1;
        case BSON_TYPE_UNDEFINED: return 0;
        // The end-of-document marker ranks with null, so a value that is not there compares equal
        // to null.
        case BSON_TYPE_EOD:
        case BSON_TYPE_NULL: return 5;
        case BSON_TYPE_DOUBLE:
        case BSON_TYPE_INT32:
        case BSON_TYPE_INT64:
        case BSON_TYPE_DECIMAL128: return 10;
        case BSON_TYPE_UTF8:
        case BSON_TYPE_SYMBOL: return 15;
        case BSON_TYPE_DOCUMENT: return 20;
        case BSON_TYPE_ARRAY: return 25;
        case BSON_TYPE_BINARY: return 30;
        case BSON_TYPE_OID: return 35;
        case BSON_TYPE_BOOL: return 40;
        case BSON_TYPE_DATE_TIME: return 45;
        case BSON_TYPE_TIMESTAMP: return 47;
        case BSON_TYPE_REGEX: return 50;
        case BSON_TYPE_DBPOINTER: return 55;
        case BSON_TYPE_CODE: return 60;
        case BSON_TYPE_CODEWSCOPE: return 65;
        case BSON_TYPE_MAXKEY: return 127;
    }
    // A type not listed sorts after code with scope (65) and before the max key (127).
    return 100;
}

// Each level down passes maxDepth - 1, and a negative value means too deep. With maxDepth 1, {a:
// {b: 1}} reaches 0 and passes, while {a: {b: {}}} reaches -1 and is refused. Bytes that cannot be
// read give false, so this is no check of validity.
bool nestingExceeds(const uint8_t* data, uint32_t len, int maxDepth)
{
    if (maxDepth < 0) return true;
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, data, len)) return false;
    while (bson_iter_next(&it))
    {
        const bson_value_t* v = bson_iter_value(&it);
        if ((v->value_type == BSON_TYPE_DOCUMENT || v->value_type == BSON_TYPE_ARRAY) &&
            nestingExceeds(v->value.v_doc.data, v->value.v_doc.data_len, maxDepth - 1))
            return true;
    }
    return false;
}

bool isNumber(bson_type_t t)
{
    return t == BSON_TYPE_DOUBLE || t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64 || t == BSON_TYPE_DECIMAL128;
}

// Goes through the decimal's text: 1.5E+3 is read back as 1500.0.
static double decimalToDouble(const bson_decimal128_t& d)
{
    char buf[BSON_DECIMAL128_STRING];
    bson_decimal128_to_string(&d, buf);
    if (std::strcmp(buf, "NaN") == 0) return std::nan("");
    if (std::strcmp(buf, "Infinity") == 0) return HUGE_VAL;
    if (std::strcmp(buf, "-Infinity") == 0) return -HUGE_VAL;
    return std::strtod(buf, nullptr);
}

double numberAsDouble(const bson_value_t& v)
{
    switch (v.value_type)
    {
        case BSON_TYPE_DOUBLE: return v.value.v_double;
        case BSON_TYPE_INT32: return v.value.v_int32;
        case BSON_TYPE_INT64: return static_cast<double>(v.value.v_int64);
        case BSON_TYPE_DECIMAL128: return decimalToDouble(v.value.v_decimal128);
        default: return 0.0;
    }
}

// Needs no subtraction, so extreme integers cannot overflow. A NaN would come out equal to
// everything, which is why callers sort NaN out first.
template <typename T> static int cmp3(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// int64 against double without losing precision for large integers.
static int compareLongDouble(int64_t l, double d)
{
    if (std::isnan(d)) return 1; // NaN sorts below every number
    // The bound is 2^63, one above the largest int64. With the next check it also keeps the cast
    // below in range; -2^63 itself fits, hence the strict comparison there.
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const double ld = static_cast<double>(l);
    if (ld < d) return -1;
    if (ld > d) return 1;
    // same double image: compare integers exactly
    const int64_t di = static_cast<int64_t>(d);
    // For l = 9007199254740993 and d = 9007199254740992.0, l rounds to d as a double, yet the
    // integers differ by one and the result is 1.
    return cmp3(l, di);
}

static int compareNumbers(const bson_value_t& a, const bson_value_t& b)
{
    const bson_type_t ta = a.value_type, tb = b.value_type;
    auto asLong = [](const bson_value_t& v) -> int64_t {
        return v.value_type == BSON_TYPE_INT32 ? v.value.v_int32 : v.value.v_int64;
    };
    const bool aInt = ta == BSON_TYPE_INT32 || ta == BSON_TYPE_INT64;
    const bool bInt = tb == BSON_TYPE_INT32 || tb == BSON_TYPE_INT64;
    if (aInt && bInt) return cmp3(asLong(a), asLong(b));
    if (aInt && tb == BSON_TYPE_DOUBLE) return compareLongDouble(asLong(a), b.value.v_double);
    // The operands are swapped, so the sign is turned round; a NaN in a thus gives -1 and still
    // sorts first.
    if (ta == BSON_TYPE_DOUBLE && bInt) return -compareLongDouble(asLong(b), a.value.v_double);
    const double da = numberAsDouble(a), db = numberAsDouble(b);
    const bool na = std::isnan(da), nb = std::isnan(db);
    // Two NaNs are equal, and one NaN is below any other number, matching compareLongDouble.
    if (na || nb) return na && nb ? 0 : (na ? -1 : 1);
    return cmp3(da, db);
}

static int compareStrings(const char* a, uint32_t al, const char* b, uint32_t bl)
{
    // Only the common length is compared, then the shorter string goes first: "ab" before "abc".
    // Lengths are explicit, so zero bytes inside a string count.
    const int c = std::memcmp(a, b, al < bl ? al : bl);
    if (c != 0) return c < 0 ? -1 : 1;
    return cmp3(al, bl);
}

namespace {
/** Element by element; documents also compare each element's type rank and
    name before its value (arrays' names are their positions). */
int compareElements(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen, bool byName)
{
    bson_iter_t ia, ib;
    // Bytes that libbson cannot iterate still get an order, by length alone.
    if (!bson_iter_init_from_data(&ia, a, aLen) || !bson_iter_init_from_data(&ib, b, bLen))
        return cmp3(aLen, bLen);
    for (;;)
    {
        const bool ha = bson_iter_next(&ia);
        const bool hb = bson_iter_next(&ib);
        // The side that runs out first is smaller: {a: 1} sorts before {a: 1, b: 1}.
        if (!ha || !hb) return ha == hb ? 0 : (ha ? 1 : -1);
        const bson_value_t* va = bson_iter_value(&ia);
        const bson_value_t* vb = bson_iter_value(&ib);
        if (byName)
        {
            // The type outweighs the name: {b: 1} sorts before {a: "x"}, because rank 10 is below
            // 15.
            const int ra = canonicalTypeRank(va->value_type), rb = canonicalTypeRank(vb->value_type);
            if (ra != rb) return cmp3(ra, rb);
            const int kc = std::strcmp(bson_iter_key(&ia), bson_iter_key(&ib));
            if (kc != 0) return kc < 0 ? -1 : 1;
        }
        // Nested documents and arrays come back here through compareValues, so the recursion goes
        // as deep as the data nests.
        const int vc = compareValues(*va, *vb);
        if (vc != 0) return vc;
    }
}
} // namespace

int compareDocuments(const uint8_t* a, uint32_t aLen, const uint8_t* b, uint32_t bLen)
{
    return compareElements(a, aLen, b, bLen, true);
}

int compareValues(const bson_value_t& a, const bson_value_t& b)
{
    const int ra = canonicalTypeRank(a.value_type), rb = canonicalTypeRank(b.value_type);
    if (ra != rb) return cmp3(ra, rb);
    // Equal ranks do not mean equal types: an int32 may meet a double here, or a string a symbol.
    // Cases for shared ranks must therefore look at both types.
    switch (a.value_type)
    {
        case BSON_TYPE_MINKEY:
        case BSON_TYPE_MAXKEY:
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED:
        case BSON_TYPE_EOD:
            return 0;
        case BSON_TYPE_DOUBLE:
        case BSON_TYPE_INT32:
        case BSON_TYPE_INT64:
        case BSON_TYPE_DECIMAL128:
            return compareNumbers(a, b);
        case BSON_TYPE_UTF8:
        case BSON_TYPE_SYMBOL:
        {
            const char* sa = a.value_type == BSON_TYPE_UTF8 ? a.value.v_utf8.str : a.value.v_symbol.symbol;
            const uint32_t la = a.value_type == BSON_TYPE_UTF8 ? a.value.v_utf8.len : a.value.v_symbol.len;
            const char* sb = b.value_type == BSON_TYPE_UTF8 ? b.value.v_utf8.str : b.value.v_symbol.symbol;
            const uint32_t lb = b.value_type == BSON_TYPE_UTF8 ? b.value.v_utf8.len : b.value.v_symbol.len;
            return compareStrings(sa, la, sb, lb);
        }
        case BSON_TYPE_DOCUMENT:
            return compareDocuments(a.value.v_doc.data, a.value.v_doc.data_len, b.value.v_doc.data, b.value.v_doc.data_len);
        case BSON_TYPE_ARRAY:
            return compareElements(a.value.v_doc.data, a.value.v_doc.data_len, b.value.v_doc.data, b.value.v_doc.data_len, false);
        case BSON_TYPE_BINARY:
        {
            // Length decides first, then subtype, then content: the two bytes FF FF sort before
            // the three bytes 00 00 00.
            if (a.value.v_binary.data_len != b.value.v_binary.data_len)
                return cmp3(a.value.v_binary.data_len, b.value.v_binary.data_len);
            if (a.value.v_binary.subtype != b.value.v_binary.subtype)
                return cmp3(static_cast<int>(a.value.v_binary.subtype), static_cast<int>(b.value.v_binary.subtype));
            // Empty binaries skip memcmp, as their data pointer need not be valid.
            const int c = a.value.v_binary.data_len == 0 ? 0 : std::memcmp(a.value.v_binary.data, b.value.v_binary.data, a.value.v_binary.data_len);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case BSON_TYPE_OID:
        {
            const int c = std::memcmp(a.value.v_oid.bytes, b.value.v_oid.bytes, 12);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case BSON_TYPE_BOOL: return cmp3(a.value.v_bool ? 1 : 0, b.value.v_bool ? 1 : 0);
        case BSON_TYPE_DATE_TIME: return cmp3(a.value.v_datetime, b.value.v_datetime);
        case BSON_TYPE_TIMESTAMP:
        {
            const int c = cmp3(a.value.v_timestamp.timestamp, b.value.v_timestamp.timestamp);
            return c != 0 ? c : cmp3(a.value.v_timestamp.increment, b.value.v_timestamp.increment);
        }
        case BSON_TYPE_REGEX:
        {
            const int c = std::strcmp(a.value.v_regex.regex, b.value.v_regex.regex);
            if (c != 0) return c < 0 ? -1 : 1;
            // Missing options count as empty ones.
            const int o = std::strcmp(a.value.v_regex.options ? a.value.v_regex.options : "", b.value.v_regex.options ? b.value.v_regex.options : "");
            return o < 0 ? -1 : (o > 0 ? 1 : 0);
        }
        case BSON_TYPE_CODE:
            return compareStrings(a.value.v_code.code, a.value.v_code.code_len, b.value.v_code.code, b.value.v_code.code_len);
        case BSON_TYPE_CODEWSCOPE:
            return compareStrings(a.value.v_codewscope.code, a.value.v_codewscope.code_len, b.value.v_codewscope.code, b.value.v_codewscope.code_len);
        case BSON_TYPE_DBPOINTER:
        {
            const int c = compareStrings(a.value.v_dbpointer.collection, a.value.v_dbpointer.collection_len, b.value.v_dbpointer.collection, b.value.v_dbpointer.collection_len);
            if (c != 0) return c;
            const int o = std::memcmp(a.value.v_dbpointer.oid.bytes, b.value.v_dbpointer.oid.bytes, 12);
            return o < 0 ? -1 : (o > 0 ? 1 : 0);
        }
    }
    return 0;
}

/** The first top-level element of a document named `name` (as
    bson_iter_find_w_len finds it), stepping over the elements before it by
    their sizes alone instead of checking each. 1: found, its value in out
    (the element itself checked by libbson); 0: absent; -1: the bytes hold
    something this walk leaves to libbson, which answers instead. */
int findTopLevelValue(const uint8_t* data, uint32_t len, std::string_view name, bson_value_t& out)
{
    // The smallest document has five bytes: a four-byte length and the closing zero.
    if (len < 5 || data[len - 1] != 0) return -1;
    int32_t declared;
    std::memcpy(&declared, data, 4);
    if (declared < 0 || static_cast<uint32_t>(declared) != len) return -1;
    const size_t end = len - 1; // the document's closing zero
    size_t p = 4;
    // Each round steps over type, name, zero and value. In the 12 bytes of {a: 1} with an int32, p
    // is 4, the value starts at 7 and takes 4 bytes, and p becomes 11, which is end.
    while (p < end)
    {
        const uint8_t type = data[p];
        // names are short: a loop of our own beats a call to memchr
        const uint8_t* key = data + p + 1;
        const size_t room = end - (p + 1);
        const size_t keyLength = nameLength(key, room);
        // No zero before the end: the name is not terminated.
        if (keyLength == room) return -1;
        const size_t v = p + 1 + keyLength + 1;
        size_t size = 0;
        if (!valueSize(type, data + v, end - v, size)) return -1;
        // Comparing the first byte spares most memcmp calls; the keyLength test before it keeps
        // name[0] from being read when the name is empty.
        if (keyLength == name.size() && (keyLength == 0 || key[0] == static_cast<uint8_t>(name[0])) && std::memcmp(key, name.data(), keyLength) == 0)
        {
            bson_iter_t it;
            if (!bson_iter_init_from_data_at_offset(&it, data, len, static_cast<uint32_t>(p), static_cast<uint32_t>(keyLength)))
                return -1;
            // A shallow copy: strings, binaries and nested documents in out point into data and
            // last only as long as it does.
            out = *bson_iter_value(&it);
            return 1;
        }
        // valueSize accepts at most end - v bytes, so p cannot pass the closing zero.
        p = v + size;
    }
    return p == end ? 0 : -1;
}

} // namespace docserver
