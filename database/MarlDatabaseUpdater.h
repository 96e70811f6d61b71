#pragma once

#include "Mongo.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>

class MarlDatabase;

/** The migration thread ("DatabaseUpdater") that start-up hands older
    catalogue databases to. It migrates each database from its stored version
    up to MarlDatabase::currentDatabaseVersion one step at a time; the steps
    themselves are registered by the maintenance code (registerStep). A
    database that needs a step nobody registered fails the migration.

    Start-up polls only isThreadRunning() and, after the thread has ended,
    `success`, which holds the result of the last step run. */
class MarlDatabaseUpdater : public juce::Thread
{
public:
    /** One migration step of one database, from version `from` to from + 1,
        run on the migration thread with the updater's client. Returns success. */
    using Step = std::function<bool (MarlDatabaseUpdater&, const juce::String& databaseName)>;

    /** Settings of the progress dialog the migration shows. */
    struct DialogSettings
    {
        juce::String title { "Optimizing Databases" };
        juce::String progressMessage { "Optimizing database..." };
        juce::String contentText { "Optimizing databases for new version. " };
        int contentColourId = 0x2000126;
    };

    MarlDatabaseUpdater (juce::StringArray databaseNames,
                         mongocxx::client& client,
                         juce::StringArray collectionNames,
                         MarlDatabase& database);
    ~MarlDatabaseUpdater() override;

    /** The "version" of the database's version document (the first "misc"
        document with a "version" field): 32- and 64-bit integers as they are,
        a double truncated, any other type 0; 0 without such a document or for
        an empty name. Driver exceptions are not caught. */
    int getStoredDatabaseVersion (const juce::String& databaseName);
    /** Whether the version document's "inprogress" is the boolean true. */
    bool isMigrationInProgress (const juce::String& databaseName);
    /** Writes the version document's "version" and "inprogress". */
    void setStoredDatabaseVersion (const juce::String& databaseName, int version, bool inProgress);

    void run() override;

    /** The client to use: the thread's own while it runs. For the steps. */
    mongocxx::client& getClient() noexcept { return *workingClient; }

    /** Registers the step from `fromVersion` to fromVersion + 1 (process-wide). */
    static void registerStep (int fromVersion, Step step);
    static void clearSteps();

    const juce::StringArray databaseNames;
    mongocxx::client& client;
    /** "sounds", "misc", "system", the user's collections collection, "userLibs". */
    const juce::StringArray collectionNames;
    MarlDatabase& database;
    DialogSettings dialog;
    std::atomic<bool> success { true };

private:
    /** The message thread's client before the thread runs, the thread's own
        client while it runs. */
    mongocxx::client* workingClient = &client;

    bool migrate (const juce::String& databaseName);

    static std::map<int, Step>& steps();
    static juce::CriticalSection& stepsLock();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlDatabaseUpdater)
};
