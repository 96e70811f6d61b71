// Collection documents and the collection cache's persistence: reading the
// user's and the system collections, the root of the user's tree, and the
// sync bookkeeping of the sounds of a collection.

#include "MarlDatabase.h"

#include "CollectionDocument.h"
#include "MarlDatabaseUpdater.h"
#include "SoundDocument.h"
#include "StoreBson.h"
#include "driver/BsonBuilder.h"

#include <CollectionConstants.h>
#include <collections/CollectionInfo.h>
#include <DatabaseFieldNames.h>
#include <MarlLogger.h>
#include <sound/MarlSound.h>

#include <chrono>
#include <thread>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;
using StoreBson::errorDetails;
using StoreBson::stringArray;

namespace
{
// The cast makes the error code match the %ld placeholder on platforms where int and long differ
// in size.
juce::String failureText (const mongocxx::exception& e)
{
    return juce::String::formatted ("failure: %ld, %s", static_cast<long> (e.code().value()), e.what());
}

// Stands for "no such collection" where a record must be returned: updateCollection() recognises
// it by its empty collectionId().
CollectionInfo newEmptyCollection()
{
    CollectionInfo record { juce::ValueTree (juce::Identifier (CollectionInfoFields::collectionType)) };
    record.initialize();
    return record;
}

} // namespace

bsoncxx::document::value MarlDatabase::createMongoDocFromCollectionInfo (CollectionInfo collection)
{
    return CollectionDocument::create (collection);
}

CollectionInfo MarlDatabase::parseUserCollectionDoc (bsoncxx::document::view document)
{
    return CollectionDocument::parse (document);
}

juce::StringArray MarlDatabase::getStringArrayForElement (bsoncxx::document::element element)
{
    return CollectionDocument::stringArrayOf (element);
}

// Works on the connection it is given, so the caller decides which thread's client is used and
// must keep it alive during the call. After a database error the result holds the records read up
// to then, possibly none.
juce::Array<CollectionInfo> MarlDatabase::getSystemCollectionsWithClient (mongocxx::client& connection)
{
    juce::Array<CollectionInfo> result;
    try
    {
        auto system = connection.database (getCurrentDatabaseName().toStdString())["system"];
        for (const auto& doc : system.find (bsoncxx::document::view()))
            result.add (CollectionDocument::parse (doc));
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getSystemCollectionsWithClient:", failureText (e));
        mongoFailure (e, true);
    }
    return result;
}

// Takes a client of its own from the pool instead of the message thread's, since a mongocxx client
// must not be used by two threads at once. No value means that the database could not be asked; an
// empty array means that nothing was found, that no ids were given, or that the query failed
// before its first record.
std::optional<juce::Array<CollectionInfo>> MarlDatabase::getCollectionsByIdsThreadSafe (const juce::StringArray& ids)
{
    if (initState < 4 || getCurrentDatabaseName().isEmpty() || pool == nullptr)
        return std::nullopt;

    // try_acquire() returns at once, so waiting is done here: a new try about every 50 ms until 10
    // seconds have passed, roughly 200 tries. The steady clock keeps the limit right when the
    // system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    auto entry = pool->try_acquire();
    while (! entry)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            MarlLogger::getInstance().logError ("MarlDatabase::getCollectionsByIdsThreadSafe:", "Timed out acquiring mongo client from pool (pool starved).");
            return std::nullopt;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        entry = pool->try_acquire();
    }

    juce::Array<CollectionInfo> result;
    if (ids.isEmpty())
        return result;

    try
    {
        // One $in query per collection fetches all the ids together. The records come back in the
        // order of the database, not of the ids, and an id without a document is simply absent.
        const auto filter = make_document (kvp ("userLibId", make_document (kvp ("$in", stringArray (ids)))));
        auto db = (**entry).database (getCurrentDatabaseName().toStdString());

        const auto appendFrom = [&] (const std::string& collectionName) {
            for (const auto& doc : db[collectionName].find (filter.view()))
            {
                auto record = CollectionDocument::parse (doc);
                // A document that parses to a record without an id could not be matched to a
                // requested id by the caller, so it is left out.
                if (record.collectionId().isNotEmpty())
                    result.add (record);
            }
        };

        // The user's collection is read before "system", so its records come first. Without a user
        // collection name only "system" is searched, and an id present in both gives two records.
        const auto userCollection = getUserCollectionDbName ({}).toStdString();
        if (! userCollection.empty())
            appendFrom (userCollection);
        appendFrom ("system");
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getCollectionsByIdsWithClient:", "Mongo error while fetching collections by IDs: " + errorDetails (e));
    }
    return result;
}

