#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

/** Value types of the BSON layer over libbson. Nothing here includes a
    libbson header; callers outside database/ use these types freely. */
namespace bsoncxx
{
/** The BSON element types (numbers as in the BSON specification). */
enum class type : std::uint8_t
{
    k_eod = 0x00,
    k_double = 0x01,
    k_string = 0x02,
    k_document = 0x03,
    k_array = 0x04,
    k_binary = 0x05,
    k_undefined = 0x06,
    k_oid = 0x07,
    k_bool = 0x08,
    k_date = 0x09,
    k_null = 0x0A,
    k_regex = 0x0B,
    k_dbpointer = 0x0C,
    k_code = 0x0D,
    k_symbol = 0x0E,
    k_codewscope = 0x0F,
    k_int32 = 0x10,
    k_timestamp = 0x11,
    k_int64 = 0x12,
    k_decimal128 = 0x13,
    k_maxkey = 0x7F,
    k_minkey = 0xFF
};

/** Thrown by the BSON layer: a wrong element type asked for, invalid JSON,
    a malformed document. */
class exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** A 12-byte ObjectId. The default constructor generates a new one. */
class oid
{
public:
    oid();
    explicit oid (const std::array<std::uint8_t, 12>& value) noexcept : bytes (value) {}
    /** From 24 hexadecimal digits; throws bsoncxx::exception otherwise. */
    explicit oid (const std::string& hex);

    std::string to_string() const;
    const std::array<std::uint8_t, 12>& data() const noexcept { return bytes; }

    bool operator== (const oid& other) const noexcept { return bytes == other.bytes; }
    bool operator!= (const oid& other) const noexcept { return bytes != other.bytes; }

private:
    std::array<std::uint8_t, 12> bytes {};
};

namespace types
{
    /** UTC date-time, milliseconds since the epoch. */
    struct b_date
    {
        std::int64_t value = 0;
    };

    struct b_null
    {
    };

    struct b_regex
    {
        std::string regex;
        std::string options;
    };

    /** Forces a 64-bit integer where a plain int would become 32-bit. */
    struct b_int64
    {
        std::int64_t value = 0;
    };

    struct b_int32
    {
        std::int32_t value = 0;
    };
} // namespace types
} // namespace bsoncxx
