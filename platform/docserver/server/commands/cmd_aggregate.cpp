/*
 * Runs a pipeline on one collection and answers with the first batch of a cursor over its results.
 * The arguments are checked before the engine is called, and an engine failure is thrown before a
 * cursor is made.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void aggregate(CommandRequest& request, bson_t* reply)
{
    auto& args = request.args;
    bson_iter_t first;
    bson_iter_init(&first, args.body());
    bson_iter_next(&first);
    // The first element of the body is the command itself, and its value is the collection name. A
    // number there, as in {aggregate: 1}, asks for a pipeline without a collection and is refused.
    if (!BSON_ITER_HOLDS_UTF8(&first))
        throw CommandError(ErrorCode::InvalidNamespace, "{aggregate: 1} is not valid for '$match'; a collection is required.");
    const std::string name = args.collectionName();

    bson_t pipeline, cursorOptions;
    args.array("pipeline", pipeline, true);
    if (args.flag("explain", false))
        throw CommandError(ErrorCode::IllegalOperation, "explain is not supported by this server");
    if (!args.document("cursor", cursorOptions))
        throw CommandError(ErrorCode::FailedToParse, "The 'cursor' option is required, except for aggregate with the explain argument");
    // Here the batch size sits inside the cursor subdocument, while find takes it from the top
    // level.
    const int64_t batchSize = CursorReply::batchSizeFrom(args, &cursorOptions);

    AggregateOptions options;
    options.allowDiskUse = args.flag("allowDiskUse", false);
    Status st;
    auto source = request.server.engine.aggregate(request.db, name, &pipeline, options, st);
    throwIfError(st);
    CursorReply::first(request, CursorReply::make(request, name, std::move(source)), batchSize, false, reply);
}
} // namespace docserver::commands
