#pragma once

#include "AutocompleteThread.h"
#include "BatchOperation.h"
#include "CollectionCacheSaver.h"
#include "MigrationProgressView.h"
#include "Mongo.h"
#include "OptionListener.h"
#include "ServerChildProcess.h"
#include "ServerProcessSweep.h"
#include "ServerWatch.h"

#include <TimerDeleteThreadPool.h>
#include <sound/SoundResultList.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CollectionInfo;
class MarlDatabaseUpdater;

class MarlSound;
namespace DatabaseThreadJob
{
class DatabaseThreadJobManager;
}

/** The catalogue: the library's sounds and collections in the document
    server, and the server itself (the mongod child process, the connection
    pool, the start-up state machine, catalogue creation, failure reporting,
    the restartable bulk jobs).

    Its face is five groups of calls: writes, queries (with the search's
    entry points: local finds, autocomplete, search history), collections,
    maintenance (server, pool, start-up, failures, bulk jobs, quitting), and
    listeners and hooks. Everything else is private: the pools, the threads,
    the jobs and the broadcasters are the object's own. The search starts a
    find by handing over its job (startFind) and keeps the handle it gets
    back; the widgets copy the completions out (getAutocompleteResults) when
    the autocomplete broadcaster tells them. Tests reach the private state
    through MarlDatabaseTestAccess.

    The class is split in files by concern: MarlDatabase.cpp (the object
    itself), MarlDatabaseServer.cpp (process supervision),
    MarlDatabaseConnection.cpp (adoption and pool), MarlDatabaseStartup.cpp
    (state machine), MarlDatabaseCatalogue.cpp (databases and indexes),
    MarlDatabaseFailures.cpp (error handler and sort memory),
    MarlDatabaseJobs.cpp (bulk-job reload), MarlDatabaseStoreServices.cpp
    (the few store operations start-up needs), MarlDatabaseSearch.cpp (finds,
    autocomplete, history), and the library store's MarlDatabaseSounds.cpp,
    MarlDatabaseEdits.cpp, MarlDatabaseWriteBack.cpp,
    MarlDatabaseCollections.cpp, MarlDatabaseTreeEdits.cpp and
    MarlDatabaseMembership.cpp.

    Threads: everything runs on the message thread except acquireClient,
    mongoFailure, getCurrentDatabaseName and isReady, which any thread may
    call, and the calls marked otherwise. Worker threads never use the
    message thread's client; they take their own through acquireClient. */
