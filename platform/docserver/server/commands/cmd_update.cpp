#include "CommandHelpers.h"

namespace docserver::commands {
namespace {
/** Applies a statement that has been read to the command's collection,
    which is looked up (made, for an upsert) by the first statement. */
Status applyStatement(CommandRequest& request, const std::string& name, Collection*& collection,
                      const UpdateSpec& update, UpdateResult& result, PreparedUpdates::Item* prepared)
{
    if (collection == nullptr)
    {
        collection = collectionOf(request, name, update.upsert);
        if (collection == nullptr)
            return Status::OK(); // nothing to match, nothing to insert
    }
    return collection->update(update, result, prepared);
}

/** Runs one update statement; its result or its error. */
Status runStatement(CommandRequest& request, const std::string& name, Collection*& collection,
                    const bson_iter_t& statement, UpdateResult& result, PreparedUpdates::Item* prepared)
{
    bson_t spec;
    if (!BSON_ITER_HOLDS_DOCUMENT(&statement) || !viewSubdocument(statement, spec))
        return CommandError::makeStatus(ErrorCode::TypeMismatch, "BSON field 'update.updates' must hold objects");

    try
    {
        CommandArgs args("update.updates", &spec);
        bson_t q, u, arrayFilters;
        args.document("q", q, true);
        bson_iter_t uIt;
        if (!args.find("u", uIt))
            args.missing("u");
        if (!viewSubdocument(uIt, u))
            args.wrongType("u", bson_iter_type(&uIt), "object");

        UpdateSpec update;
        update.q = &q;
        update.u = &u;
        update.uIsPipeline = BSON_ITER_HOLDS_ARRAY(&uIt);
        update.multi = args.flag("multi", false);
        update.upsert = args.flag("upsert", false);
        if (args.array("arrayFilters", arrayFilters))
            update.arrayFilters = &arrayFilters;

        return applyStatement(request, name, collection, update, result, prepared);
    }
    catch (const CommandError& e)
    {
        return e.status;
    }
}

/** A statement's filter and update, read in place in the command (which
    outlives the prepared work). plain: it holds nothing runStatement would
    refuse or read beyond this (its flags have flag types, arrayFilters is
    an array), so it runs from the view without being read again. */
struct StatementView
{
    // Not zeroed first: a view is read only once its statement parsed, which
    // sets it, and a large command's list of them (512 bytes a statement,
    // its bson_t's being 128-byte aligned) was otherwise cleared for nothing.
    StatementView() {}

