/*
 * Changes documents by an update, given as operators such as $set, as a replacement document or as
 * a pipeline. compile() checks an operator update and turns it into two parallel lists, the
 * operations (operator and path) and their arguments, and apply() runs them in order on a Value.
 * compileLike() takes over the operation list of an earlier update of the same shape and collects
 * new arguments, while insertedDocument() builds the BSON of an insert directly where the
 * operators are simple enough. The path functions at the top find, create and clear nested fields.
 * The arguments point into BSON memory, which has to outlive them.
 */
#include "Updater.h"

#include "FieldPath.h"

#include "BsonCompare.h"
#include "Matcher.h"
#include "Pipeline.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

namespace docserver {

namespace paths {

std::vector<std::string> split(const std::string& path) { return splitFieldPath(path); }

// At most nine digits are accepted, so the largest index is 999999999 and std::stoul cannot throw.
// Leading zeros pass: "007" is 7. idx is written only on success.
static bool parseIndex(const std::string& s, size_t& idx)
{
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    idx = static_cast<size_t>(std::stoul(s));
    return true;
}

// Renders a value for error messages. JSON output needs a document, so the value is wrapped as
// field v and the wrapper is cut off again.
static std::string describe(const Value& v)
{
    bson_t* d = bson_new();
    v.appendTo(d, "v");
    char* json = bson_as_relaxed_extended_json(d, nullptr);
    std::string s = json != nullptr ? json : "";
    bson_free(json);
    bson_destroy(d);
    const std::string prefix = "{ \"v\" : ";
    // For { "v" : 5 } the prefix takes 8 of the 11 characters and the closing space and brace take
    // 2, which leaves "5". Text of another form is returned whole.
    if (s.compare(0, prefix.size(), prefix) == 0 && s.size() > prefix.size() + 2) s = s.substr(prefix.size(), s.size() - prefix.size() - 2);
    return s;
}

namespace {

// The walks below take any list of parts with size(), [] and back(): a
// split path, or an undotted name as its only part (no list made for it).

/** The value at the first n parts. */
template <typename Parts>
const Value* getFirst(const Value& doc, const Parts& parts, size_t n)
{
    // With n = 0 the loop does not run and the result is doc itself; unsetParts() relies on this
    // to get the parent of an undotted field.
    const Value* cur = &doc;
    for (size_t i = 0; i < n; ++i)
    {
        const std::string& p = parts[i];
        if (cur->isDocument())
            cur = cur->field(p);
        else if (cur->isArray())
        {
            size_t idx;
            // An array is entered by index only. A field name at this point finds nothing, even
            // when the elements are documents that have such a field.
            if (!parseIndex(p, idx) || idx >= cur->items().size()) return nullptr;
            cur = &cur->items()[idx];
        }
        else
            return nullptr;
        if (cur == nullptr) return nullptr;
    }
    return cur;
}

template <typename Parts>
Value* getMutableParts(Value& doc, const Parts& parts)
{
    // doc is not const here, so the cast only gives back the write access that getFirst() took
    // away. The pointer leads into the tree and is stale once a container above it changes.
    return const_cast<Value*>(getFirst(doc, parts, parts.size()));
}

template <typename Parts>
Status setParts(Value& doc, const Parts& parts, Value v)
{
    // Walks down from doc and creates what is missing on the way. Created levels are documents
    // even for numeric parts: "a.0" on an empty document gives {a: {"0": v}}. Below a created
    // level the walk meets nothing but new documents, so an error can only come before anything
    // was changed.
    Value* cur = &doc;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const bool last = i + 1 == parts.size();
        const std::string& p = parts[i];
        if (cur->isDocument())
        {
            if (last)
            {
                cur->setField(p, std::move(v));
                return Status::OK();
            }
            Value* f = cur->field(p);
            if (f == nullptr)
            {
                cur->setField(p, Value::document());
                // Looked up again so that the walk goes on in the stored document and not in the
                // temporary one passed to setField().
                f = cur->field(p);
            }
            cur = f;
        }
        else if (cur->isArray())
        {
            size_t idx;
            if (!parseIndex(p, idx))
                return Error::make(ErrorCode::PathNotViable, "Cannot create field '" + p + "' in element {" + parts[i - 1] + ": " + describe(*cur) + "}");
            auto& items = cur->items();
            // Taken before the padding below, since afterwards a new null could not be told from
            // one that was already there. A new slot becomes a document when the path goes deeper;
            // an old null is left alone and makes the next step fail.
            const bool created = idx >= items.size();
            while (items.size() <= idx) items.push_back(Value::null());
            if (last)
            {
                // Setting "a.3" on a: [1] pads first and gives [1, null, null, v].
                items[idx] = std::move(v);
                return Status::OK();
            }
            if (created) items[idx] = Value::document();
            cur = &items[idx];
        }
        else
        {
            // The first part has no part before it to name in the message.
            const std::string parent = i == 0 ? std::string() : parts[i - 1];
            return Error::make(ErrorCode::PathNotViable, "Cannot create field '" + p + "' in element {" + parent + ": " + describe(*cur) + "}");
        }
    }
    return Status::OK();
}

// Tells whether something was removed or cleared; a missing path is no error and gives false.
template <typename Parts>
bool unsetParts(Value& doc, const Parts& parts)
{
    if (parts.size() == 0) return false;
    Value* parent = const_cast<Value*>(getFirst(doc, parts, parts.size() - 1));
    if (parent == nullptr) return false;
    if (parent->isDocument()) return parent->removeField(parts.back());
    if (parent->isArray())
    {
        size_t idx;
        if (!parseIndex(parts.back(), idx) || idx >= parent->items().size()) return false;
        // An array element is set to null and not erased, so the elements after it keep their
        // indexes: clearing index 1 of [1, 2, 3] gives [1, null, 3].
        parent->items()[idx] = Value::null();
        return true;
    }
    return false;
}

} // namespace

const Value* get(const Value& doc, const std::vector<std::string>& parts) { return getFirst(doc, parts, parts.size()); }

Value* getMutable(Value& doc, const std::vector<std::string>& parts) { return getMutableParts(doc, parts); }

Status set(Value& doc, const std::vector<std::string>& parts, Value v) { return setParts(doc, parts, std::move(v)); }

bool unset(Value& doc, const std::vector<std::string>& parts) { return unsetParts(doc, parts); }

} // namespace paths

