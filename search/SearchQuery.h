#pragma once

#include <SearchConstants.h>

#include <juce_core/juce_core.h>

#include <vector>

namespace Search
{
/** One typed word, phrase or or-group of a query. A term in a query's
    `terms` always has at least one sub-term: a single word carries a copy of
    itself, an or-group one sub-term per alternative. Sub-terms have none. */
struct Term
{
    enum BooleanOperator : int
    {
        And = 0,
        Not = 1,
        Or = 2
    };

    enum MatchOperator : int
    {
        Contains = 0,
        Equals = 1,
        StartsWith = 2,
        EndsWith = 3
    };

    /** (boolean operator, match operator). */
    struct OperatorPair
    {
        int first = And;
        int second = Contains;

        bool operator== (const OperatorPair& o) const noexcept { return first == o.first && second == o.second; }
        bool operator!= (const OperatorPair& o) const noexcept { return ! operator== (o); }
    };

    Term() = default;
    /** A term with a fresh id and no sub-terms. */
    Term (juce::String text, OperatorPair operators);

    BooleanOperator booleanOperator() const noexcept { return static_cast<BooleanOperator> (operators.first); }
    MatchOperator matchOperator() const noexcept { return static_cast<MatchOperator> (operators.second); }

    juce::String text;
    OperatorPair operators;
    juce::String id;
    std::vector<Term> subTerms;
};

/** A restriction that does not come from typed text. */
struct Filter
{
    enum Type : int
    {
        None = 0,
        Import = 1,
        Collection = 2
    };

    /** Stores the arguments; `id` is a fresh Uuid text. */
    Filter (Type type, juce::String key, const juce::StringArray& values, juce::String sourceId, juce::String label);

    Type type = None;
    juce::String key;
    juce::StringArray values;
    juce::String sourceId;
    juce::String label;
    juce::String id;
};

/** The sort chosen in the results table; an empty field means none. */
struct Sort
{
    juce::String field;
    bool forwards = true;
    juce::String id;
};

/** One search request: typed terms, filters from other panels and a sort.
    A plain value; copies are deep. Built and changed on the message thread. */
struct Query
{
    std::vector<Term> terms;
    std::vector<Filter> filters;
    Sort sort;

    /** The terms as search-field text ("dog -cat (a,b)"). */
    juce::String queryText() const;
    /** One term's text with its match operator (quotes, "*"). */
    juce::String getSearchStringForTerm (const Term& term) const;

    void addFilter (Filter filter);
    void removeFiltersWithType (Filter::Type type);
    /** Stores the sort here and returns a copy of the whole query. */
    Query withSort (const Sort& newSort);

    /** Strips the operator characters from the token (trimmed in place) and
        returns its match operator. */
    static Term::MatchOperator parseSearchOperatorFromToken (juce::String& token);
};
} // namespace Search
