/*
 * Closes the cursors a client lists and sorts their ids into killed and not found. The two lists
 * grow side by side during one walk, so they are built apart from the reply and appended when
 * complete.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void killCursors(CommandRequest& request, bson_t* reply)
{
    const std::string ns = request.db + "." + request.args.collectionName();
    bson_t ids;
    request.args.array("cursors", ids, true);

    bson_t killed, notFound;
    bson_init(&killed);
    bson_init(&notFound);
    uint32_t nKilled = 0, nNotFound = 0;
    bson_iter_t it;
    bson_iter_init(&it, &ids);
    while (bson_iter_next(&it))
    {
        if (!BSON_ITER_HOLDS_INT64(&it))
        {
            // Freed by hand because a bson_t has no destructor to do it when wrongType leaves the
            // function.
            bson_destroy(&killed);
            bson_destroy(&notFound);
            request.args.wrongType("cursors", bson_iter_type(&it), "long");
        }
        const int64_t id = bson_iter_int64(&it);
        auto cursor = request.server.cursors.get(id);
        const bson_value_t* value = bson_iter_value(&it);
        // A cursor of another namespace stays open and counts as not found, as does one that
        // vanished between get and remove.
        if (cursor != nullptr && cursor->ns() == ns && request.server.cursors.remove(id))
            appendArrayValue(&killed, nKilled++, value);
        else
            appendArrayValue(&notFound, nNotFound++, value);
    }
    BSON_APPEND_ARRAY(reply, "cursorsKilled", &killed);
    BSON_APPEND_ARRAY(reply, "cursorsNotFound", &notFound);
    bson_t empty;
    bson_init(&empty);
    BSON_APPEND_ARRAY(reply, "cursorsAlive", &empty);
    BSON_APPEND_ARRAY(reply, "cursorsUnknown", &empty);
    bson_destroy(&empty);
    bson_destroy(&killed);
    bson_destroy(&notFound);
}
} // namespace docserver::commands
