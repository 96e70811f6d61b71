/*
 * Feeds one byte buffer to the wire parser, then reads an accepted body twice through libbson:
 * once with nested iterators, once by rendering it as JSON.
 */
#include "FuzzWireMessage.h"

#include "server/WireMessage.h"

namespace docserver {
namespace {
size_t walk(bson_iter_t& it, int depth)
{
    size_t count = 0;
    while (bson_iter_next(&it))
    {
        ++count;
        // The cap bounds the recursion: a container met at depth 200 is counted but not entered.
        if ((BSON_ITER_HOLDS_DOCUMENT(&it) || BSON_ITER_HOLDS_ARRAY(&it)) && depth < 200)
        {
            bson_iter_t child;
            if (bson_iter_recurse(&it, &child))
                count += walk(child, depth + 1);
        }
    }
    return count;
}
} // namespace

bool fuzzWireMessage(const uint8_t* data, size_t size)
{
    WireRequest request;
    std::string error;
    if (!parseWireMessage(data, size, request, error))
        return false;
    bson_iter_t it;
    if (bson_iter_init(&it, request.body->get()))
        walk(it, 0);
    char* json = bson_as_canonical_extended_json(request.body->get(), nullptr);
    bson_free(json);
    return true;
}
} // namespace docserver
