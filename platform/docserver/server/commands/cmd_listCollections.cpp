/*
 * Describes the collections of one database as documents and hands them out through a cursor. All
 * entries are built and filtered up front, then given to a DocumentListCursor, from which
 * CursorReply takes the first batch.
 */
#include "CommandHelpers.h"
#include "../DocumentListCursor.h"

#include "../../engine/DocumentFilter.h"

namespace docserver::commands {
void listCollections(CommandRequest& request, bson_t* reply)
{
    std::unique_ptr<DocumentFilter> matcher;
    bson_t filter, cursorOptions;
    if (request.args.document("filter", filter))
    {
        Status st;
        matcher = DocumentFilter::compile(&filter, st);
        // A filter that does not compile ends the command here, before any entry is built.
        throwIfError(st);
    }
    const bool nameOnly = request.args.flag("nameOnly", false);
    const bool hasCursor = request.args.document("cursor", cursorOptions);
    const int64_t batchSize = CursorReply::batchSizeFrom(request.args, hasCursor ? &cursorOptions : nullptr);

    std::vector<Document> entries;
    // A database that does not exist gives an empty list, not an error.
    if (Database* db = request.server.engine.getDatabase(request.db, false))
    {
        for (const auto& name : db->listCollections())
        {
            Document entry(bson_new());
            BSON_APPEND_UTF8(entry.get(), "name", name.c_str());
            BSON_APPEND_UTF8(entry.get(), "type", "collection");
            if (!nameOnly)
            {
                // These values are the same for every collection.
                bson_t options, info, idIndex, key;
                BSON_APPEND_DOCUMENT_BEGIN(entry.get(), "options", &options);
                bson_append_document_end(entry.get(), &options);
                BSON_APPEND_DOCUMENT_BEGIN(entry.get(), "info", &info);
                BSON_APPEND_BOOL(&info, "readOnly", false);
                bson_append_document_end(entry.get(), &info);
                BSON_APPEND_DOCUMENT_BEGIN(entry.get(), "idIndex", &idIndex);
                BSON_APPEND_INT32(&idIndex, "v", 2);
                BSON_APPEND_DOCUMENT_BEGIN(&idIndex, "key", &key);
                BSON_APPEND_INT32(&key, "_id", 1);
                bson_append_document_end(&idIndex, &key);
                BSON_APPEND_UTF8(&idIndex, "name", "_id_");
                bson_append_document_end(entry.get(), &idIndex);
            }
            // The filter sees the entry as built: with nameOnly, a condition on info or idIndex
            // finds no such field.
            if (matcher == nullptr || matcher->matches(entry.get()))
                entries.push_back(std::move(entry));
        }
    }
    // The reply shows this name after the database's, as in db.$cmd.listCollections.
    auto cursor = CursorReply::make(request, "$cmd.listCollections", std::make_unique<DocumentListCursor>(std::move(entries)));
    CursorReply::first(request, std::move(cursor), batchSize, false, reply);
}
} // namespace docserver::commands