namespace {

Status failedToParse(const std::string& m) { return Error::make(ErrorCode::FailedToParse, m); }

// Adds or multiplies two BSON numbers and picks the type of the result. A double or decimal
// operand makes it a double; otherwise it is an integer that widens when it has to. Both operands
// must be numeric, as whatever is not one of the other three types is read as an int64.
Value addNumbers(const Value& a, const bson_value_t& b, bool multiply)
{
    const bson_type_t ta = a.type(), tb = b.value_type;
    if (ta == BSON_TYPE_DOUBLE || tb == BSON_TYPE_DOUBLE || ta == BSON_TYPE_DECIMAL128 || tb == BSON_TYPE_DECIMAL128)
    {
        const double x = numberAsDouble(a.scalar()), y = numberAsDouble(b);
        return Value::dbl(multiply ? x * y : x + y);
    }
    const int64_t x = ta == BSON_TYPE_INT32 ? a.scalar().value.v_int32 : a.scalar().value.v_int64;
    const int64_t y = tb == BSON_TYPE_INT32 ? b.value.v_int32 : b.value.v_int64;
    int64_t r;
    const bool overflow = multiply ? __builtin_mul_overflow(x, y, &r) : __builtin_add_overflow(x, y, &r);
    // A result beyond int64 is worked out again as a double, so it loses precision instead of
    // wrapping round.
    if (overflow) return Value::dbl(multiply ? static_cast<double>(x) * static_cast<double>(y) : static_cast<double>(x) + static_cast<double>(y));
    // Two int32 operands stay int32 while the result fits: 2147483647 + 1 becomes the int64
    // 2147483648. With an int64 operand the result stays int64, however small.
    if (ta == BSON_TYPE_INT32 && tb == BSON_TYPE_INT32 && r >= INT32_MIN && r <= INT32_MAX) return Value::int32(static_cast<int32_t>(r));
    return Value::int64(r);
}

std::string typeName(bson_type_t t)
{
    switch (t)
    {
        case BSON_TYPE_DOUBLE: return "double";
        case BSON_TYPE_UTF8: return "string";
        case BSON_TYPE_DOCUMENT: return "object";
        case BSON_TYPE_ARRAY: return "array";
        case BSON_TYPE_BINARY: return "binData";
        case BSON_TYPE_OID: return "objectId";
        case BSON_TYPE_BOOL: return "bool";
        case BSON_TYPE_DATE_TIME: return "date";
        case BSON_TYPE_NULL: return "null";
        case BSON_TYPE_REGEX: return "regex";
        case BSON_TYPE_INT32: return "int";
        case BSON_TYPE_INT64: return "long";
        case BSON_TYPE_TIMESTAMP: return "timestamp";
        case BSON_TYPE_DECIMAL128: return "decimal";
        default: return "unknown";
    }
}

/** $each/$position/$slice/$sort of $push and $addToSet. */
struct EachSpec
{
    // The values to add; an argument without $each counts as a list of one.
    std::vector<Value> values;
    bool hasPosition = false;
    // Negative values count from the end of the array.
    int64_t position = 0;
    bool hasSlice = false;
    // The sign picks the end that is kept: 2 keeps the first two elements, -2 the last two, and 0
    // none.
    int64_t slice = 0;
    bool hasSort = false;
    // A shallow copy that points into the update's argument, so it must not be destroyed and is
    // valid only as long as that argument.
    bson_value_t sort{};
};

// $each may stand anywhere in the document, not just first. A document without it is an ordinary
// value to add, whatever its other keys are.
bool isEachDocument(const bson_value_t& v)
{
    if (v.value_type != BSON_TYPE_DOCUMENT) return false;
    bson_iter_t it;
    return bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len) && bson_iter_find(&it, "$each");
}

