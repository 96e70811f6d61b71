/*
 * Compiles a BSON value into a tree of Expression nodes and evaluates that tree against a context.
 * Compilation rejects unknown operators and variables through the Status and a null result, which
 * each enclosing level passes up. Evaluation has no way to report an error, so unsuitable operands
 * give an ordinary value instead, such as null from adding a string. An absent value travels up as
 * "missing", and the node that receives it decides what becomes of it: object nodes leave the
 * field out, array nodes store null.
 */
#include "Expression.h"

#include "BsonCompare.h"
#include "Updater.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace docserver {

// Walks the path one segment at a time and recurses at arrays. For a.b on {a: [{b: 1}, {c: 2}, 5,
// {b: 3}]}, the first segment reaches the array, and the second is applied to each element: {c: 2}
// gives missing and is left out, 5 is skipped, and the result is [1, 3]. If `from` is at or past
// the end of the path, the value itself is returned.
Value fieldPathValue(const Value& doc, const std::vector<std::string>& parts, size_t from)
{
    const Value* cur = &doc;
    for (size_t i = from; i < parts.size(); ++i)
    {
        if (cur->isDocument())
        {
            cur = cur->field(parts[i]);
            if (cur == nullptr) return Value::missing();
        }
        else if (cur->isArray())
        {
            // From here the result is an array, even an empty one, and never missing. A numeric
            // segment is not an index: it is looked up as a field name in the elements.
            Value out = Value::array();
            for (auto& e : cur->items())
            {
                if (!e.isDocument() && !e.isArray()) continue;
                // Passes `i`, not `i + 1`, because the array itself uses up no segment. Nested
                // arrays keep their nesting: b on [[{b: 1}]] gives [[1]].
                Value sub = fieldPathValue(e, parts, i);
                if (!sub.isMissing()) out.items().push_back(std::move(sub));
            }
            return out;
        }
        else
            return Value::missing();
    }
    return *cur;
}

bool valueIsTrue(const Value& v)
{
    switch (v.type())
    {
        case BSON_TYPE_EOD:
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED: return false;
        case BSON_TYPE_BOOL: return v.scalar().value.v_bool;
        case BSON_TYPE_INT32:
        case BSON_TYPE_INT64:
        case BSON_TYPE_DOUBLE:
        // NaN differs from 0 and so counts as true.
        case BSON_TYPE_DECIMAL128: return numberAsDouble(v.scalar()) != 0;
        // Empty strings, arrays and documents are true as well; only the cases above can be false.
        default: return true;
    }
}

