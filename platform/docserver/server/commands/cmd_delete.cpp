/*
 * Runs the statements of a delete command one by one inside a single write batch. A statement that
 * is malformed or fails becomes an entry in writeErrors instead of ending the command, and the
 * batch is committed after the loop in either case. A missing collection deletes nothing, but its
 * statements are still checked.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void remove(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    bson_t deletes;
    requireWriteBatch(request, "deletes", deletes);
    const bool ordered = request.args.flag("ordered", true);

    Collection* collection = collectionOf(request, name, false);
    WriteErrors errors;
    int64_t deleted = 0;
    std::unique_ptr<WriteBatch> batch;
    if (collection != nullptr)
        batch = collection->beginBatch();

    bson_iter_t it;
    bson_iter_init(&it, &deletes);
    for (uint32_t index = 0; bson_iter_next(&it); ++index)
    {
        Status st;
        bson_t spec;
        if (!BSON_ITER_HOLDS_DOCUMENT(&it) || !viewSubdocument(it, spec))
        {
            st = CommandError::makeStatus(ErrorCode::TypeMismatch, "BSON field 'delete.deletes' must hold objects");
        }
        else
        {
            try
            {
                CommandArgs args("delete.deletes", &spec);
                bson_t q;
                int64_t limit = 0;
                args.document("q", q, true);
                args.integer("limit", limit, true);
                // A limit of 0 deletes all matches and 1 at most one; the call below turns this
                // into a flag with limit == 0.
                if (limit != 0 && limit != 1)
                    throw CommandError(ErrorCode::FailedToParse,
                                       "The limit field in delete objects must be 0 or 1. Got " + std::to_string(limit));
                int64_t n = 0;
                if (collection != nullptr)
                    st = collection->remove(&q, limit == 0, n);
                deleted += n;
            }
            catch (const CommandError& e)
            {
                // Keeps a bad statement from ending the whole command; it is recorded like an
                // engine error.
                st = e.status;
            }
        }
        if (!st.ok())
        {
            errors.add(index, st);
            // If the second of three statements fails, an ordered command stops there with error
            // index 1, while an unordered one still runs the third.
            if (ordered)
                break;
        }
    }
    // Runs before the reply is filled, so a failed commit is thrown and no count of deleted
    // documents is reported.
    if (batch != nullptr)
        throwIfError(batch->commit());
    BSON_APPEND_INT32(reply, "n", static_cast<int32_t>(deleted));
    errors.appendTo(reply);
}
} // namespace docserver::commands
