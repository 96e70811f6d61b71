// libFuzzer entry: the spot-file reader on any bytes. Whatever it accepts
// must hold a path that ends before the numbers and contains no NUL.

#include "SpotFile.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto request = SpotFile::parse (data, size);
    if (request)
    {
        if (request->path.size() + SpotFile::minimumSize > size || std::memchr (request->path.data(), 0, request->path.size()) != nullptr)
            std::abort();

        const auto again = SpotFile::parse (reinterpret_cast<const uint8_t*> (SpotFile::encode (request->path, request->start, request->end).data()),
                                            request->path.size() + SpotFile::minimumSize);
        if (! again || again->path != request->path)
            std::abort();
    }
    return 0;
}