// The kind of node follows from the BSON type and a leading '$': strings starting with it are
// paths or variables, documents whose first key starts with it are operators, and other scalars
// are literals. On failure `st` is set and nullptr returned.
std::unique_ptr<Expression> Expression::compile(const bson_value_t& v, Status& st)
{
    auto e = std::make_unique<Expression>();
    if (v.value_type == BSON_TYPE_UTF8 && v.value.v_utf8.len > 0 && v.value.v_utf8.str[0] == '$')
    {
        std::string s(v.value.v_utf8.str, v.value.v_utf8.len);
        if (s.size() > 1 && s[1] == '$')
        {
            e->kind_ = Kind::Variable;
            const size_t dot = s.find('.');
            // For "$$ROOT.a.b" the dot is at index 6, so the name is the 4 characters from index
            // 2, "ROOT", and the rest, "a.b", becomes the path. A bare "$$" gives an empty name,
            // which the next check rejects.
            e->variable_ = s.substr(2, dot == std::string::npos ? std::string::npos : dot - 2);
            if (dot != std::string::npos) e->parts_ = paths::split(s.substr(dot + 1));
            if (e->variable_ != "ROOT" && e->variable_ != "CURRENT" && e->variable_ != "new" && e->variable_ != "REMOVE")
            {
                st = Error::make(ErrorCode::FailedToParse, "Use of undefined variable: " + e->variable_);
                return nullptr;
            }
            return e;
        }
        if (s.size() == 1)
        {
            st = Error::make(ErrorCode::FailedToParse, "'$' by itself is not a valid FieldPath");
            return nullptr;
        }
        e->kind_ = Kind::FieldPath;
        e->parts_ = paths::split(s.substr(1));
        return e;
    }
    if (v.value_type == BSON_TYPE_ARRAY)
    {
        e->kind_ = Kind::Array;
        bson_iter_t it;
        bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len);
        while (bson_iter_next(&it))
        {
            auto a = compile(*bson_iter_value(&it), st);
            // The nested call has already set `st`, so the failure is only passed on.
            if (!a) return nullptr;
            e->args_.push_back(std::move(a));
        }
        return e;
    }
    if (v.value_type == BSON_TYPE_DOCUMENT)
    {
        bson_iter_t it;
        bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len);
        // Only the first key decides: {a: 1, $add: 2} is an object with a field named "$add". An
        // empty document has no first key and becomes an object without fields.
        if (bson_iter_next(&it) && bson_iter_key(&it)[0] == '$')
        {
            e->kind_ = Kind::Operator;
            e->op_ = bson_iter_key(&it);
            const bson_value_t* arg = bson_iter_value(&it);
            if (bson_iter_next(&it))
            {
                st = Error::make(ErrorCode::Location15983, "an expression specification must contain exactly one field, the name of the expression. Found 2 fields");
                return nullptr;
            }
            static const char* const known[] = {"$literal", "$concatArrays", "$concat", "$toLower", "$toUpper", "$ifNull", "$cond",
                                                "$eq", "$ne", "$gt", "$gte", "$lt", "$lte", "$and", "$or", "$not", "$add",
                                                "$subtract", "$multiply", "$divide", "$size", "$in", "$arrayElemAt", "$meta",
                                                "$toString", "$setUnion"};
            bool ok = false;
            for (const char* k : known)
                if (e->op_ == k) ok = true;
            if (!ok)
            {
                st = Error::make(ErrorCode::InvalidPipelineOperator, "Unrecognized expression '" + e->op_ + "'");
                return nullptr;
            }
            if (e->op_ == "$literal")
            {
                e->literal_ = Value::fromBsonValue(*arg);
                return e;
            }
            if (e->op_ == "$meta")
            {
                // No argument is kept; the score comes from the context at evaluation.
                if (arg->value_type != BSON_TYPE_UTF8 || std::strcmp(arg->value.v_utf8.str, "textScore") != 0)
                {
                    st = Error::make(ErrorCode::FailedToParse, "Unsupported argument to $meta");
                    return nullptr;
                }
                return e;
            }
            // The named form is stored as if, then, else whatever the order in the document, so
            // evaluate can treat it like the array form. Other keys are ignored.
            if (e->op_ == "$cond" && arg->value_type == BSON_TYPE_DOCUMENT)
            {
                const char* names[] = {"if", "then", "else"};
                for (const char* n : names)
                {
                    bson_iter_t c;
                    // Each name needs a fresh iterator, since bson_iter_find only searches forward
                    // and the fields may come in another order.
                    bson_iter_init_from_data(&c, arg->value.v_doc.data, arg->value.v_doc.data_len);
                    if (!bson_iter_find(&c, n))
                    {
                        st = Error::make(ErrorCode::FailedToParse, std::string("Missing '") + n + "' parameter to $cond");
                        return nullptr;
                    }
                    auto a = compile(*bson_iter_value(&c), st);
                    if (!a) return nullptr;
                    e->args_.push_back(std::move(a));
                }
                return e;
            }
            // An array lists the operands, and any other value is a single operand, so {$toLower:
            // "$a"} equals {$toLower: ["$a"]}. An array meant as one operand therefore needs a
            // second pair of brackets: {$size: [[1, 2]]} is 2, whereas {$size: [1, 2]} has two
            // operands, the first not an array, and gives null.
            if (arg->value_type == BSON_TYPE_ARRAY)
            {
                bson_iter_t a;
                bson_iter_init_from_data(&a, arg->value.v_doc.data, arg->value.v_doc.data_len);
                while (bson_iter_next(&a))
                {
                    auto x = compile(*bson_iter_value(&a), st);
                    if (!x) return nullptr;
                    e->args_.push_back(std::move(x));
                }
            }
            else
            {
                auto x = compile(*arg, st);
                if (!x) return nullptr;
                e->args_.push_back(std::move(x));
            }
            return e;
        }
        e->kind_ = Kind::Object;
        // Starts over, because the test for an operator has already consumed the first field.
        bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len);
        while (bson_iter_next(&it))
        {
            auto x = compile(*bson_iter_value(&it), st);
            if (!x) return nullptr;
            e->fields_.emplace_back(bson_iter_key(&it), std::move(x));
        }
        return e;
    }
    e->kind_ = Kind::Literal;
    e->literal_ = Value::fromBsonValue(v);
    return e;
}

// Turns a result computed in double back into the narrowest fitting integer type if every operand
// was integral: 2147483647 + 1 becomes the int64 2147483648. The bounds lie just inside the int64
// range, which keeps the cast defined; larger results stay double.
static Value numberResult(double d, bool allInt)
{
    if (allInt && d >= -9.2e18 && d <= 9.2e18)
    {
        const auto i = static_cast<int64_t>(d);
        if (i >= INT32_MIN && i <= INT32_MAX) return Value::int32(static_cast<int32_t>(i));
        return Value::int64(i);
    }
    return Value::dbl(d);
}

