/*
 * Brings catalogue databases up to the current version on a background thread and reports progress
 * to a view on the message thread. run takes a pooled client, adds up the steps ahead and passes
 * the databases one by one to migrate, stopping at the first failure. migrate reads the stored
 * version, checks for unreadable data, then runs the registered step for each version and records
 * every move in the "misc" collection. The step table is shared process-wide and guarded by
 * stepsLock. The two atomic step counters carry progress across threads, and the view is touched
 * only from calls posted to the message thread and from the destructor.
 */
#include "MarlDatabaseUpdater.h"

#include "DatabaseLog.h"
#include "MarlDatabase.h"

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
// Reads and writes must select the same document, so this filter matches the one
// setStoredDatabaseVersion updates with. An empty result means that no document in "misc" has a
// "version" field.
std::optional<bsoncxx::document::value> findVersionDocument (mongocxx::client& client, const juce::String& databaseName)
{
    return client[databaseName.toStdString()]["misc"].find_one (make_document (kvp ("version", make_document (kvp ("$exists", true)))));
}
} // namespace

MarlDatabaseUpdater::MarlDatabaseUpdater (juce::StringArray names, mongocxx::client& c, juce::StringArray collections, MarlDatabase& db)
    : juce::Thread ("DatabaseUpdater"), databaseNames (std::move (names)), client (c), collectionNames (std::move (collections)), database (db)
{
}

MarlDatabaseUpdater::~MarlDatabaseUpdater()
{
    // The thread uses this object's members, so it has to end before they are destroyed. It gets
    // up to ten seconds, and run looks at the exit request only between databases, not between
    // steps.
    stopThread (10000);
    if (progressView != nullptr)
        progressView->hide (false);
}

// The table is built on first use, so a registration made during static initialisation finds it
// ready. Callers hold stepsLock while they use the reference.
std::map<int, MarlDatabaseUpdater::Step>& MarlDatabaseUpdater::steps()
{
    static std::map<int, Step> registered;
    return registered;
}

bool& MarlDatabaseUpdater::defaultsInstalled()
{
    static bool installed = false;
    return installed;
}

void MarlDatabaseUpdater::registerDefaultSteps()
{
    const juce::ScopedLock sl (stepsLock());
    // Set here and in clearSteps, so that run does not install the built-in steps again over a
    // table somebody has already arranged.
    defaultsInstalled() = true;
    // Catalogues from 6 on hold sounds, trees and settings in the form this
    // program reads; their steps only raise the version (the loop stamps it).
    for (int from = oldestMigratableVersion; from < MarlDatabase::currentDatabaseVersion; ++from)
        steps()[from] = [] (MarlDatabaseUpdater&, const juce::String&) { return true; };
}

juce::String MarlDatabaseUpdater::findUnreadableData (const juce::String& databaseName)
{
    // Index 4 is the legacy name in the order the header gives for collectionNames; a shorter list
    // falls back to the usual name.
    const auto legacy = collectionNames.size() > 4 ? collectionNames[4] : juce::String ("userLibs");
    const auto count = (*workingClient)[databaseName.toStdString()][legacy.toStdString()].count_documents ({});
    if (count > 0)
        return juce::String (count) + " collection documents in the legacy \"" + legacy + "\" collection, which this version cannot read";
    return {};
}

juce::CriticalSection& MarlDatabaseUpdater::stepsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void MarlDatabaseUpdater::registerStep (int fromVersion, Step step)
{
    const juce::ScopedLock sl (stepsLock());
    // The last registration for a version wins. Since registerDefaultSteps assigns to the same
    // keys, a replacement for a built-in step has to be registered after the defaults are
    // installed.
    steps()[fromVersion] = std::move (step);
}

void MarlDatabaseUpdater::clearSteps()
{
    const juce::ScopedLock sl (stepsLock());
    // Marks the defaults as installed although the table is now empty; otherwise the next run
    // would put them back.
    defaultsInstalled() = true;
    steps().clear();
}

int MarlDatabaseUpdater::getStoredDatabaseVersion (const juce::String& databaseName)
{
    return findStoredDatabaseVersion (databaseName).value_or (0);
}

