#pragma once

#include "CommandRequest.h"

#include <memory>

namespace docserver {
/** Fills the reply's cursor {firstBatch|nextBatch, id, ns} from a server
    cursor, as mongod shapes it:
    - at most batchSize documents (negative = mongod's default: 101 for a
      first batch; 0 = none for a first batch, unlimited for getMore), and
      never much more than 16 MiB;
    - id 0 once the source is exhausted (the cursor is then dropped), else
      the cursor's id; a first batch that leaves documents registers the
      cursor in the server's table (unless singleBatch). */
class CursorReply
{
public:
    static constexpr int64_t defaultFirstBatch = 101;

    /** First batch of a new cursor (find, aggregate, listCollections, listIndexes). */
    static void first(CommandRequest& request, std::shared_ptr<ServerCursor> cursor, int64_t batchSize,
                      bool singleBatch, bson_t* reply);

    /** A getMore on the registered cursor id. */
    static void next(CommandRequest& request, int64_t cursorId, std::shared_ptr<ServerCursor> cursor,
                     int64_t batchSize, bson_t* reply);

    /** A new cursor over an engine cursor, owned by the request's connection. */
    static std::shared_ptr<ServerCursor> make(CommandRequest& request, const std::string& collection,
                                              std::unique_ptr<Cursor> source);

    /** The batchSize of a cursor option document {batchSize: n}; -1 when absent. */
    static int64_t batchSizeFrom(const CommandArgs& args, const bson_t* cursorOptions);
};
} // namespace docserver