// All three must hold before a query makes sense: start-up has come far enough, a database is
// chosen, and the message thread has a client. The methods that only call this check return an
// empty result otherwise.
bool MarlDatabase::storeIsConnected() const
{
    return initState >= 4 && getCurrentDatabaseName().isNotEmpty() && messageThreadClient() != nullptr;
}

// The lock spans both steps so that no other holder of storeLock sees the collection saved but not
// yet placed. JUCE's critical section is re-entrant, so methods called from here may take the same
// lock again.
bool MarlDatabase::saveCollectionToParent (const CollectionInfo& collection, const CollectionInfo& parent)
{
    const juce::ScopedLock sl (storeLock);
    saveUserCollection (collection, true, false);
    return moveUserCollection (collection, parent, 0);
}

// An empty result can mean no connection, no user collection name, a failed read or really no
// collections, so it must not be taken as proof that the user has none. A read that fails midway
// returns the part already parsed.
juce::Array<CollectionInfo> MarlDatabase::getUserCollections()
{
    const juce::ScopedLock sl (storeLock);
    juce::Array<CollectionInfo> result;
    const auto userCollection = getUserCollectionDbName ({}).toStdString();
    if (! storeIsConnected() || userCollection.empty())
        return result;

    try
    {
        auto collections = messageThreadClient()->database (getCurrentDatabaseName().toStdString())[userCollection];
        for (const auto& doc : collections.find (bsoncxx::document::view()))
            result.add (CollectionDocument::parse (doc));
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getUserCollections:", failureText (e));
        mongoFailure (e, true);
    }
    return result;
}

juce::Array<CollectionInfo> MarlDatabase::getSystemCollections()
{
    const juce::ScopedLock sl (storeLock);
    if (! storeIsConnected())
        return {};
    return getSystemCollectionsWithClient (*messageThreadClient());
}

bool MarlDatabase::removeCollection (const CollectionInfo& collection)
{
    // Only this collection's document goes: the nodes below it in memory may
    // be live collections that the caller moves elsewhere, so the delete runs
    // on a copy without children.
    CollectionInfo alone (collection.getTree().createCopy());
    // createCopy() made this tree separate from the caller's, so dropping the children here leaves
    // the live nodes in place.
    alone.getTree().removeAllChildren (nullptr);
    return deleteUserCollections ({ alone });
}

// Stores the collection's document first, and then gives a heading without a parent its place
// below the root. A collection that already has a parent, or is no heading, is done after the
// save.
bool MarlDatabase::updateCollection (const CollectionInfo& collection)
{
    const juce::ScopedLock sl (storeLock);
    // Matched by id alone: a collection that moved since its document was
    // last written still has one document, never a second one at its new place.
    if (! saveUserCollection (collection, false, true))
        return false;

    if (collection.isHeading() && ! collection.getTree().getParent().isValid())
    {
        // A new account's catalogue has no root document yet (the catalogue
        // is made before anyone signs in): the service's first section
        // heading makes it, or the heading would hang nowhere.
        auto root = getRootUserCollection();
        // createRootCollections() also returns true when the root already exists, so success only
        // says that one is there now. The root has to be read again, because moveUserCollection()
        // needs its record.
        if (root.collectionId().isEmpty() && createRootCollections())
            root = getRootUserCollection();
        return moveUserCollection (collection, root, -1);
    }
    return true;
}

