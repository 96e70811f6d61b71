/*
 * Turns a BSON array of aggregation stages into compiled stage objects and executes them, either
 * over a collection or in place on one document. Compilation takes a private copy of the array,
 * checks each stage and stops at the first error. Execution first tries shortcuts that answer from
 * indexes or counts, then hands a leading match, sort, skip and limit to the collection. Whatever
 * stages remain run one after another over an in-memory list of items, and a cursor hands out the
 * final list. The stages that reshape a single document share one routine, which is also how a
 * $merge stage applies its nested update pipeline.
 */
#include "Pipeline.h"

#include "BsonCompare.h"
#include "CollectionState.h"
#include "EngineState.h"
#include "WriteBatchImpl.h"
#include "WriteScope.h"
#include "Expression.h"
#include "Matcher.h"
#include "Projection.h"
#include "SortSpec.h"
#include "Updater.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace docserver {

// One compiled stage. kind decides which of the other fields carry meaning; the rest keep their
// defaults. compileStage fills it once, and afterwards execution only reads it, so one compiled
// pipeline can be run repeatedly.
struct Pipeline::Stage
{
    enum class Kind
    {
        Match,
        Project,
        AddFields,
        Unset,
        ReplaceRoot,
        Group,
        Sort,
        Skip,
        Limit,
        Count,
        Unwind,
        Merge
    };
    Kind kind = Kind::Match;
    std::string name;
    std::shared_ptr<Matcher> matcher;
    // $project / $addFields
    std::vector<std::pair<std::vector<std::string>, std::unique_ptr<Expression>>> computed;
    std::unique_ptr<Projection> projection; // inclusion/exclusion part of $project
    bool projectInclusion = false;
    std::vector<std::vector<std::string>> unsetPaths;
    std::unique_ptr<Expression> expr; // $replaceRoot, $group _id
    struct Accumulator
    {
        std::string field, op;
        // Stays null for $count, the one operator that takes no expression. Code that evaluates
        // arg must deal with $count first, as the group loop in run does.
        std::unique_ptr<Expression> arg;
    };
    std::vector<Accumulator> accumulators;
    SortSpec sort;
    // Not negative, and above zero for $limit, because compileStage rejects other values. That
    // leaves 0 free to mean "no limit" in run.
    int64_t number = 0; // $skip, $limit
    std::string countField;
    std::vector<std::string> unwindPath;
    bool preserveEmpty = false;
    std::string includeArrayIndex;
    // $merge
    std::string intoDb, intoColl;
    // Holds at least one name once compileStage has succeeded: an absent or empty list becomes
    // _id.
    std::vector<std::string> on;
    // Besides the four names accepted from the user, this can hold "pipeline", which compileStage
    // sets itself when the option is an array. In that case whenMatchedPipeline is non-null.
    std::string whenMatched = "merge";
    std::unique_ptr<Pipeline> whenMatchedPipeline;
    std::string whenNotMatched = "insert";
};

namespace {

using Stage = Pipeline::Stage;

// A document in flight between stages, kept as BSON bytes, as a decoded tree, or as both.
// materialized says that doc is the valid form, and raw may then still hold a serialised copy of
// it. When materialized is false, raw is the only source, so it must be set before value() is
// called.
struct Item
{
    DocPtr raw;
    Value doc;
    bool materialized = false;
    double score = 0;
    bool hasScore = false;

