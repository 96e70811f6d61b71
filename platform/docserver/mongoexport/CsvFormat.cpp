/*
 * Turns BSON documents into CSV lines. For each requested path, row finds the value with lookup,
 * renders it with cellText and passes the text through quote; headerLine quotes the field names
 * directly. cellText hands containers and rarer types to jsonText, which recurses through
 * jsonContainer for nested values. No state is kept between calls, so header and rows line up only
 * when the caller passes the same field list to both.
 */
#include "CsvFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace docserver::exporttool {
namespace {
std::string isoDate(int64_t millis)
{
    // Rounds towards negative infinity so that ms stays within 0 to 999 before 1970 as well: -1
    // gives seconds -1 and ms 999, printed as 1969-12-31T23:59:59.999Z. Plain division would give
    // seconds 0 and ms -1.
    const int64_t seconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
    const int ms = static_cast<int>(millis - seconds * 1000);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return text;
}

std::string oidHex(const bson_oid_t* oid)
{
    // 24 hex digits and the terminating null.
    char hex[25];
    bson_oid_to_string(oid, hex);
    return hex;
}

std::string jsonString(const char* s, uint32_t len)
{
    // As Go's encoding/json: HTML-sensitive characters and line separators escaped.
    std::string out = "\"";
    for (uint32_t i = 0; i < len; ++i)
    {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default:
                if (c < 0x20)
                {
                    char buffer[8];
                    std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
                    out += buffer;
                }
                else if (c == 0xe2 && i + 2 < len && static_cast<unsigned char>(s[i + 1]) == 0x80 && (static_cast<unsigned char>(s[i + 2]) == 0xa8 || static_cast<unsigned char>(s[i + 2]) == 0xa9))
                {
                    // These two separators are the UTF-8 bytes e2 80 a8 and e2 80 a9. The length
                    // test above keeps the lookahead inside the string, and i skips the two extra
                    // bytes so they are not written again.
                    out += static_cast<unsigned char>(s[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
                    i += 2;
                }
                else
                {
                    // Other bytes pass through unchanged, which keeps multi-byte UTF-8 sequences
                    // whole.
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string jsonContainer(const bson_iter_t* value, bool isArray)
{
    bson_iter_t child;
    // A container that cannot be entered prints as an empty one, so the surrounding JSON stays
    // well formed.
    if (!bson_iter_recurse(value, &child))
        return isArray ? "[]" : "{}";
    std::string out = isArray ? "[" : "{";
    bool first = true;
    while (bson_iter_next(&child))
    {
        if (!first)
            out += ",";
        first = false;
        // BSON arrays store their indexes as keys "0", "1" and so on; JSON arrays have none, so
        // they are dropped.
        if (!isArray)
        {
            const char* key = bson_iter_key(&child);
            out += jsonString(key, static_cast<uint32_t>(std::strlen(key))) + ":";
        }
        out += CsvFormat::jsonText(&child);
    }
    return out + (isArray ? "]" : "}");
}
} // namespace

std::string CsvFormat::goFloat(double value, bool jsonStyle)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Zero has to leave here: in JSON style it would fall under the 1e-6 limit below and print as
    // 0e+0. Only the cell style keeps the sign of negative zero.
    if (value == 0)
        return std::signbit(value) && !jsonStyle ? "-0" : "0";

    // Shortest round-trip digits and the decimal exponent.
    char buffer[64];
    // Without a precision argument, to_chars writes the fewest digits that read back as the same
    // double. 1234.5 becomes 1.2345e+03, which is split into digits 12345 and exponent 3.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    std::string sci(buffer, result.ptr);
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    const double magnitude = std::fabs(value);
    // Go's %v: %e below 1e-4 or from 1e6 on (shortest digits); its JSON: below 1e-6 or from 1e21 on.
    const bool useExponent = jsonStyle ? (magnitude < 1e-6 || magnitude >= 1e21) : (exponent < -4 || exponent >= 6);
    std::string out = negative ? "-" : "";
    if (useExponent)
    {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp[16];
        // JSON exponents are not padded, cell exponents have at least two digits: 1e-7 against
        // 1e-07.
        if (jsonStyle)
            std::snprintf(exp, sizeof(exp), "e%c%d", exponent < 0 ? '-' : '+', std::abs(exponent));
        else
            std::snprintf(exp, sizeof(exp), "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + exp;
    }
    const int pointAt = exponent + 1; // digits before the decimal point
    // The point falls before the digits, so zeros fill the gap: 0.00123 has digits 123 and pointAt
    // -2, giving "0.", "00", "123".
    if (pointAt <= 0)
        return out + "0." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
    // The number is whole, and zeros make up the missing places: 1500 has digits 15 and pointAt 4,
    // so two zeros follow.
    if (static_cast<size_t>(pointAt) >= digits.size())
        return out + digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
    return out + digits.substr(0, static_cast<size_t>(pointAt)) + "." + digits.substr(static_cast<size_t>(pointAt));
}

std::string CsvFormat::jsonText(const bson_iter_t* value)
{
    switch (bson_iter_type(value))
    {
        case BSON_TYPE_UTF8:
        {
            uint32_t len = 0;
            const char* s = bson_iter_utf8(value, &len);
            return jsonString(s, len);
        }
        case BSON_TYPE_INT32: return std::to_string(bson_iter_int32(value));
        // Nested values keep a type mark that cells drop: an int64 of 5 is {"$numberLong":"5"}
        // here and plain 5 in cellText, while an int32 is a bare number in both.
        case BSON_TYPE_INT64: return "{\"$numberLong\":\"" + std::to_string(bson_iter_int64(value)) + "\"}";
        case BSON_TYPE_DOUBLE: return goFloat(bson_iter_double(value), true);
        case BSON_TYPE_BOOL: return bson_iter_bool(value) ? "true" : "false";
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED: return "null";
        case BSON_TYPE_OID: return "{\"$oid\":\"" + oidHex(bson_iter_oid(value)) + "\"}";
        case BSON_TYPE_DATE_TIME: return "{\"$date\":\"" + isoDate(bson_iter_date_time(value)) + "\"}";
        case BSON_TYPE_DOCUMENT: return jsonContainer(value, false);
        case BSON_TYPE_ARRAY: return jsonContainer(value, true);
        case BSON_TYPE_REGEX:
        {
            const char* options = nullptr;
            const char* pattern = bson_iter_regex(value, &options);
            return "{\"$regex\":" + jsonString(pattern, static_cast<uint32_t>(std::strlen(pattern))) + ",\"$options\":" + jsonString(options, static_cast<uint32_t>(std::strlen(options))) + "}";
        }
        default: break;
    }
    // Rare types: libbson's canonical form.
    bson_t wrapper;
    // libbson renders whole documents, so the value is appended to a temporary one under the key
    // v. The wrapper and the JSON buffer are both owned here and must be released.
    bson_init(&wrapper);
    bson_append_iter(&wrapper, "v", 1, value);
    size_t len = 0;
    char* json = bson_as_canonical_extended_json(&wrapper, &len);
    std::string text = json != nullptr ? std::string(json, len) : "null";
    bson_free(json);
    bson_destroy(&wrapper);
    // Cuts the value out of { "v" : VALUE }. The first colon is the wrapper's own, the value
    // starts two characters after it, and the last two characters are the closing space and brace.
    // The spacing libbson puts inside the value stays.
    const auto colon = text.find(':');
    if (colon != std::string::npos && text.size() > colon + 3)
        text = text.substr(colon + 2, text.size() - colon - 4);
    return text;
}

std::string CsvFormat::cellText(const bson_iter_t* value)
{
    switch (bson_iter_type(value))
    {
        case BSON_TYPE_UTF8:
        {
            uint32_t len = 0;
            const char* s = bson_iter_utf8(value, &len);
            // Built with the explicit length, so a null byte inside the string does not cut it
            // short.
            return std::string(s, len);
        }
        case BSON_TYPE_INT32: return std::to_string(bson_iter_int32(value));
        case BSON_TYPE_INT64: return std::to_string(bson_iter_int64(value));
        case BSON_TYPE_DOUBLE: return goFloat(bson_iter_double(value), false);
        case BSON_TYPE_BOOL: return bson_iter_bool(value) ? "true" : "false";
        case BSON_TYPE_NULL:
        // Gives the same empty cell as a path that row does not find.
        case BSON_TYPE_UNDEFINED: return "";
        case BSON_TYPE_OID: return "ObjectId(" + oidHex(bson_iter_oid(value)) + ")";
        case BSON_TYPE_DATE_TIME: return isoDate(bson_iter_date_time(value));
        default: return jsonText(value);
    }
}

std::string CsvFormat::quote(const std::string& field)
{
    // Empty fields stay unquoted, and returning here makes field[0] below valid.
    if (field.empty())
        return field;
    // A lone \. is quoted as well, as Go's encoding/csv does, because PostgreSQL's COPY can read
    // it as the end of the data.
    const bool needsQuotes = field == "\\." || field.find_first_of(",\"\r\n") != std::string::npos || field[0] == ' ' || field[0] == '\t';
    if (!needsQuotes)
        return field;
    std::string out = "\"";
    for (char c : field)
    {
        if (c == '"')
            out += "\"\"";
        else
            out += c;
    }
    return out + "\"";
}

// Descends one level per path part: for "a.0.b" it finds a, enters it, finds key 0, enters that
// and finds b. out is written only on success and points into doc's buffer, so doc must outlive
// it.
bool CsvFormat::lookup(const bson_t* doc, const std::string& path, bson_iter_t& out)
{
    bson_iter_t it;
    if (!bson_iter_init(&it, doc))
        return false;
    size_t start = 0;
    for (;;)
    {
        const auto dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!bson_iter_find(&it, part.c_str()))
            return false;
        if (dot == std::string::npos)
        {
            out = it;
            return true;
        }
        // Parts remain but this value has no children, so the path counts as missing.
        if (!BSON_ITER_HOLDS_DOCUMENT(&it) && !BSON_ITER_HOLDS_ARRAY(&it))
            return false;
        bson_iter_t child;
        if (!bson_iter_recurse(&it, &child))
            return false;
        // The child iterator stands before its first element, so the next find searches that level
        // from the start.
        it = child;
        start = dot + 1;
    }
}

std::string CsvFormat::headerLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i > 0 ? "," : "") + quote(fields[i]);
    return line + "\n";
}

std::string CsvFormat::row(const bson_t* doc, const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
    {
        if (i > 0)
            line += ",";
        bson_iter_t value;
        // A missing value adds nothing after its comma, which keeps the columns aligned: a=1 and
        // c=3 without b gives 1,,3.
        if (lookup(doc, fields[i], value))
            line += quote(cellText(&value));
    }
    return line + "\n";
}
} // namespace docserver::exporttool
