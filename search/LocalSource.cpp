/*
 * Delivers the sounds of the local database block by block. The first request of a query builds
 * the filter and starts a find job; later ones give the same job a new callback and let it
 * continue. Each block passes through receiveBlock(), which may send its cloud sounds for a
 * refresh, and leaves through answerPending(). The block waits in pendingBlock meanwhile, and the
 * serial number raised by cancelSearch() keeps late answers away from it.
 */
#include "LocalSource.h"

#include "FindSoundsAsyncJob.h"
#include "LocalQueryDocument.h"

#include <DatabaseFieldNames.h>
#include <MarlDatabase.h>
#include <MarlLogger.h>
#include <Options.h>

#include <utility>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

LocalSource::LocalSource (CloudSoundRefresher* client, MarlDatabase* db) : apiClient (client), database (db)
{
    sourceId = Search::SourceId::Local;
}

// Running jobs are not stopped here; their callbacks hold a weak reference and return once the
// source is gone.
LocalSource::~LocalSource()
{
    pendingBlock.clear();
}

// A chosen field takes precedence over the text score. The score may be sorted by only when the
// filter has a $text condition, as MongoDB computes it from that.
bsoncxx::document::value LocalSource::chooseSort (const Search::Sort& sort, bool hasTextCondition, bool scoreTextSearchResults)
{
    if (hasTextCondition && scoreTextSearchResults && sort.field.isEmpty())
        return make_document (kvp ("score", make_document (kvp ("$meta", "textScore"))));
    if (sort.field.isNotEmpty())
        return make_document (kvp (sort.field.toStdString(), sort.forwards ? 1 : -1));
    return {};
}

void LocalSource::getNextBlock (int n, BlockCallback callback)
{
    // While this source's own find or refresh is still under way, the request is dropped and its
    // callback is not called.
    JUCE_ASSERT_MESSAGE_THREAD
    if ((searchJob != nullptr && ! searchJob->resultDelivered) || (refreshJob != nullptr && ! refreshJob->shouldExit()))
        return;

    // Setting finished keeps the manager from asking again until its next reset clears the flag.
    if (apiClient == nullptr)
    {
        finished = true;
        callback (2, {});
        return;
    }
    // Status 0 makes this an ordinary empty last block, so the manager still tells its listeners.
    if (database == nullptr)
    {
        finished = true;
        callback (0, {});
        return;
    }

    juce::WeakReference<LocalSource> self (this);
    // Remembered by value; cancelSearch() raises serial, so a differing number later marks the
    // answer as belonging to a cancelled query.
    const int requestSerial = serial;
    BlockCallback receiver = [self, n, callback, requestSerial] (int status, juce::Array<MarlSound> sounds) {
        auto* source = self.get();
        if (source == nullptr)
            return;
        if (requestSerial != source->serial)
        {
            // An answer of a cancelled query: passed on (the manager drops
            // it), without touching what the current query set up.
            callback (status, std::move (sounds));
            return;
        }
        source->receiveBlock (status, std::move (sounds), n, callback);
    };

    if (! database->canStartFind())
    {
        // Cleared so that the check at the top does not refuse the next request; finished stays
        // false, so the manager may try again.
        searchJob = nullptr;
        receiver (1, {});
        return;
    }

    auto* current = dynamic_cast<FindSoundsAsyncJob*> (database->getCurrentFind());
    // The database's current find still owes a block. Replacing its callback now would take that
    // answer from whoever waits for it.
    if (current != nullptr && ! current->resultDelivered)
    {
        searchJob = nullptr;
        receiver (1, {});
        return;
    }

    // Stopped jobs answer through the receiver as well, so the check of the serial covers them
    // too.
    auto jobCallback = [receiver] (juce::Array<MarlSound> sounds, bool, bool exitSignalled) {
        if (exitSignalled)
            receiver (1, {});
        else
            receiver (0, std::move (sounds));
    };

    if (database->getCurrentFind() == nullptr)
    {
        const auto document = LocalQueryDocument::buildAndDescribe (query, LocalQueryDocument::SystemAndUser, database->getAccount().getUserId());
        auto job = std::make_unique<FindSoundsAsyncJob> (database->getPool(), database, "sounds", jobCallback);
        job->filter = document.filter;
        job->sort = chooseSort (query.sort, document.hasTextCondition, Options::scoreTextSearchResults());
        job->limit = 100000;
        // Set once per query: later blocks only swap the callback, while answerPending() compares
        // with the n of its own call. The block size should therefore stay the same throughout a
        // query.
        job->batchSize = n;
        // The plain pointer is taken before ownership moves to the database; searchJob below does
        // not own the job either.
        current = job.get();
        database->startFind (std::move (job));
        // Written while the job's query runs, not before it starts.
        LocalQueryDocument::appendToSearchesLog (LocalQueryDocument::searchesLogFile(), document.filter.view());

        auto& logger = MarlLogger::getInstance();
        if (logger.getCurrentLevel() >= MarlLogger::Verbose)
            logger.logVerbose ("MarlDatabase::getNextBlock:", "Local Search Query: " + juce::String (bsoncxx::to_json (document.filter.view())));
    }
    else
    {
        // The new callback carries this request's serial and receiver, and must be in place before
        // the job goes on.
        current->callback = jobCallback;
        database->continueFind();
    }
    searchJob = current;
}

