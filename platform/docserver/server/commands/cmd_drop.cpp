/*
 * Drops a collection after closing the cursors open on it. Unlike dropDatabase, it reports a
 * missing target as an error.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void drop(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    Collection* collection = collectionOf(request, name, false);
    if (collection == nullptr)
        throw CommandError(ErrorCode::NamespaceNotFound, "ns not found");

    // Listed before the drop, because the reply tells how many indexes the collection had.
    std::vector<Document> indexes;
    collection->listIndexes(indexes);
    // Cursors first: none may read on from a collection that is going away.
    request.server.cursors.removeNamespace(request.db, name);
    Database* db = request.server.engine.getDatabase(request.db, false);
    throwIfError(db->dropCollection(name));

    BSON_APPEND_INT32(reply, "nIndexesWas", static_cast<int32_t>(indexes.size()));
    BSON_APPEND_UTF8(reply, "ns", (request.db + "." + name).c_str());
}
} // namespace docserver::commands
