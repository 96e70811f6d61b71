/*
 * Compiles a BSON query filter into a tree of nodes and tests documents or single values against
 * it. Compiling copies the filter, lets MatcherCompiler build the tree over that copy, and then
 * flattens the conditions that must all hold into lists of conjuncts for callers that inspect the
 * filter. Testing a document runs evalNode down the logical nodes; at a field node, gather
 * collects what the path reaches and evalOp tests the operator on it. Operands point into the
 * copied filter, so the tree is usable only as long as its Matcher. Conditions on a bare value
 * skip evalNode and gather.
 */
#include "Matcher.h"

#include "BsonCompare.h"
#include "FieldPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace docserver {

namespace {

using Node = Matcher::Node;
using Op = Matcher::Op;

// A value held by shallow copy: strings and nested documents in it still point into the buffer it
// was read from, so it must not outlive that buffer.
struct ValueRef
{
    bson_value_t v;
};

// What one path yields in one document. The first four values are stored inline, so that short
// results need no heap allocation; the fifth, index 4, is more[0]. count and missing are
// independent: path x.a over {x: [{a: 1}, {}]} gives count 1 and missing true, as one element has
// the field and the other lacks it.
struct Gathered
{
    bson_value_t small[4];
    std::vector<ValueRef> more;
    int count = 0;
    bool missing = false;