void LocalSource::receiveBlock (int status, juce::Array<MarlSound> sounds, int n, const BlockCallback& callback)
{
    if (status != 0)
    {
        callback (status, std::move (sounds));
        return;
    }

    // Must hold this block alone, since its size decides whether the source is finished.
    pendingBlock.clearQuick();
    juce::Array<MarlSound> toRefresh;
    juce::StringArray ids;
    // The block's records are moved on, not copied (a copy is a deep copy
    // of the record's tree); only the cloud ones sent for a refresh are copied.
    for (auto& sound : sounds)
    {
        if (sound.isCloudSound())
        {
            // The copy and the id are taken before the move, which leaves the sound without its
            // record.
            toRefresh.add (sound);
            ids.add (sound.getSoundId());
            pendingBlock.add (std::move (sound));
        }
        else
        {
            sound.setProperty (metadata::sourceId, Search::SourceId::Local);
            pendingBlock.add (std::move (sound));
        }
    }

    if (apiClient == nullptr || toRefresh.isEmpty())
    {
        answerPending (n, callback);
        return;
    }

    juce::WeakReference<LocalSource> self (this);
    const int requestSerial = serial;
    // Shared with the callback, which can outlive this call. If the callback has already run when
    // refreshSounds() returns, storing the job afterwards would make a finished refresh look like
    // one in progress.
    auto answered = std::make_shared<bool> (false);
    auto* job = apiClient->refreshSounds (toRefresh, [self, ids, n, callback, requestSerial, answered] (juce::Array<MarlSound> refreshed) {
        *answered = true;
        auto* source = self.get();
        if (source == nullptr)
            return;
        if (requestSerial != source->serial)
        {
            callback (0, {});
            return;
        }
        // Merging comes before answering, which empties pendingBlock. Sounds that did not come
        // back from the refresh are delivered with their stored values.
        mergeRefreshed (source->pendingBlock, refreshed, ids);
        // Cleared before the answer, so a getNextBlock() made from within the callback is not
        // turned away because of this job.
        source->refreshJob = nullptr;
        source->answerPending (n, callback);
    });
    if (! *answered)
        refreshJob = job;
}

// With n = 50, a block of 49 ends the query, while one of exactly 50 leaves it open; if nothing
// follows, the next block is empty and ends it. Both finished and the emptied pendingBlock are in
// place before the callback runs.
void LocalSource::answerPending (int n, const BlockCallback& callback)
{
    if (pendingBlock.size() < n)
        finished = true;
    // The block goes to the manager, which keeps the records.
    callback (0, std::exchange (pendingBlock, {}));
}

void LocalSource::mergeRefreshed (juce::Array<MarlSound>& pending, const juce::Array<MarlSound>& refreshed, const juce::StringArray& ids)
{
    for (const auto& fresh : refreshed)
    {
        const auto id = fresh.getSoundId();
        if (! ids.contains (id))
            continue;
        for (auto& stored : pending)
        {
            if (stored.getSoundId() != id)
                continue;
            const auto& tree = fresh.getMetadataTree();
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto name = tree.getPropertyName (i);
                const auto value = tree.getProperty (name);
                // Void values are skipped, so they cannot wipe out what is stored.
                if (! value.isVoid())
                    stored.setProperty (name, value);
            }
            // Checked after the copying, so it sees the refreshed properties.
            if (stored.isSubscribedToPurchases())
                stored.listenForPurchases();
            break;
        }
    }
}

void LocalSource::cancelSearch()
{
    // Without a client getNextBlock() never starts a job, so there is nothing to cancel.
    JUCE_ASSERT_MESSAGE_THREAD
    if (apiClient == nullptr)
        return;
    // Raised before the jobs are stopped, so an answer arriving during the calls below already
    // counts as old.
    ++serial;
    if (refreshJob != nullptr)
        apiClient->withdraw (refreshJob);
    refreshJob = nullptr;
    // Forgotten so that a job which has not delivered cannot block the next query's first request.
    searchJob = nullptr;

    if (database != nullptr && database->getCurrentFind() != nullptr)
    {
        // The next query starts without waiting for the old cursor to end.
        if (auto* job = dynamic_cast<FindSoundsAsyncJob*> (database->getCurrentFind()))
            job->letGoAfterThisMessage = true;
        database->stopFind();
    }
    pendingBlock.clear();
}
