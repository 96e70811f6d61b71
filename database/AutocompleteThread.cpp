#include "AutocompleteThread.h"

#include "DatabaseLog.h"

#include <DatabaseFieldNames.h>
#include <SearchConstants.h>

#include <set>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

juce::String AutocompleteThread::patternFor (const juce::String& prefix)
{
    return "^" + Search::escapeRegexCharacters (prefix);
}

void AutocompleteThread::setConnection (const juce::String& connectionString)
{
    jassert (! isThreadRunning());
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
            const auto wanted = prefix.toStdString();
            const auto field = metadata::searchableTokens.toString().toStdString();
            auto sounds = (*client)[databaseName.toStdString()]["sounds"];
            // Only the words travel: the documents' other fields are not needed.
            mongocxx::options::find options;
            options.projection = make_document (kvp (field, 1), kvp ("_id", 0));
            auto cursor = sounds.find (make_document (kvp (field, bsoncxx::types::b_regex { patternFor (prefix).toStdString(), {} })), options);

            // std::string orders by byte, which for UTF-8 is code-point order.
            std::set<std::string> found;
            for (const auto& doc : cursor)
            {
                if (threadShouldExit())
                    break;
                const auto tokens = doc[field];
                if (! tokens || tokens.type() != bsoncxx::type::k_array)
                    continue;
                for (const auto& token : tokens.get_array())
                {
                    if (token.type() != bsoncxx::type::k_string)
                        continue;
                    const auto text = token.get_string();
                    if (text.size() >= wanted.size() && std::string_view (text).compare (0, wanted.size(), wanted) == 0)
                        found.emplace (text);
                }
            }

            juce::StringArray sorted;
            for (const auto& text : found)
                sorted.add (juce::String::fromUTF8 (text.data(), (int) text.size()));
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