// Finds the root by its fixed userLibId. It returns an empty record, never an error, when there is
// no connection, no root document or a failed query, so callers check collectionId() before using
// it.
CollectionInfo MarlDatabase::getRootUserCollection()
{
    const juce::ScopedLock sl (storeLock);
    const auto userCollection = getUserCollectionDbName ({}).toStdString();
    if (! storeIsConnected() || userCollection.empty())
        return newEmptyCollection();

    try
    {
        auto collections = messageThreadClient()->database (getCurrentDatabaseName().toStdString())[userCollection];
        if (auto found = collections.find_one (make_document (kvp ("userLibId", CollectionInfoConstants::sectionIdRoot.toStdString()))))
            return CollectionDocument::parse (found->view());

        MarlLogger::getInstance().logError ("MarlDatabase::getUserCollectionById:", "Did not find user collection with id: " + CollectionInfoConstants::sectionIdRoot);
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getUserCollectionById:", "Mongo error while fetching user collection by id: " + errorDetails (e));
    }
    return newEmptyCollection();
}

// May be called repeatedly: true means that a root exists, whether it was found or has just been
// inserted. The lock keeps the search and the insert together, so two threads using this object
// can't both find nothing and insert twice.
bool MarlDatabase::createRootCollections()
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    const auto userCollection = getUserCollectionDbName ({}).toStdString();
    if (c == nullptr || userCollection.empty())
        return false;

    try
    {
        auto collections = c->database (getCurrentDatabaseName().toStdString())[userCollection];
        const auto rootId = CollectionInfoConstants::sectionIdRoot.toStdString();

        // One root per tree: a second one would split the tree in two.
        if (collections.find_one (make_document (kvp ("userLibId", rootId))))
            return true;

        // getRootUserCollection() and the check above both search by userLibId, so this field must
        // hold the same constant here as there.
        collections.insert_one (make_document (kvp ("name", CollectionInfoConstants::sectionNameRoot.toStdString()),
                                               kvp ("userLibId", rootId),
                                               kvp ("id", "0"),
                                               kvp ("uniqueId", "0"),
                                               kvp ("source", ""),
                                               kvp ("userId", signedInUserId().toStdString())));
        return true;
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
    }
    catch (const std::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::createRootCollections:", e.what());
    }
    return false;
}

