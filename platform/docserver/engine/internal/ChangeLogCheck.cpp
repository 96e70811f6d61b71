#include "ChangeLogCheck.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace docserver {

namespace {

constexpr uint32_t magicLittleEndian = 0x377f0682;
constexpr uint32_t magicBigEndian = 0x377f0683;
constexpr size_t headerBytes = 32;
constexpr size_t frameHeaderBytes = 24;

uint32_t bigEndian(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint32_t littleEndian(const unsigned char* p)
{
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[0]);
}

/** SQLite's log checksum: two running sums over pairs of 32-bit words, in
    the byte order the header's magic names. */
void checksum(const unsigned char* data, size_t n, bool big, uint32_t& s0, uint32_t& s1)
{
    for (size_t i = 0; i + 8 <= n; i += 8)
    {
        const uint32_t a = big ? bigEndian(data + i) : littleEndian(data + i);
        const uint32_t b = big ? bigEndian(data + i + 4) : littleEndian(data + i + 4);
        s0 += a + s1;
        s1 += b + s0;
    }
}

struct Frame
{
    bool read = false;
    bool sameGeneration = false;
    bool commit = false;
    uint32_t sum0 = 0, sum1 = 0; // as stored in its header
};

} // namespace

std::string findChangeLogDamage(const std::string& walPath)
{
    std::FILE* f = std::fopen(walPath.c_str(), "rb");
    if (f == nullptr) return {};
    unsigned char header[headerBytes];
    if (std::fread(header, 1, headerBytes, f) != headerBytes)
    {
        std::fclose(f);
        return {};
    }
    const uint32_t magic = bigEndian(header);
    const uint32_t pageSize = bigEndian(header + 8);
    // A log SQLite would not read as one at all holds nothing it would use.
    if ((magic != magicLittleEndian && magic != magicBigEndian) || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
    {
        std::fclose(f);
        return {};
    }
    const bool big = (magic & 1) != 0;
    uint32_t s0 = 0, s1 = 0;
    checksum(header, 24, big, s0, s1);
    if (s0 != bigEndian(header + 24) || s1 != bigEndian(header + 28))
    {
        std::fclose(f);
        return {};
    }
    const uint32_t salt0 = bigEndian(header + 16), salt1 = bigEndian(header + 20);

    std::vector<unsigned char> frame(frameHeaderBytes + pageSize);
    const auto next = [&](Frame& out) {
        out = Frame{};
        if (std::fread(frame.data(), 1, frame.size(), f) != frame.size()) return;
        out.read = true;
        out.sameGeneration = bigEndian(frame.data() + 8) == salt0 && bigEndian(frame.data() + 12) == salt1;
        out.commit = bigEndian(frame.data() + 4) != 0;
        out.sum0 = bigEndian(frame.data() + 16);
        out.sum1 = bigEndian(frame.data() + 20);
    };
    const auto checksOut = [&](uint32_t seed0, uint32_t seed1, const Frame& fr) {
        uint32_t a = seed0, b = seed1;
        checksum(frame.data(), 8, big, a, b);
        checksum(frame.data() + frameHeaderBytes, pageSize, big, a, b);
        return fr.sameGeneration && a == fr.sum0 && b == fr.sum1;
    };

    // The frames SQLite's recovery takes.
    long number = 0;
    Frame fr;
    for (;;)
    {
        next(fr);
        if (!fr.read)
        {
            std::fclose(f);
            return {};
        }
        ++number;
        if (!checksOut(s0, s1, fr)) break;
        s0 = fr.sum0;
        s1 = fr.sum1;
    }

    // Frame `number` does not check out. A later committed frame of this
    // generation that checks out against its own predecessor's sums was
    // written after it, whole: a damaged log, not a torn end.
    const long damaged = number;
    Frame previous = fr;
    for (;;)
    {
        next(fr);
        if (!fr.read) break;
        ++number;
        if (fr.commit && checksOut(previous.sum0, previous.sum1, fr))
        {
            std::fclose(f);
            return "the change log " + walPath + " is damaged at frame " + std::to_string(damaged) + ": changes committed after it (up to frame " + std::to_string(number) + ") would be lost";
        }
        previous = fr;
    }
    std::fclose(f);
    return {};
}

} // namespace docserver
