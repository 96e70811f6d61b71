/*
 * Holds BSON documents and arrays as owned byte vectors and converts them to and from JSON through
 * libbson. The three writers share toJson and differ only in the form they ask for; from_json goes
 * the other way and returns a copy of the parsed bytes.
 */
#include "BsonValue.h"

#include <bson/bson.h>

namespace bsoncxx
{
namespace
{
    // The smallest BSON document: its own length, 5, as a little-endian int32, then the closing
    // zero.
    const std::uint8_t emptyBytes[5] = { 5, 0, 0, 0, 0 };
}

namespace document
{
    value::value() : bytes (emptyBytes, emptyBytes + sizeof (emptyBytes)) {}

    value::value (document::view source) : bytes (source.data(), source.data() + source.length()) {}

    value::value (const std::uint8_t* data, std::size_t length) : bytes (data, data + length) {}
} // namespace document

namespace array
{
    value::value() : bytes (emptyBytes, emptyBytes + sizeof (emptyBytes)) {}

    value::value (array::view source) : bytes (source.data(), source.data() + source.length()) {}
} // namespace array

namespace
{
    enum class JsonForm
    {
        relaxed,
        legacy,
        // The bytes don't tell a root array from a document, so the caller has to say which it is.
        array
    };

    std::string toJson (const std::uint8_t* data, std::size_t length, JsonForm form)
    {
        // Borrows the caller's bytes without copying them, so there is nothing to destroy
        // afterwards.
        bson_t doc;
        if (! bson_init_static (&doc, data, length))
            throw bsoncxx::exception ("malformed BSON document");
        size_t len = 0;
        char* text = form == JsonForm::array    ? bson_array_as_json (&doc, &len)
                     : form == JsonForm::legacy ? bson_as_json (&doc, &len)
                                                : bson_as_relaxed_extended_json (&doc, &len);
        if (text == nullptr)
            throw bsoncxx::exception ("BSON document cannot be written as JSON");
        std::string result (text, len);
        // libbson allocated the text, so its own function must free it, after the copy above.
        bson_free (text);
        return result;
    }
} // namespace

std::string to_json (document::view doc)
{
    return toJson (doc.data(), doc.length(), JsonForm::relaxed);
}

std::string to_legacy_json (document::view doc)
{
    return toJson (doc.data(), doc.length(), JsonForm::legacy);
}

std::string to_json (array::view arr)
{
    return toJson (arr.data(), arr.length(), JsonForm::array);
}

document::value from_json (const std::string& json)
{
    bson_error_t error;
    bson_t* doc = bson_new_from_json (reinterpret_cast<const std::uint8_t*> (json.data()),
                                      static_cast<ssize_t> (json.size()), &error);
    if (doc == nullptr)
        throw bsoncxx::exception (std::string ("invalid JSON: ") + error.message);
    // Copies the bytes out first, since bson_destroy frees them.
    document::value result (bson_get_data (doc), doc->len);
    bson_destroy (doc);
    return result;
}
} // namespace bsoncxx