// Hands out the sounds waiting for one collection in portions. The open cursor stays in
// syncCursors under the collection's id between calls, so the caller repeats the call until the
// callback gets true as its second argument. A false return means that no batch was read and the
// callback was not called.
bool MarlDatabase::getNextBatchOfSoundsToSync (const juce::String& collectionId, std::function<void (juce::Array<MarlSound>, bool)> callback)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    // A batch that can't be read is a failure, never an empty last batch:
    // the caller would take that for "nothing left to upload". The sounds
    // keep their flags, so a later run uploads them.
    if (c == nullptr)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getNextBatchOfSoundsToSync:", "no database connection; nothing to sync for now");
        return false;
    }

    if (collectionId.isEmpty())
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getNextBatchOfSoundsToSync:", "can't get sync batch with empty collectionId");
        return false;
    }

    const auto key = collectionId.toStdString();
    juce::Array<MarlSound> batch;
    bool last = false;

    try
    {
        // A cursor under this id means that an earlier call has begun the run and this one
        // continues it. Otherwise a query starts for the signed-in user's sounds that list this
        // collection.
        auto it = syncCursors.find (key);
        if (it == syncCursors.end())
        {
            const auto filter = make_document (kvp ("collectionsToSync", key), kvp ("userId", signedInUserId().toStdString()));
            MarlLogger::getInstance().logVerbose ("MarlDatabase::getNextBatchOfSoundsToSync:",
                                                  "Getting sounds to sync for User Collection: " + juce::String (bsoncxx::to_json (filter.view())));
            mongocxx::options::find options;
            // This sets how many documents the server sends per round trip, not how many the query
            // returns; the loop below counts the batch itself.
            options.batch_size = syncBatchSize;
            auto sounds = c->database (getCurrentDatabaseName().toStdString())["sounds"];
            auto state = std::make_shared<SyncCursor> (sounds.find (filter.view(), options));
            it = syncCursors.emplace (key, std::move (state)).first;
        }

        auto& state = *it->second;
        // The position rests on the last sound of the previous batch, so a later call first steps
        // past it, or that sound would be delivered twice. With a batch size of 3 and sounds A to
        // E, the first call gives A, B, C and stays on C; the second steps to D and gives D, E.
        if (! state.started)
        {
            state.position = state.results.begin();
            state.started = true;
        }
        else if (state.position != state.results.end())
        {
            ++state.position;
        }

        while (state.position != state.results.end())
        {
            batch.add (SoundDocument::readRecord (*state.position));
            if (batch.size() >= syncBatchSize)
                break;
            ++state.position;
        }

        // A short batch shows that the cursor has run out. With a batch size of 3 and exactly 6
        // sounds, the second batch is full and not marked last; a third call then delivers an
        // empty batch marked last.
        if (batch.size() < syncBatchSize)
        {
            // This removes the map's hold on the object that "state" refers to, so "state" must
            // not be used after this line.
            clearSyncCursorForCollection (collectionId);
            last = true;
        }
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getNextBatchOfSoundsToSync:",
                                            "Mongo error while getting sounds to sync for user collection: " + errorDetails (e));
        // A cursor that failed can't be continued. Without it the next call runs the query anew
        // and starts with the sounds that still carry the flag.
        clearSyncCursorForCollection (collectionId);
        return false;
    }

    // The callback runs while storeLock is held: it may call back into this object on the same
    // thread, but other threads that need the lock wait until it returns.
    if (callback != nullptr)
        callback (batch, last);
    return true;
}

// Also makes the next getNextBatchOfSoundsToSync() for this id start from the beginning. An id
// without a cursor changes nothing.
void MarlDatabase::clearSyncCursorForCollection (const juce::String& collectionId)
{
    syncCursors.erase (collectionId.toStdString());
}

// Tells which of the given sounds have a local change that the cloud has not received. No value
// means that this could not be read, and callers must then stop: treating it as "none waiting"
// would let older cloud data overwrite local changes.
std::optional<juce::StringArray> MarlDatabase::soundsWaitingForUpload (const CollectionInfo& collection, const juce::StringArray& soundIds)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return std::nullopt;
    juce::StringArray waiting;
    if (soundIds.isEmpty())
        return waiting;

    // Only the sounds waiting for this collection (few, and found through the
    // index of the sync lists); the given ids are matched here.
    const auto filter = make_document (kvp ("collectionsToSync", collection.id().toStdString()),
                                       kvp ("userId", membershipUserOf (collection).toStdString()));
    try
    {
        auto soundsCollection = c->database (getCurrentDatabaseName().toStdString())["sounds"];
        for (const auto& doc : soundsCollection.find (filter.view()))
            for (const char* key : { "soundID", "marlUUID" })
                if (const auto e = doc[key]; e && e.type() == bsoncxx::type::k_string)
                {
                    const juce::String id (std::string (e.get_string()));
                    if (soundIds.contains (id))
                        waiting.addIfNotAlreadyThere (id);
                }
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::soundsWaitingForUpload:", "Mongo error while reading sounds waiting for upload: " + errorDetails (e));
        return std::nullopt;
    }
    return waiting;
}