std::optional<int> MarlDatabaseUpdater::findStoredDatabaseVersion (const juce::String& databaseName)
{
    // An empty name gives 0 rather than nothing, so it is not mistaken for a catalogue whose
    // creation was cut short.
    if (databaseName.isEmpty())
        return 0;
    auto doc = findVersionDocument (*workingClient, databaseName);
    if (! doc)
        return std::nullopt;
    auto v = (*doc)["version"];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wswitch-enum" // the version is a number of one of three types; any other is none
    switch (v.type())
    {
        case bsoncxx::type::k_int32: return v.get_int32();
        case bsoncxx::type::k_int64: return static_cast<int> (v.get_int64());
        case bsoncxx::type::k_double: return static_cast<int> (v.get_double());
        default: return 0;
    }
#pragma GCC diagnostic pop
}

bool MarlDatabaseUpdater::isMigrationInProgress (const juce::String& databaseName)
{
    if (databaseName.isEmpty())
        return false;
    auto doc = findVersionDocument (*workingClient, databaseName);
    if (! doc)
        return false;
    auto flag = (*doc)["inprogress"];
    // The element is tested before its type because the field may be absent, and the type before
    // the value because get_bool throws on any other type.
    return flag && flag.type() == bsoncxx::type::k_bool && flag.get_bool();
}

void MarlDatabaseUpdater::setStoredDatabaseVersion (const juce::String& databaseName, int version, bool inProgress)
{
    mongocxx::options::update upsert;
    // With upsert the first write creates the document when none matches. $set changes both fields
    // in a single update and leaves the document's other fields alone.
    upsert.upsert = true;
    (*workingClient)[databaseName.toStdString()]["misc"].update_one (
        make_document (kvp ("version", make_document (kvp ("$exists", true)))),
        make_document (kvp ("$set", make_document (kvp ("version", version), kvp ("inprogress", inProgress)))),
        upsert);
}

void MarlDatabaseUpdater::run()
{
    {
        // Held over both the check and the registration, so two updaters starting together cannot
        // both install the defaults.
        const juce::ScopedLock sl (stepsLock()); // re-entrant
        if (! defaultsInstalled())
            registerDefaultSteps();
    }

    // A client is used by one thread at a time: the migration takes one of its
    // own rather than sharing the message thread's.
    auto own = database.acquireClient (std::chrono::seconds (10));
    if (! own)
    {
        DatabaseLog::error ("MarlDatabaseUpdater::run:", "Timed out acquiring mongo client from pool (pool starved).");
        success = false;
        return;
    }
    // Declared after own, so it is destroyed first: workingClient points back at the constructor's
    // client before the pooled one is released.
    const juce::ScopedValueSetter<mongocxx::client*> restore (workingClient, own->get(), &client);

    // The number of steps ahead, for the progress bar.
    int total = 0;
    try
    {
        for (const auto& name : databaseNames)
            if (name.isNotEmpty())
                total += juce::jmax (0, MarlDatabase::currentDatabaseVersion - getStoredDatabaseVersion (name));
    }
    catch (const mongocxx::exception& e)
    {
        // A failed read only leaves the total short. The loop below still runs, and migrate reads
        // each version again and decides for itself.
        database.mongoFailure (e, true);
    }
    stepsTotal = total;
    stepsDone = 0;

    // The posted calls may be delivered after this object is deleted; the weak reference is null
    // by then and they do nothing.
    juce::WeakReference<MarlDatabaseUpdater> self (this);
    juce::MessageManager::callAsync ([self] { if (self != nullptr) self->showDialog(); });

    for (const auto& name : databaseNames)
    {
        if (threadShouldExit())
            break;
        if (name.isEmpty())
            continue;
        // Databases after a failed one are not touched. An exit request leaves success as the last
        // finished database set it.
        success = migrate (name);
        if (! success)
            break;
    }

    juce::MessageManager::callAsync ([self] { if (self != nullptr) self->hideDialog(); });
}

// Posted by run, so a short migration may be over before this is called. The isThreadRunning test
// then keeps a view from appearing after the work is done.
void MarlDatabaseUpdater::showDialog()
{
    // A notice over the application's window; nothing to show without one.
    if (juce::TopLevelWindow::getNumTopLevelWindows() == 0 || ! isThreadRunning())
        return;

    if (progressView == nullptr && database.getMigrationProgressViewMaker() != nullptr)
        progressView = database.getMigrationProgressViewMaker()();
    if (progressView == nullptr)
        return;
    progressView->show (dialog);
    // Steps may have finished before the view existed, so the bar is brought up to date at once.
    updateDialog();
}

