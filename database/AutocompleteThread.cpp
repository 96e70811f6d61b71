/*
 * Looks up word completions on a background thread, through a MongoDB client that belongs to that
 * thread alone. setConnection prepares the client while the thread is stopped. run then has the
 * server filter, deduplicate and sort the words that match patternFor (prefix), and replaces
 * results only once the whole cursor has been read. The broadcaster is told after each run, even
 * when nothing new came back.
 */
#include "AutocompleteThread.h"

#include "DatabaseLog.h"

#include <DatabaseFieldNames.h>
#include <SearchConstants.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;

juce::String AutocompleteThread::patternFor (const juce::String& prefix)
{
    return "^" + Search::escapeRegexCharacters (prefix);
}

void AutocompleteThread::setConnection (const juce::String& connectionString)
{
    jassert (! isThreadRunning());
    // A client that could not be built leaves a null pointer, so the same string is tried again
    // instead of being taken as done.
    if (client != nullptr && connectionString == clientConnection)
        return;
    client.reset();
    clientConnection = connectionString;
    try
    {
        client = std::make_unique<mongocxx::client> (mongocxx::uri (connectionString.toStdString()));
    }
    catch (const std::exception& e)
    {
        DatabaseLog::error ("AutocompleteThread:", e.what());
    }
}

void AutocompleteThread::run()
{
    if (client != nullptr)
    {
        try
        {
            const auto field = metadata::searchableTokens.toString().toStdString();
            auto sounds = (*client)[databaseName.toStdString()]["sounds"];
            // The distinct words that begin with the prefix, in code-point
            // order: the documents holding one, each of their words, the
            // words that begin so, once each. The server answers this from
            // the keys of its index on the words when it has one.
            const auto holdsPrefix = make_document (kvp (field, bsoncxx::types::b_regex { patternFor (prefix).toStdString(), {} }));
            // Matching twice is needed: for the prefix "ra" a sound with the words "rain" and
            // "wind" passes the first match, the unwind splits it in two, and the second match
            // drops "wind".
            const auto words = make_array (make_document (kvp ("$match", holdsPrefix.view())),
                                           make_document (kvp ("$unwind", "$" + field)),
                                           make_document (kvp ("$match", holdsPrefix.view())),
                                           make_document (kvp ("$group", make_document (kvp ("_id", "$" + field)))),
                                           make_document (kvp ("$sort", make_document (kvp ("_id", 1)))));

            juce::StringArray sorted;
            for (const auto& doc : sounds.aggregate (words.view()))
            {
                if (threadShouldExit())
                    break;
                const auto word = doc["_id"];
                if (! word || word.type() != bsoncxx::type::k_string)
                    continue;
                const auto text = word.get_string();
                sorted.add (juce::String::fromUTF8 (text.data(), (int) text.size()));
            }
            // A stopped run leaves the loop with a partial list, which must not replace the
            // earlier completions.
            if (! threadShouldExit())
                results = sorted;
        }
        catch (const std::exception& e)
        {
            // The previous completions stay offered.
            DatabaseLog::warning ("AutocompleteThread::run:", e.what());
        }
    }
    changeBroadcaster.sendChangeMessage();
}
