// Membership of sounds in collections: adding and removing sounds, with the
// bookkeeping that the cloud sync reads.

#include "MarlDatabase.h"

#include "DatabaseThreadJobManager.h"
#include "StoreBson.h"
#include "driver/BsonBuilder.h"

#include <collections/CollectionInfo.h>
#include <DatabaseFieldNames.h>
#include <MarlLogger.h>
#include <sound/MarlSound.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;
using StoreBson::errorDetails;
using StoreBson::stringArray;

// Adds sounds to collections and takes them out by changing two lists in each stored document:
// "userLib", the collections the sound is in, and "collectionsToSync", those whose change is still
// to be uploaded. Documents are chosen by sound id together with the collection's user. An add
// first stores copies for sounds that may have no document under that user, then updates all of
// them at once; a removal goes straight to the update, at once or as a background job. Changes
// marked for sync repair the sync list first in the direct paths.
juce::String MarlDatabase::membershipUserOf (const CollectionInfo& collection)
{
    const auto userId = collection.userId();
    return userId.isNotEmpty() ? userId : signedInUserId();
}

bsoncxx::document::value MarlDatabase::membershipFilter (const CollectionInfo& collection, const juce::StringArray& soundIds)
{
    // Only the documents of the collection's own user: a sound can have one
    // document per user, and another user's document is not in this
    // collection.
    return make_document (kvp ("marlUUID", make_document (kvp ("$in", stringArray (soundIds)))),
                          kvp ("userId", membershipUserOf (collection).toStdString()));
}

// Works on copies of the records: those already stored under the collection's user get the id only
// through the update at the end, the others are stored as whole new documents before it.
void MarlDatabase::addSoundsToCollection (CollectionInfo collection, juce::Array<MarlSound> sounds, bool markForSync)
{
    const juce::ScopedLock sl (storeLock);
    if (messageThreadClient() == nullptr)
        return;

    const auto collectionId = collection.id();
    const auto collectionUser = membershipUserOf (collection);
    juce::StringArray ids;

    for (const auto& sound : sounds)
    {
        MarlSound copy (sound);
        // Read before the user is replaced below, as the comparison further down decides by it
        // whether the copy must be stored.
        const auto previousUser = copy.getProperty (metadata::userId).toString();

        if (copy.getMetadataTree().getNumProperties() > 0)
        {
            auto userLib = copy.getProperty (metadata::userLib);
            juce::Array<juce::var> list;
            // Anything but an array counts as no membership yet, so the list starts empty.
            if (userLib.isArray())
                list = *userLib.getArray();
            bool present = false;
            for (const auto& element : list)
                present = present || element.toString() == collectionId;
            // Keeps the id single: a list of A and B stays as it is when B is added and becomes A,
            // B, C when C is added.
            if (! present)
                list.add (collectionId);
            copy.setProperty (metadata::userLib, list);
            copy.setProperty (metadata::userId, collectionUser);
        }

        ids.add (copy.getProperty (metadata::uuid).toString());
        // A sound of another user or from the cloud may have no document that the filter below
        // would find, so its copy is queued with the new user and fresh search fields.
        if (collectionUser != previousUser || copy.isCloudSound())
        {
            copy.refreshSearchableFields();
            copy.refreshNormalizedFields();
            addQueuedSound (std::move (copy));
        }
    }

    // Must come before the update: only documents already in the catalogue are matched, and a copy
    // still in the queue would miss its entry in the sync list.
    flushToMongo (getCurrentDatabaseName());

    try
    {
        auto* c = messageThreadClient();
        if (c != nullptr)
        {
            auto soundsCollection = c->database (getCurrentDatabaseName().toStdString())["sounds"];
            const auto id = collectionId.toStdString();
            const auto filter = membershipFilter (collection, ids);
            // Has to run before $addToSet, which the server refuses on a field that is not an
            // array.
            if (markForSync)
                repairSyncList (soundsCollection, filter.view());
            const auto update = markForSync ? make_document (kvp ("$addToSet", make_document (kvp ("userLib", id), kvp ("collectionsToSync", id))))
                                            : make_document (kvp ("$addToSet", make_document (kvp ("userLib", id))));
            // $addToSet leaves an id that is already there alone, so the copies stored above,
            // which carry it in "userLib", do not get it twice.
            soundsCollection.update_many (filter.view(), update.view());

            if (markForSync)
                collection.triggerValueTreeListeners();
        }
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::addSoundsToCollection:", "Mongo error while adding sounds to collection... " + errorDetails (e));
        tellMembershipRefused ("Error: the sounds could not be added to \"" + collection.name() + "\" (the catalogue refused it)...");
    }

    // Asked for after a refused update too, since the flush before it can already have stored new
    // documents.
    numFilesRecountTimer.trigger (500);
}