// Stores a page of sounds from the cloud as members of the collection. It leaves out those with
// pending local changes, queues the rest and flushes when asked to or when the queue is long.
// False means that the page is not stored; true without a flush means only that it is queued.
bool MarlDatabase::updateCollectionMembers (const CollectionInfo& collection, const juce::Array<MarlSound>& sounds, bool flush)
{
    const juce::ScopedLock sl (storeLock);

    // A sound whose change in this collection has not been uploaded yet keeps
    // its local state: the cloud's page is older than that change.
    juce::StringArray ids;
    for (const auto& sound : sounds)
        ids.add (sound.getSoundId());
    const auto waiting = soundsWaitingForUpload (collection, ids);
    if (! waiting)
        return false;

    // Queued straight onto the queue (the lock is held), not through
    // addQueuedSound: a flush that the queue's length sets off there would
    // drop a refused record of this page without this call hearing of it.
    juce::StringArray queued;
    auto& queue = upsertQueue();
    for (const auto& sound : sounds)
    {
        if (waiting->contains (sound.getSoundId()))
            continue;
        MarlSound copy (sound);
        if (collection.userId().isNotEmpty())
            copy.setProperty (metadata::userId, collection.userId());
        // Stored as synced for this collection.
        if (auto* pending = copy.getProperty (metadata::collectionsToSync).getArray(); pending != nullptr && pending->contains (collection.id()))
        {
            // A var holding an array shares it with its copies, so the list is cloned before it is
            // edited; removing in place would also change the list seen through other copies. For
            // collection "c1", the list "c1, c2" becomes "c2", and uploads to other collections
            // stay pending.
            auto rest = copy.getProperty (metadata::collectionsToSync).clone();
            rest.getArray()->removeAllInstancesOf (collection.id());
            copy.setProperty (metadata::collectionsToSync, rest);
        }
        copy.refreshSearchableFields();
        // The id must be read before the record is moved into the queue. It is the uuid because
        // the refused ids of the flush are compared with this list.
        queued.add (copy.getProperty (metadata::uuid).toString());
        queue.add (std::move (copy));
    }

    // The length counts the whole queue, including records that other calls left there, so even a
    // small page can set off a flush.
    if (! flush && queue.size() <= upsertFlushThreshold)
        return true;

    // The flush writes everything queued, so the refused ids may belong to other callers' records.
    // Only an id that this call queued makes the page fail.
    const auto flushed = flushQueue (getCurrentDatabaseName());
    if (! flushed.written)
        return false;
    // A sound of this page that the server refused left the queue with the
    // rest, but the page is not stored: the caller asks for it again.
    for (const auto& id : flushed.refusedIds)
        if (queued.contains (id))
        {
            MarlLogger::getInstance().logError ("MarlDatabase::updateCollectionMembers:",
                                                juce::String (flushed.refusedIds.size()) + " sound(s) of collection " + collection.id()
                                                    + " refused by the database; the page is not stored");
            return false;
        }

    // The stored sounds wait for no upload of this collection (those that
    // do were left out above), so there is no sync mark to clear.
    return true;
}

// Having nothing left to remove counts as success. If "a" and "b" are given and "b" waits for
// upload, only "a" is taken out of the collection.
bool MarlDatabase::removeCollectionMembers (const CollectionInfo& collection, const juce::StringArray& soundIds)
{
    // A sound added here and not uploaded yet stays: the cloud's removal is
    // older than the add.
    const auto waiting = soundsWaitingForUpload (collection, soundIds);
    if (! waiting)
        return false;
    juce::StringArray ids;
    for (const auto& id : soundIds)
        if (! waiting->contains (id))
            ids.add (id);
    if (ids.isEmpty())
        return true;
    return pullFromCollection (collection, ids, false, false);
}