    void push(const bson_value_t& v)
    {
        if (count < 4)
            small[count] = v;
        else
            more.push_back({v});
        ++count;
    }
    const bson_value_t& at(int i) const { return i < 4 ? small[i] : more[static_cast<size_t>(i - 4)].v; }
};

// Tells whether a path part can be an array position. An empty part is not one.
bool isDigits(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Follows parts from index i, which must be within parts. In a document it takes the named field.
// In an array it tries the part as a position and also looks into each element that is a document,
// with the same i, as the array itself uses up no part. Path a.b on {a: [{b: 1}, {b: 2}]} pushes 1
// and 2. An array standing at the end of the path is pushed whole; opening it is left to anyValue.
void gather(const uint8_t* data, uint32_t len, bool isArray, const std::vector<std::string>& parts, size_t i, Gathered& out)
{
    const std::string& key = parts[i];
    const bool last = i + 1 == parts.size();
    // Takes the value found for parts[i]. At the last part it is a result; before that the walk
    // goes on inside it. A scalar with parts still to go cannot hold the field, so the path counts
    // as missing there.
    auto descend = [&](const bson_value_t& v) {
        if (last)
        {
            out.push(v);
            return;
        }
        if (v.value_type == BSON_TYPE_DOCUMENT)
            gather(v.value.v_doc.data, v.value.v_doc.data_len, false, parts, i + 1, out);
        else if (v.value_type == BSON_TYPE_ARRAY)
            gather(v.value.v_doc.data, v.value.v_doc.data_len, true, parts, i + 1, out);
        else
            out.missing = true;
    };
    if (!isArray)
    {
        // a field late in a large document is read for every document of a
        // scan: step over the elements before it by size, and ask libbson
        // only where that walk cannot answer
        bson_value_t found;
        // 1 means found and 0 means absent; with any other result the code falls through to the
        // libbson search below.
        const int where = findTopLevelValue(data, len, key, found);
        if (where == 1)
        {
            descend(found);
            return;
        }
        if (where == 0)
        {
            out.missing = true;
            return;
        }
    }
    bson_iter_t it;
    if (!bson_iter_init_from_data(&it, data, len))
    {
        out.missing = true;
        return;
    }
    if (!isArray)
    {
        if (!bson_iter_find_w_len(&it, key.data(), static_cast<int>(key.size())))
        {
            out.missing = true;
            return;
        }
        descend(*bson_iter_value(&it));
        return;
    }
    bool any = false;
    // The part may be a position and a field name at once, so this does not replace the loop
    // below. Path a.0 on {a: [{"0": 5}]} pushes the element {"0": 5} here and then 5 from the
    // loop. A second iterator is used because the loop needs its own still at the start.
    if (isDigits(key))
    {
        bson_iter_t e;
        if (bson_iter_init_from_data(&e, data, len) && bson_iter_find_w_len(&e, key.data(), static_cast<int>(key.size())))
        {
            descend(*bson_iter_value(&e));
            any = true;
        }
    }
    while (bson_iter_next(&it))
    {
        const bson_value_t* v = bson_iter_value(&it);
        if (v->value_type == BSON_TYPE_DOCUMENT)
        {
            gather(v->value.v_doc.data, v->value.v_doc.data_len, false, parts, i, out);
            any = true;
        }
    }
    // any records that there was something to look into, not that the field was found: an element
    // document without the field sets missing in its own call. This line covers arrays that offer
    // nothing to try, such as an empty one or one of scalars only.
    if (!any) out.missing = true;
}

// Tries pred on each gathered value and, if that value is an array, then on its elements, one
// level deep. For [1, [2]] pred sees [1, [2]], then 1, then [2], but not the inner 2. It stops at
// the first true, so a pred with side effects has to return false to see everything.
template <typename Pred>
bool anyValue(const Gathered& g, Pred pred)
{
    for (int i = 0; i < g.count; ++i)
    {
        const bson_value_t& v = g.at(i);
        if (pred(v)) return true;
        if (v.value_type == BSON_TYPE_ARRAY)
        {
            bson_iter_t it;
            if (bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len))
                while (bson_iter_next(&it))
                    if (pred(*bson_iter_value(&it))) return true;
        }
    }
    return false;
}

bool isNullish(const bson_value_t& v) { return v.value_type == BSON_TYPE_NULL || v.value_type == BSON_TYPE_UNDEFINED; }

bool stringMatches(const Regex& re, const bson_value_t& v)
{
    if (v.value_type == BSON_TYPE_UTF8) return re.matches(v.value.v_utf8.str, v.value.v_utf8.len);
    if (v.value_type == BSON_TYPE_SYMBOL) return re.matches(v.value.v_symbol.symbol, v.value.v_symbol.len);
    return false;
}

// Null as operand also matches an undefined value and an absent field. One missing branch is
// enough: x.a equal to null matches {x: [{a: 1}, {}]} through its second element. Other operands
// match the gathered value itself or one element of it, so [1, 2] matches both 1 and [1, 2].
bool eqMatch(const Gathered& g, const bson_value_t& x)
{
    if (isNullish(x))
    {
        if (g.missing || g.count == 0) return true;
        return anyValue(g, [](const bson_value_t& v) { return isNullish(v); });
    }
    return anyValue(g, [&](const bson_value_t& v) { return valuesEqual(v, x); });
}

bool compareMatch(const Gathered& g, const bson_value_t& x, Op op)
{
    // An absent field counts as equal to null, so the two operators that include equality accept
    // it; $gt and $lt do not.
    if (isNullish(x) && (op == Op::Gte || op == Op::Lte) && (g.missing || g.count == 0)) return true;
    // Ordering applies within one type rank only, so that a range over numbers does not pick up
    // values of types that merely sort before or after them.
    const int rank = canonicalTypeRank(x.value_type);
    auto pred = [&](const bson_value_t& v) {
        // MinKey and MaxKey bounds compare across every type
        if (x.value_type != BSON_TYPE_MINKEY && x.value_type != BSON_TYPE_MAXKEY)
        {
            if (canonicalTypeRank(v.value_type) != rank) return false;
            // NaN is comparable only with NaN: the value 5 fails against a NaN operand and a NaN
            // value fails against 5, whatever the operator.
            if (isNumber(v.value_type) && std::isnan(numberAsDouble(v)) != std::isnan(numberAsDouble(x)))
                return false;
        }
        const int c = compareValues(v, x);
        switch (op)
        {
            case Op::Gt: return c > 0;
            case Op::Gte: return c >= 0;
            case Op::Lt: return c < 0;
            // $lte, the one operator left: evalOp passes only the four range operators here.
            default: return c <= 0;
        }
    };
    // an array operand compares against whole arrays too (handled by pred on the array itself)
    return anyValue(g, pred);
}

int typeNumberOf(const bson_value_t& v) { return static_cast<int>(v.value_type); }

// Tests the gathered values and the elements of arrays against a list of type numbers; one hit is
// enough. {a: [1, "x"]} therefore matches type 2 through "x" and type 4 through the array itself.
// An empty list, or a number that is no type, matches nothing.
bool typeMatches(const std::vector<int>& types, const Gathered& g)
{
    for (int i = 0; i < g.count; ++i)
    {
        const bson_value_t& v = g.at(i);
        for (int t : types)
        {
            if (t == 4 && v.value_type == BSON_TYPE_ARRAY) return true;
            if (t == -2 /* number */ && isNumber(v.value_type)) return true;
        }
    }
    // MinKey needs its own case because libbson's enum value for it is 255, while filters write
    // -1. The number -2 is no BSON type but this code's mark for the alias "number", which accepts
    // whatever isNumber does.
    return anyValue(g, [&](const bson_value_t& v) {
        for (int t : types)
        {
            if (t == -2)
            {
                if (isNumber(v.value_type)) return true;
            }
            else if (t == typeNumberOf(v))
                return true;
            else if (t == -1 && v.value_type == BSON_TYPE_MINKEY)
                return true;
            else if (t == 127 && v.value_type == BSON_TYPE_MAXKEY)
                return true;
        }
        return false;
    });
}

// Declared ahead because evalOp calls it for $elemMatch, while evalNode itself calls evalOp.
bool evalNode(const Node& n, const uint8_t* data, uint32_t len);

// Tests one node on values already gathered. Children of $all, $not, a field's And and a
// value-mode $elemMatch are tested here without a new path lookup, so their own parts are not
// read. $or and $nor have no case and would give false; they belong to evalNode.
bool evalOp(const Node& n, const Gathered& g)
{
    switch (n.op)
    {
        case Op::Eq: return eqMatch(g, n.operand);
        // The negation covers the whole result, not single values: on [1, 2], $ne 1 is false
        // although 2 differs. On an absent field $ne 1 is true, and $ne null is false.
        case Op::Ne: return !eqMatch(g, n.operand);
        case Op::Gt:
        case Op::Gte:
        case Op::Lt:
        case Op::Lte: return compareMatch(g, n.operand, n.op);
        case Op::In:
        case Op::Nin:
        {
            bool found = false;
            bson_iter_t it;
            // inRegexes holds an entry only for each regex in the array, in array order, so this
            // index moves on regex entries alone. In ["a", /b/, "c", /d/] the two regexes use 0
            // and 1. parseOperator has to keep filling the list in the same order.
            size_t regexIndex = 0;
            if (bson_iter_init_from_data(&it, n.operand.value.v_doc.data, n.operand.value.v_doc.data_len))
                while (!found && bson_iter_next(&it))
                {
                    const bson_value_t* x = bson_iter_value(&it);
                    if (x->value_type == BSON_TYPE_REGEX)
                    {
                        const Regex& re = *n.inRegexes[regexIndex++];
                        // A regex entry matches strings that fit its pattern and also a stored
                        // regex value equal to it.
                        found = anyValue(g, [&](const bson_value_t& v) { return stringMatches(re, v) || (v.value_type == BSON_TYPE_REGEX && valuesEqual(v, *x)); });
                    }
                    else
                        found = eqMatch(g, *x);
                }
            // An empty array finds nothing, so $in is then false for every document and $nin true.
            return n.op == Op::In ? found : !found;
        }
        case Op::Exists:
        {
            // The compiler has already turned the operand into a bool. The test uses count and not
            // missing, so a field found in just one array element exists, and so does a field
            // holding null.
            const bool want = n.operand.value.v_bool;
            return (g.count > 0) == want;
        }
        case Op::Regex:
            return anyValue(g, [&](const bson_value_t& v) { return stringMatches(*n.regex, v); });
        // Counts elements of the gathered arrays only, without going through anyValue, so an array
        // nested in an array is not measured: {a: [[1, 2]]} has size 1, not 2.
        case Op::Size:
            for (int i = 0; i < g.count; ++i)
            {
                const bson_value_t& v = g.at(i);
                if (v.value_type != BSON_TYPE_ARRAY) continue;
                bson_iter_t it;
                int64_t count = 0;
                if (bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len))
                    while (bson_iter_next(&it)) ++count;
                if (count == n.operand.value.v_int64) return true;
            }
            return false;
        case Op::All:
            // Without this test the loop below would accept every document for an empty $all.
            if (n.children.empty()) return false;
            // Each child may be met by a different element: [1, 2] satisfies $all [1, 2] through 1
            // for the first child and 2 for the second.
            for (auto& c : n.children)
                if (!evalOp(*c, g)) return false;
            return true;
        // A single element has to meet all conditions by itself. Values that are not arrays are
        // passed over, so a plain field does not match.
        case Op::ElemMatch:
            for (int i = 0; i < g.count; ++i)
            {
                const bson_value_t& v = g.at(i);
                if (v.value_type != BSON_TYPE_ARRAY) continue;
                bson_iter_t it;
                if (!bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len)) continue;
                while (bson_iter_next(&it))
                {
                    const bson_value_t* e = bson_iter_value(&it);
                    if (n.elemMatchValue)
                    {
                        // The element is gathered alone to keep the conditions together. On [0, 5]
                        // the pair $gt 1 and $lt 3 fails here, whereas on the whole array 5 would
                        // satisfy the first and 0 the second.
                        Gathered eg;
                        eg.push(*e);
                        bool all = true;
                        for (auto& c : n.children)
                            if (!evalOp(*c, eg))
                            {
                                all = false;
                                break;
                            }
                        if (all) return true;
                    }
                    else if (e->value_type == BSON_TYPE_DOCUMENT || e->value_type == BSON_TYPE_ARRAY)
                    {
                        // The sub-filter runs with the element as its root document. An element
                        // that is an array is read as a document too, its positions being the
                        // field names, so a condition on "0" tests its first item.
                        if (evalNode(*n.children[0], e->value.v_doc.data, e->value.v_doc.data_len)) return true;
                    }
                }
            }
            return false;
        // The children are taken as one conjunction, and one failing child makes $not true. An
        // absent field therefore satisfies $not {$gt: 5}. The parser gives this node exactly one
        // child.
        case Op::Not:
            for (auto& c : n.children)
                if (!evalOp(*c, g)) return true;
            return false;
        case Op::Type: return typeMatches(n.types, g);
        case Op::Mod:
        {
            // The iterator calls go unchecked because parseOperator accepts only an array of
            // exactly two numbers. Both are cut to whole numbers: a divisor of 4.5 works as 4.
            bson_iter_t it;
            bson_iter_init_from_data(&it, n.operand.value.v_doc.data, n.operand.value.v_doc.data_len);
            bson_iter_next(&it);
            const int64_t d = static_cast<int64_t>(numberAsDouble(*bson_iter_value(&it)));
            bson_iter_next(&it);
            const int64_t r = static_cast<int64_t>(numberAsDouble(*bson_iter_value(&it)));
            // Has to come before the remainder below, as an integer remainder by zero is
            // undefined. A divisor such as 0.5 also ends here, being cut to 0.
            if (d == 0) return false;
            return anyValue(g, [&](const bson_value_t& v) {
                if (!isNumber(v.value_type)) return false;
                const double dv = numberAsDouble(v);
                // Converting NaN or an infinity to an integer is undefined, so such values are
                // turned away first.
                if (!std::isfinite(dv)) return false;
                // The fraction is dropped and the remainder keeps the sign of the value: 7.9 with
                // divisor 4 gives 3, and -7 gives -3, not 1.
                return static_cast<int64_t>(dv) % d == r;
            });
        }
        // The text search is not tested by the tree: its settings are kept in the matcher's text_,
        // and the node simply passes.
        case Op::AlwaysTrue:
        case Op::Text: return true;
        case Op::AlwaysFalse: return false;
        case Op::And:
            for (auto& c : n.children)
                if (!evalOp(*c, g)) return false;
            return true;
        default: return false;
    }
}

