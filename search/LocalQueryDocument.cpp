/*
 * Turns a search query into one MongoDB filter document. build() collects a condition for the
 * scope, one per usable filter and up to three for the words, and joins them under $and. Terms are
 * first widened by the thesaurus, then sorted into a full-text, an exclusion and a pattern group,
 * each of which becomes at most one condition. The thesaurus step has to come first because the
 * words it adds can change a term's group. buildAndDescribe() and buildAndLog() wrap build() with
 * the stored settings and the logging.
 */
#include "LocalQueryDocument.h"

#include "RegExBuilder.h"
#include "Thesaurus.h"

#include <CollectionConstants.h>
#include <DatabaseFieldNames.h>
#include <MarlLogger.h>
#include <Options.h>
#include <ResourceUtilities.h>
#include <SearchConstants.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;
using Search::Term;

namespace
{
std::string field (const juce::Identifier& id)
{
    return id.toString().toStdString();
}

std::string utf8 (const juce::String& s)
{
    return s.toStdString();
}

// The options string stays empty; patterns ask for case-insensitive matching themselves with a
// leading (?i).
bsoncxx::types::b_regex regex (const juce::String& pattern)
{
    return { utf8 (pattern), {} };
}

// Limits the result by the owner of a sound. A scope outside the three enum values gives no
// condition, so the filter then leaves the owner open.
std::optional<bsoncxx::document::value> scopeCondition (int scope, const juce::String& userId)
{
    const auto system = utf8 (CollectionInfoFields::systemCollectionUserId);
    switch (scope)
    {
        case LocalQueryDocument::System: return make_document (kvp (field (metadata::userId), system));
        case LocalQueryDocument::User: return make_document (kvp (field (metadata::userId), utf8 (userId)));
        case LocalQueryDocument::SystemAndUser:
        {
            bsoncxx::builder::basic::array either;
            either.append (make_document (kvp (field (metadata::userId), system)),
                           make_document (kvp (field (metadata::userId), utf8 (userId))));
            return make_document (kvp ("$or", either.extract()));
        }
        default: return std::nullopt;
    }
}

// A collection filter without values still makes a condition, an empty $in, which matches no
// document. An import filter without values makes none and so restricts nothing; when it has
// several, just the first one counts.
std::optional<bsoncxx::document::value> filterCondition (const Search::Filter& filter)
{
    if (filter.type == Search::Filter::Collection)
    {
        bsoncxx::builder::basic::array values;
        for (const auto& v : filter.values)
            values.append (utf8 (v));
        return make_document (kvp (field (metadata::userLib), make_document (kvp ("$in", values.extract()))));
    }
    if (filter.type == Search::Filter::Import && ! filter.values.isEmpty())
        return make_document (kvp (field (metadata::maintenanceTransaction), utf8 (filter.values[0])));
    return std::nullopt;
}

/** Appends the thesaurus words of each term's sub-terms as Or/Equals
    alternatives (not for a negated word in a negated term, nor words
    shorter than 3 characters, stop words or words the term holds). */
void widenWithThesaurus (Search::Query& query)
{
    const Thesaurus thesaurus;
    for (auto& term : query.terms)
    {
        // The texts as they stood before widening. The comparison with them below is
        // case-sensitive.
        juce::StringArray initialTexts;
        for (const auto& sub : term.subTerms)
            initialTexts.add (sub.text);

        // New sub-terms are gathered apart and inserted after the loop, since inserting into the
        // vector being walked would invalidate its iterators.
        std::vector<Term> added;
        for (const auto& sub : term.subTerms)
        {
            if (term.booleanOperator() == Term::Not && sub.booleanOperator() == Term::Not)
                continue;
            if (sub.matchOperator() != Term::Contains && sub.matchOperator() != Term::Equals)
                continue;
            if (! thesaurus.contains (sub.text))
                continue;
            for (const auto& word : thesaurus.wordsFor (sub.text))
            {
                if (initialTexts.contains (word) || word.length() < 3 || StopWordsEnglish::stopwords.contains (word))
                    continue;
                added.emplace_back (word, Term::OperatorPair { Term::Or, Term::Equals });
            }
        }
        term.subTerms.insert (term.subTerms.end(), added.begin(), added.end());
    }
}

bool allSubTermsEqual (const Term& term)
{
    for (const auto& sub : term.subTerms)
        if (sub.matchOperator() != Term::Equals)
            return false;
    return true;
}

// Makes one bracketed group from a term, its sub-terms as alternatives. For two positive sub-terms
// whose built patterns are X and Y, the look-ahead form is (?=.*X|.*Y), the plain form with
// look-ahead switched on is (X|Y), and with it switched off (?i)(X|Y).
juce::String regexTermPattern (const Term& term, bool lookAheadForm, const LocalQueryDocument::Settings& settings)
{
    juce::String s;
    for (size_t i = 0; i < term.subTerms.size(); ++i)
    {
        const auto& sub = term.subTerms[i];
        if (i > 0)
            s << "|";
        if (lookAheadForm)
        {
            // The look-ahead sign stands once, at the start of the group, so the first sub-term's
            // operator decides between "must occur" and "must not occur" for the whole group.
            if (i == 0)
                s << (sub.booleanOperator() == Term::Not ? "?!" : "?=");
            // The look-ahead is tested at the start of the text; .* in each alternative lets its
            // word stand anywhere after that.
            s << ".*";
        }
        else if (sub.booleanOperator() == Term::Not)
        {
            s << "?!";
        }
        s << RegExBuilder::buildSearchStringForTerm (sub, settings.useWordBoundaries);
    }
    // With look-ahead on, regexCondition() joins the groups and puts a single (?i) in front;
    // otherwise each group is a pattern of its own and needs its own.
    return (settings.useLookAhead ? "(" : "(?i)(") + s + ")";
}

// With look-ahead, the terms become one pattern in which each group is tested from the same
// starting point, so their order in the text does not matter. Two And terms with patterns X and Y
// give (?i)^(?=.*X)(?=.*Y).*$, a lone negated one (?i)^(?!.*X).*$, and a lone And term just
// (?i)(X). The group must not be empty, because its front is read.
bsoncxx::document::value regexCondition (const std::vector<Term>& group, const LocalQueryDocument::Settings& settings)
{
    juce::StringArray patterns;
    for (const auto& term : group)
    {
        const bool lookAheadForm = settings.useLookAhead && (term.booleanOperator() != Term::And || group.size() > 1);
        patterns.add (regexTermPattern (term, lookAheadForm, settings));
    }

    bsoncxx::builder::basic::array list;
    if (settings.useLookAhead)
    {
        auto joined = patterns.joinIntoString ({});
        // Holds in the same cases as lookAheadForm above; keep the two in step. Without the ^, a
        // negative look-ahead could succeed at some later position of a text that does contain the
        // word.
        if (patterns.size() > 1 || group.front().booleanOperator() != Term::And)
            joined = "^" + joined + ".*$";
        list.append (regex ("(?i)" + joined));
    }
    else
    {
        for (const auto& p : patterns)
            list.append (regex (p));
    }

    bsoncxx::builder::basic::array conditions;
    conditions.append (make_document (kvp (field (metadata::searchable), make_document (kvp ("$in", list.extract())))));
    return make_document (kvp ("$and", conditions.extract()));
}

// $nin keeps a document when none of the patterns matches, which includes documents lacking the
// field. The text is escaped, so its special characters are taken literally, and the blanks keep
// "loop" from excluding "loops".
bsoncxx::document::value exclusionCondition (const std::vector<Term>& group)
{
    // One pattern per excluded word, the word between blanks.
    bsoncxx::builder::basic::array patterns;
    for (const auto& term : group)
        for (const auto& sub : term.subTerms)
            patterns.append (regex ("(?i)( " + RegExBuilder::escape (sub.text) + " )"));
    return make_document (kvp (field (metadata::searchable), make_document (kvp ("$nin", patterns.extract()))));
}
} // namespace

