/*
 * Collects the distinct values of one key, optionally among the documents matching a query. A
 * missing collection gives an empty array.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void distinct(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    std::string key;
    request.args.string("key", key, true);
    bson_t query;
    const bool hasQuery = request.args.document("query", query);

    bson_t values;
    bson_init(&values);
    if (Collection* collection = collectionOf(request, name, false))
    {
        const Status st = collection->distinct(key, hasQuery ? &query : nullptr, &values);
        if (!st.ok())
        {
            // bson_t has no destructor, so the array must be freed by hand before the throw.
            bson_destroy(&values);
            throw CommandError(st);
        }
    }
    // The append copies the array, so values can be freed right after it.
    BSON_APPEND_ARRAY(reply, "values", &values);
    bson_destroy(&values);
}
} // namespace docserver::commands