// Evaluates a node against a whole document, stopping as soon as the result is settled. Field
// leaves need path parts, since gather reads parts[0]; trees from compileForValue have none and go
// through matchesValue instead.
bool evalNode(const Node& n, const uint8_t* data, uint32_t len)
{
    switch (n.op)
    {
        // Also reached for several operators on one field, as in {a: {$gt: 1, $lt: 5}}. Each child
        // then carries the path and gathers its values anew, so different array elements may
        // satisfy different operators.
        case Op::And:
            for (auto& c : n.children)
                if (!evalNode(*c, data, len)) return false;
            return true;
        case Op::Or:
            for (auto& c : n.children)
                if (evalNode(*c, data, len)) return true;
            return false;
        case Op::Nor:
            for (auto& c : n.children)
                if (evalNode(*c, data, len)) return false;
            return true;
        case Op::Text:
        case Op::AlwaysTrue: return true;
        case Op::AlwaysFalse: return false;
        case Op::Expr: return true;
        default:
        {
            Gathered g;
            gather(data, len, false, n.parts, 0, g);
            return evalOp(n, g);
        }
    }
}

} // namespace

/** Builds the node tree from a filter document. */
class MatcherCompiler
{
public:
    explicit MatcherCompiler(Matcher& m) : m_(m) {}