Value Expression::evaluate(const ExpressionContext& ctx) const
{
    switch (kind_)
    {
        case Kind::Literal: return literal_;
        case Kind::FieldPath: return ctx.root != nullptr ? fieldPathValue(*ctx.root, parts_) : Value::missing();
        case Kind::Variable:
        {
            const Value* base = variable_ == "new" ? ctx.newDoc : (variable_ == "REMOVE" ? nullptr : ctx.root);
            // $$REMOVE has no base and is always missing, which is how it makes an enclosing
            // object drop the field. $$new is missing too when the context has no new document;
            // ROOT and CURRENT both mean the root.
            if (base == nullptr) return Value::missing();
            return parts_.empty() ? *base : fieldPathValue(*base, parts_);
        }
        case Kind::Object:
        {
            Value out = Value::document();
            for (auto& f : fields_)
            {
                Value v = f.second->evaluate(ctx);
                if (!v.isMissing()) out.fields().emplace_back(f.first, std::move(v));
            }
            return out;
        }
        case Kind::Array:
        {
            Value out = Value::array();
            for (auto& a : args_)
            {
                Value v = a->evaluate(ctx);
                // Null holds the place so that later elements keep their positions: ["$x", 1]
                // without x gives [null, 1].
                out.items().push_back(v.isMissing() ? Value::null() : std::move(v));
            }
            return out;
        }
        case Kind::Operator: break;
    }
    std::vector<Value> a;
    // These four evaluate their own operands, so that they can stop early or skip a branch; for
    // them `a` stays empty.
    if (op_ != "$cond" && op_ != "$ifNull" && op_ != "$and" && op_ != "$or")
        for (auto& x : args_) a.push_back(x->evaluate(ctx));
    if (op_ == "$meta") return ctx.hasTextScore ? Value::dbl(ctx.textScore) : Value::missing();
    if (op_ == "$concatArrays" || op_ == "$setUnion")
    {
        Value out = Value::array();
        for (auto& v : a)
        {
            // One absent or null operand makes the whole result null, not just its own part.
            if (v.isMissing() || v.type() == BSON_TYPE_NULL) return Value::null();
            if (!v.isArray()) return Value::null();
            for (auto& e : v.items())
            {
                if (op_ == "$setUnion")
                {
                    // Compares with everything collected so far, so duplicates within one operand
                    // go as well and first-seen order is kept: [1, 2, 2] and [2, 3] give [1, 2,
                    // 3]. The cost grows with the square of the number of distinct elements.
                    bool dup = false;
                    for (auto& o : out.items())
                        if (o.equals(e))
                        {
                            dup = true;
                            break;
                        }
                    if (dup) continue;
                }
                out.items().push_back(e);
            }
        }
        return out;
    }
    if (op_ == "$concat")
    {
        std::string s;
        for (auto& v : a)
        {
            // Nothing is converted: a number among the operands makes the result null.
            if (v.type() != BSON_TYPE_UTF8) return Value::null();
            s.append(v.scalar().value.v_utf8.str, v.scalar().value.v_utf8.len);
        }
        return Value::string(s);
    }
    if (op_ == "$toLower" || op_ == "$toUpper" || op_ == "$toString")
    {
        // For null or absent input the case operators give an empty string, while $toString gives
        // null.
        if (a.empty() || a[0].isMissing() || a[0].type() == BSON_TYPE_NULL) return op_ == "$toString" ? Value::null() : Value::string("");
        if (a[0].type() == BSON_TYPE_UTF8)
        {
            std::string s(a[0].scalar().value.v_utf8.str, a[0].scalar().value.v_utf8.len);
            for (auto& c : s)
            {
                // Works byte by byte. The cast to unsigned char is needed because a negative char,
                // as in the bytes of non-ASCII text, is undefined input for tolower and toupper.
                // $toString leaves the text as it is.
                if (op_ == "$toLower")
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                else if (op_ == "$toUpper")
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return Value::string(s);
        }
        if (isNumber(a[0].type()))
        {
            const bson_value_t& n = a[0].scalar();
            if (n.value_type == BSON_TYPE_INT32) return Value::string(std::to_string(n.value.v_int32));
            if (n.value_type == BSON_TYPE_INT64) return Value::string(std::to_string(n.value.v_int64));
            char buf[64];
            // %g keeps six significant digits and drops trailing zeros, so 3.0 becomes "3".
            snprintf(buf, sizeof buf, "%g", numberAsDouble(n));
            return Value::string(buf);
        }
        return Value::string("");
    }
    if (op_ == "$ifNull")
    {
        for (auto& x : args_)
        {
            Value v = x->evaluate(ctx);
            if (!v.isMissing() && v.type() != BSON_TYPE_NULL && v.type() != BSON_TYPE_UNDEFINED) return v;
        }
        // All operands were null or absent. The last one is the fallback and is returned as it is,
        // so it can still be missing.
        return args_.empty() ? Value::null() : args_.back()->evaluate(ctx);
    }
    if (op_ == "$cond")
    {
        if (args_.size() != 3) return Value::null();
        // Only the chosen branch is evaluated.
        return valueIsTrue(args_[0]->evaluate(ctx)) ? args_[1]->evaluate(ctx) : args_[2]->evaluate(ctx);
    }
    if (op_ == "$and")
    {
        // Stops at the first false operand; without operands the result is true, and for $or below
        // it is false.
        for (auto& x : args_)
            if (!valueIsTrue(x->evaluate(ctx))) return Value::boolean(false);
        return Value::boolean(true);
    }
    if (op_ == "$or")
    {
        for (auto& x : args_)
            if (valueIsTrue(x->evaluate(ctx))) return Value::boolean(true);
        return Value::boolean(false);
    }
    if (op_ == "$not") return Value::boolean(a.empty() || !valueIsTrue(a[0]));
    if (op_ == "$eq" || op_ == "$ne" || op_ == "$gt" || op_ == "$gte" || op_ == "$lt" || op_ == "$lte")
    {
        if (a.size() != 2) return Value::null();
        // Null and absent operands are not singled out as in arithmetic; the order defined by
        // compare decides.
        const int c = a[0].compare(a[1]);
        if (op_ == "$eq") return Value::boolean(c == 0);
        if (op_ == "$ne") return Value::boolean(c != 0);
        if (op_ == "$gt") return Value::boolean(c > 0);
        if (op_ == "$gte") return Value::boolean(c >= 0);
        if (op_ == "$lt") return Value::boolean(c < 0);
        return Value::boolean(c <= 0);
    }
    if (op_ == "$add" || op_ == "$subtract" || op_ == "$multiply" || op_ == "$divide")
    {
        // Division gives a double even for whole results: 6 / 2 is 3.0.
        bool allInt = op_ != "$divide";
        double acc = 0;
        bool first = true;
        // Folds from left to right: $subtract of [10, 3, 2] is 5.
        for (auto& v : a)
        {
            if (v.isMissing() || v.type() == BSON_TYPE_NULL) return Value::null();
            if (!isNumber(v.type()) && v.type() != BSON_TYPE_DATE_TIME) return Value::null();
            // A date counts as its milliseconds, so two dates 1500 ms apart subtract to the int32
            // 1500.
            const double d = v.type() == BSON_TYPE_DATE_TIME ? static_cast<double>(v.scalar().value.v_datetime) : numberAsDouble(v.scalar());
            // One floating-point operand is enough to make the result a double: 1 + 2.0 is 3.0.
            if (v.type() == BSON_TYPE_DOUBLE || v.type() == BSON_TYPE_DECIMAL128) allInt = false;
            // The first operand seeds the accumulator; starting from 0 would make every product 0
            // and negate the first operand of a subtraction.
            if (first)
            {
                acc = d;
                first = false;
                continue;
            }
            // Dividing by zero gives NaN rather than an error or infinity, and later divisions
            // keep it NaN unless they meet null or a non-number.
            if (op_ == "$add")
                acc += d;
            else if (op_ == "$subtract")
                acc -= d;
            else if (op_ == "$multiply")
                acc *= d;
            else
                acc = d == 0 ? NAN : acc / d;
        }
        return numberResult(acc, allInt);
    }
    if (op_ == "$size")
    {
        if (a.empty() || !a[0].isArray()) return Value::null();
        return Value::int32(static_cast<int32_t>(a[0].items().size()));
    }
    if (op_ == "$in")
    {
        // Unlike $size, an unsuitable operand gives false here, not null.
        if (a.size() != 2 || !a[1].isArray()) return Value::boolean(false);
        for (auto& e : a[1].items())
            if (e.equals(a[0])) return Value::boolean(true);
        return Value::boolean(false);
    }
    if (op_ == "$arrayElemAt")
    {
        if (a.size() != 2 || !a[0].isArray() || !isNumber(a[1].type())) return Value::null();
        // A fractional index is cut towards zero: 1.9 reads element 1.
        auto idx = static_cast<int64_t>(numberAsDouble(a[1].scalar()));
        const auto n = static_cast<int64_t>(a[0].items().size());
        // Negative indexes count from the end: with 3 elements, -1 becomes 2, while -4 becomes -1
        // and is out of range.
        if (idx < 0) idx += n;
        // Out of range is missing rather than null, so an enclosing object omits the field.
        if (idx < 0 || idx >= n) return Value::missing();
        return a[0].items()[static_cast<size_t>(idx)];
    }
    return Value::null();
}

} // namespace docserver
