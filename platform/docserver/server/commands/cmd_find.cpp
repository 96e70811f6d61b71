/*
 * Runs a query and answers with the first batch of a cursor. The arguments are gathered into
 * FindOptions, then either the collection or, if it is missing, an aggregation in the engine
 * supplies the source. Both paths meet at the end, where the batch size is settled and the cursor
 * is made.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void find(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    auto& args = request.args;

    // The options below hold pointers to these locals, so they must stay in this scope until the
    // query has been started.
    bson_t filter, sort, projection, hintDoc;
    FindOptions options;
    if (args.document("filter", filter))
        options.filter = &filter;
    if (args.document("sort", sort))
        options.sort = &sort;
    if (args.document("projection", projection))
        options.projection = &projection;

    bson_iter_t hint;
    if (args.find("hint", hint))
    {
        // A string hint names an index, while a document gives its key pattern.
        if (BSON_ITER_HOLDS_UTF8(&hint))
            options.hintName = bson_iter_utf8(&hint, nullptr);
        else if (BSON_ITER_HOLDS_DOCUMENT(&hint) && viewSubdocument(hint, hintDoc))
            options.hint = &hintDoc;
        else
            args.wrongType("hint", bson_iter_type(&hint), "object");
    }

    if (args.integer("skip", options.skip) && options.skip < 0)
        throw CommandError(ErrorCode::BadValue, "Skip value must be non-negative, but received: " + std::to_string(options.skip));
    // libmongoc passes a negative limit of find_with_opts through as it is:
    // as in the legacy protocol it means "at most that many, one batch".
    bool singleBatch = args.flag("singleBatch", false);
    if (args.integer("limit", options.limit) && options.limit < 0)
    {
        // A limit of -5 becomes 5 with singleBatch set, even if the client sent singleBatch as
        // false.
        options.limit = -options.limit;
        singleBatch = true;
    }
    // -1 stands for "not given", which has to differ from 0, since a client may send 0 as a batch
    // size.
    int64_t batchSize = -1;
    if (args.integer("batchSize", batchSize) && batchSize < 0)
        throw CommandError(ErrorCode::BadValue, "BatchSize value must be non-negative, but received: " + std::to_string(batchSize));
    options.allowDiskUse = args.flag("allowDiskUse", false);

    std::unique_ptr<Cursor> source;
    if (Collection* collection = collectionOf(request, name, false))
    {
        Status st;
        source = collection->find(options, st);
        throwIfError(st);
    }
    else
    {
        // Like mongod: a missing collection is an empty result. Run the query
        // on an empty input anyway so that a malformed filter still fails.
        Status st;
        // A filter {a: 1} becomes the pipeline [{$match: {a: 1}}]; without a filter the pipeline
        // stays empty.
        bson_t pipeline;
        bson_init(&pipeline);
        if (options.filter != nullptr)
        {
            bson_t stage;
            BSON_APPEND_DOCUMENT_BEGIN(&pipeline, "0", &stage);
            BSON_APPEND_DOCUMENT(&stage, "$match", options.filter);
            bson_append_document_end(&pipeline, &stage);
        }
        source = request.server.engine.aggregate(request.db, name, &pipeline, st);
        // Freed before the status is looked at, because throwIfError may leave the function.
        bson_destroy(&pipeline);
        throwIfError(st);
    }
    // Applies only if the client gave a limit but no batch size. A limit of 5 with singleBatch
    // asks for all 5 at once; otherwise the batch is the smaller of the limit and the default
    // first batch. With neither given, -1 is passed on.
    if (batchSize < 0 && options.limit > 0)
        batchSize = singleBatch ? options.limit : std::min<int64_t>(options.limit, CursorReply::defaultFirstBatch);
    CursorReply::first(request, CursorReply::make(request, name, std::move(source)), batchSize, singleBatch, reply);
}
} // namespace docserver::commands
