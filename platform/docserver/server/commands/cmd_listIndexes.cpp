/*
 * Returns the indexes of one collection through a cursor over a list collected up front. Cursor
 * options are read before the collection is looked up, so a bad batch size is reported first. A
 * collection that does not exist is an error here, not an empty list.
 */
#include "CommandHelpers.h"
#include "../DocumentListCursor.h"

namespace docserver::commands {
void listIndexes(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    bson_t cursorOptions;
    const bool hasCursor = request.args.document("cursor", cursorOptions);
    const int64_t batchSize = CursorReply::batchSizeFrom(request.args, hasCursor ? &cursorOptions : nullptr);

    Collection* collection = collectionOf(request, name, false);
    if (collection == nullptr)
        throw CommandError(ErrorCode::NamespaceNotFound, "ns does not exist: " + request.db + "." + name);

    std::vector<Document> indexes;
    collection->listIndexes(indexes);
    auto cursor = CursorReply::make(request, "$cmd.listIndexes." + name, std::make_unique<DocumentListCursor>(std::move(indexes)));
    CursorReply::first(request, std::move(cursor), batchSize, false, reply);
}
} // namespace docserver::commands
