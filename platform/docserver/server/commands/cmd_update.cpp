#include "CommandHelpers.h"

namespace docserver::commands
{
namespace
{
/** Runs one update statement; its result or its error. */
Status runStatement (CommandRequest& request, const std::string& name, Collection*& collection,
                     const bson_iter_t& statement, UpdateResult& result)
{
    bson_t spec;
    if (! BSON_ITER_HOLDS_DOCUMENT (&statement) || ! viewSubdocument (statement, spec))
        return CommandError::makeStatus (ErrorCode::TypeMismatch, "BSON field 'update.updates' must hold objects");

    try
    {
        CommandArgs args ("update.updates", &spec);
        bson_t q, u, arrayFilters;
        args.document ("q", q, true);
        bson_iter_t uIt;
        if (! args.find ("u", uIt))
            args.missing ("u");
        if (! viewSubdocument (uIt, u))
            args.wrongType ("u", bson_iter_type (&uIt), "object");

        UpdateSpec update;
        update.q = &q;
        update.u = &u;
        update.uIsPipeline = BSON_ITER_HOLDS_ARRAY (&uIt);
        update.multi = args.flag ("multi", false);
        update.upsert = args.flag ("upsert", false);
        if (args.array ("arrayFilters", arrayFilters))
            update.arrayFilters = &arrayFilters;

        if (collection == nullptr)
        {
            collection = collectionOf (request, name, update.upsert);
            if (collection == nullptr)
                return Status::OK();  // nothing to match, nothing to insert
        }
        return collection->update (update, result);
    }
    catch (const CommandError& e)
    {
        return e.status;
    }
}
} // namespace

void update (CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    bson_t updates;
    requireWriteBatch (request, "updates", updates);
    const bool ordered = request.args.flag ("ordered", true);

    Collection* collection = collectionOf (request, name, false);
    std::unique_ptr<WriteBatch> batch;
    if (collection != nullptr)
        batch = collection->beginBatch();

    WriteErrors errors;
    int64_t matched = 0, modified = 0;
    bson_t upserted;
    bson_init (&upserted);
    uint32_t upsertedCount = 0;

    try
    {
        bson_iter_t it;
        bson_iter_init (&it, &updates);
        for (uint32_t index = 0; bson_iter_next (&it); ++index)
        {
            UpdateResult result;
            const Status st = runStatement (request, name, collection, it, result);
            if (batch == nullptr && collection != nullptr)
                batch = collection->beginBatch();
            if (! st.ok())
            {
                errors.add (index, st);
                if (ordered)
                    break;
                continue;
            }
            matched += result.matched;
            modified += result.modified;
            if (result.upserted)
            {
                bson_t entry;
                bson_init (&entry);
                BSON_APPEND_INT32 (&entry, "index", static_cast<int32_t> (index));
                BSON_APPEND_VALUE (&entry, "_id", &result.upsertedId);
                appendArrayDocument (&upserted, upsertedCount++, &entry);
                bson_destroy (&entry);
            }
        }
        if (batch != nullptr)
            throwIfError (batch->commit());
    }
    catch (...)
    {
        bson_destroy (&upserted);
        throw;
    }

    BSON_APPEND_INT32 (reply, "n", static_cast<int32_t> (matched + upsertedCount));
    BSON_APPEND_INT32 (reply, "nModified", static_cast<int32_t> (modified));
    if (upsertedCount > 0)
        BSON_APPEND_ARRAY (reply, "upserted", &upserted);
    bson_destroy (&upserted);
    errors.appendTo (reply);
}
} // namespace docserver::commands
