#pragma once

#include <cstddef>
#include <cstdint>

/** Writes v as a little-endian base-128 varint (seven bits a byte, the top
    bit set on every byte but the last) and returns how many bytes it took
    (at most 10). The text index's postings and the substring index's chunks
    both store their steps so. */
inline size_t putVarint(uint8_t* out, uint64_t v)
{
    size_t n = 0;
    while (v >= 0x80)
    {
        out[n++] = static_cast<uint8_t>(v) | 0x80;
        v >>= 7;
    }
    out[n++] = static_cast<uint8_t>(v);
    return n;
}
