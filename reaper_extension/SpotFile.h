#pragma once

// The spot file the application drops for each clip: the spotted file's path
// (UTF-8, no terminator), one NUL byte, then the start and the end of the
// section as fractions of the file's length, two little-endian IEEE-754
// doubles in the last 16 bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct SpotRequest
{
    std::string path;
    double start = 0.0;
    double end = 0.0;
};

namespace SpotFile
{
// The two numbers and the NUL.
constexpr size_t minimumSize = 17;

// The longest path the system can name (with its terminator), plus the rest
// of the record: anything longer is no spot file and is not read whole.
constexpr size_t maximumSize = 4096 + minimumSize;

// Reads one spot file's bytes. Empty when the bytes are no spot file: fewer
// than 17 or more than maximumSize of them, or no NUL before the last 16.
// The path is the bytes before the first NUL, exactly as written; bytes
// between that NUL and the numbers are ignored.
std::optional<SpotRequest> parse (const uint8_t* data, size_t size);

// The bytes of a spot file (the writer's side, used by tests and benchmarks).
std::string encode (const std::string& path, double start, double end);
} // namespace SpotFile