    // Gives an And node with one child for each key that constrains something. An empty filter
    // leaves it without children, which matches everything and is the form matchesEverything()
    // looks for. nullptr means failure, with the reason in status_.
    std::unique_ptr<Node> parseDocument(const uint8_t* data, uint32_t len, bool topLevel)
    {
        auto node = std::make_unique<Node>();
        node->op = Op::And;
        bson_iter_t it;
        if (!bson_iter_init_from_data(&it, data, len)) return fail(ErrorCode::BadValue, "invalid BSON filter");
        while (bson_iter_next(&it))
        {
            const std::string key(bson_iter_key(&it), bson_iter_key_len(&it));
            const bson_value_t* v = bson_iter_value(&it);
            if (key == "$and" || key == "$or" || key == "$nor")
            {
                if (v->value_type != BSON_TYPE_ARRAY) return fail(ErrorCode::BadValue, key + " must be an array");
                auto logical = std::make_unique<Node>();
                logical->op = key == "$and" ? Op::And : (key == "$or" ? Op::Or : Op::Nor);
                bson_iter_t ai;
                bson_iter_init_from_data(&ai, v->value.v_doc.data, v->value.v_doc.data_len);
                while (bson_iter_next(&ai))
                {
                    const bson_value_t* e = bson_iter_value(&ai);
                    if (e->value_type != BSON_TYPE_DOCUMENT)
                        return fail(ErrorCode::BadValue, "$or/$and/$nor entries need to be full objects");
                    auto child = parseDocument(e->value.v_doc.data, e->value.v_doc.data_len, false);
                    if (!child) return nullptr;
                    logical->children.push_back(std::move(child));
                }
                // An empty list is refused rather than given a meaning; evalNode would take it as
                // true for $and and $nor but false for $or.
                if (logical->children.empty())
                    return fail(ErrorCode::BadValue, "$and/$or/$nor must be a nonempty array");
                node->children.push_back(std::move(logical));
            }
            else if (key == "$text")
            {
                if (!topLevel && !allowNestedText_) return fail(ErrorCode::BadValue, "$text is not allowed in this context");
                if (!parseText(*v)) return nullptr;
                // The node tests nothing but keeps $text visible among the conjuncts, where
                // onlyText() looks for it.
                auto t = std::make_unique<Node>();
                t->op = Op::Text;
                node->children.push_back(std::move(t));
            }
            else if (key == "$comment")
                continue;
            else if (key == "$alwaysTrue" || key == "$alwaysFalse")
            {
                auto t = std::make_unique<Node>();
                t->op = key == "$alwaysTrue" ? Op::AlwaysTrue : Op::AlwaysFalse;
                node->children.push_back(std::move(t));
            }
            else if (!key.empty() && key[0] == '$')
                return fail(ErrorCode::BadValue, "unknown top level operator: " + key);
            else
            {
                auto field = parseField(key, *v);
                if (!field) return nullptr;
                node->children.push_back(std::move(field));
            }
        }
        return node;
    }

    // Chooses between a pattern, a set of operators and plain equality. {a: {b: 1}} falls into the
    // last case: it asks for a whole subdocument equal to {b: 1}, unlike {"a.b": 1}, which looks
    // at one field inside it.
    std::unique_ptr<Node> parseField(const std::string& path, const bson_value_t& v)
    {
        if (v.value_type == BSON_TYPE_REGEX)
            return makeRegex(path, v.value.v_regex.regex, v.value.v_regex.options ? v.value.v_regex.options : "");
        if (v.value_type == BSON_TYPE_DOCUMENT && isOperatorDocument(v))
            return parseOperators(path, v);
        return makeLeaf(path, Op::Eq, v);
    }