// The fallbacks passed here equal the member defaults of Settings.
LocalQueryDocument::Settings LocalQueryDocument::Settings::fromOptions()
{
    Settings s;
    s.thesaurusEnabled = Options::thesaurusEnabled();
    s.useWordBoundaries = Options::readBoolOption (Options::optionUseRegexWordBoundaries, false);
    s.useLookAhead = Options::readBoolOption (Options::optionUseRegexLookAhead, true);
    return s;
}

// The query is taken by value because widening changes its terms in place; the caller's query
// stays as it was.
LocalQueryDocument::Result LocalQueryDocument::build (Search::Query query, int scope, const juce::String& userId, const Settings& settings)
{
    Result result;
    bsoncxx::builder::basic::array conditions;
    // Counted because MongoDB rejects an $and with an empty array.
    size_t numConditions = 0;
    auto add = [&] (bsoncxx::document::value condition) {
        conditions.append (std::move (condition));
        ++numConditions;
    };

    if (auto scopeDoc = scopeCondition (scope, userId))
        add (std::move (*scopeDoc));
    for (const auto& filter : query.filters)
        if (auto condition = filterCondition (filter))
            add (std::move (*condition));

    if (! query.terms.empty())
    {
        if (settings.thesaurusEnabled)
            widenWithThesaurus (query);

        std::vector<Term> textGroup, exclusionGroup, regexGroup;
        for (const auto& term : query.terms)
        {
            if (term.subTerms.size() < 2)
            {
                // A negated exact word that is the whole search goes straight to the exclusions.
                // Next to other terms it joins the text group, where the check below decides.
                if (query.terms.size() == 1 && term.matchOperator() == Term::Equals && term.booleanOperator() == Term::Not)
                    exclusionGroup.push_back (term);
                else if (term.matchOperator() == Term::Equals)
                    textGroup.push_back (term);
                else
                    regexGroup.push_back (term);
            }
            else
            {
                (allSubTermsEqual (term) ? textGroup : regexGroup).push_back (term);
            }
        }

        // The full-text index finds nothing for a search text of exclusions
        // alone, and names a lone exclusion without its minus sign: such
        // words are excluded by pattern instead.
        const bool textGroupHasPositive = std::any_of (textGroup.begin(), textGroup.end(),
                                                       [] (const Term& t) { return t.booleanOperator() != Term::Not; });
        // For two terms that both negate an exact word, both land in textGroup, no positive one is
        // found, and both move to the exclusions. With one positive exact term beside them they
        // stay and go into the $text search. An empty textGroup also gets here and moves nothing.
        if (! textGroupHasPositive)
        {
            exclusionGroup.insert (exclusionGroup.end(), textGroup.begin(), textGroup.end());
            textGroup.clear();
        }

        if (! textGroup.empty())
        {
            Search::Query textQuery;
            textQuery.terms = textGroup;
            // The whole group goes into a single search string, as MongoDB allows one $text
            // expression per query.
            add (make_document (kvp ("$text", make_document (kvp ("$search", utf8 (RegExBuilder::buildTextSearchForQuery (textQuery)))))));
            result.hasTextCondition = true;
        }
        if (! exclusionGroup.empty())
            add (exclusionCondition (exclusionGroup));
        if (! regexGroup.empty())
            add (regexCondition (regexGroup, settings));
    }

    // Without conditions the filter stays an empty document, which matches everything.
    if (numConditions > 0)
        result.filter = make_document (kvp ("$and", conditions.extract()));
    return result;
}