// Runs when an update is applied, not in compile(), so a malformed $each shows up only then.
// allowModifiers is false for $addToSet, which makes $position, $slice and $sort unrecognized
// clauses there.
Status parseEach(const bson_value_t& arg, bool allowModifiers, EachSpec& spec)
{
    if (!isEachDocument(arg))
    {
        spec.values.push_back(Value::fromBsonValue(arg));
        return Status::OK();
    }
    bson_iter_t it;
    bson_iter_init_from_data(&it, arg.value.v_doc.data, arg.value.v_doc.data_len);
    while (bson_iter_next(&it))
    {
        const std::string k = bson_iter_key(&it);
        const bson_value_t* v = bson_iter_value(&it);
        if (k == "$each")
        {
            if (v->value_type != BSON_TYPE_ARRAY)
                return Error::make(ErrorCode::BadValue, "The argument to $each in $push must be an array but it was of type: " + typeName(v->value_type));
            Value arr = Value::fromBsonValue(*v);
            // arr is a temporary, so its elements can be moved out without a copy.
            spec.values = std::move(arr.items());
        }
        else if (allowModifiers && k == "$position")
        {
            if (!isNumber(v->value_type)) return Error::make(ErrorCode::BadValue, "The value for $position must be an integer value, not of type: " + typeName(v->value_type));
            spec.hasPosition = true;
            // A fraction is cut off towards zero, so 2.7 counts as 2.
            spec.position = static_cast<int64_t>(numberAsDouble(*v));
        }
        else if (allowModifiers && k == "$slice")
        {
            if (!isNumber(v->value_type)) return Error::make(ErrorCode::BadValue, "The value for $slice must be an integer value but was given type: " + typeName(v->value_type));
            spec.hasSlice = true;
            spec.slice = static_cast<int64_t>(numberAsDouble(*v));
        }
        else if (allowModifiers && k == "$sort")
        {
            spec.hasSort = true;
            spec.sort = *v;
        }
        else
            return Error::make(ErrorCode::BadValue, "Unrecognized clause in $push: " + k);
    }
    return Status::OK();
}

// Three-way comparison of two array elements for $sort. A number compares whole elements and a
// document compares the named fields in turn; with a spec of another type all elements count as
// equal and the stable sort leaves their order.
int sortCompare(const Value& a, const Value& b, const bson_value_t& sortSpec)
{
    if (isNumber(sortSpec.value_type))
    {
        const int c = a.compare(b);
        return numberAsDouble(sortSpec) < 0 ? -c : c;
    }
    if (sortSpec.value_type == BSON_TYPE_DOCUMENT)
    {
        bson_iter_t it;
        bson_iter_init_from_data(&it, sortSpec.value.v_doc.data, sortSpec.value.v_doc.data_len);
        while (bson_iter_next(&it))
        {
            const auto parts = paths::split(bson_iter_key(&it));
            const Value* va = a.isDocument() ? paths::get(a, parts) : nullptr;
            const Value* vb = b.isDocument() ? paths::get(b, parts) : nullptr;
            // An element that is not a document, or lacks the field, sorts as if it held null
            // there.
            const Value n = Value::null();
            int c = (va != nullptr ? *va : n).compare(vb != nullptr ? *vb : n);
            // Only the sign of the direction counts. With {a: 1, b: -1}, elements equal in a are
            // ordered by b downwards, so {a: 1, b: 2} comes before {a: 1, b: 1}.
            if (numberAsDouble(*bson_iter_value(&it)) < 0) c = -c;
            if (c != 0) return c;
        }
    }
    return 0;
}

/** An undotted path as the only part it splits into, read in place. */
struct OnePart
{
    // A reference, so the string must outlive this object.
    const std::string& name;
    size_t size() const { return 1; }
    const std::string& operator[](size_t) const { return name; }
    const std::string& back() const { return name; }
};

} // namespace

Updater::~Updater()
{
    // compileLike() leaves update_ unset, hence the test.
    if (update_ != nullptr) bson_destroy(update_);
}

