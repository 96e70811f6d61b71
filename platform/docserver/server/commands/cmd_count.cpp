/*
 * Counts the documents of a collection that match an optional query, with skip and limit applied
 * by the collection. A missing database or collection is no error and gives 0.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void count(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    bson_t query;
    const bool hasQuery = request.args.document("query", query);
    int64_t skip = 0, limit = 0;
    if (request.args.integer("skip", skip) && skip < 0)
        throw CommandError(ErrorCode::BadValue, "skip value is negative in count query");
    // An absent limit leaves the 0 set above, and a limit of -5 becomes 5 below.
    request.args.integer("limit", limit);
    if (limit < 0)
        limit = -limit; // as mongod: a negative limit counts like its absolute value

    int64_t n = 0;
    if (Collection* collection = collectionOf(request, name, false))
        throwIfError(collection->count(hasQuery ? &query : nullptr, skip, limit, n));
    BSON_APPEND_INT32(reply, "n", static_cast<int32_t>(n));
}
} // namespace docserver::commands
