#pragma once

#include "SearchQuery.h"

#include <Mongo.h>

/** The filter document with which the local source finds sounds: the
    user's scope, the collection and last-import filters, the thesaurus,
    and the words matched through the full-text index ($text) or through
    case-insensitive patterns on `searchable`. build() is a pure function;
    buildAndLog() also appends the document to "searches.log". */
class LocalQueryDocument
{
public:
    /** Which sounds the signed-in user may see. */
    enum UserIdScope : int
    {
        System = 0,
        User = 1,
        SystemAndUser = 2
    };

    /** The settings that shape the document. */
    struct Settings
    {
        bool thesaurusEnabled = true;
        bool useWordBoundaries = false;
        bool useLookAhead = true;

        /** The stored settings (ThesaurusEnabled, useRegexWordBoundaries,
            useRegexLookAhead). */
        static Settings fromOptions();
    };

    struct Result
    {
        bsoncxx::document::value filter;
        /** A $text condition was built (the only case a text-score sort
            may be asked for). */
        bool hasTextCondition = false;
    };

    /** { $and: [scope, filters..., text, exclusion, regex] }, or {} when no
        condition was made. `userId` is the signed-in user's id. */
    static Result build (Search::Query query, int scope, const juce::String& userId, const Settings& settings);

    /** build() with the stored settings, the entry appended to the searches
        log, and the filters described in a verbose log line. Message thread. */
    static Result buildAndLog (const Search::Query& query, int scope, const juce::String& userId);

    /** buildAndLog() without the searches log entry, for a caller that
        appends it itself once its query is on its way. Message thread. */
    static Result buildAndDescribe (const Search::Query& query, int scope, const juce::String& userId);

    /** "searches.log" in the log folder. */
    static juce::File searchesLogFile();
    /** Appends one entry (legacy extended JSON, CRLF line ends, a line of
        dashes); a file that cannot be opened is skipped silently. */
    static void appendToSearchesLog (const juce::File& file, bsoncxx::document::view filter);
};