    /** The document for reading or changing (cached bytes are dropped). */
    Value& value()
    {
        // The caller may change doc through the returned reference, so bytes cached by an earlier
        // bytes() call have to go; otherwise a later bytes() would return the content from before
        // the change.
        if (materialized) raw.reset();
        if (!materialized)
        {
            doc = Value::fromData(raw->data(), static_cast<uint32_t>(raw->size()), false);
            materialized = true;
            raw.reset();
        }
        return doc;
    }
    /** Raw bytes (serialising a materialised document once). */
    const DocPtr& bytes()
    {
        // The cache is not refreshed while raw is set. A reference taken from value() must
        // therefore not be used for changes after this call; call value() again, which drops the
        // bytes.
        if (!raw)
        {
            bson_t* b = doc.toBson();
            raw = DocPtr::copyOf(bson_get_data(b), b->len);
            bson_destroy(b);
        }
        return raw;
    }
    void setValue(Value v)
    {
        doc = std::move(v);
        materialized = true;
        raw.reset();
    }
};

// Hands out a finished list of items in order. The work is over by the time it exists, so next()
// has no error to report and leaves the status argument untouched.
class ItemCursor : public Cursor
{
public:
    explicit ItemCursor(std::vector<Item> items) : items_(std::move(items)) {}
    bool next(Document& out, Status&) override
    {
        if (pos_ >= items_.size()) return false;
        Item& it = items_[pos_++];
        if (it.materialized)
            out.reset(it.doc.toBson());
        else
            out.reset(bson_new_from_data(it.raw->data(), it.raw->size()));
        // Replaces the delivered item with an empty one, so its memory is released as the caller
        // advances and not held until the cursor is destroyed.
        it = Item();
        return true;
    }

private:
    std::vector<Item> items_;
    size_t pos_ = 0;
};

Status stageError(ErrorCode c, const std::string& m) { return Error::make(c, m); }

// Separates projection flags from expressions: 1, 0, -1 and true are flags, while a string such as
// "$x" or a document is not. truth is written only when the result is true, so callers must test
// the result before reading it.
bool isTruthyNumberOrBool(const bson_value_t& v, bool& truth)
{
    if (v.value_type == BSON_TYPE_BOOL)
    {
        truth = v.value.v_bool;
        return true;
    }
    if (isNumber(v.value_type))
    {
        truth = numberAsDouble(v) != 0;
        return true;
    }
    return false;
}

// Splits the specification in two. Flags go into a plain projection document, and everything else
// is compiled into s.computed. For {a: 1, b: "$x"} the projection receives a: true and the
// computed list receives b. proj is heap allocated, so each return path has to destroy it.
Status compileProject(Stage& s, const bson_value_t& spec)
{
    bson_iter_t it;
    bson_iter_init_from_data(&it, spec.value.v_doc.data, spec.value.v_doc.data_len);
    bson_t* proj = bson_new();
    bool anyField = false, exclusion = false, inclusion = false;
    while (bson_iter_next(&it))
    {
        anyField = true;
        const std::string key = bson_iter_key(&it);
        const bson_value_t* v = bson_iter_value(&it);
        bool truth;
        if (isTruthyNumberOrBool(*v, truth))
        {
            BSON_APPEND_BOOL(proj, key.c_str(), truth);
            // The _id flag does not take part in choosing the mode, which lets {a: 1, _id: 0} pass
            // as an inclusion.
            if (key != "_id")
            {
                if (truth)
                    inclusion = true;
                else
                    exclusion = true;
            }
            continue;
        }
        Status st;
        auto e = Expression::compile(*v, st);
        if (!e)
        {
            bson_destroy(proj);
            return st;
        }
        s.computed.emplace_back(paths::split(key), std::move(e));
        inclusion = true;
    }
    if (!anyField)
    {
        bson_destroy(proj);
        return stageError(ErrorCode::Location15955, "$project requires at least one output field");
    }
    // A computed field sets inclusion too, so {a: 0, b: "$x"} is refused just like {a: 0, b: 1}.
    if (inclusion && exclusion)
    {
        bson_destroy(proj);
        return stageError(ErrorCode::BadValue, "Invalid $project :: caused by :: Cannot do exclusion on field in inclusion projection");
    }
    s.projectInclusion = inclusion;
    if (inclusion)
    {
        // computed fields count as included: make sure the projection keeps _id only
        bson_t* incl = bson_new();
        bson_iter_t p;
        bson_iter_init(&p, proj);
        bool anyInclude = false;
        while (bson_iter_next(&p))
        {
            bson_append_value(incl, bson_iter_key(&p), -1, bson_iter_value(&p));
            if (std::strcmp(bson_iter_key(&p), "_id") != 0) anyInclude = true;
        }
        // For {b: "$x"} the copied flags are empty, and for {_id: 0, b: "$x"} they hold only _id,
        // so nothing would mark the projection as an inclusion. The placeholder key supplies that
        // mark. The hex escape ends before the n because n is not a hex digit; a name starting
        // with a to f would be swallowed by it.
        if (!anyInclude) BSON_APPEND_BOOL(incl, "\x01none", true); // inclusion mode with no stored fields
        Status st;
        s.projection = Projection::compile(incl, st);
        bson_destroy(incl);
        bson_destroy(proj);
        return s.projection ? Status::OK() : st;
    }
    Status st;
    s.projection = Projection::compile(proj, st);
    bson_destroy(proj);
    return s.projection ? Status::OK() : st;
}

// Checks the argument of one stage and fills s from it. last tells whether this is the final
// stage, which matters only to $merge. On an error s may be half filled, and compile discards it.
// The views made here point into the argument's bytes, which belong to the pipeline's own copy of
// the array.
Status compileStage(Stage& s, const std::string& name, const bson_value_t& arg, Pipeline::Mode mode, bool last)
{
    s.name = name;
    auto needDoc = [&]() -> Status {
        if (arg.value_type != BSON_TYPE_DOCUMENT)
            return stageError(ErrorCode::FailedToParse, name + " specification must be an object");
        return Status::OK();
    };
    // These stages change one document without looking at others and are the ones applyShaping can
    // execute. Update mode accepts nothing else, so applyToDocument meets no stage that needs a
    // list of documents. A name added here needs a case there as well.
    const bool shaping = name == "$project" || name == "$addFields" || name == "$set" || name == "$unset" ||
                         name == "$replaceRoot" || name == "$replaceWith";
    if (mode == Pipeline::Mode::Update && !shaping)
        return stageError(ErrorCode::InvalidOptions, name + " is not allowed to be used within an update");
    if (name == "$match")
    {
        Status st = needDoc();
        if (!st.ok()) return st;
        bson_t m;
        // Wraps the argument's bytes without copying them, so m owns nothing and needs no
        // bson_destroy.
        bson_init_static(&m, arg.value.v_doc.data, arg.value.v_doc.data_len);
        s.kind = Stage::Kind::Match;
        s.matcher = Matcher::compile(&m, st);
        return s.matcher ? Status::OK() : st;
    }
    if (name == "$project")
    {
        Status st = needDoc();
        if (!st.ok()) return st;
        s.kind = Stage::Kind::Project;
        return compileProject(s, arg);
    }
    if (name == "$addFields" || name == "$set")
    {
        Status st = needDoc();
        if (!st.ok()) return st;
        s.kind = Stage::Kind::AddFields;
        bson_iter_t it;
        bson_iter_init_from_data(&it, arg.value.v_doc.data, arg.value.v_doc.data_len);
        while (bson_iter_next(&it))
        {
            auto e = Expression::compile(*bson_iter_value(&it), st);
            if (!e) return st;
            s.computed.emplace_back(paths::split(bson_iter_key(&it)), std::move(e));
        }
        return Status::OK();
    }
    if (name == "$unset")
    {
        s.kind = Stage::Kind::Unset;
        if (arg.value_type == BSON_TYPE_UTF8)
            s.unsetPaths.push_back(paths::split(arg.value.v_utf8.str));
        else if (arg.value_type == BSON_TYPE_ARRAY)
        {
            bson_iter_t it;
            // libbson stores an array's bytes in v_doc, the same as a document's, with "0", "1"
            // and so on as keys. Only the values matter here. An empty array gives a stage that
            // changes nothing.
            bson_iter_init_from_data(&it, arg.value.v_doc.data, arg.value.v_doc.data_len);
            while (bson_iter_next(&it))
            {
                if (!BSON_ITER_HOLDS_UTF8(&it)) return stageError(ErrorCode::FailedToParse, "$unset specification must be a string or an array containing only string values");
                s.unsetPaths.push_back(paths::split(bson_iter_utf8(&it, nullptr)));
            }
        }
        else
            return stageError(ErrorCode::FailedToParse, "$unset specification must be a string or an array");
        return Status::OK();
    }
    if (name == "$replaceRoot" || name == "$replaceWith")
    {
        s.kind = Stage::Kind::ReplaceRoot;
        const bson_value_t* e = &arg;
        // Declared outside the branch because bson_iter_value returns a pointer into the iterator,
        // and e is still used after the branch has ended.
        bson_iter_t it;
        if (name == "$replaceRoot")
        {
            Status st = needDoc();
            if (!st.ok()) return st;
            bson_iter_init_from_data(&it, arg.value.v_doc.data, arg.value.v_doc.data_len);
            if (!bson_iter_find(&it, "newRoot")) return stageError(ErrorCode::FailedToParse, "no newRoot specified for the $replaceRoot stage");
            e = bson_iter_value(&it);
        }
        Status st;
        s.expr = Expression::compile(*e, st);
        return s.expr ? Status::OK() : st;
    }
    if (name == "$group")
    {
        Status st = needDoc();
        if (!st.ok()) return st;
        s.kind = Stage::Kind::Group;
        bson_iter_t it;
        bson_iter_init_from_data(&it, arg.value.v_doc.data, arg.value.v_doc.data_len);
        // _id may appear at any position among the fields, so its presence can only be judged
        // after the loop. An _id of null is a valid expression and still counts as present.
        bool haveId = false;
        while (bson_iter_next(&it))
        {
            const std::string field = bson_iter_key(&it);
            if (field == "_id")
            {
                s.expr = Expression::compile(*bson_iter_value(&it), st);
                if (!s.expr) return st;
                haveId = true;
                continue;
            }
            if (!BSON_ITER_HOLDS_DOCUMENT(&it)) return stageError(ErrorCode::Location15952, "The field '" + field + "' must be an accumulator object");
            bson_iter_t a;
            bson_iter_recurse(&it, &a);
            if (!bson_iter_next(&a)) return stageError(ErrorCode::Location15952, "The field '" + field + "' must specify one accumulator");
            Stage::Accumulator acc;
            acc.field = field;
            acc.op = bson_iter_key(&a);
            // Has to agree with the group loop in run and with finishAccumulator. A new operator
            // needs a branch in the loop, and also one in finishAccumulator unless its result is
            // left in the v field of the accumulator state.
            static const char* const ops[] = {"$sum", "$avg", "$first", "$last", "$min", "$max", "$push", "$addToSet", "$count"};
            bool known = false;
            for (const char* o : ops)
                if (acc.op == o) known = true;
            if (!known) return stageError(ErrorCode::Location15952, "unknown group operator '" + acc.op + "'");
            if (acc.op != "$count")
            {
                acc.arg = Expression::compile(*bson_iter_value(&a), st);
                if (!acc.arg) return st;
            }
            s.accumulators.push_back(std::move(acc));
        }
        if (!haveId) return stageError(ErrorCode::Location15955, "a group specification must include an _id");
        return Status::OK();
    }
    if (name == "$sort")
    {
        Status st = needDoc();
        if (!st.ok()) return st;
        s.kind = Stage::Kind::Sort;
        bson_t b;
        bson_init_static(&b, arg.value.v_doc.data, arg.value.v_doc.data_len);
        if (bson_empty(&b)) return stageError(ErrorCode::FailedToParse, "$sort stage must have at least one sort key");
        if (!SortSpec::parse(&b, s.sort, st)) return st;
        return Status::OK();
    }
    if (name == "$skip" || name == "$limit")
    {
        if (!isNumber(arg.value_type)) return stageError(ErrorCode::FailedToParse, name + " must be a number");
        s.kind = name == "$skip" ? Stage::Kind::Skip : Stage::Kind::Limit;
        // The fraction is cut off before the range check: a $limit of 2.9 becomes 2, a $limit of
        // 0.5 becomes 0 and is refused, and a $skip of 0.5 becomes 0 and is accepted.
        s.number = static_cast<int64_t>(numberAsDouble(arg));
        if (s.number < 0 || (name == "$limit" && s.number == 0))
            return stageError(ErrorCode::FailedToParse, name == "$limit" ? "the limit must be positive" : "invalid argument to $skip stage: Expected a non-negative number");
        return Status::OK();
    }
    if (name == "$count")
    {
        // The name is later used as a literal top-level field name, not as a path, which is why a
        // dot is refused. The length test comes before the look at the first character.
        if (arg.value_type != BSON_TYPE_UTF8 || arg.value.v_utf8.len == 0 || arg.value.v_utf8.str[0] == '$' ||
            std::strchr(arg.value.v_utf8.str, '.') != nullptr)
            return stageError(ErrorCode::FailedToParse, "the count field must be a non-empty string that doesn't start with $ and has no dot");
        s.kind = Stage::Kind::Count;
        s.countField = arg.value.v_utf8.str;
        return Status::OK();
    }
    if (name == "$unwind")
    {
        s.kind = Stage::Kind::Unwind;
        std::string path;
        // Takes either the bare path or an options document. For other argument types path stays
        // empty, and the length check further down reports the error.
        if (arg.value_type == BSON_TYPE_UTF8)
            path = arg.value.v_utf8.str;
        else if (arg.value_type == BSON_TYPE_DOCUMENT)
        {
            bson_iter_t it;
            bson_iter_init_from_data(&it, arg.value.v_doc.data, arg.value.v_doc.data_len);
            while (bson_iter_next(&it))
            {
                const std::string k = bson_iter_key(&it);
                if (k == "path" && BSON_ITER_HOLDS_UTF8(&it))
                    path = bson_iter_utf8(&it, nullptr);
                else if (k == "preserveNullAndEmptyArrays")
                    s.preserveEmpty = bson_iter_as_bool(&it);
                else if (k == "includeArrayIndex" && BSON_ITER_HOLDS_UTF8(&it))
                    s.includeArrayIndex = bson_iter_utf8(&it, nullptr);
                else
                    return stageError(ErrorCode::FailedToParse, "unrecognized option to $unwind stage: " + k);
            }
        }
        // Two characters is the shortest usable path: the dollar sign and a one-letter field. The
        // sign is dropped before splitting, so "$a" addresses field a.
        if (path.size() < 2 || path[0] != '$') return stageError(ErrorCode::FailedToParse, "$unwind path must be a string starting with '$'");
        s.unwindPath = paths::split(path.substr(1));
        return Status::OK();
    }
    if (name == "$merge")
    {
        if (!last) return stageError(ErrorCode::Location40602, "$merge can only be the final stage in the pipeline");
        s.kind = Stage::Kind::Merge;
        // The short form names just the collection. The database then stays empty, which run reads
        // as the source database, and the matched and not-matched actions keep their defaults of
        // merge and insert.
        if (arg.value_type == BSON_TYPE_UTF8)
        {
            s.intoColl = arg.value.v_utf8.str;
            s.on = {"_id"};
            return Status::OK();
        }
        Status st = needDoc();
        if (!st.ok()) return st;
        bson_iter_t it;
        bson_iter_init_from_data(&it, arg.value.v_doc.data, arg.value.v_doc.data_len);
        while (bson_iter_next(&it))
        {
            const std::string k = bson_iter_key(&it);
            const bson_value_t* v = bson_iter_value(&it);
            if (k == "into")
            {
                if (v->value_type == BSON_TYPE_UTF8)
                    s.intoColl = v->value.v_utf8.str;
                else if (v->value_type == BSON_TYPE_DOCUMENT)
                {
                    bson_iter_t i2;
                    bson_iter_init_from_data(&i2, v->value.v_doc.data, v->value.v_doc.data_len);
                    while (bson_iter_next(&i2))
                    {
                        if (std::strcmp(bson_iter_key(&i2), "db") == 0 && BSON_ITER_HOLDS_UTF8(&i2)) s.intoDb = bson_iter_utf8(&i2, nullptr);
                        if (std::strcmp(bson_iter_key(&i2), "coll") == 0 && BSON_ITER_HOLDS_UTF8(&i2)) s.intoColl = bson_iter_utf8(&i2, nullptr);
                    }
                }
            }
            else if (k == "on")
            {
                if (v->value_type == BSON_TYPE_UTF8)
                    s.on.push_back(v->value.v_utf8.str);
                else if (v->value_type == BSON_TYPE_ARRAY)
                {
                    bson_iter_t a;
                    bson_iter_init_from_data(&a, v->value.v_doc.data, v->value.v_doc.data_len);
                    while (bson_iter_next(&a))
                    {
                        if (!BSON_ITER_HOLDS_UTF8(&a)) return stageError(ErrorCode::FailedToParse, "$merge 'on' array elements must be strings");
                        s.on.push_back(bson_iter_utf8(&a, nullptr));
                    }
                }
                else
                    return stageError(ErrorCode::FailedToParse, "$merge 'on' must be a string or an array of strings");
            }
            else if (k == "whenMatched")
            {
                if (v->value_type == BSON_TYPE_UTF8)
                {
                    s.whenMatched = v->value.v_utf8.str;
                    // "pipeline" is deliberately absent from the accepted names. A user string can
                    // therefore not select the pipeline action without a compiled pipeline behind
                    // it.
                    if (s.whenMatched != "replace" && s.whenMatched != "keepExisting" && s.whenMatched != "merge" && s.whenMatched != "fail")
                        return stageError(ErrorCode::BadValue, "Enumeration value '" + s.whenMatched + "' for field 'whenMatched' is not a valid value.");
                }
                else if (v->value_type == BSON_TYPE_ARRAY)
                {
                    bson_t arr;
                    bson_init_static(&arr, v->value.v_doc.data, v->value.v_doc.data_len);
                    s.whenMatched = "pipeline";
                    // Update mode admits only the shaping stages, so the nested pipeline cannot
                    // contain another $merge, and compilation recurses no more than one level.
                    s.whenMatchedPipeline = Pipeline::compile(&arr, Pipeline::Mode::Update, st);
                    if (!s.whenMatchedPipeline) return st;
                }
                else
                    return stageError(ErrorCode::TypeMismatch, "$merge 'whenMatched' must be a string or an array");
            }
            else if (k == "whenNotMatched")
            {
                if (v->value_type != BSON_TYPE_UTF8) return stageError(ErrorCode::TypeMismatch, "$merge 'whenNotMatched' must be a string");
                s.whenNotMatched = v->value.v_utf8.str;
                if (s.whenNotMatched != "insert" && s.whenNotMatched != "discard" && s.whenNotMatched != "fail")
                    return stageError(ErrorCode::BadValue, "Enumeration value '" + s.whenNotMatched + "' for field 'whenNotMatched' is not a valid value.");
            }
            else if (k == "let")
                continue;
            else
                return stageError(ErrorCode::FailedToParse, "BSON field '$merge." + k + "' is an unknown field.");
        }
        if (s.intoColl.empty()) return stageError(ErrorCode::FailedToParse, "$merge requires an 'into' collection");
        if (s.on.empty()) s.on = {"_id"};
        return Status::OK();
    }
    return stageError(ErrorCode::Location16436, "Unrecognized pipeline stage name: '" + name + "'");
}

// Applies one shaping stage to doc in place. Expressions see doc as their root, plus the text
// score when there is one. newDoc is the incoming source document when $merge runs its nested
// pipeline, and null when the stage belongs to the main pipeline.
void applyShaping(const Stage& s, Value& doc, double score, bool hasScore, const Value* newDoc)
{
    ExpressionContext ctx;
    ctx.root = &doc;
    ctx.textScore = score;
    ctx.hasTextScore = hasScore;
    ctx.newDoc = newDoc;
    switch (s.kind)
    {
        case Stage::Kind::Project:
        {
            // Values are computed from the untouched input before the output is built, so computed
            // fields can read fields that the projection removes. They are written after the
            // projection has run, because it would otherwise strip them again.
            std::vector<std::pair<const std::vector<std::string>*, Value>> values;
            for (auto& c : s.computed) values.emplace_back(&c.first, c.second->evaluate(ctx));
            Value out = doc;
            s.projection->applyTo(out, score);
            for (auto& v : values)
                if (!v.second.isMissing()) paths::set(out, *v.first, std::move(v.second));
            doc = std::move(out);
            break;
        }
        case Stage::Kind::AddFields:
        {
            // Every expression is evaluated before the first write, since ctx.root points at the
            // document being changed. With {a: 1, b: 2} and the specification {a: "$b", b: "$a"}
            // the result is {a: 2, b: 1}; writing as it goes would give b the new a and yield 2
            // twice.
            std::vector<std::pair<const std::vector<std::string>*, Value>> values;
            for (auto& c : s.computed) values.emplace_back(&c.first, c.second->evaluate(ctx));
            for (auto& v : values)
            {
                // A missing result removes the field from the document. $project handles the same
                // case by simply not writing the field.
                if (v.second.isMissing())
                    paths::unset(doc, *v.first);
                else
                    paths::set(doc, *v.first, std::move(v.second));
            }
            break;
        }
        case Stage::Kind::Unset:
            for (auto& p : s.unsetPaths) paths::unset(doc, p);
            break;
        case Stage::Kind::ReplaceRoot:
        {
            Value v = s.expr->evaluate(ctx);
            if (v.isDocument()) doc = std::move(v);
            break;
        }
        // Not reached through run, which passes only the four kinds above, nor from a pipeline
        // compiled in Update mode.
        default: break;
    }
}

// Serialises a group id into a byte string that can serve as a map key. A missing value is encoded
// as null, so both land in the same group.
std::string encodeKey(const Value& v)
{
    bson_t b;
    bson_init(&b);
    if (v.isMissing())
        BSON_APPEND_NULL(&b, "");
    else
        v.appendTo(&b, "", 0);
    // The explicit length is required because BSON contains zero bytes; building the string from
    // the pointer alone would cut it at the first one.
    std::string s(reinterpret_cast<const char*>(bson_get_data(&b)), b.len);
    bson_destroy(&b);
    return s;
}

// Running state of one group. accs runs parallel to the stage's accumulators, so index a in one
// belongs to index a in the other.
struct GroupState
{
    Value id;
    // Shared by the operators, each using a part: $sum and $count use sum and allInt, $avg uses
    // sum and n, $first uses v and any, $last, $min and $max use v, and $push and $addToSet use
    // list.
    struct Acc
    {
        double sum = 0;
        bool allInt = true;
        bool any = false;
        int64_t n = 0;
        Value v;
        std::vector<Value> list;
    };
    std::vector<Acc> accs;
};

// Turns the running state into the output value. It moves the list out of acc, so it may be called
// only once for each state.
Value finishAccumulator(const Stage::Accumulator& a, GroupState::Acc& acc)
{
    if (a.op == "$sum" || a.op == "$count")
    {
        // Picks the narrowest number type that fits. An integer total of 3000000000 exceeds
        // 2147483647 and becomes an int64, while 1 + 1.5 clears allInt and stays the double 2.5. A
        // $sum that met no numbers ends as int32 0.
        if (acc.allInt && acc.sum >= INT32_MIN && acc.sum <= INT32_MAX) return Value::int32(static_cast<int32_t>(acc.sum));
        // The bound sits a little below the int64 maximum of about 9.223e18, which keeps the cast
        // from double within range. Larger totals are returned as doubles.
        if (acc.allInt && acc.sum >= -9.2e18 && acc.sum <= 9.2e18) return Value::int64(static_cast<int64_t>(acc.sum));
        return Value::dbl(acc.sum);
    }
    // n counts only numeric inputs, so a group without numbers gives null and avoids a division by
    // zero.
    if (a.op == "$avg") return acc.n == 0 ? Value::null() : Value::dbl(acc.sum / static_cast<double>(acc.n));
    if (a.op == "$push" || a.op == "$addToSet")
    {
        Value arr = Value::array();
        arr.items() = std::move(acc.list);
        return arr;
    }
    // Still missing when $min or $max met nothing but null or missing values, in which case the
    // result is null.
    return acc.v.isMissing() ? Value::null() : acc.v;
}

} // namespace