// Returns null with st set when the update is refused. A null u is taken as an empty update.
std::unique_ptr<Updater> Updater::compile(const bson_t* u, bool isPipeline, Status& st)
{
    // The depth is checked before anything else, so no later step has to walk a document nested
    // deeper than the limit.
    if (u != nullptr && nestingExceeds(bson_get_data(u), u->len, maxNestingDepth))
    {
        st = Error::make(ErrorCode::BadValue, "exceeded maximum nesting depth of " + std::to_string(maxNestingDepth));
        return nullptr;
    }
    std::unique_ptr<Updater> up(new Updater());
    // A copy of its own: the arguments and rename targets collected below point into it, and the
    // caller may free u after this call.
    up->update_ = u != nullptr ? bson_copy(u) : bson_new();
    up->updateLength_ = up->update_->len;
    // operations is the writable handle to the list that operations_ shares. It is filled here and
    // afterwards only read, which lets compileLike() hand the same list to other updaters.
    auto operations = std::make_shared<std::vector<Operation>>();
    up->operations_ = operations;
    if (isPipeline)
    {
        up->pipeline_ = Pipeline::compile(up->update_, Pipeline::Mode::Update, st);
        if (!up->pipeline_) return nullptr;
        return up;
    }
    bson_iter_t it;
    bson_iter_init(&it, up->update_);
    bool sawOperator = false, sawField = false;
    while (bson_iter_next(&it))
    {
        const char* key = bson_iter_key(&it);
        if (key[0] == '$')
            sawOperator = true;
        else
            sawField = true;
    }
    // An empty document has no operator and so counts as a replacement, one that leaves nothing
    // but _id.
    if (!sawOperator)
    {
        up->replacement_ = true;
        // a replacement may not hold operators or dotted names at top level
        return up;
    }
    // Operators and plain fields cannot be mixed. The message names the first plain key: for
    // {$set: {a: 1}, b: 2} that is b.
    if (sawField)
    {
        bson_iter_init(&it, up->update_);
        while (bson_iter_next(&it))
            if (bson_iter_key(&it)[0] != '$')
            {
                st = failedToParse(std::string("Unknown modifier: ") + bson_iter_key(&it) + ". Expected a valid update modifier or pipeline-style update specified as an array");
                return nullptr;
            }
    }
    // Each name here has its branch in applyOperation(), so a new operator needs both. If its
    // argument is checked below, compileLike() has to make the same check.
    static const char* const known[] = {"$set", "$unset", "$inc", "$mul", "$min", "$max", "$rename", "$setOnInsert",
                                        "$currentDate", "$addToSet", "$push", "$pop", "$pull", "$pullAll"};
    // the paths written, checked for conflicts below (views into update_ and
    // the operations, which hold them from here on)
    std::vector<std::string_view> renamedTo;
    bool topLevelSetsOnly = true; // only $set / $setOnInsert / $addToSet of undotted fields
    // This pass only counts fields, so that both lists are allocated once. An operator that does
    // not hold a document is passed over here and reported by the next pass.
    size_t fieldCount = 0;
    bson_iter_init(&it, up->update_);
    while (bson_iter_next(&it))
        if (BSON_ITER_HOLDS_DOCUMENT(&it))
        {
            uint32_t len = 0;
            const uint8_t* data = nullptr;
            bson_iter_document(&it, &len, &data);
            bson_t fields;
            if (bson_init_static(&fields, data, len)) fieldCount += bson_count_keys(&fields);
        }
    operations->reserve(fieldCount);
    up->args_.reserve(fieldCount);
    bson_iter_init(&it, up->update_);
    while (bson_iter_next(&it))
    {
        const std::string op = bson_iter_key(&it);
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return op == k; }) == std::end(known))
        {
            st = failedToParse("Unknown modifier: " + op + ". Expected a valid update modifier or pipeline-style update specified as an array");
            return nullptr;
        }
        if (!BSON_ITER_HOLDS_DOCUMENT(&it))
        {
            st = failedToParse("Modifiers operate on fields but we found type " + typeName(bson_iter_type(&it)) +
                               " instead. For example: {$mod: {<field>: ...}} not {" + op + ": ...}");
            return nullptr;
        }
        bson_iter_t f;
        bson_iter_recurse(&it, &f);
        // the checks of the operator's arguments, read once for all its fields
        const bool numeric = op == "$inc" || op == "$mul", rename = op == "$rename", pop = op == "$pop", pullAll = op == "$pullAll";
        const bool topLevelSet = op == "$set" || op == "$setOnInsert" || op == "$addToSet";
        while (bson_iter_next(&f))
        {
            Operation o;
            o.op = op;
            o.path = bson_iter_key(&f);
            // The copy is shallow: strings, documents and arrays in it still point into update_.
            const bson_value_t arg = *bson_iter_value(&f);
            if (o.path.empty())
            {
                st = Error::make(ErrorCode::EmptyFieldName, "An empty update path is not valid.");
                return nullptr;
            }
            // only a dotted path is kept split; an undotted one is its only part
            const bool dotted = o.path.find('.') != std::string::npos;
            if (dotted) o.parts = paths::split(o.path);
            // A generic lambda, because the parts are either a split path or a OnePart.
            const auto checkParts = [&](const auto& parts) {
                for (size_t i = 0; i < parts.size(); ++i)
                {
                    if (parts[i].empty())
                    {
                        st = Error::make(ErrorCode::EmptyFieldName, "The update path '" + o.path + "' contains an empty field name, which is not allowed.");
                        return false;
                    }
                    // Covers any part that starts with $, so $, $[] and $[name] are refused alike,
                    // at any depth of the path.
                    if (parts[i][0] == '$')
                    {
                        st = Error::make(ErrorCode::BadValue, "The positional operator in '" + o.path + "' is not supported");
                        return false;
                    }
                }
                return true;
            };
            if (!(dotted ? checkParts(o.parts) : checkParts(OnePart{o.path}))) return nullptr;
            // One dotted path or one other operator clears the flag for the whole update, and
            // insertedDocument() then declines it.
            topLevelSetsOnly = topLevelSetsOnly && topLevelSet && !dotted;
            // Argument types are checked here so that applyOperation() can read the numbers,
            // strings and arrays without testing them again.
            if (numeric && !isNumber(arg.value_type))
            {
                st = Error::make(ErrorCode::TypeMismatch, std::string("Cannot ") + (op == "$inc" ? "increment" : "multiply") + " with non-numeric argument: {" + o.path + ": ...}");
                return nullptr;
            }
            if (rename)
            {
                if (arg.value_type != BSON_TYPE_UTF8)
                {
                    st = Error::make(ErrorCode::BadValue, "The 'to' field for $rename must be a string: " + o.path + ": ...");
                    return nullptr;
                }
                // A rename writes to its target as well, so the target takes part in the conflict
                // check along with the path it renames.
                renamedTo.emplace_back(arg.value.v_utf8.str);
            }
            if (pop && !isNumber(arg.value_type))
            {
                st = failedToParse("Expected a number in: " + o.path + ": ...");
                return nullptr;
            }
            if (pullAll && arg.value_type != BSON_TYPE_ARRAY)
            {
                st = Error::make(ErrorCode::BadValue, "$pullAll requires an array argument but was given a " + typeName(arg.value_type));
                return nullptr;
            }
            operations->push_back(std::move(o));
            // Both lists grow together: args_[i] is the argument of operation i, and apply()
            // depends on that.
            up->args_.push_back(arg);
        }
    }
    // Has to be read before renamedTo is moved from below.
    up->renames_ = !renamedTo.empty();
    up->topLevelSetsOnly_ = topLevelSetsOnly;
    // conflicting paths
    std::vector<std::string_view> sorted = std::move(renamedTo);
    sorted.reserve(sorted.size() + operations->size());
    for (auto& o : *operations) sorted.emplace_back(o.path);
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i + 1 < sorted.size(); ++i)
    {
        const std::string_view a = sorted[i];
        const std::string_view b = sorted[i + 1];
        // A pair conflicts when the paths are equal or the longer one goes on with a dot: "a" and
        // "a.b" conflict, "a" and "ab" do not.
        if (a == b || (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '.'))
        {
            st = Error::make(ErrorCode::ConflictingUpdateOperators,
                             "Updating the path '" + std::string(b) + "' would create a conflict at '" + std::string(a) + "'");
            return nullptr;
        }
    }
    return up;
}

