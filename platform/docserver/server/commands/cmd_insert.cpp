/*
 * Stores a list of documents in one collection, made if it is absent, inside a single write batch.
 * A refused document is noted in the reply next to the count of stored ones, while a failed commit
 * is thrown and fails the whole command.
 */
#include "CommandHelpers.h"

#include "../WireMessage.h"

namespace docserver::commands {
void insert(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    bson_t documents;
    requireWriteBatch(request, "documents", documents);
    const bool ordered = request.args.flag("ordered", true);

    Collection* collection = collectionOf(request, name, true);
    WriteErrors errors;
    int64_t inserted = 0;
    {
        auto batch = collection->beginBatch();
        bson_iter_t it;
        bson_iter_init(&it, &documents);
        // Counts refused documents too, so an error names the client's own position: with ids 4, 1
        // (taken), 5 the error carries index 1.
        uint32_t index = 0;
        for (; bson_iter_next(&it); ++index)
        {
            bson_t doc;
            Status st;
            if (!BSON_ITER_HOLDS_DOCUMENT(&it) || !viewSubdocument(it, doc))
                st = CommandError::makeStatus(ErrorCode::TypeMismatch, "BSON field 'insert.documents' must hold objects");
            else if (doc.len > static_cast<uint32_t>(wire::maxBsonObjectSize))
                st = CommandError::makeStatus(ErrorCode::BadValue, "object to insert too large. size in bytes: " + std::to_string(doc.len) + ", max size: " + std::to_string(wire::maxBsonObjectSize));
            else
                st = collection->insert(&doc, nullptr);

            if (st.ok())
            {
                ++inserted;
                continue;
            }
            errors.add(index, st);
            // Ordered commands stop here, yet what was stored before still reaches the commit.
            if (ordered)
                break;
        }
        throwIfError(batch->commit());
    }
    BSON_APPEND_INT32(reply, "n", static_cast<int32_t>(inserted));
    errors.appendTo(reply);
}
} // namespace docserver::commands