class MarlDatabase : public juce::ChangeBroadcaster,
                     private OptionListener,
                     private juce::ChangeListener,
                     public CollectionCacheSaver
{
public:
    MarlDatabase();
    ~MarlDatabase() override;

    //==============================================================================
    /** A one-shot debounce: arm it with 500 ms only while it is not running;
        when it fires it stops itself and runs the callback once. */
    class DebounceTimer : public juce::Timer
    {
    public:
        std::function<void()> callback;

        /** Starts the timer unless it is already running. */
        void trigger (int milliseconds = 500)
        {
            if (! isTimerRunning())
                startTimer (milliseconds);
        }

        void timerCallback() override
        {
            stopTimer();
            jassert (callback != nullptr);
            if (callback != nullptr)
                callback();
        }
    };

    /** Start-up states (initState). */
    enum InitState
    {
        initStateCheckingForExistingService = 0,
        initStateWaitingForLaunch = 1,
        initStateWaitingForDatabaseToBecomeAvailable = 2,
        initStateWaitingMemoryAdjustment = 3,
        initStateUpdatingDatabase = 4,
        initStateWaitingForUserLogin = 5,
        initStateCompleted = 6,
        initStateFailed = 7
    };

    /** The newest catalogue version this program reads and writes. */
    static constexpr int currentDatabaseVersion = 14;
    static constexpr const char* databasePrefix = "holtHarkwell_";
    static constexpr const char* productName = "Harkwell";
    static constexpr const char* minimumServerVersion = "4.4.18";
    /** The log size above which the server is asked to rotate its log. */
    static constexpr juce::int64 maximumServerLogSize = 63753420;
    static constexpr juce::int64 sortMemoryStepBytes = 671088640;
    /** State 3 retries the sort-memory command on this many ticks, then goes on
        without it. */
    static constexpr int maximumMemoryAdjustmentTicks = 20;

    //==============================================================================
    // Writes: the sounds' documents (the upsert queue, edits, write-back into
    // the files, the batch operations) and the search history.
    //==============================================================================

    static bsoncxx::document::value createDocument (MarlSound& record);
    /** Once per catalogue, at start-up: queues the saved job that gives the
        sounds without completion words theirs (TokenFillJob). */
    void fillSearchableTokensOnce();
    static void addProperty (const bsoncxx::document::view& document, const juce::Identifier& field, MarlSound& record);
    /** The filter with which the bulk upsert finds the stored document of a record. */
    static bsoncxx::document::value createUpsertFilter (const MarlSound& record, const juce::String& signedInUser);

    /** How a flush of the upsert queue went. */
    struct FlushResult
    {
        /** False when the queue was not written (no connection, or a failed
            write): the queue is kept for a later flush. */
        bool written = false;
        /** The ids ("marlUUID") of the records the server refused one by one
            (a duplicate key, a failed storage write). They are logged and
            leave the queue with the rest, so that one bad record can't hold
            it up for ever; a caller that needs every record stored treats
            them as a failure of its own. */
        juce::StringArray refusedIds;

        /** Written, and every record taken. */
        bool isComplete() const { return written && refusedIds.isEmpty(); }
    };

    /** Queues the record (moved in: pass a copy to keep one); more than
        10,000 queued records flush. Any thread. */
    void addQueuedSound (MarlSound record);
    int getNumQueuedSounds() const;
    /** Writes the queue into that database and says how it went. */
    FlushResult flushQueue (const juce::String& databaseName);
    FlushResult flushQueue (mongocxx::database& database);
    /** flushQueue for callers that only need to know whether the queue went
        out: false when nothing was written (no connection, or a failed
        write, which keeps the queue); records refused one by one are
        dropped (logged) and still count as written. */
    bool flushToMongo (const juce::String& databaseName);
    bool flushToMongo (mongocxx::database& database);

    /** Edits one field of a local sound in the record and its document; true
        when the stored document was changed, and only then are listeners told. */
    bool updateMetadataField (MarlSound& record, int field, const juce::String& value, bool clean);
    /** Deletes every sound of the current library whose "filePath" is null
        or absent. The number deleted; -1 without a message-thread client or
        on a database error (reported). Message thread. */
    int deleteSoundsWithoutPath();
    /** One edit for updateMetadataFields; `stored` is its outcome. */
    struct FieldEdit
    {
        MarlSound* record = nullptr;
        int field = 0;
        juce::String value;
        bool clean = false;
        /** False for a field that the file's BEXT and iXML blocks do not
            carry (the path): the record's blocks are then left as they are
            instead of being made again. */
        bool refreshFileBlocks = true;
        bool stored = false;
    };
    /** updateMetadataField over many sounds: each record changes as there,
        and the documents are written in one ordered bulk write (one by one
        when it is refused or leaves one unmatched, to learn each outcome).
        Sets each edit's `stored`, tells the listeners once when any document
        changed and returns how many did. Any thread, under the store's lock. */
    int updateMetadataFields (std::vector<FieldEdit>& edits);
    void setPopularity (const juce::String& marlUUID, juce::int64 popularity);
    juce::int64 getHighestPopularity() const noexcept { return highestPopularity; }
    int getUserFlagIndex (const MarlSound* record);
    /** Removes the colour tag of every sound of the current catalogue, every
        user's. Returns how many documents lost one; -1 when the catalogue
        could not be changed. Message thread, under the store's lock. */
    int removeAllColourTags();
    bool canEditMetadata (std::vector<MarlSound*> sounds, juce::Array<CollectionInfo> collections);

    // -- Writing metadata back into audio files (MarlDatabaseWriteBack.cpp); the
    // caller's thread, calls on different files may overlap.

    /** The "bwav ..." values and "iXML" to write for the record (keys ignore
        case); refreshes the record's broadcast-wave and iXML fields first. */
    juce::StringPairArray getMetadataValuesToWrite (MarlSound* sound);
    /** Rewrites the file's "bext" and "iXML" chunks (AIFF: "iXML" only) from
        the record, and its ID3 picture when a picture file is given (an empty
        path means none); every other chunk is kept. True when rewritten;
        otherwise `whyNot`, when given, gets the reason for the user. */
    bool doMetadataReplacement (juce::File file, MarlSound* sound, juce::File picture, juce::String* whyNot = nullptr);
    /** Writes the record into its own file and, when that worked, sets its
        "dirty" to 0 and the catalogue's copy too, on the message thread.
        When the file was not written, `whyNot`, when given, gets the reason. */
    void writeSoundToDiskIfDirty (MarlSound& sound, juce::String* whyNot = nullptr);

    /** Tells the batch listeners synchronously, then starts the batch thread
        (batchThread, made on first use) over those rows of the results (the
        search manager's). Refused (false, nothing told) while a batch runs. */
    bool startBatchThread (juce::SparseSet<int> rows, int operation, BatchThreadDelegate* delegate, juce::String text, SoundResultList* results);

    /** Replaces the recent search texts (writeSearchHistory stores them). */
    void setSearchHistory (const juce::StringArray& history) { searchHistory = history; }

    /** Stores searchHistory in the "misc" collection (key "searchHistory",
        the entries joined with "|"); nothing without a message-thread client.
        Message thread. */
    void writeSearchHistory();

    //==============================================================================
    // Queries: lookups, counts and the catalogue's state, and the search's
    // entry points (local finds, autocomplete, history).
    //==============================================================================

    /** The sound with that id, else the one with that path; an empty record
        when none (or on a database error, which is reported). Any thread. */
    MarlSound findDocument (const juce::String& marlUUID, const juce::String& filePath);
    MarlSound findUserDocumentById (const juce::String& marlUUID, const juce::String& collectionId);

    std::int64_t getNumSounds() const noexcept { return numSounds.load(); }

    // -- Quit queries (message thread)

    bool isSearchBusy() const;
    bool isStoreBusy() const;

    /** The current catalogue database; any thread. */
    juce::String getCurrentDatabaseName() const;
    void setCurrentDatabaseName (const juce::String& name);

    /** The catalogue can be read on the message thread now: its start-up
        has reached state 4, the current library has a name and the
        message-thread client is held. */
    bool storeIsConnected() const;

    /** The user's recent search texts, newest first. Message thread. */
    const juce::StringArray& getSearchHistory() const noexcept { return searchHistory; }

    // -- Autocomplete (message thread)

    /** Posts a request for completions of `text`; the next kick serves the
        latest text once the thread is free. */
    void requestAutocomplete (const juce::String& text);
    /** One tick of the controller's 60 ms autocomplete timer. */
    void autocompleteKick();
    /** The completions of the last request that was served (a copy). */
    juce::StringArray getAutocompleteResults() const { return autocompleteResults; }
    /** Repeat the batch thread's first and second change broadcasters. */
    juce::ChangeBroadcaster& getFirstBatchBroadcaster() noexcept { return firstBatchBroadcaster; }
    juce::ChangeBroadcaster& getSecondBatchBroadcaster() noexcept { return secondBatchBroadcaster; }
    /** Sends a change message each time new completions are in
        (getAutocompleteResults). */
    juce::ChangeBroadcaster& getAutocompleteBroadcaster() noexcept { return autocompleteBroadcaster; }

    // -- Local finds: the search's entry point (message thread). The search makes
    // the job (a TimerDeleteThreadJobBase of its own kind); the database owns
    // the one-thread search pool that runs it and the slot of the current find.

    /** A local find can start now: start-up is past the sort-memory step, a
        library is current and the search pool exists. */
    bool canStartFind() const;
    /** Makes the job the current find and hands it to the search pool, which
        owns it from now on and deletes it once it has finished and its
        results are delivered. Returns the handle: the job, current until
        stopFind. */
    TimerDeleteThreadJobBase* startFind (std::unique_ptr<TimerDeleteThreadJobBase> job);
    /** The current find's handle; null when none. */
    TimerDeleteThreadJobBase* getCurrentFind() const noexcept { return currentSearchJob; }
    /** Queues the current find again, for its next block. */
    void continueFind();
    /** Tells the current find to stop and forgets it; nothing when none. */
    void stopFind();
    /** One block of a local find, on the find's thread (the search pool's):
        `readDocuments` takes the block's documents out of the find's cursor
        (false when the find must stop), and their records are then made on
        two threads, the find's and the catalogue's records thread, each
        taking the next document. The records thread is asked for before the
        documents are read, so that it is running when they are in; with
        `useRecordsThread` false (a block of one) the find's thread makes
        them alone. Appends the records in order; false when the read
        stopped or the find was told to stop meanwhile. Rethrows a failure
        of either thread. */
    bool readFindBlock (const juce::ThreadPoolJob& find, bool useRecordsThread,
                        const std::function<bool (std::vector<bsoncxx::document::value>& documents)>& readDocuments,
                        juce::Array<MarlSound>& sounds);

    //==============================================================================
    // Collections: the collection cache's persistence (CollectionCacheSaver),
    // the tree edits and the membership of sounds.
    //==============================================================================

    // -- The signed-in user's collections and tree root

    /** The user's collections collection: the user id + "_user"; an empty
        argument stands for the signed-in user; empty without a user. */
    juce::String getUserCollectionDbName (const juce::String& userId) const;
    /** Inserts the root document of the signed-in user's tree unless the tree
        has one; true when the root is in place (library store). */
    bool createRootCollections() override;

    static bsoncxx::document::value createMongoDocFromCollectionInfo (CollectionInfo collection);
    static CollectionInfo parseUserCollectionDoc (bsoncxx::document::view document);
    static juce::StringArray getStringArrayForElement (bsoncxx::document::element element);
    juce::Array<CollectionInfo> getSystemCollectionsWithClient (mongocxx::client& connection);
    std::optional<juce::Array<CollectionInfo>> getCollectionsByIdsThreadSafe (const juce::StringArray& ids);

    // CollectionCacheSaver
    bool saveCollectionToParent (const CollectionInfo& collection, const CollectionInfo& parent) override;
    juce::Array<CollectionInfo> getUserCollections() override;
    juce::Array<CollectionInfo> getSystemCollections() override;
    bool removeCollection (const CollectionInfo& collection) override;
    bool updateCollection (const CollectionInfo& collection) override;
    bool getNextBatchOfSoundsToSync (const juce::String& collectionId, std::function<void (juce::Array<MarlSound>, bool)> callback) override;
    void clearSyncCursorForCollection (const juce::String& collectionId) override;
    bool updateCollectionMembers (const CollectionInfo& collection, const juce::Array<MarlSound>& sounds, bool flush) override;
    bool removeCollectionMembers (const CollectionInfo& collection, const juce::StringArray& soundIds) override;
    /** Of the given sound ids, those whose documents of the collection's user
        still wait to upload a change of the collection; nullopt on failure. */
    std::optional<juce::StringArray> soundsWaitingForUpload (const CollectionInfo& collection, const juce::StringArray& soundIds);
    void updateMetadataSyncState (const juce::Array<MarlSound>& sounds, const CollectionInfo& collection,
                                  CollectionInfoFields::MetadataSyncState state, bool deleteUnused) override;
    CollectionInfo getRootUserCollection() override;

    /** Upserts the collection's document (and with `recursive` those of its
        descendants). True when every write was made. */
    bool saveUserCollection (const CollectionInfo& collection, bool recursive, bool matchIdOnly);
    /** Inserts a new collection document named `name` for a child of
        `parent` (into "system" when the parent is a system collection, else
        into the user's collections) and lists it under its section root.
        Returns the new record, or an empty record (no collection id) when
        either write failed; a document whose link failed is removed again. */
    CollectionInfo createNewUserCollection (const juce::String& name, const CollectionInfo& parent, const juce::String& watchedPath);
    /** Stores a new name on the collection's document. True when written. */
    bool renameUserCollection (const CollectionInfo& collection, const juce::String& newName);
    bool moveUserCollection (const CollectionInfo& collection, const CollectionInfo& newParent, int position);
    std::string copyUserCollection (const CollectionInfo& source, const CollectionInfo& newParent, CollectionInfo& copyRoot,
                                    int position, const juce::String& newName, bool markForSync);
    void deleteUserCollection (const CollectionInfo& collection);
    bool deleteUserCollections (const juce::Array<CollectionInfo>& collections);
    bool deleteUserCollectionsOfSameKind (const juce::Array<CollectionInfo>& collections, bool isSystem);
    bool adoptOrphanedCollections (const juce::String& collectionName, const juce::String& sectionId);

    void addSoundsToCollection (CollectionInfo collection, juce::Array<MarlSound> sounds, bool markForSync);
    void removeSoundsFromCollection (CollectionInfo collection, juce::Array<MarlSound> sounds, bool markForSync);
    bool removeSoundsByIdFromCollection (CollectionInfo collection, juce::StringArray soundIds, bool markForSync);
    void removeSoundsByIdFromCollectionAsync (CollectionInfo collection, juce::StringArray soundIds, bool markForSync);
    /** Told when the catalogue refused a change of a collection's sounds
        made by addSoundsToCollection, removeSoundsFromCollection or
        removeSoundsByIdFromCollection, with a sentence for the user that
        names the collection. The controller shows it on the status line.
        Called on the thread of the refused call (the message thread). */
    void setMembershipRefusedCallback (std::function<void (const juce::String& text)> callback) { onMembershipRefused = std::move (callback); }

    //==============================================================================
    // Maintenance: the server process, the pool, start-up, the catalogue's
    // databases, failure reporting, the saved bulk jobs and quitting.
    //==============================================================================

    // -- Server process supervision (message thread)

    /** The lowest port not in failedPorts, from firstPort up; also stored in
        portUsedForMongod. A result of portLimit or more means none is left. */
    int getFirstViablePort();
    /** Chooses the first port and enters state 0; does nothing when start-up
        has already begun. */
    void beginInitialization();
    /** Launches mongod on the port and checks it one launch-check delay later;
        retries as described with the launch check. onFinished is called exactly
        once, on the message thread: (true, port of the running child) or
        (false, last port tried). */
    void startDaemon (int port, int attemptsLeft, std::function<void (bool, int)> onFinished);
    /** SIGKILL to the own child when it runs; otherwise a sweep over stray
        servers of this product and user (SIGTERM, a grace period, SIGKILL). */
    void killDaemon();
    /** SIGTERM to the own child when it runs: the server finishes its
        command, keeps its index image valid for the next start and ends.
        Does not wait; whoever waits sends SIGKILL after serverStopGraceMs.
        Without a running child: the sweep, as killDaemon. */
    void stopDaemon();
    /** Stops listening to settings, stops the threads and jobs, releases the
        client and the pool, and stops the server (stopDaemon). Does not wait
        for the child; see isDaemonRunning. Safe to call twice. */
    void aboutToQuit();
    /** The own child exists and still runs. */
    bool isDaemonRunning();
    bool isServerProcessRunning() { return isDaemonRunning(); }
    /** Reads the server's version ("serverStatus") into mongodVersion. */
    juce::String getMongodVersion (mongocxx::client& c);
    /** "mongod: " + the version, taking one pooled client at most once. */
    juce::String getMongodVersionString();
    /** Rotates the server's log when it has grown past maximumServerLogSize. */
    void checkLogSize();
    /** Deletes all but the last `keep` rotated server logs ("mongo.log.*") in
        case-insensitive path order; returns whether there were more than keep. */
    static bool removeOldLogFiles (int keep);
    /** The status with which the server refuses a data folder it cannot use
        as it is (damaged or missing files, no permission, a full disk):
        launching again, or on another port, meets the same folder. */
    static constexpr int damagedDataFolderExitCode = 60;
    /** Why the server refused the data folder in the last launch, in its own
        words (its log's error line), or a generic text when it left none;
        empty while no launch was refused that way. Message thread. */
    juce::String getDataFolderProblem() const { return dataFolderProblem; }
    /** After the user has dealt with a refused data folder (a backup put
        back, a fresh folder): start-up begins again from the search for a
        server. Message thread. */
    void restartStartup();
    /** The server's error line before its "exiting with code 60" in the
        server log, after the first `from` bytes; empty when there is none. */
    static juce::String readDataFolderRefusal (const juce::File& serverLog, juce::int64 from);
    /** The command line of a launch on that port, executable first. */
    static juce::StringArray buildLaunchArguments (const juce::File& executable, int port);
    /** The bundled server executable. */
    static juce::File getMongodExecutable();
    static juce::File getServerLogFile();

    // -- Adopting a running server and the pool

    /** Probes a server already running on the port and adopts it when it
        qualifies (answers, data path of this product, version 4.4.18 or later):
        then pool and client are ready. */
    bool checkForClientConnectivity (int port);
    /** Launches the own server on portUsedForMongod and connects once it runs. */
    void startMongoDaemon();
    void onDaemonStarted (bool success, int port);
    /** A client of the caller's own: tries at once, then every 50 ms until
        the wait limit has passed. Empty when none became free or there is no
        pool. Any thread. */
    std::optional<mongocxx::pool::entry> acquireClient (std::chrono::milliseconds waitLimit);
    /** The same rule on a given pool (jobs keep the pool they were made with). */
    static std::optional<mongocxx::pool::entry> acquireClientFrom (std::shared_ptr<mongocxx::pool> pool, std::chrono::milliseconds waitLimit);
    /** The pool (shared with the jobs that hold it); null before connecting. */
    std::shared_ptr<mongocxx::pool> getPool() const;

    /** The server data path is this program's own data folder. */
    static bool isOwnDataFolder (const juce::String& dataPath);

    static juce::String buildProbeConnectionString (int port, int selectionTimeoutMs, int connectTimeoutMs);
    static juce::String buildOwnServerConnectionString (int port, int timeoutMs);

    // -- A server that ends while the program runs (message thread)

    /** What became of a server that ended under the program. */
    enum class ServerEvent
    {
        /** The server the program uses ended without being asked to. */
        ended,
        /** A new server was started on the same data folder and is in use. */
        restarted,
        /** No new server could be started; the state is initStateFailed. */
        failed
    };
    /** Sets who is told, on the message thread, of each event; set by the
        application controller. While start-up has not completed an ended
        server only begins start-up again (the start-up sequence reports a
        failure). */
    void setServerEventCallback (std::function<void (ServerEvent)> callback) { onServerEvent = std::move (callback); }
    int getServerRestarts() const noexcept { return serverRestarts; }

    // -- Start-up state machine (message thread)

    /** One step of start-up; called every 500 ms by the application controller
        while initializationBegun is true and initState is neither 6 nor 7. */
    void timerTick();
    /** Lists the catalogue databases and their display names. */
    void updateDatabaseNames();
    /** The catalogue is ready (state 6). Any thread. */
    bool isReady() const noexcept override { return initState.load() == initStateCompleted; }

    /** The controller's side of the start-up timer: begins initialization when
        it has not begun, otherwise ticks while the state is neither 6 nor 7. */
    void runStartupTimerStep();

    // -- Catalogue databases, collections and indexes (message thread)

    void createDatabase (const juce::String& name, const juce::String& displayName);
    void ensureUserCollectionIndexes (const mongocxx::database& db, const juce::String& name);
    void ensureSoundsCollectionIndexes (const mongocxx::database& db, const juce::String& name);
    /** "holtHarkwell_" + name with blanks and dots replaced by "_". */
    static juce::String makeFullDatabaseName (const juce::String& name);

    // -- Failure reporting (any thread)

    void mongoFailure (const mongocxx::exception& e, bool isFailure);
    void mongoFailure (const juce::String& text);
    void mongoFailure();

    /** The error the catalogue's server answers a write its disk has no
        room for with. */
    static constexpr int outOfDiskSpaceCode = 14031;
    /** The free space on the catalogue's disk from which writes are taken to
        have room again. */
    static constexpr juce::int64 diskRoomBytes = 4 * 1024 * 1024;
    /** The disk that holds the catalogue was full at the last refused write
        and has not had room since: changes are not being saved. Set by the
        failure handling (any thread), cleared on the message thread once the
        disk has room again; each change is broadcast. */
    bool isCatalogueDiskFull() const noexcept { return catalogueDiskFull.load(); }
    /** Sends the blocking-sort memory limit of the current step to the server
        (message thread; a call from another thread is handed to it). */
    void adjustMemoryUsage();
    juce::String getLastErrorMessage() const;
    std::int64_t getSortMemoryLimitBytes() const noexcept { return sortMemoryMultiplier.load() * sortMemoryStepBytes; }
    int getSortMemoryMultiplier() const noexcept { return sortMemoryMultiplier.load(); }

    bool isPortFailed (int port) const;
    void addFailedPort (int port);
    juce::Array<int> getFailedPorts() const;

    /** Counts the sound documents of the current database and notifies the
        count broadcaster (numFilesRecountTimer's callback; library store). */
    void recountSounds();

    // -- The signed-in account, as start-up and the bulk jobs need it. The web API
    // client's account object sets these; until then nobody is signed in.
    struct Account
    {
        /** The sign-in status; 3 means signed in. */
        std::function<int()> getStatus = [] { return 0; };
        /** The signed-in user's id; empty while nobody is signed in. */
        std::function<juce::String()> getUserId = [] { return juce::String(); };
    };
    /** The account as the web API client's account object set it. Any thread
        once set (the functions are set before start-up). */
    const Account& getAccount() const noexcept { return account; }
    void setAccount (Account newAccount) { account = std::move (newAccount); }

    /** Sets the maker of the migration's progress dialog; empty (the
        default), the migration shows nothing. The controller supplies the
        program's own dialog (MigrationProgressDialog). */
    void setMigrationProgressViewMaker (std::function<std::unique_ptr<MigrationProgressView>()> maker) { makeMigrationProgressView = std::move (maker); }
    const std::function<std::unique_ptr<MigrationProgressView>()>& getMigrationProgressViewMaker() const noexcept { return makeMigrationProgressView; }

    static constexpr int signedInStatus = 3;

    /** The port of the server in use (or the one being probed or launched). Any thread. */
    int getPortUsedForMongod() const noexcept { return portUsedForMongod.load(); }
    /** The start-up state (InitState). Any thread. */
    int getInitState() const noexcept { return initState.load(); }
    /** Start-up initialization has begun (message thread). */
    bool isInitializationBegun() const noexcept { return initializationBegun; }
    /** Recounts the sounds once, `milliseconds` from now, unless a recount is
        already waiting (the debounce of numFilesRecountTimer). Message thread. */
    void triggerRecount (int milliseconds = 500) { numFilesRecountTimer.trigger (milliseconds); }
    /** The catalogue databases' names and display names (updateDatabaseNames). */
    const juce::StringArray& getDatabaseNames() const noexcept { return databaseNames; }
    const juce::StringArray& getDatabaseDisplayNames() const noexcept { return databaseDisplayNames; }
    /** Start-up state 4 has made a migration (it may have ended). */
    bool hasDatabaseUpdater() const noexcept { return ! databaseUpdaters.isEmpty(); }
    /** The first migration's thread runs. */
    bool isDatabaseUpdaterRunning() const;

    /** Reloads the signed-in user's saved bulk jobs onto dbOpsPool. */
    void reloadSavedJobs();

    //==============================================================================
    // Listeners and hooks: the broadcasters (by reference, for add and remove)
    // and the callbacks the controller sets.
    //==============================================================================

    /** Sends a synchronous change message when the databases' names changed. */
    juce::ChangeBroadcaster& getDatabaseNamesBroadcaster() noexcept { return databaseNamesBroadcaster; }
    /** Sends a change message when the number of sounds was counted again. */
    juce::ChangeBroadcaster& getCountBroadcaster() noexcept { return countBroadcaster; }
    /** Sends a change message when a sound's stored metadata changed. */
    juce::ChangeBroadcaster& getMetadataBroadcaster() noexcept { return metadataBroadcaster; }
    /** Sends a synchronous change message when a batch operation starts. */
    juce::ChangeBroadcaster& getBatchBroadcaster() noexcept { return batchBroadcaster; }
    /** The batch operation running or last run: its operation, whether it
        runs, how far it came and, once ended, the files it did not rewrite;
        none before the first. Message thread. */
    std::optional<BatchOperation::Status> getBatchStatus() const;
    /** Stops the batch operation's thread, waiting up to the time given. */
    void stopBatchOperation (int timeoutMs);

private:
    std::function<void (ServerEvent)> onServerEvent;
    /** How often in one run a server that ended is started again before the
        program gives up on it. */
    int maximumServerRestarts = 3;
    /** Watches the server in use: the own child, or the process that holds
        the data folder's lock when a running server was adopted. */
    ServerWatch serverWatch;

    Account account;
    std::function<std::unique_ptr<MigrationProgressView>()> makeMigrationProgressView;

    //==============================================================================
    // Server process
    std::atomic<int> portUsedForMongod { 27017 };
    juce::String mongodVersion;
    ServerChildProcess mongodProcess;
    std::shared_ptr<mongocxx::pool> pool;
    std::optional<mongocxx::pool::entry> client;
    std::atomic<bool> lastOperationFailed { false };
    int firstPort = 27017;
    /** The search for a running server (adoption) stays below this port. */
    int portLimit = 27020;
    /** A launch whose usual ports (firstPort up to portLimit) are all taken
        goes on to this many ports above them, skipping those it finds in
        use: other programs (a local replica set) may hold the usual three. */
    int furtherLaunchPorts = 20;
    int launchPortLimit() const noexcept { return portLimit + furtherLaunchPorts; }
    DebounceTimer numFilesRecountTimer;
    std::atomic<int> initState { initStateCheckingForExistingService };
    bool initializationBegun = false;
    std::atomic<bool> mongoErrorOccurred { false };
    int mongoTimeoutMs = 12000;
    int existingServiceTimeoutMs = 10000;

    /** The longest time between a launch and its check (1000 ms); a child
        that ends earlier is checked at once. */
    int launchCheckDelayMs = 1000;
    /** How often a launch looks whether its child has ended. */
    int launchPollMs = 20;
    /** How long a stopped server may take to end before it is killed: its
        stop is a flush (under a second) unless it must write a whole index
        image (a few seconds on a million sounds); a server killed instead
        rebuilds every index at its next start, which costs far more. */
    int serverStopGraceMs = 10000;
    /** Finds and stops stray servers of this product (killDaemon). */
    ServerProcessSweep processSweep;

    // Start-up
    juce::StringArray databaseNames;
    juce::StringArray databaseDisplayNames;
    juce::ChangeBroadcaster databaseNamesBroadcaster;
    int availabilityErrorCount = 0;
    int lastForcedRestartPort = 0;
    int memoryAdjustmentFailures = 0;
    juce::Array<std::shared_ptr<MarlDatabaseUpdater>> databaseUpdaters;
    juce::StringArray searchHistory;

    juce::String autocompleteText;
    bool autocompleteRequested = false;
    bool autocompleteBusy = false;
    bool autocompleteEnabled = true;
    juce::StringArray autocompleteResults;
    juce::ChangeBroadcaster autocompleteBroadcaster;
    AutocompleteThread autocompleteThread;

    /** Repeat the batch thread's two change broadcasters one for one. */
    juce::ChangeBroadcaster firstBatchBroadcaster;
    juce::ChangeBroadcaster secondBatchBroadcaster;

    // Failure reporting
    std::atomic<int> sortMemoryMultiplier { 2 };
    int maxSortMemoryMultiplier = 7;

    // Threads and jobs of neighbouring subsystems: set by their owners, asked to
    // exit when quitting.
    std::unique_ptr<juce::Thread> batchThread;

    /** Makes a local search block's records beside the search pool's
        thread, each thread taking the next document (FindSoundsAsyncJob),
        so that no thread is started per block. Declared before
        searchJobPool: it outlives every search job. */
    juce::ThreadPool searchRecordsPool { 1 };
    /** The local searches' one-thread pool (made with the object) and the
        job of the current local query (null when none). */
    std::unique_ptr<TimerDeleteThreadPool> searchJobPool;
    TimerDeleteThreadJobBase* currentSearchJob = nullptr;

    // Restartable bulk jobs
    juce::ThreadPool dbOpsPool { 1 };
    std::shared_ptr<DatabaseThreadJob::DatabaseThreadJobManager> dbOpManager;

    std::function<void (const juce::String& text)> onMembershipRefused;

    /** The queue flushes itself when an append makes it longer than this. */
    int upsertFlushThreshold = 10000;

    juce::ChangeBroadcaster countBroadcaster;
    juce::ChangeBroadcaster metadataBroadcaster;
    juce::ChangeBroadcaster batchBroadcaster;

    struct SyncCursor
    {
        explicit SyncCursor (mongocxx::cursor c) : results (std::move (c)) {}
        mongocxx::cursor results;
        mongocxx::cursor::iterator position;
        bool started = false;
    };

    mongocxx::client* messageThreadClient() const;
    /** The catalogue write of a field edit: filter, update and a text naming
        the edit for the log. */
    struct FieldWrite
    {
        bsoncxx::document::value filter, update;
        juce::String what;
        /** The write-back's clean mark, which holds only while the sound is
            unchanged since its copy was read. */
        bool cleanMark = false;
    };
    /** Changes the record as a field edit does and returns its catalogue
        write; nothing for a cloud sound, which is left as it is. */
    static std::optional<FieldWrite> applyFieldEdit (MarlSound& record, int field, const juce::String& value, bool clean,
                                                     bool refreshFileBlocks = true);
    juce::String signedInUserId() const;
    void sendCollectionsChanged();
    /** As sendCollectionsChanged, but once the catalogue is ready the
        listeners are called at once on the message thread (dropping a pending
        announcement); from other threads the announcement is posted. */
    void announceCollectionsChangedNow();
    void queueSoundCleanUpAfterDelete (const juce::StringArray& ids);
    std::string collectionsCollectionFor (const CollectionInfo& collection);
    /** Removes what an incomplete copy stored (its documents, the references
        to them, the sounds' memberships) and takes it out of copyRoot, which
        becomes an empty record when it was the copy itself. */
    void takeBackIncompleteCopy (CollectionInfo& copy, CollectionInfo& copyRoot, bool rootWasEmpty);
    juce::String membershipUserOf (const CollectionInfo& collection);
    bsoncxx::document::value membershipFilter (const CollectionInfo& collection, const juce::StringArray& soundIds);
    /** Turns a "collectionsToSync" that is not a list, among the sounds of
        the membership filter, into the empty list. Throws as the driver does. */
    static void repairSyncList (mongocxx::collection& sounds, bsoncxx::document::view membership);
    /** removeSoundsByIdFromCollection; a refusal is told through
        onMembershipRefused only for the user's own change. */
    bool pullFromCollection (CollectionInfo collection, const juce::StringArray& soundIds, bool markForSync, bool usersOwnChange);
    void tellMembershipRefused (const juce::String& text);
    static bsoncxx::document::value unusedSoundsFilter();

    mutable juce::CriticalSection storeLock; // re-entrant: store operations call one another
    /** The queue of pending upserts (made on first use). */
    juce::Array<MarlSound>& upsertQueue();
    std::shared_ptr<juce::Array<MarlSound>> pendingUpserts;
    juce::int64 highestPopularity = 0;
    std::map<std::string, std::shared_ptr<SyncCursor>> syncCursors;
    const int syncBatchSize = 100;
    // End of library store
    //==============================================================================

private:
    /** Construction: the searches log goes, the autocomplete setting is read
        and followed. */
    void initSearchServices();
    void optionChanged (OptionBroadcaster*, const juce::Identifier& key) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void findOrStartServer();
    void checkForDatabaseAvailability();
    void runMemoryAdjustmentState();
    void runUpdatingDatabaseState();
    void runWaitingForUserLoginState();
    void readSearchHistory();
    /** From port up, the first port past the usual ones that nothing on
        the loopback address holds now; launchPortLimit() when none. */
    int nextFreeFurtherPort (int port) const;
    void launchCheck (int port, int attemptsLeft, std::function<void (bool, int)> onFinished, bool running, int exitCode);
    void watchLaunch (int port, int attemptsLeft, std::function<void (bool, int)> onFinished, juce::uint32 deadline);
    void buildPool (const juce::String& connectionString);
    /** Starts watching the own child (ownChild) or the adopted server. */
    void watchServer (bool ownChild);
    void serverEnded();
    /** SIGKILL or SIGTERM to the own child, or the sweep when none runs. */
    void signalDaemon (int signal);
    void onServerRestarted (bool success, int port);
    void tellServerEvent (ServerEvent event);
    int serverRestarts = 0;
    juce::String dataFolderProblem;
    juce::int64 serverLogSizeAtLaunch = 0;
    /** A server error met on any thread: a full disk starts the watch for room. */
    void serverErrorMet (const mongocxx::exception& e);
    /** Registers the object with the driver's server-error observer (until
        forgetServerErrors, from its destructor). */
    static void observeServerErrors (MarlDatabase& database);
    static void forgetServerErrors (MarlDatabase& database);
    std::atomic<bool> catalogueDiskFull { false };
    /** While the disk is full: looks for room every 2 s. Message thread. */
    DebounceTimer diskRoomCheck;
    /** Hands a full disk met on any thread to the message thread. */
    struct MessageThreadCall : juce::AsyncUpdater
    {
        std::function<void()> callback;
        ~MessageThreadCall() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override
        {
            if (callback != nullptr)
                callback();
        }
    };
    MessageThreadCall diskFullNotice;
    void checkDiskRoom();
    void logStartup (const juce::String& message);

    mutable juce::CriticalSection stateLock;
    juce::Array<int> failedPorts;
    juce::String currentDatabaseName;
    juce::String lastErrorMessage;
    std::atomic<std::int64_t> numSounds { 0 };

    /** Tests reach the private state through this class (MarlDatabaseTestAccess.h). */
    friend class MarlDatabaseTestAccess;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarlDatabase)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlDatabase)
};
