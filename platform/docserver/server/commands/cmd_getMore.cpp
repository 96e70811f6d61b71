/*
 * Fetches the next batch of an open cursor. The cursor is found by id and must belong to the
 * namespace the client names, built from the request's database and the collection argument.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void getMore(CommandRequest& request, bson_t* reply)
{
    bson_iter_t idIt;
    request.args.find("getMore", idIt);
    // Cursor ids are 64-bit, so a 32-bit integer is refused as well.
    if (!BSON_ITER_HOLDS_INT64(&idIt))
        request.args.wrongType("getMore", bson_iter_type(&idIt), "long");
    const int64_t id = bson_iter_int64(&idIt);
    std::string collection;
    request.args.string("collection", collection, true);
    // Stays 0 when the client gives no batch size.
    int64_t batchSize = 0;
    if (request.args.integer("batchSize", batchSize) && batchSize < 0)
        throw CommandError(ErrorCode::BadValue, "Batch size for getMore must be positive, but received: " + std::to_string(batchSize));

    auto cursor = request.server.cursors.get(id);
    if (cursor == nullptr)
        throw CommandError(ErrorCode::CursorNotFound, "cursor id " + std::to_string(id) + " not found");
    const std::string ns = request.db + "." + collection;
    // Compared before the cursor is read, so a request with the wrong collection does not move it
    // forward.
    if (cursor->ns() != ns)
        throw CommandError(ErrorCode::Unauthorized, "Requested getMore on namespace '" + ns + "', but cursor belongs to a different namespace " + cursor->ns());
    CursorReply::next(request, id, std::move(cursor), batchSize, reply);
}
} // namespace docserver::commands
