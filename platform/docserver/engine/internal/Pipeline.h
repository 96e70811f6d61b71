#pragma once

#include "Cursor.h"
#include "PrefixGroupShape.h"
#include "Status.h"
#include "Value.h"

#include <bson/bson.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace docserver {

class EngineState;

/** A compiled aggregation pipeline. Stages: $match, $project, $addFields,
    $set, $unset, $replaceRoot, $replaceWith, $group, $sort, $skip, $limit,
    $count, $unwind, $merge (last). In Update mode (pipeline-style updates
    and $merge's whenMatched) only the document-shaping stages are allowed.
    Immutable after compile. */
class Pipeline
{
public:
    enum class Mode
    {
        Aggregate,
        Update
    };
    struct Stage;

    ~Pipeline();
    static std::unique_ptr<Pipeline> compile(const bson_t* stagesArray, Mode mode, Status& st);

    /** Runs over db.coll (a missing collection is empty input). */
    std::unique_ptr<Cursor> run(EngineState& engine, const std::string& db, const std::string& coll, bool allowDiskUse, Status& st) const;
    /** Applies the (Update mode) stages to one document; newDoc binds $$new. */
    Status applyToDocument(Value& doc, const Value* newDoc = nullptr) const;

private:
    Pipeline() = default;
    std::vector<std::unique_ptr<Stage>> stages_;
    bson_t* source_ = nullptr;
    /** Set when the pipeline lists the words of a field beginning with a
        prefix, which an index on the field answers from its keys. */
    std::optional<PrefixGroupShape> prefixGroup_;
};

} // namespace docserver
