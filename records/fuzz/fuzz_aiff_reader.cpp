/*
 * Hands each libFuzzer input to RecordsFuzz::aiffReader and returns its result.
 */
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return RecordsFuzz::aiffReader (data, size);
}
