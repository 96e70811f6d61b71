#pragma once

#include "Regex.h"
#include "Status.h"

#include <bson/bson.h>

#include <memory>
#include <string>
#include <vector>

namespace docserver {

/** A compiled query filter. compile() validates the filter once (operators,
    regexes) and matches() tests documents without allocating. Immutable and
    shareable across threads after compile. */
class Matcher
{
public:
    enum class Op
    {
        Eq,
        Ne,
        Gt,
        Gte,
        Lt,
        Lte,
        In,
        Nin,
        Exists,
        Regex,
        Size,
        All,
        ElemMatch,
        Not,
        Type,
        Mod,
        And,
        Or,
        Nor,
        Text,
        AlwaysTrue,
        AlwaysFalse,
        Expr
    };

    struct Node
    {
        Op op = Op::AlwaysTrue;
        std::string path;               // dotted path (field predicates)
        std::vector<std::string> parts; // path split at dots
        bson_value_t operand{};         // borrowed from the owned filter copy
        std::shared_ptr<Regex> regex;   // Regex op, or regex element of $in/$nin
        std::vector<std::shared_ptr<Regex>> inRegexes;
        std::vector<std::unique_ptr<Node>> children; // And/Or/Nor/Not/ElemMatch/All
        bool elemMatchValue = false;                 // $elemMatch of operators (applies to the element itself)
        std::vector<int> types;                      // $type
    };

    /** The parsed $text operator. */
    struct TextSpec
    {
        std::string search;
        std::string language;
        bool caseSensitive = false;
        bool diacriticSensitive = false;
    };

    ~Matcher();
    /** filter may be nullptr or empty (matches all). nullptr and st set on
        an invalid filter (BadValue 2 and friends, as mongod answers). */
    static std::unique_ptr<Matcher> compile(const bson_t* filter, Status& st);
    /** Compiles a filter that applies to a bare value: {"$gt": 5} style
        documents for $pull and $elemMatch of values. */
    static std::unique_ptr<Matcher> compileForValue(const bson_value_t& condition, Status& st);

    bool matches(const uint8_t* data, uint32_t len) const;
    bool matches(const bson_t* doc) const { return matches(bson_get_data(doc), doc->len); }
    /** For compileForValue matchers. */
    bool matchesValue(const bson_value_t& value) const;

    bool matchesEverything() const;
    /** A $text search and nothing else that could turn a document down. */
    bool onlyText() const;
    const Node& root() const { return *root_; }
    const TextSpec* text() const { return hasText_ ? &text_ : nullptr; }
    /** The field predicates every matching document satisfies (the root's
        conjuncts, also inside top-level $and): the planner picks from them. */
    const std::vector<const Node*>& conjuncts() const { return conjuncts_; }
    /** For a top-level $or among conjuncts(): the conjuncts of each of its
        clauses, in order (worked out with the rest at compile, as the
        planner reads them for every statement); nullptr for another node. */
    const std::vector<std::vector<const Node*>>* clauseConjuncts(const Node& orNode) const;
    /** The same for one node of the tree (a clause of a $or). */
    static std::vector<const Node*> conjunctsOf(const Node& node);

    /** Equality fields an upsert seeds the new document with ({a: 1},
        {a: {$eq: 1}}, also inside $and); dotted paths included. */
    struct EqualityField
    {
        std::string path;
        bson_value_t value; // points into the filter
    };
    std::vector<EqualityField> equalityFields() const;

    /** True when any value at path of the document (spreading arrays) equals
        v, in query semantics. Exposed for $pull and $all. */
    static bool valueMatchesEq(const bson_value_t& docValue, const bson_value_t& v);

    /** Calls fn for every value a field predicate on the path (split at
        its dots) tests in the document: the values found there and the
        elements of those that are arrays. */
    static void forEachValueAt(const uint8_t* data, uint32_t len, const std::vector<std::string>& parts,
                               void (*fn)(void* context, const bson_value_t& value), void* context);
    /** The same with any callable taking a const bson_value_t&. */
    template <typename Fn>
    static void forEachValueAt(const uint8_t* data, uint32_t len, const std::vector<std::string>& parts, Fn& fn)
    {
        forEachValueAt(
            data, len, parts, [](void* context, const bson_value_t& v) { (*static_cast<Fn*>(context))(v); }, &fn);
    }

private:
    Matcher() = default;
    bson_t* filter_ = nullptr; // owned copy; operands point into it
    std::unique_ptr<Node> root_;
    std::vector<const Node*> conjuncts_;
    std::vector<std::pair<const Node*, std::vector<std::vector<const Node*>>>> orClauses_;
    /** Fills conjuncts_ and orClauses_ from root_. */
    void noteConjuncts();
    TextSpec text_;
    bool hasText_ = false;
    bool valueMode_ = false;
    friend class MatcherCompiler;
};

} // namespace docserver
