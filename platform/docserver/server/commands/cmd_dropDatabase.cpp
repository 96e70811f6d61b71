/*
 * Closes the cursors of a database and then drops it. A database that does not exist gets the same
 * reply, without an error.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void dropDatabase(CommandRequest& request, bson_t* reply)
{
    request.server.cursors.removeDatabase(request.db);
    const bool existed = request.server.engine.getDatabase(request.db, false) != nullptr;
    if (existed)
        throwIfError(request.server.engine.dropDatabase(request.db));
    BSON_APPEND_UTF8(reply, "dropped", request.db.c_str());
}
} // namespace docserver::commands
