/*
 * Brackets a copy of the catalogue between a server-wide write lock and its release, with the way
 * to reach the server passed in as a function.
 */
#include "CatalogueBackup.h"

#include <MarlDatabase.h>
#include <MarlLogger.h>
#include <driver/BsonValue.h>
#include <driver/MongoDatabase.h>

namespace
{
constexpr const char* source = "ResourceUtilities::createDataBackup";
}

juce::String CatalogueBackup::createWithWritesHeld (const AdminCommand& admin, const std::function<juce::String()>& copy)
{
    if (! admin (R"({"fsync": 1, "lock": true})"))
    {
        MarlLogger::getInstance().logError (source, "The database server did not hold its writes; no backup was made");
        return {};
    }

    const auto path = copy();

    // Runs even when copy returned an empty path, because the server would otherwise go on
    // blocking writes. A failed release is only logged: the copy is already made, so its path is
    // still returned.
    if (! admin (R"({"fsyncUnlock": 1})"))
        MarlLogger::getInstance().logError (source, "The database server did not release its writes after the backup");
    return path;
}

CatalogueBackup::AdminCommand CatalogueBackup::adminCommandOf (MarlDatabase& database)
{
    // The function keeps a reference to the database, so it must not outlive it.
    return [&database] (const juce::String& commandJson) {
        auto entry = database.acquireClient (std::chrono::seconds (10));
        if (! entry.has_value())
            return false;
        try
        {
            // A refusal (ok 0) throws.
            (**entry)["admin"].run_command (bsoncxx::from_json (commandJson.toStdString()).view());
            return true;
        }
        catch (const std::exception& e)
        {
            MarlLogger::getInstance().logError (source, commandJson + ": " + e.what());
            return false;
        }
    };
}