LocalQueryDocument::Result LocalQueryDocument::buildAndLog (const Search::Query& query, int scope, const juce::String& userId)
{
    auto result = buildAndDescribe (query, scope, userId);
    appendToSearchesLog (searchesLogFile(), result.filter.view());
    return result;
}

LocalQueryDocument::Result LocalQueryDocument::buildAndDescribe (const Search::Query& query, int scope, const juce::String& userId)
{
    auto& logger = MarlLogger::getInstance();
    // The level is checked first so that the text is not put together when it would not be logged.
    if (logger.getCurrentLevel() >= MarlLogger::Verbose)
    {
        juce::String text ("query: ");
        for (const auto& f : query.filters)
        {
            text << "{ " << (int) f.type << ", " << f.key << ", [";
            for (const auto& v : f.values)
                text << v << ", ";
            text << "], " << f.sourceId << "};\n";
        }
        logger.logVerbose ("MarlDatabase::buildSearchDocument:", text, false);
    }

    return build (query, scope, userId, Settings::fromOptions());
}

juce::File LocalQueryDocument::searchesLogFile()
{
    return ResourceUtilities::getLogDirectory().getChildFile ("searches.log");
}

void LocalQueryDocument::appendToSearchesLog (const juce::File& file, bsoncxx::document::view filter)
{
    const auto entry = juce::String (bsoncxx::to_legacy_json (filter)) + "\n\n" + juce::String::repeatedString ("-", 20) + "\n\n";
    // A FileOutputStream on an existing file starts writing at its end, which makes this an
    // append; the buffer is flushed when the stream is destroyed.
    juce::FileOutputStream out (file, 16384);
    if (out.openedOk())
        out << entry.replace ("\n", "\r\n");
}
