// MarlDatabase: creating a catalogue database and the indexes of its
// collections.

#include "MarlDatabase.h"

#include "CollectionConstants.h"
#include "DatabaseFieldNames.h"
#include "DatabaseLog.h"
#include "Options.h"

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
std::string field (const juce::Identifier& id)
{
    return id.toString().toStdString();
}
} // namespace

// Spaces and dots become underscores because MongoDB forbids both in database names. "My Kit v1.2"
// gives the prefix followed by "My_Kit_v1_2", and "a b" and "a.b" lead to the same database.
juce::String MarlDatabase::makeFullDatabaseName (const juce::String& name)
{
    return databasePrefix + name.replace (" ", "_").replace (".", "_");
}

// Sets up the catalogue in place: "system" and "dbOpsQueue" start again empty, while other
// collections of an existing database with that name stay as they are.
void MarlDatabase::createDatabase (const juce::String& name, const juce::String& displayName)
{
    if (name.isEmpty() || ! client.has_value())
        return;

    const auto fullName = makeFullDatabaseName (name);
    // The name has to change before the writes below, because createRootCollections() looks the
    // database up through getCurrentDatabaseName().
    setCurrentDatabaseName (fullName);
    if (auto* options = Options::getInstance())
        options->writeStringOption (Options::optionCurrentDatabase, fullName, {});

    auto db = (**client)[fullName.toStdString()];
    try
    {
        db["system"].drop();
        db.create_collection ("system");
        ensureUserCollectionIndexes (db, "system");
        db["dbOpsQueue"].drop();
        db.create_collection ("dbOpsQueue");
        mongocxx::options::update upsert;
        upsert.upsert = true;
        // Matching on the existence of "version" keeps one version document in "misc": the first
        // run inserts it, later runs update it, and the key/value documents there are left alone.
        db["misc"].update_one (make_document (kvp ("version", make_document (kvp ("$exists", true)))),
                               make_document (kvp ("$set", make_document (kvp ("version", currentDatabaseVersion), kvp ("inprogress", false)))),
                               upsert);
        // This gives false while there is no user collection name, which is accepted here:
        // updateCollection() makes the root later, when the first heading arrives.
        createRootCollections();
        updateDatabaseNames();
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
        return;
    }
    catch (const std::exception& e)
    {
        DatabaseLog::error ("MarlDatabase::createDatabase:", e.what());
    }

    if (displayName.isNotEmpty() && client.has_value())
    {
        try
        {
            mongocxx::options::replace upsert;
            upsert.upsert = true;
            // The replacement is the whole document, so it must repeat the key field; otherwise
            // the next call would not find it and would insert another.
            db["misc"].replace_one (make_document (kvp (field (misc::key), field (misc::name))),
                                    make_document (kvp (field (misc::key), field (misc::name)), kvp (field (misc::value), displayName.toStdString())),
                                    upsert);
        }
        catch (const mongocxx::exception&)
        {
            mongoFailure();
        }
        updateDatabaseNames();
    }
}

void MarlDatabase::ensureUserCollectionIndexes (const mongocxx::database& db, const juce::String& name)
{
    try
    {
        db[name.toStdString()].create_index (make_document (kvp (CollectionInfoFields::syncStateProperty.toStdString(), -1)));
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
    }
    catch (const std::exception& e)
    {
        DatabaseLog::error ("MarlDatabase::ensureUserCollectionIndexes:", e.what());
    }
}

// One try block covers the whole list, so the first index that the server refuses also ends the
// creation of those after it. Indexes that already exist in the same form are left alone.
void MarlDatabase::ensureSoundsCollectionIndexes (const mongocxx::database& db, const juce::String& name)
{
    try
    {
        auto sounds = db[name.toStdString()];
        mongocxx::options::index unique;
        unique.unique = true;

        sounds.create_index (make_document (kvp (field (metadata::filePath), 1)));
        // Unique as a pair: the same uuid may be stored once for each user, but a second document
        // with both values equal is refused.
        sounds.create_index (make_document (kvp (field (metadata::uuid), -1), kvp (field (metadata::userId), -1)), unique);
        sounds.create_index (make_document (kvp (field (metadata::searchable), "text")));
        sounds.create_index (make_document (kvp (field (metadata::category), -1)));
        sounds.create_index (make_document (kvp (field (metadata::userLib), -1)));
        sounds.create_index (make_document (kvp (field (metadata::collectionsToSync), -1)));
        sounds.create_index (make_document (kvp (field (metadata::userId), -1)));
        sounds.create_index (make_document (kvp (field (metadata::uuid), -1)));
        sounds.create_index (make_document (kvp (field (metadata::soundID), -1)));
        // The search field's completions are read from this index's keys.
        sounds.create_index (make_document (kvp (field (metadata::searchableTokens), 1)));
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
    }
    catch (const std::exception& e)
    {
        DatabaseLog::error ("MarlDatabase::ensureSoundsCollectionIndexes:", e.what());
    }
}