    bson_t q, u, arrayFilters;
    bool parsed = false, pipeline = false, multi = false, upsert = false, hasArrayFilters = false, plain = false;
};

/** A flag's value as CommandArgs::flag reads it; false when the field has
    a type a flag may not have. */
bool plainFlag(const bson_t& spec, const char* name, bool& value)
{
    bson_iter_t it;
    value = false;
    if (!bson_iter_init_find(&it, &spec, name))
        return true;
    if (!isFlagType(bson_iter_type(&it)))
        return false;
    value = truthyFromIter(&it);
    return true;
}

/** Runs a statement read before (plain, see StatementView), as runStatement would. */
Status runPlainStatement(CommandRequest& request, const std::string& name, Collection*& collection,
                         const StatementView& view, UpdateResult& result, PreparedUpdates::Item* prepared)
{
    UpdateSpec update;
    update.q = &view.q;
    update.u = &view.u;
    update.uIsPipeline = view.pipeline;
    update.multi = view.multi;
    update.upsert = view.upsert;
    if (view.hasArrayFilters)
        update.arrayFilters = &view.arrayFilters;
    try
    {
        return applyStatement(request, name, collection, update, result, prepared);
    }
    catch (const CommandError& e)
    {
        return e.status;
    }
}

/** Makes the statements of a large update command ready (compiled and,
    for upserts, the new documents built) on several threads that work
    ahead of the statements being run; a statement that does not parse gets
    nothing and reports its error when it runs. The views are filled here
    and must outlive what is returned (the threads read them). */
PreparedUpdates prepareStatements(Collection& collection, const bson_t& updates, std::vector<StatementView>& views)
{
    views = std::vector<StatementView>(bson_count_keys(&updates));
    bson_iter_t it;
    bson_iter_init(&it, &updates);
    for (size_t i = 0; i < views.size() && bson_iter_next(&it); ++i)
    {
        auto& view = views[i];
        bson_t spec;
        bson_iter_t q, u, flag;
        if (BSON_ITER_HOLDS_DOCUMENT(&it) && viewSubdocument(it, spec) && bson_iter_init_find(&q, &spec, "q") && BSON_ITER_HOLDS_DOCUMENT(&q) && bson_iter_init_find(&u, &spec, "u") && (BSON_ITER_HOLDS_DOCUMENT(&u) || BSON_ITER_HOLDS_ARRAY(&u)) && viewSubdocument(q, view.q) && viewSubdocument(u, view.u))
        {
            view.parsed = true;
            view.pipeline = BSON_ITER_HOLDS_ARRAY(&u);
            view.multi = bson_iter_init_find(&flag, &spec, "multi") && bson_iter_as_bool(&flag);
            view.upsert = bson_iter_init_find(&flag, &spec, "upsert") && bson_iter_as_bool(&flag);
            bool multi = false, upsert = false;
            view.plain = plainFlag(spec, "multi", multi) && plainFlag(spec, "upsert", upsert) && multi == view.multi && upsert == view.upsert;
            if (bson_iter_init_find(&flag, &spec, "arrayFilters"))
                view.plain = view.plain && BSON_ITER_HOLDS_ARRAY(&flag) && (view.hasArrayFilters = viewSubdocument(flag, view.arrayFilters));
        }
    }
    // a statement that did not parse keeps null filter and update: nothing is prepared for it
    std::vector<UpdateSpec> specs(views.size());
    for (size_t i = 0; i < views.size(); ++i)
    {
        if (!views[i].parsed)
            continue;
        specs[i].q = &views[i].q;
        specs[i].u = &views[i].u;
        specs[i].uIsPipeline = views[i].pipeline;
        specs[i].multi = views[i].multi;
        specs[i].upsert = views[i].upsert;
    }
    return collection.prepareUpdates(specs);
}
} // namespace

void update(CommandRequest& request, bson_t* reply)
{
    const std::string name = request.args.collectionName();
    bson_t updates;
    requireWriteBatch(request, "updates", updates);
    const bool ordered = request.args.flag("ordered", true);

    Collection* collection = collectionOf(request, name, false);
    std::unique_ptr<WriteBatch> batch;
    std::vector<StatementView> views; // read by the preparing threads: outlives prepared
    PreparedUpdates prepared;
    if (collection != nullptr)
    {
        batch = collection->beginBatch();
        if (bson_count_keys(&updates) >= 16)
        {
            prepared = prepareStatements(*collection, updates, views);
            // the storage writes of a large command overlap with the next statements
            batch->writeBehind();
        }
    }

    WriteErrors errors;
    int64_t matched = 0, modified = 0;
    bson_t upserted;
    bson_init(&upserted);
    uint32_t upsertedCount = 0;
    // the totals before each statement, to take back what follows a write
    // left behind that failed
    std::vector<std::pair<int64_t, int64_t>> totalsBefore;

    // Runs the statements from the one numbered first; false when an ordered
    // command stopped at an error.
    const auto run = [&](uint32_t first, bool usePrepared) {
        bson_iter_t it;
        bson_iter_init(&it, &updates);
        for (uint32_t index = 0; bson_iter_next(&it); ++index)
        {
            if (index < first)
                continue;
            if (batch != nullptr)
                batch->statement(index);
            totalsBefore.emplace_back(matched, modified);
            UpdateResult result;
            PreparedUpdates::Item* item = usePrepared ? prepared.at(index) : nullptr;
            const Status st = item != nullptr && views[index].plain ? runPlainStatement(request, name, collection, views[index], result, item)
                                                                    : runStatement(request, name, collection, it, result, item);
            if (batch == nullptr && collection != nullptr)
                batch = collection->beginBatch();
            if (!st.ok())
            {
                errors.add(index, st);
                if (ordered)
                    return false;
                continue;
            }
            matched += result.matched;
            modified += result.modified;
            if (result.upserted)
            {
                bson_t entry;
                bson_init(&entry);
                BSON_APPEND_INT32(&entry, "index", static_cast<int32_t>(index));
                BSON_APPEND_VALUE(&entry, "_id", &result.upsertedId);
                appendArrayDocument(&upserted, upsertedCount++, &entry);
                bson_destroy(&entry);
            }
        }
        return true;
    };

    try
    {
        run(0, true);
        Status failure;
        const int64_t failed = batch != nullptr ? batch->settle(failure) : -1;
        if (failed >= static_cast<int64_t>(totalsBefore.size()))
            throwIfError(failure); // cannot happen: a write belongs to a statement that ran
        if (failed >= 0)
        {
            // A write left behind failed: the statements from its own on are
            // taken back (storage and memory hold what came before it).
            const auto index = static_cast<uint32_t>(failed);
            matched = totalsBefore[index].first;
            modified = totalsBefore[index].second;
            errors.dropFrom(index);
            errors.add(index, failure);
            bson_t kept;
            bson_init(&kept);
            uint32_t keptCount = 0;
            bson_iter_t entries;
            bson_iter_init(&entries, &upserted);
            while (bson_iter_next(&entries))
            {
                bson_t entry;
                bson_iter_t at;
                if (viewSubdocument(entries, entry) && bson_iter_init_find(&at, &entry, "index") && static_cast<uint32_t>(bson_iter_int32(&at)) < index)
                    appendArrayDocument(&kept, keptCount++, &entry);
            }
            bson_destroy(&upserted);
            bson_copy_to(&kept, &upserted);
            bson_destroy(&kept);
            upsertedCount = keptCount;
            // an unordered command goes on after it, one statement at a time
            if (!ordered)
                run(index + 1, false);
        }
        if (batch != nullptr)
            throwIfError(batch->commit());
    }
    catch (...)
    {
        bson_destroy(&upserted);
        throw;
    }

    BSON_APPEND_INT32(reply, "n", static_cast<int32_t>(matched + upsertedCount));
    BSON_APPEND_INT32(reply, "nModified", static_cast<int32_t>(modified));
    if (upsertedCount > 0)
        BSON_APPEND_ARRAY(reply, "upserted", &upserted);
    bson_destroy(&upserted);
    errors.appendTo(reply);
}
} // namespace docserver::commands
