/*
 * Holds the query value and the translation between terms and typed syntax.
 * parseSearchOperatorFromToken takes the quotes or asterisk off a token and returns the operator
 * they stand for; getSearchStringForTerm puts them back, and queryText joins the results with
 * signs, parentheses and blanks. That text also serves as the history entry and as the key by
 * which search sessions are told apart, so a change to its format affects both.
 */
#include "SearchQuery.h"

namespace Search
{
Term::Term (juce::String t, OperatorPair ops)
    : text (std::move (t)), operators (ops), id (juce::Uuid().toString())
{
}

Filter::Filter (Type t, juce::String k, const juce::StringArray& v, juce::String source, juce::String l)
    : type (t), key (std::move (k)), values (v), sourceId (std::move (source)), label (std::move (l)), id (juce::Uuid().toString())
{
}

juce::String Query::queryText() const
{
    juce::String text;
    for (size_t i = 0; i < terms.size(); ++i)
    {
        const auto& term = terms[i];
        // The "-" is written once, in front of the word or the whole group; the alternatives
        // inside print just their match operators, as in "-(a,b*)".
        if (term.booleanOperator() == Term::Not)
            text << "-";

        if (term.subTerms.size() < 2)
        {
            text << getSearchStringForTerm (term);
        }
        else
        {
            text << "(";
            for (size_t s = 0; s < term.subTerms.size(); ++s)
            {
                if (s > 0)
                    text << ",";
                text << getSearchStringForTerm (term.subTerms[s]);
            }
            text << ")";
        }

        if (i + 1 < terms.size())
            text << " ";
    }
    return text;
}

juce::String Query::getSearchStringForTerm (const Term& term) const
{
    switch (term.matchOperator())
    {
        case Term::Equals:
        {
            juce::String quoted;
            if (! term.text.startsWithChar ('"'))
                quoted << "\"";
            quoted << term.text;
            // Text that already carries a quote on one side does not get a second one there; an
            // empty text gives a bare pair of quotes.
            if (! term.text.endsWithChar ('"') || term.text.isEmpty())
                quoted << "\"";
            return quoted;
        }
        case Term::StartsWith: return term.text + "*";
        case Term::EndsWith: return "*" + term.text;
        case Term::Contains:
        default: return term.text;
    }
}

void Query::addFilter (Filter filter)
{
    filters.push_back (std::move (filter));
}

void Query::removeFiltersWithType (Filter::Type type)
{
    // Going backwards keeps the indices still to be visited valid after an erase. The signed index
    // lets the loop end at -1, also for an empty list.
    for (auto i = static_cast<int> (filters.size()) - 1; i >= 0; --i)
        if (filters[(size_t) i].type == type)
            filters.erase (filters.begin() + i);
}

Query Query::withSort (const Sort& newSort)
{
    sort = newSort;
    return *this;
}

Term::MatchOperator Query::parseSearchOperatorFromToken (juce::String& token)
{
    token = token.trim();
    // Quotes are tested before asterisks, so a quoted "*x" keeps its asterisk as plain text and
    // gives Equals, while pre* becomes pre with StartsWith.
    if (token.startsWithChar ('"') || token.startsWithChar ('\''))
    {
        token = token.trimCharactersAtStart ("\"'=").trimCharactersAtEnd ("\"'=");
        return Term::Equals;
    }
    if (token.startsWithChar ('*'))
    {
        token = token.trimCharactersAtStart ("*?");
        return Term::EndsWith;
    }
    if (token.endsWithChar ('*'))
    {
        token = token.trimCharactersAtEnd ("*?");
        return Term::StartsWith;
    }
    return Term::Contains;
}
} // namespace Search