    // The first key alone decides. {$gt: 1, b: 2} is taken for operators and then refused at b,
    // while {b: 2, $gt: 1} is a literal to be compared with. An empty document is a literal as
    // well. v must hold a document.
    static bool isOperatorDocument(const bson_value_t& v)
    {
        bson_iter_t it;
        if (!bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len) || !bson_iter_next(&it)) return false;
        return bson_iter_key(&it)[0] == '$';
    }

    // Makes an And node with a leaf for each operator, every leaf carrying the full path because
    // evalNode gathers for each one. path is empty when the operators apply to a value itself, as
    // in $elemMatch and compileForValue. The document has at least one key, as callers ask
    // isOperatorDocument first.
    std::unique_ptr<Node> parseOperators(const std::string& path, const bson_value_t& doc)
    {
        auto node = std::make_unique<Node>();
        node->op = Op::And;
        setPath(*node, path);
        bson_iter_t it;
        bson_iter_init_from_data(&it, doc.value.v_doc.data, doc.value.v_doc.data_len);
        const bson_value_t* regexValue = nullptr;
        const bson_value_t* optionsValue = nullptr;
        while (bson_iter_next(&it))
        {
            const std::string op(bson_iter_key(&it));
            const bson_value_t* v = bson_iter_value(&it);
            if (op == "$regex")
            {
                regexValue = v;
                continue;
            }
            if (op == "$options")
            {
                optionsValue = v;
                continue;
            }
            auto child = parseOperator(path, op, *v);
            if (!child) return nullptr;
            node->children.push_back(std::move(child));
        }
        if (optionsValue != nullptr && regexValue == nullptr) return fail(ErrorCode::BadValue, "$options needs a $regex");
        if (regexValue != nullptr)
        {
            std::string pattern, options;
            if (regexValue->value_type == BSON_TYPE_UTF8)
                pattern.assign(regexValue->value.v_utf8.str, regexValue->value.v_utf8.len);
            else if (regexValue->value_type == BSON_TYPE_REGEX)
            {
                pattern = regexValue->value.v_regex.regex;
                options = regexValue->value.v_regex.options ? regexValue->value.v_regex.options : "";
            }
            else
                return fail(ErrorCode::BadValue, "$regex has to be a string");
            if (optionsValue != nullptr)
            {
                if (optionsValue->value_type != BSON_TYPE_UTF8) return fail(ErrorCode::BadValue, "$options has to be a string");
                if (!options.empty() && optionsValue->value.v_utf8.len > 0)
                    return fail(ErrorCode::BadValue, "options set in both $regex and $options");
                options.assign(optionsValue->value.v_utf8.str, optionsValue->value.v_utf8.len);
            }
            auto r = makeRegex(path, pattern, options);
            if (!r) return nullptr;
            node->children.push_back(std::move(r));
        }
        // A lone operator is returned without the And around it, so callers must not expect the
        // result to be an And node.
        if (node->children.size() == 1) return std::move(node->children[0]);
        return node;
    }

    // Builds the node for one operator and checks its operand here, once, so that evalOp can read
    // it without testing its type again for each document.
    std::unique_ptr<Node> parseOperator(const std::string& path, const std::string& op, const bson_value_t& v)
    {
        if (op == "$eq") return makeLeaf(path, Op::Eq, v);
        if (op == "$ne") return makeLeaf(path, Op::Ne, v);
        if (op == "$gt") return makeLeaf(path, Op::Gt, v);
        if (op == "$gte") return makeLeaf(path, Op::Gte, v);
        if (op == "$lt") return makeLeaf(path, Op::Lt, v);
        if (op == "$lte") return makeLeaf(path, Op::Lte, v);
        if (op == "$in" || op == "$nin")
        {
            if (v.value_type != BSON_TYPE_ARRAY) return fail(ErrorCode::BadValue, op + " needs an array");
            auto n = makeLeaf(path, op == "$in" ? Op::In : Op::Nin, v);
            bson_iter_t it;
            bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len);
            while (bson_iter_next(&it))
            {
                const bson_value_t* e = bson_iter_value(&it);
                if (e->value_type == BSON_TYPE_REGEX)
                {
                    Status st;
                    // Patterns are compiled with the filter rather than for each document, and a
                    // bad one makes the whole filter fail.
                    auto re = Regex::compile(e->value.v_regex.regex, e->value.v_regex.options ? e->value.v_regex.options : "", st);
                    if (!re)
                    {
                        status_ = st;
                        return nullptr;
                    }
                    n->inRegexes.push_back(std::move(re));
                }
                else if (e->value_type == BSON_TYPE_DOCUMENT && isOperatorDocument(*e))
                    return fail(ErrorCode::BadValue, "cannot nest $ under $in");
            }
            return n;
        }
        if (op == "$exists")
        {
            auto n = makeLeaf(path, Op::Exists, v);
            // The operand is rewritten as a bool because evalOp reads v_bool without looking at
            // the type; $exists: 1 thus works like $exists: true.
            n->operand.value_type = BSON_TYPE_BOOL;
            n->operand.value.v_bool = truthy(v);
            return n;
        }
        if (op == "$size")
        {
            if (!isNumber(v.value_type)) return fail(ErrorCode::BadValue, "$size needs a number");
            const double d = numberAsDouble(v);
            // 3.0 passes and 2.5 does not. NaN is refused here as well, since it is unequal even
            // to itself.
            if (d != std::floor(d)) return fail(ErrorCode::BadValue, "$size must be a whole number");
            if (d < 0) return fail(ErrorCode::BadValue, "$size may not be negative");
            auto n = makeLeaf(path, Op::Size, v);
            // Whatever number type the filter used, evalOp reads the size from v_int64.
            n->operand.value_type = BSON_TYPE_INT64;
            n->operand.value.v_int64 = static_cast<int64_t>(d);
            return n;
        }
        if (op == "$all")
        {
            if (v.value_type != BSON_TYPE_ARRAY) return fail(ErrorCode::BadValue, "$all needs an array");
            // Each entry of the array becomes a child on the same path: an equality, a regex or an
            // $elemMatch. evalOp then requires them all.
            auto n = makeLeaf(path, Op::All, v);
            bson_iter_t it;
            bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len);
            while (bson_iter_next(&it))
            {
                const bson_value_t* e = bson_iter_value(&it);
                std::unique_ptr<Node> c;
                if (e->value_type == BSON_TYPE_DOCUMENT && isOperatorDocument(*e))
                {
                    bson_iter_t ei;
                    bson_iter_init_from_data(&ei, e->value.v_doc.data, e->value.v_doc.data_len);
                    // This step cannot fail, as isOperatorDocument has just read the first key of
                    // the same document.
                    bson_iter_next(&ei);
                    if (std::strcmp(bson_iter_key(&ei), "$elemMatch") != 0)
                        return fail(ErrorCode::BadValue, "no $ expressions in $all");
                    c = parseOperator(path, "$elemMatch", *bson_iter_value(&ei));
                }
                else if (e->value_type == BSON_TYPE_REGEX)
                    c = makeRegex(path, e->value.v_regex.regex, e->value.v_regex.options ? e->value.v_regex.options : "");
                else
                    c = makeLeaf(path, Op::Eq, *e);
                if (!c) return nullptr;
                n->children.push_back(std::move(c));
            }
            return n;
        }
        if (op == "$elemMatch")
        {
            if (v.value_type != BSON_TYPE_DOCUMENT) return fail(ErrorCode::BadValue, "$elemMatch needs an Object");
            auto n = makeLeaf(path, Op::ElemMatch, v);
            // {$gt: 1} describes the element as a value, {b: 1} describes fields of an element
            // that is a document. The two kinds are evaluated differently, so the choice is stored
            // in the node.
            bool valueMode = isOperatorDocument(v);
            if (valueMode)
            {
                bson_iter_t it;
                bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len);
                bson_iter_next(&it);
                const std::string first = bson_iter_key(&it);
                // These begin with $ but take or accompany whole filters, not tests of a value, so
                // they are parsed as a document filter.
                if (first == "$and" || first == "$or" || first == "$nor" || first == "$text" || first == "$comment") valueMode = false;
            }
            n->elemMatchValue = valueMode;
            if (valueMode)
            {
                auto ops = parseOperators("", v);
                if (!ops) return nullptr;
                // Several operators come back as an And without a path, and its children are
                // lifted into this node; a single one comes back as the leaf itself. {$gt: 1, $lt:
                // 5} leaves two children and {$gt: 1} one, and evalOp requires all of them on the
                // same element.
                if (ops->op == Op::And && ops->parts.empty() && !ops->children.empty() && ops->path.empty())
                    for (auto& c : ops->children) n->children.push_back(std::move(c));
                else
                    n->children.push_back(std::move(ops));
            }
            else
            {
                auto sub = parseDocument(v.value.v_doc.data, v.value.v_doc.data_len, false);
                if (!sub) return nullptr;
                // Document mode has exactly this one child, which evalOp reads as children[0].
                n->children.push_back(std::move(sub));
            }
            return n;
        }
        if (op == "$not")
        {
            auto n = makeLeaf(path, Op::Not, v);
            if (v.value_type == BSON_TYPE_REGEX)
            {
                auto r = makeRegex(path, v.value.v_regex.regex, v.value.v_regex.options ? v.value.v_regex.options : "");
                if (!r) return nullptr;
                n->children.push_back(std::move(r));
                return n;
            }
            if (v.value_type != BSON_TYPE_DOCUMENT) return fail(ErrorCode::BadValue, "$not needs a regex or a document");
            bson_iter_t it;
            bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len);
            // Moves to the first key, which the error message below needs, and refuses an empty
            // document on the way.
            if (!bson_iter_next(&it)) return fail(ErrorCode::BadValue, "$not cannot be empty");
            if (!isOperatorDocument(v)) return fail(ErrorCode::BadValue, "unknown operator: " + std::string(bson_iter_key(&it)));
            auto ops = parseOperators(path, v);
            if (!ops) return nullptr;
            n->children.push_back(std::move(ops));
            return n;
        }
        if (op == "$type")
        {
            auto n = makeLeaf(path, Op::Type, v);
            // Adds one type given as a number or a name and returns false for anything else.
            // Numbers are cut to whole ones and not checked against the known types; one that
            // names no type just never matches.
            auto addType = [&](const bson_value_t& t) -> bool {
                if (isNumber(t.value_type))
                {
                    n->types.push_back(static_cast<int>(numberAsDouble(t)));
                    return true;
                }
                if (t.value_type != BSON_TYPE_UTF8) return false;
                // Names map to BSON's own type numbers, apart from "number", whose -2 is
                // understood only by typeMatches.
                static const std::pair<const char*, int> aliases[] = {
                    {"double", 1}, {"string", 2}, {"object", 3}, {"array", 4}, {"binData", 5}, {"undefined", 6}, {"objectId", 7}, {"bool", 8}, {"date", 9}, {"null", 10}, {"regex", 11}, {"dbPointer", 12}, {"javascript", 13}, {"symbol", 14}, {"javascriptWithScope", 15}, {"int", 16}, {"timestamp", 17}, {"long", 18}, {"decimal", 19}, {"minKey", -1}, {"maxKey", 127}, {"number", -2}};
                for (auto& a : aliases)
                    if (std::strcmp(a.first, t.value.v_utf8.str) == 0)
                    {
                        n->types.push_back(a.second);
                        return true;
                    }
                return false;
            };
            // One bad entry refuses the whole list. An empty array is accepted and yields a
            // condition that matches nothing.
            bool ok = true;
            if (v.value_type == BSON_TYPE_ARRAY)
            {
                bson_iter_t it;
                bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len);
                while (ok && bson_iter_next(&it)) ok = addType(*bson_iter_value(&it));
            }
            else
                ok = addType(v);
            if (!ok) return fail(ErrorCode::BadValue, "unknown type name alias in $type");
            return n;
        }
        if (op == "$mod")
        {
            bson_iter_t it;
            int count = 0;
            bool numbers = v.value_type == BSON_TYPE_ARRAY;
            if (numbers && bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len))
                while (bson_iter_next(&it))
                {
                    ++count;
                    numbers = numbers && isNumber(bson_iter_type(&it));
                }
            // evalOp reads both numbers without checks of its own and depends on this test. A zero
            // divisor passes here and simply matches nothing later.
            if (!numbers || count != 2) return fail(ErrorCode::BadValue, "malformed mod, needs to be an array of two numbers");
            return makeLeaf(path, Op::Mod, v);
        }
        if (op == "$options" || op == "$regex") return nullptr;
        return fail(ErrorCode::BadValue, "unknown operator: " + op);
    }

    // The operand is a shallow copy whose strings and documents point to where v was read. v
    // therefore has to come from the matcher's own copy of the filter, not from the caller's
    // buffer.
    std::unique_ptr<Node> makeLeaf(const std::string& path, Op op, const bson_value_t& v)
    {
        auto n = std::make_unique<Node>();
        n->op = op;
        setPath(*n, path);
        n->operand = v;
        return n;
    }

    // The node has no operand: evalOp uses the compiled regex alone. If the pattern does not
    // compile, the regex's own error is handed on through status_.
    std::unique_ptr<Node> makeRegex(const std::string& path, const std::string& pattern, const std::string& options)
    {
        Status st;
        auto re = Regex::compile(pattern, options, st);
        if (!re)
        {
            status_ = st;
            return nullptr;
        }
        auto n = std::make_unique<Node>();
        n->op = Op::Regex;
        setPath(*n, path);
        n->regex = std::move(re);
        return n;
    }

    // An empty path is left without parts and stands for the tested value itself. Such nodes are
    // meant for evalOp, as gather would read a part that is not there.
    static void setPath(Node& n, const std::string& path)
    {
        n.path = path;
        n.parts.clear();
        if (!path.empty()) n.parts = splitFieldPath(path);
    }

    // Reads a value as yes or no. Zero, null and undefined are false, and types not listed are
    // true whatever they contain: $exists: "false" asks for the field to exist.
    static bool truthy(const bson_value_t& v)
    {
        switch (v.value_type)
        {
            case BSON_TYPE_BOOL: return v.value.v_bool;
            case BSON_TYPE_INT32:
            case BSON_TYPE_INT64:
            case BSON_TYPE_DOUBLE:
            case BSON_TYPE_DECIMAL128: return numberAsDouble(v) != 0.0;
            case BSON_TYPE_NULL:
            case BSON_TYPE_UNDEFINED:
            case BSON_TYPE_EOD: return false;
            default: return true;
        }
    }

    // Stores the settings in the matcher rather than in a node, so a filter can hold only one
    // $text, however deep it stands. It returns false after noting the error in status_.
    bool parseText(const bson_value_t& v)
    {
        if (m_.hasText_)
        {
            fail(ErrorCode::BadValue, "Too many text expressions");
            return false;
        }
        if (v.value_type != BSON_TYPE_DOCUMENT)
        {
            fail(ErrorCode::BadValue, "$text expects an object");
            return false;
        }
        bson_iter_t it;
        bson_iter_init_from_data(&it, v.value.v_doc.data, v.value.v_doc.data_len);
        bool haveSearch = false;
        while (bson_iter_next(&it))
        {
            const std::string k = bson_iter_key(&it);
            if (k == "$search")
            {
                if (!BSON_ITER_HOLDS_UTF8(&it))
                {
                    fail(ErrorCode::TypeMismatch, "$search had the wrong type. Expected string");
                    return false;
                }
                uint32_t len;
                const char* s = bson_iter_utf8(&it, &len);
                m_.text_.search.assign(s, len);
                haveSearch = true;
            }
            else if (k == "$language")
            {
                if (BSON_ITER_HOLDS_UTF8(&it)) m_.text_.language = bson_iter_utf8(&it, nullptr);
            }
            else if (k == "$caseSensitive")
                m_.text_.caseSensitive = bson_iter_as_bool(&it);
            else if (k == "$diacriticSensitive")
                m_.text_.diacriticSensitive = bson_iter_as_bool(&it);
            else
            {
                fail(ErrorCode::FailedToParse, "Unexpected field in $text: " + k);
                return false;
            }
        }
        if (!haveSearch)
        {
            fail(ErrorCode::FailedToParse, "Missing expected field \"$search\"");
            return false;
        }
        // Set last, so that a $text that failed to parse does not count as present.
        m_.hasText_ = true;
        return true;
    }

    // Keeps the first error: a message from deep in the filter is not replaced by one from an
    // outer level. It returns a null node so that parse methods can return its result directly;
    // parseText, which gives a bool, calls it only for the status.
    std::unique_ptr<Node> fail(ErrorCode code, const std::string& message)
    {
        if (status_.ok()) status_ = Error::make(code, message);
        return nullptr;
    }

    // Read by Matcher::compile and compileForValue when parsing returned no node.
    Status status_;
    bool allowNestedText_ = true;