// Keeps the list in each sound's collectionsToSync: the synced state takes this collection's id
// out, and any other state puts it in. Marks for other collections are not touched.
void MarlDatabase::updateMetadataSyncState (const juce::Array<MarlSound>& sounds,
                                            const CollectionInfo& collection,
                                            CollectionInfoFields::MetadataSyncState state,
                                            bool deleteUnused)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return;

    auto soundsCollection = c->database (getCurrentDatabaseName().toStdString())["sounds"];

    juce::StringArray ids;
    // Sounds without metadata are passed over. If no id remains, $in with an empty list matches
    // nothing and the update changes no document.
    for (const auto& sound : sounds)
        if (sound.getMetadataTree().getNumProperties() > 0)
            ids.add (sound.getSoundId());

    // A sound matches when either of its ids is in the list and it belongs to the collection's
    // user, so another user's copy of the same sound keeps its own marks.
    const auto filter = make_document (
        kvp ("$and", make_array (make_document (kvp ("$or", make_array (make_document (kvp ("soundID", make_document (kvp ("$in", stringArray (ids))))),
                                                                        make_document (kvp ("marlUUID", make_document (kvp ("$in", stringArray (ids)))))))),
                                 make_document (kvp ("userId", collection.userId().toStdString())))));
    const auto collectionId = collection.id().toStdString();

    try
    {
        if (state == CollectionInfoFields::MetadataSyncState::synced)
        {
            MarlLogger::getInstance().logVerbose ("MarlDatabase::updateMetadataSyncState:", "Marking sounds as synced: " + juce::String (sounds.size()));
            soundsCollection.update_many (filter.view(), make_document (kvp ("$pull", make_document (kvp ("collectionsToSync", collectionId)))));
        }
        else
        {
            MarlLogger::getInstance().logVerbose ("MarlDatabase::updateMetadataSyncState:",
                                                  "Marking sounds as needing to sync: " + juce::String (bsoncxx::to_json (filter.view())));
            // $addToSet adds the id only if it is absent, so marking a sound twice still leaves
            // one entry for the $pull to remove.
            soundsCollection.update_many (filter.view(), make_document (kvp ("$addToSet", make_document (kvp ("collectionsToSync", collectionId)))));
        }
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::updateMetadataSyncState:", "Mongo error while marking sounds as synced: " + errorDetails (e));
        return;
    }

    // This has to follow the $pull, since only then can a sound's sync list have become empty. The
    // filter names neither ids nor a user, so it covers the whole "sounds" collection and not just
    // the sounds passed in.
    if (state == CollectionInfoFields::MetadataSyncState::synced && deleteUnused && messageThreadClient() != nullptr)
    {
        try
        {
            const auto result = soundsCollection.delete_many (unusedSoundsFilter().view());
            MarlLogger::getInstance().logVerbose ("MarlDatabase::deleteUnusedSoundsPermanently:",
                                                  "Deleted n sounds with no userCollection: " + juce::String (result.deleted_count));
        }
        catch (const mongocxx::exception& e)
        {
            MarlLogger::getInstance().logError ("MarlDatabase::deleteUnusedSoundsPermanently:", "Mongo error while permanently deleting sounds: " + errorDetails (e));
        }
    }
}

// Both fields must be present and hold an empty array: the sound is in no collection and waits for
// no upload. A document that lacks one of the fields does not match and is kept.
bsoncxx::document::value MarlDatabase::unusedSoundsFilter()
{
    return make_document (kvp ("userLib", bsoncxx::builder::basic::make_array()), kvp ("collectionsToSync", bsoncxx::builder::basic::make_array()));
}

// The change message is delivered later on the message thread, and several sent in quick
// succession may arrive as one.
void MarlDatabase::sendCollectionsChanged()
{
    // A catalogue migration rebuilds whole trees; listeners reload once it ends.
    if (! databaseUpdaters.isEmpty() && databaseUpdaters.getFirst() != nullptr && databaseUpdaters.getFirst()->isThreadRunning())
        return;
    sendChangeMessage();
}

void MarlDatabase::announceCollectionsChangedNow()
{
    if (! databaseUpdaters.isEmpty() && databaseUpdaters.getFirst() != nullptr && databaseUpdaters.getFirst()->isThreadRunning())
        return;
    if (! isReady())
        return;
    // On the message thread the listeners have run by the time this returns. JUCE allows the
    // synchronous call only there, so other threads post the message instead.
    if (juce::MessageManager::existsAndIsCurrentThread())
        sendSynchronousChangeMessage();
    else
        sendChangeMessage();
}
