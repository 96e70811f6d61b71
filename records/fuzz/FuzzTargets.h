#pragma once

#include <cstddef>
#include <cstdint>

/** Entry points of the parser fuzz targets: each takes one arbitrary input
    and must neither crash nor read out of bounds. The libFuzzer executables
    call them, and the normal test run replays the seed corpus
    (records/tests/fixtures/<format>/) through them. */
namespace RecordsFuzz
{
/** WAV header walk with chunk storage, the scanner's bext and iXML steps
    over the values found, a sample read, and a header written back from the
    stored chunks into memory. */
int wavReader (const std::uint8_t* data, std::size_t size);

/** The same for AIFF and AIFC. */
int aiffReader (const std::uint8_t* data, std::size_t size);

/** ID3 frame reading, picture extraction and tag rebuilding. */
int id3Tag (const std::uint8_t* data, std::size_t size);

/** iXML reading and the iXML writer's rebuild, rename and name list. */
int ixml (const std::uint8_t* data, std::size_t size);
} // namespace RecordsFuzz