// Compiles u by comparing it with an already compiled update, without splitting or checking its
// paths again. Null with st untouched means that the shapes differ and compile() must be used; st
// is set only when u is nested too deeply. The new updater keeps no copy, so its arguments point
// into u, which must outlive it.
std::unique_ptr<Updater> Updater::compileLike(const Updater& like, const bson_t* u, Status& st)
{
    // $rename's conflicts depend on its arguments: those are compiled anew
    if (u == nullptr || like.pipeline_ || like.replacement_ || like.renames_) return nullptr;
    const auto& operations = *like.operations_;
    std::unique_ptr<Updater> up(new Updater());
    up->updateLength_ = u->len;
    up->args_.reserve(operations.size());
    bson_iter_t it, f;
    if (!bson_iter_init(&it, u)) return nullptr;
    // Index of the operation expected next. The match is strictly by position, so the same fields
    // in another order count as a different shape.
    size_t next = 0;
    while (bson_iter_next(&it))
    {
        // the operations of one operator stand together, in the update's order
        const char* op = bson_iter_key(&it);
        if (next >= operations.size() || operations[next].op != op || !BSON_ITER_HOLDS_DOCUMENT(&it) || !bson_iter_recurse(&it, &f))
            return nullptr;
        bool any = false;
        while (bson_iter_next(&f))
        {
            any = true;
            if (next >= operations.size()) return nullptr;
            const Operation& o = operations[next];
            if (o.op != op || o.path != bson_iter_key(&f)) return nullptr;
            const bson_value_t& arg = *bson_iter_value(&f);
            // the arguments compile() checks
            if ((o.op == "$inc" || o.op == "$mul" || o.op == "$pop") && !isNumber(arg.value_type)) return nullptr;
            if (o.op == "$pullAll" && arg.value_type != BSON_TYPE_ARRAY) return nullptr;
            up->args_.push_back(arg);
            ++next;
        }
        if (!any) return nullptr; // an empty operator document: compile() decides
    }
    // u ended early, with fewer operations than the compiled update.
    if (next != operations.size()) return nullptr;
    // Left until the shape matches, since compile() makes this check itself for an update that is
    // turned away above.
    if (nestingExceeds(bson_get_data(u), u->len, maxNestingDepth))
    {
        st = Error::make(ErrorCode::BadValue, "exceeded maximum nesting depth of " + std::to_string(maxNestingDepth));
        return nullptr;
    }
    up->operations_ = like.operations_;
    up->topLevelSetsOnly_ = like.topLevelSetsOnly_;
    return up;
}