Pipeline::~Pipeline()
{
    if (source_ != nullptr) bson_destroy(source_);
}

// Returns null with st set on failure. A null array is accepted and gives a pipeline without
// stages, which in run passes on every document of the collection.
std::unique_ptr<Pipeline> Pipeline::compile(const bson_t* stagesArray, Mode mode, Status& st)
{
    // Runs before a stage is parsed, so the depth is bounded for the compilation that follows. A
    // pipeline nested inside $merge is covered as well, being part of the same bytes.
    if (stagesArray != nullptr && nestingExceeds(bson_get_data(stagesArray), stagesArray->len, maxNestingDepth))
    {
        st = Error::make(ErrorCode::BadValue, "exceeded maximum nesting depth of " + std::to_string(maxNestingDepth));
        return nullptr;
    }
    std::unique_ptr<Pipeline> p(new Pipeline());
    // Stages are compiled from this copy and not from the caller's array, so the caller may free
    // its array as soon as compile returns.
    p->source_ = stagesArray != nullptr ? bson_copy(stagesArray) : bson_new();
    bson_iter_t it;
    bson_iter_init(&it, p->source_);
    // Counted with a separate iterator, because an iterator moves only forward and it must still
    // stand before the first stage. index starts at 1 for the first stage, so in a list of three
    // the last-stage test holds only at 3.
    int total = 0;
    {
        bson_iter_t c;
        bson_iter_init(&c, p->source_);
        while (bson_iter_next(&c)) ++total;
    }
    int index = 0;
    while (bson_iter_next(&it))
    {
        ++index;
        if (!BSON_ITER_HOLDS_DOCUMENT(&it))
        {
            st = Error::make(ErrorCode::TypeMismatch, "Each element of the 'pipeline' array must be an object");
            return nullptr;
        }
        bson_iter_t s;
        bson_iter_recurse(&it, &s);
        if (!bson_iter_next(&s))
        {
            st = Error::make(ErrorCode::Location40323, "A pipeline stage specification object must contain exactly one field.");
            return nullptr;
        }
        const std::string name = bson_iter_key(&s);
        // bson_iter_value returns storage that belongs to the iterator, and the next statement
        // advances that iterator. The struct is therefore copied; its pointers still lead into
        // source_.
        const bson_value_t arg = *bson_iter_value(&s);
        if (bson_iter_next(&s))
        {
            st = Error::make(ErrorCode::Location40323, "A pipeline stage specification object must contain exactly one field.");
            return nullptr;
        }
        auto stage = std::make_unique<Stage>();
        st = compileStage(*stage, name, arg, mode, index == total);
        if (!st.ok()) return nullptr;
        p->stages_.push_back(std::move(stage));
    }
    // Recognised once here so that run only has to test a pointer. Update pipelines do not go
    // through the recogniser.
    if (mode == Mode::Aggregate) p->prefixGroup_ = PrefixGroupShape::recognize(p->source_);
    return p;
}

