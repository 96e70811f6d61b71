#pragma once

#include "MigrationProgressView.h"
#include "Mongo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class MarlDatabase;

/** The migration thread ("DatabaseUpdater") that start-up hands older
    catalogue databases to. It migrates each database from its stored version
    up to MarlDatabase::currentDatabaseVersion one step at a time, setting
    "inprogress" while a step runs, so that a step cut short (a crash, a kill)
    runs again at the next start. A database that needs a step nobody
    registered fails the migration.

    The steps from 6 to 13 only raise the version: this program reads those
    catalogues as they are. What it cannot read is the legacy "userLibs"
    collection of collection documents: a database holding any fails the
    migration before anything is written, with the reason in the log, and is
    left as it was rather than stamped current with its collections out of
    sight.

    While it works, and when the application shows a window, the updater
    shows its progress dialog ("Optimizing Databases"), a view the database
    object's makeMigrationProgressView supplies, and advances its bar by
    step.

    Start-up polls only isThreadRunning() and, after the thread has ended,
    `success`, which holds the result of the last step run. */
class MarlDatabaseUpdater : public juce::Thread
{
public:
    /** One migration step of one database, from version `from` to from + 1,
        run on the migration thread with the updater's client. Returns success. */
    using Step = std::function<bool (MarlDatabaseUpdater&, const juce::String& databaseName)>;

    /** Settings of the progress dialog the migration shows. */
    using DialogSettings = MigrationProgressView::Settings;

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
    /** The stored version as getStoredDatabaseVersion reads it, or nothing
        when the database has no version document: a catalogue whose
        creation never finished, not one of version 0. Driver exceptions
        (the version could not be read) are not caught. */
    std::optional<int> findStoredDatabaseVersion (const juce::String& databaseName);
    /** Whether the version document's "inprogress" is the boolean true. */
    bool isMigrationInProgress (const juce::String& databaseName);
    /** Writes the version document's "version" and "inprogress". */
    void setStoredDatabaseVersion (const juce::String& databaseName, int version, bool inProgress);

    void run() override;

    /** The client to use: the thread's own while it runs. For the steps. */
    mongocxx::client& getClient() noexcept { return *workingClient; }

    /** Registers the step from `fromVersion` to fromVersion + 1 (process-wide). */
    static void registerStep (int fromVersion, Step step);
    /** Removes every step, the built-in ones too. */
    static void clearSteps();
    /** Registers the built-in steps from 6 to 13 (done once on first use). */
    static void registerDefaultSteps();
    /** The oldest version the built-in steps migrate from. */
    static constexpr int oldestMigratableVersion = 6;

    /** Why the database cannot be migrated (legacy data this program cannot
        read); empty when it can. Reads only. */
    juce::String findUnreadableData (const juce::String& databaseName);

    /** The number of steps run and to run in this migration (any thread). */
    std::atomic<int> stepsDone { 0 }, stepsTotal { 0 };
    /** The progress dialog's component; null until shown. Message thread. */
    juce::Component* getDialog() const noexcept { return progressView != nullptr ? &progressView->getComponent() : nullptr; }

    const juce::StringArray databaseNames;
    mongocxx::client& client;
    /** "sounds", "misc", "system", the user's collections collection, "userLibs". */
    const juce::StringArray collectionNames;
    MarlDatabase& database;
    DialogSettings dialog;
    std::atomic<bool> success { true };
    /** Set when the thread ended without migrating because a stored version
        could not be read (the server did not answer): nothing was written,
        and start-up looks again instead of failing. */
    std::atomic<bool> versionUnreadable { false };

private:
    /** The message thread's client before the thread runs, the thread's own
        client while it runs. */
    mongocxx::client* workingClient = &client;

    bool migrate (const juce::String& databaseName);
    /** Message thread, posted from the migration thread. */
    void showDialog();
    void updateDialog();
    void hideDialog();

    std::unique_ptr<MigrationProgressView> progressView;

    static std::map<int, Step>& steps();
    static bool& defaultsInstalled();
    static juce::CriticalSection& stepsLock();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarlDatabaseUpdater)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlDatabaseUpdater)
};
