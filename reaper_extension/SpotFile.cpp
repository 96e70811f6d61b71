/*
 * Turns one spot's path and two numbers into a flat byte record and back. Only the last 16 bytes
 * have a fixed place, so parse measures from the end of the buffer, while encode simply appends
 * the parts in order.
 */
#include "SpotFile.h"

#include <cstring>

namespace
{
double readLittleEndianDouble (const uint8_t* bytes)
{
    uint64_t bits = 0;
    // Byte 7 is the most significant, so it goes in first; the result does not depend on the
    // machine's byte order.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | bytes[i];

    double value;
    static_assert (sizeof (value) == sizeof (bits));
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

void appendLittleEndianDouble (std::string& out, double value)
{
    uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    for (int i = 0; i < 8; ++i)
        out.push_back (static_cast<char> ((bits >> (8 * i)) & 0xff));
}
} // namespace

std::optional<SpotRequest> SpotFile::parse (const uint8_t* data, size_t size)
{
    if (data == nullptr || size < minimumSize || size > maximumSize)
        return std::nullopt;

    // The size check above keeps this subtraction from wrapping. The NUL search ends here because
    // 0.0 is itself eight zero bytes.
    const size_t numbersOffset = size - 16;
    const auto* nul = static_cast<const uint8_t*> (std::memchr (data, 0, numbersOffset));
    if (nul == nullptr)
        return std::nullopt;

    SpotRequest request;
    request.path.assign (reinterpret_cast<const char*> (data), static_cast<size_t> (nul - data));
    request.start = readLittleEndianDouble (data + numbersOffset);
    request.end = readLittleEndianDouble (data + numbersOffset + 8);
    return request;
}

std::string SpotFile::encode (const std::string& path, double start, double end)
{
    std::string bytes (path);
    bytes.push_back ('\0');
    appendLittleEndianDouble (bytes, start);
    appendLittleEndianDouble (bytes, end);
    return bytes;
}
