/*
 * Lists the databases straight into the reply, without a cursor, optionally narrowed by a filter.
 */
#include "CommandHelpers.h"

#include "../../engine/DocumentFilter.h"

namespace docserver::commands {
void listDatabases(CommandRequest& request, bson_t* reply)
{
    std::unique_ptr<DocumentFilter> matcher;
    bson_t filter;
    if (request.args.document("filter", filter))
    {
        Status st;
        matcher = DocumentFilter::compile(&filter, st);
        throwIfError(st);
    }
    const bool nameOnly = request.args.flag("nameOnly", false);
    auto& engine = request.server.engine;

    bson_t databases;
    BSON_APPEND_ARRAY_BEGIN(reply, "databases", &databases);
    uint32_t index = 0;
    double totalSize = 0;
    for (const auto& name : engine.listDatabases())
    {
        Database* db = engine.getDatabase(name, false);
        // A name from the list may have no database any more by the time it is looked up.
        if (db == nullptr)
            continue;
        // Built apart from the array, because the filter needs the whole entry before it is known
        // to belong there.
        bson_t entry;
        bson_init(&entry);
        BSON_APPEND_UTF8(&entry, "name", name.c_str());
        double size = 0;
        if (!nameOnly)
        {
            size = static_cast<double>(db->sizeOnDisk());
            BSON_APPEND_DOUBLE(&entry, "sizeOnDisk", size);
            BSON_APPEND_BOOL(&entry, "empty", db->empty());
        }
        if (matcher == nullptr || matcher->matches(&entry))
        {
            // The index moves only for kept entries, so array keys run 0, 1, 2 without gaps, and
            // totalSize leaves out filtered databases.
            appendArrayDocument(&databases, index++, &entry);
            totalSize += size;
        }
        bson_destroy(&entry);
    }
    bson_append_array_end(reply, &databases);
    if (!nameOnly)
        BSON_APPEND_DOUBLE(reply, "totalSize", totalSize);
}
} // namespace docserver::commands