// Runs the stages on one document in place, without a text score. The pipeline should have been
// compiled in Update mode, because applyShaping passes over other kinds of stage without effect.
Status Pipeline::applyToDocument(Value& doc, const Value* newDoc) const
{
    for (auto& s : stages_) applyShaping(*s, doc, 0, false, newDoc);
    return Status::OK();
}

// Executes the whole pipeline before returning, including the writes of $merge; the cursor merely
// hands out results. A null return means st holds the error. A collection that does not exist is
// treated as empty, except for a text query.
std::unique_ptr<Cursor> Pipeline::run(EngineState& engine, const std::string& db, const std::string& coll, bool allowDiskUse, Status& st) const
{
    std::shared_ptr<CollectionState> source = engine.find(db, coll);

    // the distinct words beginning with a prefix: the keys of the prefix's
    // range in an index on the field, without reading a document
    if (prefixGroup_ && source)
    {
        std::vector<std::string> words;
        // A false result means the shortcut gave no answer, and the pipeline continues on the
        // general path below.
        if (source->distinctStringsWithPrefix(prefixGroup_->field, prefixGroup_->prefix, words))
        {
            std::vector<Item> out;
            out.reserve(words.size());
            bson_t d;
            for (const auto& w : words)
            {
                // d is initialised and destroyed for each word, since the item keeps its own copy
                // of the bytes.
                bson_init(&d);
                bson_append_utf8(&d, "_id", 3, w.data(), static_cast<int>(w.size()));
                Item item;
                item.raw = DocPtr::copyOf(bson_get_data(&d), d.len);
                bson_destroy(&d);
                out.push_back(std::move(item));
            }
            return std::make_unique<ItemCursor>(std::move(out));
        }
    }
    // Index of the first stage not yet dealt with. Each stage handed to the collection moves it
    // forward, and the loop further down starts from wherever it ends.
    size_t i = 0;
    std::shared_ptr<Matcher> firstMatch;
    if (i < stages_.size() && stages_[i]->kind == Stage::Kind::Match) firstMatch = stages_[i++]->matcher;
    // A pipeline without a leading $match still needs a matcher, because the count shortcut and
    // collect both dereference it.
    if (!firstMatch) { firstMatch = std::shared_ptr<Matcher>(Matcher::compile(nullptr, st)); }

    // count fast path: [$match] [$skip] [$limit] then $count or a constant $group of {$sum: 1}
    {
        // A trial index: if the shape does not fit, i is unchanged and the general path sees the
        // skip and limit again. Only skip followed by limit is recognised; a limit before a skip
        // leaves two or more stages over and fails the test below.
        size_t j = i;
        int64_t skip = 0, limit = 0;
        if (j < stages_.size() && stages_[j]->kind == Stage::Kind::Skip) skip = stages_[j++]->number;
        if (j < stages_.size() && stages_[j]->kind == Stage::Kind::Limit) limit = stages_[j++]->number;
        if (j + 1 == stages_.size())
        {
            const Stage& s = *stages_[j];
            bool countShape = s.kind == Stage::Kind::Count;
            Value groupId;
            if (s.kind == Stage::Kind::Group && s.accumulators.size() == 1 && !s.expr->isFieldPath())
            {
                ExpressionContext empty;
                Value none = Value::document();
                empty.root = &none;
                groupId = s.expr->evaluate(empty);
                const auto& a = s.accumulators[0];
                if (a.op == "$count")
                    countShape = true;
                else if (a.op == "$sum" && a.arg)
                {
                    // Adding 1 for each document is the same as counting. {$sum: 2} yields 2 here,
                    // fails the comparison and is left to the group loop.
                    Value one = a.arg->evaluate(empty);
                    countShape = isNumber(one.type()) && numberAsDouble(one.scalar()) == 1;
                }
            }
            // Text queries stay on the general path, which also reports an error when their
            // collection does not exist.
            if (countShape && firstMatch->text() == nullptr)
            {
                int64_t n = 0;
                if (source)
                {
                    // reuse the collection's counting (indexes, no copies)
                    if (firstMatch->matchesEverything())
                        n = source->documentCount();
                    else
                    {
                        st = source->countMatching(*firstMatch, n);
                        if (!st.ok()) return nullptr;
                    }
                    // Skip comes before limit, as in the pipeline. With 10 matches, skip 4 and
                    // limit 3 the steps give 6 and then 3; with skip 12 the difference of -2 is
                    // raised to 0.
                    n = std::max<int64_t>(0, n - skip);
                    if (limit > 0) n = std::min(n, limit);
                }
                std::vector<Item> out;
                // A count of zero produces no document at all, the same as the Count and Group
                // cases in the loop below.
                if (n > 0)
                {
                    Item item;
                    Value d = Value::document();
                    if (s.kind == Stage::Kind::Count)
                        d.fields().emplace_back(s.countField, n <= INT32_MAX ? Value::int32(static_cast<int32_t>(n)) : Value::int64(n));
                    else
                    {
                        d.fields().emplace_back("_id", groupId.isMissing() ? Value::null() : groupId);
                        d.fields().emplace_back(s.accumulators[0].field, n <= INT32_MAX ? Value::int32(static_cast<int32_t>(n)) : Value::int64(n));
                    }
                    item.setValue(std::move(d));
                    out.push_back(std::move(item));
                }
                return std::make_unique<ItemCursor>(std::move(out));
            }
        }
    }

    // leading $sort/$skip/$limit go to the collection (index order, top-k)
    SortSpec sort;
    int64_t skip = 0, limit = 0;
    // Skip and limit are taken over only when they follow the sort directly. For sort, limit 5,
    // skip 2 the limit goes to the collection and the skip remains for the loop, which then drops
    // 2 of the 5 documents.
    if (i < stages_.size() && stages_[i]->kind == Stage::Kind::Sort)
    {
        sort = stages_[i++]->sort;
        if (i < stages_.size() && stages_[i]->kind == Stage::Kind::Skip) skip = stages_[i++]->number;
        if (i < stages_.size() && stages_[i]->kind == Stage::Kind::Limit) limit = stages_[i++]->number;
    }
    std::vector<Item> items;
    const bool hasText = firstMatch->text() != nullptr;
    if (source)
    {
        std::vector<ScoredDoc> docs;
        st = source->collect(*firstMatch, sort, skip, limit, allowDiskUse, docs);
        if (!st.ok()) return nullptr;
        items.reserve(docs.size());
        for (auto& d : docs)
        {
            Item it;
            // The bytes are taken over without decoding. Decoding waits until a stage calls
            // value(), so a pipeline that only filters, skips or limits never builds a tree.
            it.raw = std::move(d.doc);
            it.score = d.score;
            it.hasScore = hasText;
            items.push_back(std::move(it));
        }
    }
    else if (hasText)
    {
        st = Error::make(ErrorCode::IndexNotFound, "text index required for $text query (no such collection '" + db + "." + coll + "')");
        return nullptr;
    }

    // Each stage consumes items and leaves its output in the same vector, so every intermediate
    // result is held in memory in full.
    for (; i < stages_.size(); ++i)
    {
        const Stage& s = *stages_[i];
        switch (s.kind)
        {
            case Stage::Kind::Match:
            {
                std::vector<Item> kept;
                for (auto& it : items)
                {
                    // Matching works on bytes, so an item changed by an earlier stage is
                    // serialised here. b refers to a member of the item and must not be used once
                    // the item has been moved.
                    const DocPtr& b = it.bytes();
                    if (s.matcher->matches(b->data(), static_cast<uint32_t>(b->size()))) kept.push_back(std::move(it));
                }
                items = std::move(kept);
                break;
            }
            case Stage::Kind::Project:
            case Stage::Kind::AddFields:
            case Stage::Kind::Unset:
            case Stage::Kind::ReplaceRoot:
                for (auto& it : items)
                {
                    Value& v = it.value();
                    applyShaping(s, v, it.score, it.hasScore, nullptr);
                }
                break;
            case Stage::Kind::Sort:
            {
                int64_t bytes = 0;
                // Besides measuring the size, this loop makes sure each item has its bytes. The
                // comparison below reads raw directly on const items and would find it null for an
                // item changed by an earlier stage.
                for (auto& it : items) bytes += static_cast<int64_t>(it.bytes()->size());
                const int64_t lim = engine.maxBlockingSortBytes.load();
                if (!allowDiskUse && bytes > lim)
                {
                    st = Error::make(ErrorCode::QueryExceededMemoryLimitNoDiskUseAllowed,
                                     "Sort exceeded memory limit of " + std::to_string(lim) + " bytes, but did not opt in to external sorting.");
                    return nullptr;
                }
                // The stable variant keeps documents with equal keys in the order in which the
                // previous stage delivered them.
                std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
                    const DocPtr& da = a.raw;
                    const DocPtr& db2 = b.raw;
                    return s.sort.compare(da->data(), static_cast<uint32_t>(da->size()), a.score, db2->data(), static_cast<uint32_t>(db2->size()), b.score) < 0;
                });
                // raw is complete for each item at this point, so the tree is dropped to avoid
                // holding both forms. The flag has to change with it: a materialised item with an
                // empty doc would lose its bytes on the next value() call.
                for (auto& it : items)
                    if (it.materialized)
                    {
                        it.materialized = false;
                        it.doc = Value();
                    }
                break;
            }
            case Stage::Kind::Skip:
                // The comparison keeps the end of the erased range inside the vector. Skipping 5
                // of 5 items clears the list.
                if (s.number >= static_cast<int64_t>(items.size()))
                    items.clear();
                else
                    items.erase(items.begin(), items.begin() + s.number);
                break;
            case Stage::Kind::Limit:
                // Guarded so that resize can only shrink. Growing the list would append items with
                // neither bytes nor a tree.
                if (static_cast<int64_t>(items.size()) > s.number) items.resize(static_cast<size_t>(s.number));
                break;
            case Stage::Kind::Count:
            {
                const int64_t n = static_cast<int64_t>(items.size());
                items.clear();
                if (n > 0)
                {
                    Item it;
                    Value d = Value::document();
                    d.fields().emplace_back(s.countField, n <= INT32_MAX ? Value::int32(static_cast<int32_t>(n)) : Value::int64(n));
                    it.setValue(std::move(d));
                    items.push_back(std::move(it));
                }
                break;
            }
            case Stage::Kind::Unwind:
            {
                std::vector<Item> out;
                for (auto& it : items)
                {
                    Value& v = it.value();
                    // arr points into v, so it must not be used after v has been written to. The
                    // branches below call paths::set on v only after their last look at arr.
                    const Value* arr = paths::get(v, s.unwindPath);
                    // A missing, null or empty array gives no output unless preserveEmpty is set,
                    // in which case the document is kept and its index field, if requested, is
                    // null.
                    if (arr == nullptr || arr->type() == BSON_TYPE_NULL || (arr->isArray() && arr->items().empty()))
                    {
                        if (s.preserveEmpty)
                        {
                            if (!s.includeArrayIndex.empty()) paths::set(v, paths::split(s.includeArrayIndex), Value::null());
                            out.push_back(std::move(it));
                        }
                        continue;
                    }
                    // A value that is not an array passes through as it is, like a single element,
                    // but with a null index since it has no position.
                    if (!arr->isArray())
                    {
                        if (!s.includeArrayIndex.empty()) paths::set(v, paths::split(s.includeArrayIndex), Value::null());
                        out.push_back(std::move(it));
                        continue;
                    }
                    const std::vector<Value> elems = arr->items();
                    for (size_t k = 0; k < elems.size(); ++k)
                    {
                        Item copy;
                        Value d = v;
                        // Each element gets its own copy of the document with the array replaced
                        // by that element. {a: [7, 8]} becomes {a: 7} with index 0 and {a: 8} with
                        // index 1, and both keep the text score of the original.
                        paths::set(d, s.unwindPath, elems[k]);
                        if (!s.includeArrayIndex.empty()) paths::set(d, paths::split(s.includeArrayIndex), Value::int64(static_cast<int64_t>(k)));
                        copy.setValue(std::move(d));
                        copy.score = it.score;
                        copy.hasScore = it.hasScore;
                        out.push_back(std::move(copy));
                    }
                }
                items = std::move(out);
                break;
            }
            case Stage::Kind::Group:
            {
                // Maps an encoded id to a position in groups. The groups live in a vector so that
                // output follows the order in which ids first appeared and not the byte order of
                // the keys.
                std::map<std::string, size_t> index;
                std::vector<GroupState> groups;
                for (auto& it : items)
                {
                    Value& v = it.value();
                    ExpressionContext ctx;
                    ctx.root = &v;
                    ctx.textScore = it.score;
                    ctx.hasTextScore = it.hasScore;
                    Value id = s.expr->evaluate(ctx);
                    if (id.isMissing()) id = Value::null();
                    const std::string key = encodeKey(id);
                    auto found = index.find(key);
                    size_t g;
                    if (found == index.end())
                    {
                        g = groups.size();
                        index.emplace(key, g);
                        GroupState gs;
                        gs.id = id;
                        gs.accs.resize(s.accumulators.size());
                        groups.push_back(std::move(gs));
                    }
                    else
                        g = found->second;
                    for (size_t a = 0; a < s.accumulators.size(); ++a)
                    {
                        const auto& acc = s.accumulators[a];
                        // This reference stays valid through the loop because groups grows only
                        // above, before the accumulators are visited.
                        auto& state = groups[g].accs[a];
                        if (acc.op == "$count")
                        {
                            state.sum += 1;
                            continue;
                        }
                        Value x = acc.arg->evaluate(ctx);
                        if (acc.op == "$sum" || acc.op == "$avg")
                        {
                            // Other types are ignored and not counted, so $avg over 4, "x" and 6
                            // is 10 / 2 = 5. A double or decimal input makes a $sum come out as a
                            // double even when the total is whole.
                            if (isNumber(x.type()))
                            {
                                state.sum += numberAsDouble(x.scalar());
                                if (x.type() == BSON_TYPE_DOUBLE || x.type() == BSON_TYPE_DECIMAL128) state.allInt = false;
                                ++state.n;
                            }
                        }
                        else if (acc.op == "$first")
                        {
                            // The first document settles the result even if the field is missing
                            // there; null is stored and later values are disregarded.
                            if (!state.any)
                            {
                                state.v = x.isMissing() ? Value::null() : x;
                                state.any = true;
                            }
                        }
                        else if (acc.op == "$last")
                            state.v = x.isMissing() ? Value::null() : x;
                        else if (acc.op == "$min" || acc.op == "$max")
                        {
                            // Null and missing inputs do not compete, so the minimum of null and 3
                            // is 3. The continue moves on to the next accumulator of the same
                            // document, not to the next document.
                            if (x.isMissing() || x.type() == BSON_TYPE_NULL) continue;
                            const int c = state.v.isMissing() ? 0 : x.compare(state.v);
                            if (state.v.isMissing() || (acc.op == "$min" ? c < 0 : c > 0)) state.v = x;
                        }
                        else if (acc.op == "$push")
                        {
                            // Missing values are left out, but an explicit null is added.
                            if (!x.isMissing()) state.list.push_back(x);
                        }
                        else if (acc.op == "$addToSet")
                        {
                            if (x.isMissing()) continue;
                            bool dup = false;
                            // A linear search through the values collected so far, so the cost for
                            // a group grows with the square of its distinct values.
                            for (auto& e : state.list)
                                if (e.equals(x))
                                {
                                    dup = true;
                                    break;
                                }
                            if (!dup) state.list.push_back(x);
                        }
                    }
                }
                std::vector<Item> out;
                for (auto& g : groups)
                {
                    // _id comes first, followed by the accumulators in the order of the
                    // specification. Without input documents there are no groups and hence no
                    // output, even for a constant _id.
                    Value d = Value::document();
                    d.fields().emplace_back("_id", g.id);
                    for (size_t a = 0; a < s.accumulators.size(); ++a)
                        d.fields().emplace_back(s.accumulators[a].field, finishAccumulator(s.accumulators[a], g.accs[a]));
                    Item it;
                    it.setValue(std::move(d));
                    out.push_back(std::move(it));
                }
                items = std::move(out);
                break;
            }
            case Stage::Kind::Merge:
            {
                const std::string targetDb = s.intoDb.empty() ? db : s.intoDb;
                Database* tdb = engine.database(targetDb, true);
                if (tdb == nullptr)
                {
                    st = Error::make(ErrorCode::InvalidNamespace, "Invalid database name: '" + targetDb + "'");
                    return nullptr;
                }
                const bool onId = s.on.size() == 1 && s.on[0] == "_id";
                Collection* target = tdb->getCollection(s.intoColl, !onId ? false : true, st);
                if (!st.ok()) return nullptr;
                // Merging on other fields requires a unique index over them, so that at most one
                // target document can match and the lookup below may stop at one. _id needs no
                // such check.
                if (target == nullptr || (!onId && !target->state()->hasUniqueIndexOn(s.on)))
                {
                    st = Error::make(ErrorCode::Location51183, "Cannot find index to verify that join fields will be unique");
                    return nullptr;
                }
                auto tstate = target->state();
                // From here on each error return commits the batch first, so writes already made
                // for earlier documents are kept. The status of those commits is ignored to leave
                // the original error in st.
                WriteBatchImpl batch(engine);
                for (auto& it : items)
                {
                    Value& v = it.value();
                    // Builds an equality filter from the join fields of this document. It is heap
                    // allocated and has to be destroyed on the error path inside the loop as well
                    // as after the lookup.
                    bson_t* q = bson_new();
                    for (auto& f : s.on)
                    {
                        const Value* fv = paths::get(v, paths::split(f));
                        if (fv == nullptr || fv->type() == BSON_TYPE_NULL || fv->isArray())
                        {
                            // Only a missing _id is tolerated, since such a document cannot have a
                            // counterpart yet. An _id that is null or an array is still an error,
                            // as it is for other join fields.
                            if (f == "_id" && fv == nullptr) continue;
                            bson_destroy(q);
                            st = Error::make(ErrorCode::Location51132, "$merge write error: 'on' field '" + f + "' cannot be missing, null, undefined or an array");
                            batch.commit();
                            return nullptr;
                        }
                        fv->appendTo(q, f.c_str());
                    }
                    std::vector<ScoredDoc> existing;
                    // With a missing _id as the only join field the filter is empty and would
                    // match an arbitrary document. The lookup is skipped, and the document is
                    // handled as not matched.
                    if (!bson_empty(q))
                    {
                        Status ms;
                        auto m = Matcher::compile(q, ms);
                        SortSpec none;
                        if (m) st = tstate->collect(*m, none, 0, 1, true, existing);
                    }
                    bson_destroy(q);
                    if (!st.ok())
                    {
                        batch.commit();
                        return nullptr;
                    }
                    if (!existing.empty())
                    {
                        if (s.whenMatched == "keepExisting") continue;
                        if (s.whenMatched == "fail")
                        {
                            st = Error::make(ErrorCode::DuplicateKey, "$merge failed due to a matching document in the target collection");
                            batch.commit();
                            return nullptr;
                        }
                        Value current = Value::fromData(existing[0].doc->data(), static_cast<uint32_t>(existing[0].doc->size()), false);
                        Value result;
                        if (s.whenMatched == "pipeline")
                        {
                            // The pipeline starts from the target document and changes it, while
                            // the source document is only supplied as newDoc.
                            result = current;
                            s.whenMatchedPipeline->applyToDocument(result, &v);
                        }
                        else if (s.whenMatched == "replace")
                        {
                            result = Value::document();
                            // The target's _id is placed first and the source's own _id is
                            // skipped, so a replacement takes over everything except the identity.
                            if (const Value* id = current.field("_id")) result.fields().emplace_back("_id", *id);
                            for (auto& f : v.fields())
                                if (f.first != "_id") result.fields().push_back(f);
                        }
                        else // merge
                        {
                            // Works on top-level fields only; a nested document is overwritten as
                            // a whole. Target {_id: 1, a: 1, b: 2} and source {_id: 9, b: 3, c: 4}
                            // give {_id: 1, a: 1, b: 3, c: 4}.
                            result = current;
                            for (auto& f : v.fields())
                                if (f.first != "_id") result.setField(f.first, f.second);
                        }
                        // A nested pipeline may have removed or altered _id. It is put back from
                        // the target document, because replaceById works from the _id inside
                        // result and has to hit the document that was matched.
                        if (const Value* id = current.field("_id"))
                        {
                            if (result.field("_id") == nullptr)
                                result.fields().insert(result.fields().begin(), {"_id", *id});
                            else
                                *result.field("_id") = *id;
                        }
                        st = tstate->replaceById(result);
                    }
                    else
                    {
                        if (s.whenNotMatched == "discard") continue;
                        if (s.whenNotMatched == "fail")
                        {
                            st = Error::make(ErrorCode::NoMatchingDocument, "$merge could not find a matching document in the target collection for at least one document in the source collection");
                            batch.commit();
                            return nullptr;
                        }
                        st = tstate->insertValue(v, nullptr);
                    }
                    // Checks the outcome of either write, the replacement or the insert, and stops
                    // at the first document that fails.
                    if (!st.ok())
                    {
                        batch.commit();
                        return nullptr;
                    }
                }
                // On the success path the commit's own status counts, since a failure here means
                // the merge as a whole did not succeed.
                st = batch.commit();
                if (!st.ok()) return nullptr;
                // $merge yields no documents, so the caller receives an empty cursor.
                items.clear();
                break;
            }
        }
    }
    return std::make_unique<ItemCursor>(std::move(items));
}

} // namespace docserver