private:
    Matcher& m_;
};

Matcher::~Matcher()
{
    // The operands of the tree only point into this document and free nothing of it themselves.
    if (filter_ != nullptr) bson_destroy(filter_);
}

std::unique_ptr<Matcher> Matcher::compile(const bson_t* filter, Status& st)
{
    // Comes before the parser because parsing and evalNode both recurse with the nesting of the
    // filter, and the limit bounds the stack they use.
    if (filter != nullptr && nestingExceeds(bson_get_data(filter), filter->len, maxNestingDepth))
    {
        st = Error::make(ErrorCode::BadValue, "exceeded maximum nesting depth of " + std::to_string(maxNestingDepth));
        return nullptr;
    }
    std::unique_ptr<Matcher> m(new Matcher());
    // The tree needs bytes that live as long as the matcher, so the caller's filter may be freed
    // after this call. A null filter becomes an empty one, which matches every document.
    m->filter_ = filter != nullptr ? bson_copy(filter) : bson_new();
    MatcherCompiler c(*m);
    m->root_ = c.parseDocument(bson_get_data(m->filter_), m->filter_->len, true);
    if (!m->root_)
    {
        // The general message is for a parse that failed without leaving a reason.
        st = c.status_.ok() ? Error::make(ErrorCode::BadValue, "invalid filter") : c.status_;
        return nullptr;
    }
    // Needs the finished tree: it stores pointers to nodes, which stay put because root_ owns them
    // from here on.
    m->noteConjuncts();
    return m;
}