void MarlDatabaseUpdater::updateDialog()
{
    if (progressView == nullptr)
        return;
    const auto total = stepsTotal.load();
    // With 2 of 8 steps done the bar stands at 0.25. A total of 0 gives 0 instead of a division by
    // zero.
    progressView->setProgress (dialog.progressMessage, total > 0 ? (float) stepsDone.load() / (float) total : 0.0f);
}

void MarlDatabaseUpdater::hideDialog()
{
    if (progressView != nullptr)
        progressView->hide (true);
}

// Returns true when the database is, or has become, current. The version read has its own try
// block because a failure there is worth another attempt by start-up, while a later driver failure
// counts as a failed migration.
bool MarlDatabaseUpdater::migrate (const juce::String& databaseName)
{
    const juce::String source ("MarlDatabaseUpdater::run:");
    std::optional<int> stored;
    try
    {
        stored = findStoredDatabaseVersion (databaseName);
    }
    catch (const mongocxx::exception& e)
    {
        // Nothing is written on a version that could not be read; start-up
        // asks again rather than failing on a read that may work a moment
        // later.
        database.mongoFailure (e, true);
        versionUnreadable = true;
        return false;
    }

    try
    {
        if (! stored.has_value())
        {
            // No version document: a catalogue whose creation was cut short
            // (the server ended in between). With no sounds in it there is
            // nothing to migrate; it is finished at the newest version.
            // One that holds sounds is older than versions and cannot be read.
            const auto soundsName = collectionNames.isEmpty() ? juce::String ("sounds") : collectionNames[0];
            const auto sounds = (*workingClient)[databaseName.toStdString()][soundsName.toStdString()].count_documents ({});
            // A database that does hold sounds falls through and is treated as version 0. The
            // built-in steps begin at 6, so unless a step for 0 was registered it ends in the "No
            // migration" error with nothing written.
            if (sounds == 0)
            {
                DatabaseLog::warning (source, databaseName + " has no version; its creation is finished at version "
                                                  + juce::String (MarlDatabase::currentDatabaseVersion));
                setStoredDatabaseVersion (databaseName, MarlDatabase::currentDatabaseVersion, false);
                return true;
            }
        }

        int version = stored.value_or (0);
        // A version above the current one is accepted too, and is never lowered.
        if (version >= MarlDatabase::currentDatabaseVersion && ! isMigrationInProgress (databaseName))
            return true;

        // An interrupted step at the newest version only needs its flag cleared.
        if (version >= MarlDatabase::currentDatabaseVersion)
        {
            setStoredDatabaseVersion (databaseName, version, false);
            return true;
        }

        // Nothing is written to a database this version cannot read.
        const auto unreadable = findUnreadableData (databaseName);
        if (unreadable.isNotEmpty())
        {
            DatabaseLog::error (source, "Cannot migrate " + databaseName + " from version " + juce::String (version) + ": " + unreadable);
            return false;
        }
        if (isMigrationInProgress (databaseName))
            DatabaseLog::verbose (source, "Resuming the interrupted migration of " + databaseName + " from version " + juce::String (version));

        while (version < MarlDatabase::currentDatabaseVersion)
        {
            // The step is copied under the lock and run outside it, so a long step does not block
            // registration, and clearSteps cannot destroy the function while it runs.
            Step step;
            {
                const juce::ScopedLock sl (stepsLock());
                if (auto it = steps().find (version); it != steps().end())
                    step = it->second;
            }
            if (step == nullptr)
            {
                DatabaseLog::error (source, "No migration of " + databaseName + " from version " + juce::String (version));
                return false;
            }
            // The old version is stored with the flag set before the step starts. A step that
            // fails or is cut short leaves both in place and runs again next time, so a step must
            // cope with its own half-finished work.
            setStoredDatabaseVersion (databaseName, version, true);
            if (! step (*this, databaseName))
            {
                DatabaseLog::error (source, "Migration of " + databaseName + " from version " + juce::String (version) + " failed");
                return false;
            }
            ++version;
            // The new version and the cleared flag go out in one update, so no reader sees one
            // without the other. Going from 7 to 8 the document holds 7/true during the step and
            // 8/false after it.
            setStoredDatabaseVersion (databaseName, version, false);
            ++stepsDone;
            juce::WeakReference<MarlDatabaseUpdater> self (this);
            juce::MessageManager::callAsync ([self] { if (self != nullptr) self->updateDialog(); });
        }
        return true;
    }
    catch (const mongocxx::exception& e)
    {
        database.mongoFailure (e, true);
        return false;
    }
}
