#pragma once

#include "Status.h"
#include "Value.h"

#include <bson/bson.h>

#include <memory>
#include <string>
#include <vector>

namespace docserver {

class Pipeline;

/** A compiled update: an operator document ($set, $unset, $inc, $mul, $min,
    $max, $rename, $setOnInsert, $currentDate, $addToSet, $push, $pop,
    $pull, $pullAll), a replacement document, or an aggregation pipeline.
    Immutable after compile. */
class Updater
{
public:
    ~Updater();
    static std::unique_ptr<Updater> compile(const bson_t* u, bool isPipeline, Status& st);
    /** The same as compile(u, false, st) for an operator update of like's
        shape: the same operators and paths in the same order, and arguments
        of the types they need. Its operations are like's, shared, and u is
        read in place (it must outlive the result). nullptr with st left as
        it is when the shape differs: compile() then. For the statements of
        one command, which mostly repeat one shape. */
    static std::unique_ptr<Updater> compileLike(const Updater& like, const bson_t* u, Status& st);

    bool isReplacement() const { return replacement_; }
    /** Applies the update to doc in place. isInsert: the document is being
        created by an upsert ($setOnInsert applies). */
    Status apply(Value& doc, bool isInsert) const;
    /** The document an upsert inserts, seeded with these top-level fields
        (name, value) and then updated, built straight into BSON: the same
        document apply() makes of the seed, for the common shape of bulk
        upserts ($set, $setOnInsert and $addToSet of top-level fields only,
        $addToSet not onto a seeded field). nullptr for any other update or
        a dotted seed field: apply() then. */
    struct SeedField
    {
        std::string name;
        const bson_value_t* value;
    };
    bson_t* insertedDocument(const std::vector<SeedField>& seed) const;

private:
    struct Operation
    {
        std::string op;
        std::string path;
        std::vector<std::string> parts; // a dotted path's parts; empty for an undotted one (its only part is path)
    };
    Updater() = default;
    Status applyOne(Value& doc, const Operation& o, const bson_value_t& arg, bool isInsert) const;

    bson_t* update_ = nullptr; // owned; nullptr when the update is read in place
    uint32_t updateLength_ = 0;
    bool replacement_ = false;
    bool topLevelSetsOnly_ = false;                            // only $set / $setOnInsert / $addToSet of undotted fields
    bool renames_ = false;                                     // a $rename: its target paths are checked for conflicts too
    std::shared_ptr<const std::vector<Operation>> operations_; // may be shared with updaters of the same shape
    std::vector<bson_value_t> args_;                           // each operation's argument, read in the update
    std::unique_ptr<Pipeline> pipeline_;
};

/** Path helpers on Value trees used by updates, projections and stages. */
namespace paths {
std::vector<std::string> split(const std::string& path);
/** The value at path, or nullptr (no array traversal except numeric parts). */
const Value* get(const Value& doc, const std::vector<std::string>& parts);
Value* getMutable(Value& doc, const std::vector<std::string>& parts);
/** Creates intermediate documents as needed; error 28 PathNotViable when a
    scalar is in the way. */
Status set(Value& doc, const std::vector<std::string>& parts, Value v);
bool unset(Value& doc, const std::vector<std::string>& parts);
}

} // namespace docserver
