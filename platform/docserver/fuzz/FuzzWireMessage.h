#pragma once

#include <cstddef>
#include <cstdint>

namespace docserver {
/** One fuzz input: parses it as a wire message and, when accepted, walks
    every element of the command document. Returns true when accepted.
    Must never crash, hang or read out of bounds, whatever the bytes. */
bool fuzzWireMessage(const uint8_t* data, size_t size);
} // namespace docserver
