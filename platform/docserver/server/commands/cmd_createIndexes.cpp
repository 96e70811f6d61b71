/*
 * Creates the requested indexes, and the collection too if it is missing. A first pass over the
 * specs only checks them, so a malformed one is refused before the collection or an index comes
 * into being. A second pass creates them, and the index lists taken before and after it supply the
 * counts in the reply.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void createIndexes(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    bson_t indexes;
    request.args.array("indexes", indexes, true);
    if (bson_count_keys(&indexes) == 0)
        throw CommandError(ErrorCode::BadValue, "Must specify at least one index to create");

    // Every spec is checked before anything is created.
    bson_iter_t it;
    bson_iter_init(&it, &indexes);
    while (bson_iter_next(&it))
    {
        bson_t spec;
        if (!BSON_ITER_HOLDS_DOCUMENT(&it) || !viewSubdocument(it, spec))
            throw CommandError(ErrorCode::TypeMismatch, "The elements of the 'indexes' array must be objects");
        CommandArgs specArgs("createIndexes.indexes", &spec);
        bson_t key;
        std::string indexName;
        specArgs.document("key", key, true);
        specArgs.string("name", indexName, true);
        if (bson_count_keys(&key) == 0)
            throw CommandError(ErrorCode::CannotCreateIndex, "Index keys cannot be empty.");
    }

    // Must be asked before the next line, which creates the collection; afterwards the answer
    // would be true even for a new one.
    const bool existed = collectionOf(request, name, false) != nullptr;
    Collection* collection = collectionOf(request, name, true);

    // Taken after the collection exists, so that indexes it starts out with count as before and
    // not as new.
    std::vector<Document> before;
    collection->listIndexes(before);

    bool anyCreated = false;
    bson_iter_init(&it, &indexes);
    while (bson_iter_next(&it))
    {
        bson_t spec;
        // The result needs no check because the first pass has already viewed this same element.
        viewSubdocument(it, spec);
        bool created = false;
        // The flag tells a new index from one that was already there; if no spec sets it, the
        // reply carries the note below.
        throwIfError(collection->createIndex(&spec, created));
        anyCreated = anyCreated || created;
    }

    std::vector<Document> after;
    collection->listIndexes(after);
    BSON_APPEND_BOOL(reply, "createdCollectionAutomatically", !existed);
    BSON_APPEND_INT32(reply, "numIndexesBefore", static_cast<int32_t>(before.size()));
    BSON_APPEND_INT32(reply, "numIndexesAfter", static_cast<int32_t>(after.size()));
    if (!anyCreated)
        BSON_APPEND_UTF8(reply, "note", "all indexes already exist");
}
} // namespace docserver::commands
