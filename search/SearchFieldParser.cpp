/*
 * Turns typed text into query terms in two passes. splitGroups cuts the text at parentheses, then
 * parseTerms hands a group with a comma to orGroup and one without to addWords. Quotes survive the
 * splitting, because parseSearchOperatorFromToken reads them afterwards to choose the match
 * operator and strips them there. The history rule at the end works on a plain list of texts.
 */
#include "SearchFieldParser.h"

namespace SearchFieldParser
{
using Search::Term;

juce::StringArray splitOutsideQuotes (const juce::String& text, juce::juce_wchar separator)
{
    juce::StringArray pieces;
    juce::String current;
    bool inQuotes = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // The quote only flips the state and is still added to the piece below. After an unclosed
        // quote no separator counts, so the rest of the text stays in one piece.
        if (c == '"')
            inQuotes = ! inQuotes;
        if (c == separator && ! inQuotes)
        {
            pieces.add (current);
            current.clear();
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }
    // The last piece has no separator after it, so it is added here; an empty text therefore gives
    // one empty piece.
    pieces.add (current);
    return pieces;
}

namespace
{
    bool hasNonBlank (const juce::String& s) { return s.trim().isNotEmpty(); }

    /** The groups of step one: "(" and ")" separate them, a "-" right before
        "(" excludes the group that follows. */
    juce::StringArray splitGroups (const juce::String& text)
    {
        juce::StringArray groups;
        bool carryNot = false;
        // Traced for "dog -(a,b)": the segments are "dog -" and "a,b)". The first loses its "-"
        // and sets carryNot, the second becomes "-a,b)", and the groups are "dog", "-a,b" and an
        // empty one, which yields no term later.
        for (auto segment : splitOutsideQuotes (text, '('))
        {
            if (carryNot)
            {
                segment = "-" + segment;
                carryNot = false;
            }
            if (segment.endsWithChar ('-'))
            {
                carryNot = true;
                segment = segment.trimCharactersAtEnd ("-!");
            }
            if (segment.isNotEmpty())
                groups.addArray (splitOutsideQuotes (segment, ')'));
        }
        for (auto& g : groups)
            g = g.trim();
        return groups;
    }

    Term orGroup (const juce::String& group)
    {
        Term groupTerm ({}, { Term::And, Term::Contains });
        auto alternatives = splitOutsideQuotes (group, ',');
        for (int position = 0; position < alternatives.size(); ++position)
        {
            auto text = alternatives[position].trim();
            if (! hasNonBlank (text))
                continue;

            Term sub (text, { Term::Or, Term::Contains });
            // The first alternative decides for the whole group: its "-" excludes the others too,
            // and its text and operators become those of the group term.
            if (position == 0)
            {
                sub.text = sub.text.trim();
                if (sub.text.endsWithChar (','))
                {
                    sub.text = sub.text.trimCharactersAtEnd (", ");
                }
                else if (sub.text.startsWithChar ('-'))
                {
                    sub.text = sub.text.trimCharactersAtStart ("-!");
                    sub.operators.first = Term::Not;
                }
                else
                {
                    sub.operators.first = Term::And;
                }
            }
            // This strips quotes and asterisks from sub.text in place, so it has to run after the
            // "-" is gone and before the text is copied to the group term.
            sub.operators.second = Search::Query::parseSearchOperatorFromToken (sub.text);
            if (position == 0)
            {
                groupTerm.text = sub.text;
                groupTerm.operators = sub.operators;
            }
            else
            {
                // For "-a,b" this makes b a Not sub-term as well, although only a carried the
                // sign.
                sub.operators.first = groupTerm.operators.first;
            }
            groupTerm.subTerms.push_back (sub);
        }
        return groupTerm;
    }

    void addWords (const juce::String& group, std::vector<Term>& terms)
    {
        for (auto word : splitOutsideQuotes (group, ' '))
        {
            word = word.trim();
            if (! hasNonBlank (word))
                continue;
            Term term (word, { Term::And, Term::Contains });
            // The "-" goes first because the operator parser looks at the first character: -"big
            // dog" becomes Not, then Equals with the text big dog.
            if (term.text.startsWithChar ('-'))
            {
                term.text = term.text.trimCharactersAtStart ("-!");
                term.operators.first = Term::Not;
            }
            term.operators.second = Search::Query::parseSearchOperatorFromToken (term.text);
            // The copy is taken before it is pushed, so the sub-term has the term's id and
            // operators but no sub-terms of its own.
            auto self = term;
            term.subTerms.push_back (std::move (self));
            terms.push_back (std::move (term));
        }
    }
} // namespace

std::vector<Term> parseTerms (const juce::String& text)
{
    std::vector<Term> terms;
    for (const auto& group : splitGroups (text.trim()))
    {
        // Parentheses are not needed for an or-group: "dog cat,bird" gives the alternatives "dog
        // cat" and "bird". A comma inside quotes also leads here, but does not split the text.
        if (group.containsChar (','))
        {
            auto term = orGroup (group);
            // A group of nothing but commas and blanks has no alternatives and is dropped, since a
            // term in a query must have a sub-term.
            if (! term.subTerms.empty())
                terms.push_back (std::move (term));
        }
        else
        {
            addWords (group, terms);
        }
    }
    return terms;
}

Search::Query queryFromText (Search::Query base, const juce::String& text)
{
    base.terms = parseTerms (text);
    return base;
}
} // namespace SearchFieldParser

namespace SearchHistoryList
{
juce::StringArray withEntry (juce::StringArray history, const juce::String& entry)
{
    if (entry.isEmpty())
        return history;
    // Removing the older copy first keeps a repeated search from pushing out another entry: c
    // added to a, b, c, d, e gives c, a, b, d, e, while f gives f, a, b, c, d.
    history.removeString (entry);
    history.insert (0, entry);
    while (history.size() > maximumEntries)
        history.remove (history.size() - 1);
    return history;
}
} // namespace SearchHistoryList