// Compiles a condition on a value rather than on a document, so its nodes have an empty path. The
// result has to be used through matchesValue(), not matches().
std::unique_ptr<Matcher> Matcher::compileForValue(const bson_value_t& condition, Status& st)
{
    std::unique_ptr<Matcher> m(new Matcher());
    m->valueMode_ = true;
    m->filter_ = bson_new();
    // Wraps the condition in a document of the matcher's own and reads it back from there, so that
    // the operands point into filter_ and not into the caller's value.
    bson_append_value(m->filter_, "v", 1, &condition);
    bson_iter_t it;
    bson_iter_init(&it, m->filter_);
    bson_iter_next(&it);
    MatcherCompiler c(*m);
    const bson_value_t* v = bson_iter_value(&it);
    // The same choice as in parseField, made with an empty path.
    if (v->value_type == BSON_TYPE_DOCUMENT && MatcherCompiler::isOperatorDocument(*v))
        m->root_ = c.parseOperators("", *v);
    else if (v->value_type == BSON_TYPE_REGEX)
        m->root_ = c.makeRegex("", v->value.v_regex.regex, v->value.v_regex.options ? v->value.v_regex.options : "");
    else
        m->root_ = c.makeLeaf("", Op::Eq, *v);
    if (!m->root_)
    {
        st = c.status_.ok() ? Error::make(ErrorCode::BadValue, "invalid condition") : c.status_;
        return nullptr;
    }
    m->noteConjuncts();
    return m;
}