void MarlDatabase::repairSyncList (mongocxx::collection& sounds, bsoncxx::document::view membership)
{
    // Older versions stored a sound's emptied upload list as a text, to
    // which no id can be added: it becomes the empty list it was.
    bsoncxx::builder::basic::document filter;
    // The membership conditions are copied into a filter of its own, so the repair touches only
    // the documents that the coming update is meant for.
    for (const auto& element : membership)
        filter.append (kvp (std::string (element.key()), element));
    // $not alone would also match documents without the field, hence $exists. A text becomes an
    // empty list, a list keeps its ids, and a missing field stays missing, as $addToSet creates
    // it.
    filter.append (kvp ("collectionsToSync", make_document (kvp ("$exists", true), kvp ("$not", make_document (kvp ("$type", "array"))))));
    sounds.update_many (filter.view(), make_document (kvp ("$set", make_document (kvp ("collectionsToSync", bsoncxx::builder::basic::make_array())))));
}

// Does nothing while no callback is set. The callers still hold storeLock here, so the callback
// runs under it.
void MarlDatabase::tellMembershipRefused (const juce::String& text)
{
    if (onMembershipRefused)
        onMembershipRefused (text);
}

// Records without properties have no id to search by and are left out.
void MarlDatabase::removeSoundsFromCollection (CollectionInfo collection, juce::Array<MarlSound> sounds, bool markForSync)
{
    juce::StringArray ids;
    for (const auto& sound : sounds)
        if (sound.getMetadataTree().getNumProperties() > 0)
            ids.add (sound.getProperty (metadata::uuid).toString());
    removeSoundsByIdFromCollection (collection, ids, markForSync);
}

bool MarlDatabase::removeSoundsByIdFromCollection (CollectionInfo collection, juce::StringArray soundIds, bool markForSync)
{
    return pullFromCollection (collection, soundIds, markForSync, true);
}

// True means that the catalogue accepted the update, not that a sound was in the collection: an
// empty id list matches nothing and still gives true. With usersOwnChange false the listeners are
// not triggered and a refusal is only logged.
bool MarlDatabase::pullFromCollection (CollectionInfo collection, const juce::StringArray& soundIds, bool markForSync, bool usersOwnChange)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return false;

    const auto id = collection.id().toStdString();
    bsoncxx::builder::basic::document update;
    update.append (kvp ("$pull", make_document (kvp ("userLib", id))));
    // A removal enters the sync list as well: an id found there but no longer in "userLib" marks a
    // sound that was taken out.
    if (markForSync)
        update.append (kvp ("$addToSet", make_document (kvp ("collectionsToSync", id))));

    try
    {
        auto soundsCollection = c->database (getCurrentDatabaseName().toStdString())["sounds"];
        const auto filter = membershipFilter (collection, soundIds);
        if (markForSync)
            repairSyncList (soundsCollection, filter.view());
        soundsCollection.update_many (filter.view(), update.view());

        // As an add does: the collection's listeners (the collection cache
        // among them) hear of the change, so that the removal is uploaded.
        if (markForSync && usersOwnChange)
            collection.triggerValueTreeListeners();
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::removeSoundsByIdFromCollection:", "Mongo error while removing sounds from collection: " + errorDetails (e));
        if (usersOwnChange)
            tellMembershipRefused ("Error: the sounds could not be removed from \"" + collection.name() + "\" (the catalogue refused it)...");
        return false;
    }

    numFilesRecountTimer.trigger (500);
    return true;
}

// Returns before the documents are changed. The try block covers only the making and queueing of
// the job, not its run.
void MarlDatabase::removeSoundsByIdFromCollectionAsync (CollectionInfo collection, juce::StringArray soundIds, bool markForSync)
{
    if (pool == nullptr || dbOpManager == nullptr)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::removeSoundsByIdFromCollectionAsync:",
                                            "Cannot perform async operation - client pool or db op manager not initialized");
        return;
    }

    try
    {
        const auto id = collection.id().toStdString();
        bsoncxx::builder::basic::document update;
        update.append (kvp ("$pull", make_document (kvp ("userLib", id))));
        if (markForSync)
            update.append (kvp ("$addToSet", make_document (kvp ("collectionsToSync", id))));

        // The job works pass by pass on what still matches its filter, so the
        // filter also asks for the collection that the update takes away.
        // The range loop reads the filter's bytes: it is kept in a variable
        // of its own, as a temporary would be freed before the first element.
        const auto membership = membershipFilter (collection, soundIds);
        bsoncxx::builder::basic::document filter;
        for (const auto& element : membership.view())
            filter.append (kvp (std::string (element.key()), element));
        filter.append (kvp ("userLib", id));

        auto job = dbOpManager->createUpdateManyAsyncJob ("sounds", filter.extract(), update.extract());
        job->batchSize = 100;
        // When nothing matches the filter, no document may be created from it.
        job->upsert = false;

        // The job can finish after the database object is gone, so it holds only a weak reference
        // and then skips the recount.
        juce::WeakReference<MarlDatabase> self (this);
        job->onJobFinished = [self] (juce::String) {
            if (auto* db = self.get())
                db->numFilesRecountTimer.trigger (500);
        };
        // The pool owns the job from here and deletes it when it ends, so its settings and
        // callback must be in place before.
        dbOpsPool.addJob (job.release(), true);
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::removeSoundsByIdFromCollectionAsync:", "Mongo error while creating async job: " + errorDetails (e));
    }
}