// Changes doc in place. When an operator fails, the operations before it have already taken
// effect, and the _id check comes after all of them, so a doc that came back with an error must
// not be stored.
Status Updater::apply(Value& doc, bool isInsert) const
{
    if (pipeline_) return pipeline_->applyToDocument(doc);
    if (replacement_)
    {
        Value repl = Value::fromDocument(update_);
        const Value* oldId = doc.field("_id");
        const Value* newId = repl.field("_id");
        // A replacement may repeat the same _id or leave it out. On an insert a differing one is
        // no error, but the _id already in doc wins below.
        if (oldId != nullptr && newId != nullptr && !oldId->equals(*newId) && !isInsert)
            return Error::make(ErrorCode::ImmutableField, "After applying the update, the (immutable) field '_id' was found to have been altered to _id: " + paths::describe(*newId));
        Value out = Value::document();
        // _id is written first, wherever the replacement had it, and the loop after this skips it
        // so that it does not appear twice.
        if (oldId != nullptr)
            out.fields().emplace_back("_id", *oldId);
        else if (newId != nullptr)
            out.fields().emplace_back("_id", *newId);
        for (auto& f : repl.fields())
            if (f.first != "_id") out.fields().push_back(f);
        doc = std::move(out);
        return Status::OK();
    }
    Value before;
    const Value* id = doc.field("_id");
    // A copy, because the operations may overwrite or move what id points to.
    if (id != nullptr) before = *id;
    for (size_t i = 0; i < args_.size(); ++i)
    {
        Status st = applyOne(doc, (*operations_)[i], args_[i], isInsert);
        if (!st.ok()) return st;
    }
    const Value* after = doc.field("_id");
    // Compared by value after the last operation, so setting _id to an equal value passes, while
    // removing or changing it fails.
    if (!isInsert && !before.isMissing() && (after == nullptr || !after->equals(before)))
        return Error::make(ErrorCode::ImmutableField, "Performing an update on the path '_id' would modify the immutable field '_id'");
    return Status::OK();
}

// Builds the document that apply() would make from the seed fields on an insert, without going
// through a Value. With seed {_id: 7, a: 1} and $set {a: 2, b: 3} the result is {_id: 7, a: 2, b:
// 3}. Null means that this case is not covered and the caller has to use apply(); otherwise the
// caller owns the result.
bson_t* Updater::insertedDocument(const std::vector<SeedField>& seed) const
{
    if (pipeline_ || replacement_ || !topLevelSetsOnly_) return nullptr;
    for (auto& f : seed)
        if (f.name.find('.') != std::string::npos) return nullptr;
    // as apply() does on a Value: a field set again keeps its place. The
    // operations' paths differ from each other (compile refuses conflicts),
    // so one can only meet a seed field.
    struct Field
    {
        const std::string* name;
        const bson_value_t* value;
    };
    const auto& operations = *operations_;
    std::vector<Field> fields;
    fields.reserve(seed.size() + operations.size());
    // Number of leading entries that came from the seed. find() looks no further than these, which
    // keeps the search short when there are many operations.
    size_t seeded = 0;
    auto find = [&fields, &seeded](const std::string& name) -> Field* {
        for (size_t i = 0; i < seeded; ++i)
            if (*fields[i].name == name) return &fields[i];
        return nullptr;
    };
    auto put = [&](const std::string& name, const bson_value_t* v) {
        if (Field* f = find(name))
            f->value = v;
        else
            fields.push_back({&name, v});
    };
    for (auto& f : seed)
    {
        put(f.name, f.value);
        // Moves along with the seed, so a name given twice there keeps its first place and takes
        // the later value. After this loop the number stays fixed.
        seeded = fields.size();
    }
    // the arrays $addToSet makes of a missing field: its values, each once
    std::vector<bson_value_t> made;
    // Frees the arrays in made, which own their memory. It has to run on each way out once one may
    // have been added.
    auto release = [&] { for (auto& v : made) bson_value_destroy(&v); };
    for (size_t i = 0; i < operations.size(); ++i)
    {
        const Operation& o = operations[i];
        if (o.op != "$addToSet")
        {
            // Only $set and $setOnInsert get here, and on an insert both simply write their
            // argument.
            put(o.path, &args_[i]);
            continue;
        }
        EachSpec spec;
        if (find(o.path) != nullptr || !parseEach(args_[i], false, spec).ok())
        {
            // onto a field the seed gave (or a malformed $each): apply() decides
            release();
            return nullptr;
        }
        Value items = Value::array();
        for (auto& v : spec.values)
        {
            bool present = false;
            // Values match when they have the same type or are both numbers, and are equal, so [1,
            // 1, 2] becomes [1, 2]. This has to stay the same rule as in applyOperation().
            for (auto& e : items.items())
                if ((e.type() == v.type() || (isNumber(e.type()) && isNumber(v.type()))) && e.equals(v))
                {
                    present = true;
                    break;
                }
            if (!present) items.items().push_back(v);
        }
        // fields keeps pointers to elements of made. At most one element is added per operation,
        // so this capacity is enough and the vector never moves.
        if (made.capacity() == 0) made.reserve(operations.size()); // the pointers into it stay valid
        made.emplace_back();
        items.toBsonValue(&made.back());
        put(o.path, &made.back());
    }
    // the fields' values come from the update and the seed: room for about all of it
    bson_t* out = bson_sized_new(updateLength_ + 64);
    // Appending copies the values, which is why the arrays can be released right after it.
    for (auto& f : fields) bson_append_value(out, f.name->c_str(), static_cast<int>(f.name->size()), f.value);
    release();
    return out;
}