// For matchers from compile(), whose field nodes carry path parts.
bool Matcher::matches(const uint8_t* data, uint32_t len) const
{
    return evalNode(*root_, data, len);
}

// For matchers from compileForValue(). The value takes the place of what a path would have
// yielded, so an array matches as a whole or through one of its elements.
bool Matcher::matchesValue(const bson_value_t& value) const
{
    Gathered g;
    g.push(value);
    return evalOp(*root_, g);
}

// Hands fn the values a comparison on this path would test. For {a: [1, 2]} and path a it is
// called with [1, 2], then 1, then 2; for an absent field it is not called. The reference holds
// only during the call, and a shallow copy of the value only as long as data does.
void Matcher::forEachValueAt(const uint8_t* data, uint32_t len, const std::vector<std::string>& parts,
                             void (*fn)(void* context, const bson_value_t& value), void* context)
{
    // gather reads parts[0] without a check.
    if (parts.empty()) return;
    Gathered g;
    gather(data, len, false, parts, 0, g);
    // the values anyValue hands its predicates, in its order
    anyValue(g, [&](const bson_value_t& v) {
        fn(context, v);
        // Keeps anyValue from stopping at the first value.
        return false;
    });
}

// Recognizes only the form an empty filter compiles to. {$alwaysTrue: 1} matches every document
// too, yet gives false here, so false does not mean that something can be filtered out.
bool Matcher::matchesEverything() const
{
    return root_->op == Op::And && root_->children.empty();
}

bool Matcher::onlyText() const
{
    // hasText_ has to be asked first, since all_of is true for the empty list of an empty filter.
    // A $text inside an $or of two clauses gives false, as the conjunct is then the $or node.
    return hasText_ && std::all_of(conjuncts_.begin(), conjuncts_.end(), [](const Node* n) {
               return n->op == Op::Text || n->op == Op::AlwaysTrue;
           });
}

// Flattens nested conjunctions into the conditions that must all hold. {a: 1, $and: [{b: 2}, {c:
// {$gt: 3, $lt: 5}}]} gives four nodes: a equal to 1, b equal to 2, c above 3 and c below 5. Nodes
// such as $nor, $not or an $or of several clauses are kept whole, as their parts need not hold one
// by one.
static void collectConjuncts(const Matcher::Node& n, std::vector<const Matcher::Node*>& out)
{
    if (n.op == Matcher::Op::And && n.path.empty())
    {
        for (auto& c : n.children) collectConjuncts(*c, out);
        return;
    }
    if (n.op == Matcher::Op::Or && n.children.size() == 1)
    {
        // a one-clause $or constrains like its clause (upserts seed from it)
        collectConjuncts(*n.children[0], out);
        return;
    }
    if (n.op == Matcher::Op::And)
    {
        // several operators on one field: each is a conjunct
        for (auto& c : n.children) collectConjuncts(*c, out);
        return;
    }
    out.push_back(&n);
}

// Works out the lists once, at the end of compiling, so that later queries only read them. For
// {$or: [{a: 1, b: 2}, {c: 3}]} there is one conjunct, the $or, and its clauses get lists of two
// nodes and one.
void Matcher::noteConjuncts()
{
    conjuncts_ = conjunctsOf(*root_);
    for (const Node* n : conjuncts_)
    {
        if (n->op != Op::Or) continue;
        std::vector<std::vector<const Node*>> clauses;
        clauses.reserve(n->children.size());
        for (auto& child : n->children) clauses.push_back(conjunctsOf(*child));
        orClauses_.emplace_back(n, std::move(clauses));
    }
}

// Looks the node up by address, so orNode must belong to this matcher's tree. Only an $or that is
// itself a conjunct is recorded; for one nested deeper, say inside a $nor, the result is nullptr.
const std::vector<std::vector<const Matcher::Node*>>* Matcher::clauseConjuncts(const Node& orNode) const
{
    for (auto& [node, clauses] : orClauses_)
        if (node == &orNode) return &clauses;
    return nullptr;
}

// The pointers refer to nodes below node, or to node itself when it is not a conjunction, and are
// good as long as the tree is.
std::vector<const Matcher::Node*> Matcher::conjunctsOf(const Node& node)
{
    std::vector<const Node*> out;
    collectConjuncts(node, out);
    return out;
}

// Lists the fields that the filter ties to one value, by equality or by an $in with a single
// entry. A field named twice is listed twice: {$and: [{a: 1}, {a: 2}]} gives a with 1 and a with
// 2. Strings and documents among the values point into filter_, so they are to be used only while
// the matcher lives.
std::vector<Matcher::EqualityField> Matcher::equalityFields() const
{
    std::vector<EqualityField> out;
    for (const Node* n : conjuncts())
    {
        // Skips nodes that belong to no field, such as $or and $text.
        if (n->path.empty()) continue;
        if (n->op == Op::Eq && n->operand.value_type != BSON_TYPE_REGEX)
            out.push_back({n->path, n->operand});
        else if (n->op == Op::In)
        {
            bson_iter_t it;
            int count = 0;
            bson_value_t only{};
            if (bson_iter_init_from_data(&it, n->operand.value.v_doc.data, n->operand.value.v_doc.data_len))
                while (bson_iter_next(&it))
                {
                    ++count;
                    only = *bson_iter_value(&it);
                }
            // {a: {$in: [5]}} is the same as a equal to 5 and is listed; $in [5, 6] leaves the
            // value open. A regex entry is a pattern to fit, not a value, so it is left out.
            if (count == 1 && only.value_type != BSON_TYPE_REGEX) out.push_back({n->path, only});
        }
    }
    return out;
}

// Applies the equality rule of a filter to a value already at hand: [1, 2] matches 1 through its
// element. As the value is present, a null v matches only null or undefined, in the value or among
// its elements.
bool Matcher::valueMatchesEq(const bson_value_t& docValue, const bson_value_t& v)
{
    Gathered g;
    g.push(docValue);
    return eqMatch(g, v);
}

} // namespace docserver
