/*
 * Creates a collection, asking for its database with create set. Capped collections are refused
 * before the database is looked up, and an engine failure is thrown.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void create(CommandRequest& request, bson_t*)
{
    const std::string name = request.args.collectionName();
    if (request.args.flag("capped", false))
        throw CommandError(ErrorCode::InvalidOptions, "capped collections are not supported by this server");
    Database* db = request.server.engine.getDatabase(request.db, true);
    throwIfError(db->createCollection(name));
}
} // namespace docserver::commands