namespace {

/** One operation (op at path, split into parts) applied to doc. */
template <typename Parts>
Status applyOperation(Value& doc, const std::string& op, const std::string& path, const Parts& parts, const bson_value_t& arg, bool isInsert)
{
    // Looked up once for all operators; null when the path does not exist. Branches that create
    // the path must not go on using it.
    Value* target = paths::getMutableParts(doc, parts);
    if (op == "$set") return paths::setParts(doc, parts, Value::fromBsonValue(arg));
    // On an update of an existing document this does nothing and still succeeds.
    if (op == "$setOnInsert") return isInsert ? paths::setParts(doc, parts, Value::fromBsonValue(arg)) : Status::OK();
    if (op == "$unset")
    {
        paths::unsetParts(doc, parts);
        return Status::OK();
    }
    if (op == "$inc" || op == "$mul")
    {
        // A missing field counts as 0. $inc stores the argument itself with its type; $mul stores
        // a zero of the matching type, an int64 0 for an int64 argument and 0.0 for a double.
        if (target == nullptr || target->isMissing())
        {
            Value init = Value::fromBsonValue(arg);
            if (op == "$mul") init = addNumbers(Value::int32(0), arg, true);
            return paths::setParts(doc, parts, std::move(init));
        }
        if (!isNumber(target->type()))
        {
            const Value* id = doc.field("_id");
            return Error::make(ErrorCode::TypeMismatch, "Cannot apply " + op + " to a value of non-numeric type. {_id: " +
                                                            (id != nullptr ? paths::describe(*id) : std::string("?")) + "} has the field '" + parts.back() + "' of non-numeric type " + typeName(target->type()));
        }
        *target = addNumbers(*target, arg, op == "$mul");
        return Status::OK();
    }
    if (op == "$min" || op == "$max")
    {
        Value v = Value::fromBsonValue(arg);
        if (target == nullptr) return paths::setParts(doc, parts, std::move(v));
        // Compares by the order of values across types. When both are equal the stored value
        // stays, and with it its type.
        const int c = v.compare(*target);
        if ((op == "$min" && c < 0) || (op == "$max" && c > 0)) *target = std::move(v);
        return Status::OK();
    }
    if (op == "$rename")
    {
        // Renaming a field that does not exist is no error.
        if (target == nullptr) return Status::OK();
        // Copied first, since removing the source destroys the value that target points to. An
        // existing field at the new path is overwritten.
        Value moved = *target;
        paths::unsetParts(doc, parts);
        return paths::set(doc, paths::split(arg.value.v_utf8.str), std::move(moved));
    }
    if (op == "$currentDate")
    {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        // Only {$type: "timestamp"} asks for a timestamp; any other argument gives a date.
        bool timestamp = false;
        if (arg.value_type == BSON_TYPE_DOCUMENT)
        {
            bson_iter_t it;
            if (bson_iter_init_from_data(&it, arg.value.v_doc.data, arg.value.v_doc.data_len) && bson_iter_find(&it, "$type") && BSON_ITER_HOLDS_UTF8(&it))
                timestamp = std::strcmp(bson_iter_utf8(&it, nullptr), "timestamp") == 0;
        }
        bson_value_t v;
        if (timestamp)
        {
            v.value_type = BSON_TYPE_TIMESTAMP;
            // Milliseconds become whole seconds: 1700000000123 gives 1700000000.
            v.value.v_timestamp.timestamp = static_cast<uint32_t>(now / 1000);
            v.value.v_timestamp.increment = 1;
        }
        else
        {
            v.value_type = BSON_TYPE_DATE_TIME;
            v.value.v_datetime = now;
        }
        return paths::setParts(doc, parts, Value::fromBsonValue(v));
    }
    if (op == "$addToSet" || op == "$push")
    {
        EachSpec spec;
        // Parsed before doc is touched, so a malformed $each does not leave a new empty array
        // behind.
        Status st = parseEach(arg, op == "$push", spec);
        if (!st.ok()) return st;
        if (target == nullptr)
        {
            // A missing field starts as an empty array, which stays even if $each lists no values.
            // target was null and has to be looked up again afterwards.
            st = paths::setParts(doc, parts, Value::array());
            if (!st.ok()) return st;
            target = paths::getMutableParts(doc, parts);
        }
        // A field that holds null is not missing, so it is refused here as well.
        if (!target->isArray())
        {
            if (op == "$push")
                return Error::make(ErrorCode::BadValue, "The field '" + path + "' must be an array but is of type " + typeName(target->type()) + " in document");
            return Error::make(ErrorCode::BadValue, "Cannot apply $addToSet to non-array field. Field named '" + parts.back() + "' has non-array type " + typeName(target->type()));
        }
        auto& items = target->items();
        if (op == "$addToSet")
        {
            for (auto& v : spec.values)
            {
                // items grows during the loop, so a value listed twice in $each is added once.
                // Duplicates that the array already had are left: adding 2 to [1, 1] gives [1, 1,
                // 2].
                bool present = false;
                for (auto& e : items)
                    if (e.type() == v.type() || (isNumber(e.type()) && isNumber(v.type())))
                        if (e.equals(v))
                        {
                            present = true;
                            break;
                        }
                if (!present) items.push_back(v);
            }
            return Status::OK();
        }
        int64_t pos = static_cast<int64_t>(items.size());
        if (spec.hasPosition)
        {
            // A negative position counts from the end and the next line clamps it to the array.
            // With four elements, -1 gives 3 (before the last one), -9 gives 0 and 9 gives 4.
            pos = spec.position < 0 ? static_cast<int64_t>(items.size()) + spec.position : spec.position;
            pos = std::max<int64_t>(0, std::min<int64_t>(pos, static_cast<int64_t>(items.size())));
        }
        items.insert(items.begin() + pos, spec.values.begin(), spec.values.end());
        // The order is fixed as insert, sort, slice, however the clauses are ordered in the
        // update. Pushing 2 onto [3, 1] with $sort: 1 and $slice: 2 goes through [3, 1, 2] and [1,
        // 2, 3] to [1, 2]; $slice: -2 would leave [2, 3].
        if (spec.hasSort)
            std::stable_sort(items.begin(), items.end(), [&](const Value& a, const Value& b) { return sortCompare(a, b, spec.sort) < 0; });
        if (spec.hasSlice)
        {
            const size_t n = static_cast<size_t>(std::llabs(spec.slice));
            if (items.size() > n)
            {
                if (spec.slice >= 0)
                    items.erase(items.begin() + static_cast<long>(n), items.end());
                else
                    items.erase(items.begin(), items.end() - static_cast<long>(n));
            }
        }
        return Status::OK();
    }
    if (op == "$pop")
    {
        if (target == nullptr) return Status::OK();
        if (!target->isArray()) return Error::make(ErrorCode::TypeMismatch, "Path '" + path + "' contains an element of non-array type '" + typeName(target->type()) + "'");
        auto& items = target->items();
        if (items.empty()) return Status::OK();
        // A negative number removes the first element, any other number, 0 included, the last.
        if (numberAsDouble(arg) < 0)
            items.erase(items.begin());
        else
            items.pop_back();
        return Status::OK();
    }
    if (op == "$pull" || op == "$pullAll")
    {
        if (target == nullptr) return Status::OK();
        if (!target->isArray()) return Error::make(ErrorCode::BadValue, "Cannot apply " + op + " to a non-array value");
        auto& items = target->items();
        if (op == "$pullAll")
        {
            // Converted once up front and not for each element. An element goes when it equals one
            // of the listed values as a whole.
            Value list = Value::fromBsonValue(arg);
            items.erase(std::remove_if(items.begin(), items.end(), [&](const Value& e) {
                            for (auto& x : list.items())
                                if (e.equals(x)) return true;
                            return false;
                        }),
                        items.end());
            return Status::OK();
        }
        Status st;
        // Decides what the condition is tested on. {qty: {$gt: 5}} and a leading $and, $or or $nor
        // are queries on elements that are documents; {$gt: 5}, a plain value or an empty document
        // is tested on the element itself. Only the first key is looked at.
        const bool documentCondition = arg.value_type == BSON_TYPE_DOCUMENT && [&] {
            bson_iter_t it;
            return bson_iter_init_from_data(&it, arg.value.v_doc.data, arg.value.v_doc.data_len) && bson_iter_next(&it) &&
                   (bson_iter_key(&it)[0] != '$' || std::strcmp(bson_iter_key(&it), "$and") == 0 || std::strcmp(bson_iter_key(&it), "$or") == 0 || std::strcmp(bson_iter_key(&it), "$nor") == 0);
        }();
        std::unique_ptr<Matcher> m;
        if (documentCondition)
        {
            bson_t cond;
            bson_init_static(&cond, arg.value.v_doc.data, arg.value.v_doc.data_len);
            m = Matcher::compile(&cond, st);
        }
        else
            m = Matcher::compileForValue(arg, st);
        if (!m) return st;
        items.erase(std::remove_if(items.begin(), items.end(), [&](const Value& e) {
                        if (documentCondition)
                        {
                            // A query on fields cannot match a number or string, so such elements
                            // stay in the array.
                            if (!e.isDocument()) return false;
                            bson_t* b = e.toBson();
                            const bool r = m->matches(b);
                            bson_destroy(b);
                            return r;
                        }
                        bson_value_t v;
                        e.toBsonValue(&v);
                        bool r;
                        // An element with no BSON value is matched as null. Nothing was allocated
                        // for it, so the destroy is left to the other branch.
                        if (v.value_type == BSON_TYPE_EOD)
                        {
                            v.value_type = BSON_TYPE_NULL;
                            r = m->matchesValue(v);
                        }
                        else
                        {
                            r = m->matchesValue(v);
                            bson_value_destroy(&v);
                        }
                        return r;
                    }),
                    items.end());
        return Status::OK();
    }
    // compile() refuses unknown operators, so this is reached only if a name is added to its list
    // without a branch above.
    return failedToParse("Unknown modifier: " + op);
}

} // namespace

Status Updater::applyOne(Value& doc, const Operation& o, const bson_value_t& arg, bool isInsert) const
{
    // compile() fills parts only for a dotted path; empty parts mean that the path is a single
    // name, which is read in place.
    if (o.parts.empty()) return applyOperation(doc, o.op, o.path, OnePart{o.path}, arg, isInsert);
    return applyOperation(doc, o.op, o.path, o.parts, arg, isInsert);
}

} // namespace docserver
