// Edits of single stored sounds: one metadata field, the export popularity,
// the colour tag read and the edit permission.

#include "MarlDatabase.h"

#include "BatchThread.h"
#include "SoundDocument.h"
#include "driver/BsonBuilder.h"

#include <collections/CollectionInfo.h>
#include <DatabaseFieldNames.h>
#include <MarlLogger.h>
#include <metadata/MarlMetadata.h>
#include <sound/MarlSound.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

// Changes or reads single values of stored sounds, checks whether they may be edited, and starts
// batch work on chosen rows. A field edit is made in the record in memory first, which yields a
// filter and a $set update; the callers send these to the "sounds" collection, singly or as one
// bulk write, and tell the metadata listeners only when a stored document matched. The methods
// that write hold storeLock and need the message thread's client. One batch thread object is
// reused, and its parameters change only after its last run has ended.
std::optional<MarlDatabase::FieldWrite> MarlDatabase::applyFieldEdit (MarlSound& record, int field, const juce::String& value, bool clean,
                                                                      bool refreshFileBlocks)
{
    if (record.isCloudSound())
        return std::nullopt;

    // Both ids are read before the edit, so that an edit of one of these very fields still finds
    // the document under its stored value.
    const auto userId = record.getProperty (metadata::userId).toString();
    const auto uuid = record.getProperty (metadata::uuid).toString();
    const juce::Identifier fieldName (MarlMetadata::identifierFromEnum (field));
    // Must be read before timeModified is replaced below: a clean mark is matched against the time
    // the record came with.
    const auto readModified = record.getProperty (metadata::timeModified);

    record.setProperty (fieldName, value);
    record.setProperty (metadata::dirty, clean ? 0 : 1);
    // Needs the new value in place; the search texts read back further down come from this
    // refresh.
    record.refreshSearchableFields();

    // A field without a hidden twin maps to itself, which leaves the twin name empty and its write
    // out.
    const auto twinNumber = MarlMetadata::mapToHidden (field);
    const auto twin = twinNumber != field ? MarlMetadata::identifierFromEnum (twinNumber) : juce::String();

    record.setProperty (metadata::timeModified, juce::Time::currentTimeMillis());
    // The file blocks are rebuilt last, when the record already holds the new value, the dirty
    // mark and the new time.
    if (refreshFileBlocks)
        record.refreshBextAndXML();

    // The derived search fields are stored with the edit so that the stored
    // tokens follow the stored autocomplete text; "dirty" keeps the integer
    // type that the importers give it.
    bsoncxx::builder::basic::document set;
    // A clean mark changes the value in memory but does not send it; the twin, the search fields
    // and the dirty mark are sent in both cases.
    if (! clean)
        set.append (kvp (fieldName.toString().toStdString(), value.toStdString()));
    if (twin.isNotEmpty())
        set.append (kvp (twin.toStdString(), value.toLowerCase().toStdString()));
    set.append (kvp ("searchable", record.getProperty (metadata::searchable).toString().toStdString()));

    const auto autocomplete = record.getProperty (metadata::searchableForAutocomplete).toString();
    set.append (kvp ("searchableForAutocomplete", autocomplete.toStdString()));
    bsoncxx::builder::basic::array tokens;
    for (const auto& token : SoundDocument::tokensOf (autocomplete))
        tokens.append (token.toStdString());
    set.append (kvp ("searchableTokens", tokens.extract()));
    set.append (kvp ("dirty", bsoncxx::types::b_int32 { clean ? 0 : 1 }));

    // An edit stores its time, and the write-back's clean mark holds only
    // while the stored time is the one its copy was read with: an edit made
    // while the file was written keeps the sound dirty (and its own search
    // fields), so it is written again.
    bsoncxx::builder::basic::document filter;
    filter.append (kvp ("marlUUID", uuid.toStdString()), kvp ("userId", userId.toStdString()));
    if (clean)
    {
        // A record without a time can only match a document that has none either. Otherwise the
        // times must be equal: read at 1000 and edited meanwhile at 2000, the stored document no
        // longer matches 1000 and stays dirty.
        if (readModified.isVoid())
            filter.append (kvp ("timeModified", make_document (kvp ("$exists", false))));
        else
            filter.append (kvp ("timeModified", bsoncxx::types::b_date { (juce::int64) readModified }));
    }
    else
    {
        set.append (kvp ("timeModified", bsoncxx::types::b_date { (juce::int64) record.getProperty (metadata::timeModified) }));
    }

    // The write owns its filter and update, so the views that the callers take from them last as
    // long as the write does.
    return FieldWrite { filter.extract(), make_document (kvp ("$set", set.extract())), fieldName.toString() + " for sound: " + uuid, clean };
}

// True only when a stored document matched. The record in memory keeps the edit even when the
// write fails or matches nothing.
bool MarlDatabase::updateMetadataField (MarlSound& record, int field, const juce::String& value, bool clean)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    // Checked before the edit is applied, so that a record is not changed in memory when there is
    // no client to store it with.
    if (record.isCloudSound() || c == nullptr)
        return false;

    const auto write = applyFieldEdit (record, field, value, clean);
    if (! write.has_value())
        return false;

    bool matched = false;
    try
    {
        auto sounds = c->database (getCurrentDatabaseName().toStdString())["sounds"];
        // Matched rather than modified documents count, since setting values that are already
        // stored is a success too.
        matched = sounds.update_one (write->filter.view(), write->update.view()).matched_count > 0;
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
        return false;
    }

    // Listeners reload the sound from the catalogue: tell them only when the
    // catalogue holds the change.
    if (! matched)
    {
        if (write->cleanMark)
            MarlLogger::getInstance().logDebug ("MarlDatabase::updateMetadataField:",
                                                "edited while its file was written, stays dirty: " + write->what);
        else
            MarlLogger::getInstance().logError ("MarlDatabase::updateMetadataField:", "No stored sound matched the edit of " + write->what);
        return false;
    }
    metadataBroadcaster.sendChangeMessage();
    return true;
}

// Applies the edits in memory, then stores them in one bulk write. Returns how many were stored
// and sets each edit's own flag, so that a caller can tell which ones failed.
int MarlDatabase::updateMetadataFields (std::vector<FieldEdit>& edits)
{
    const juce::ScopedLock sl (storeLock);
    // Cleared before the first early return, so that no flag of an earlier call is left standing.
    for (auto& edit : edits)
        edit.stored = false;

    auto* c = messageThreadClient();
    if (c == nullptr)
        return 0;

    // Each write points back into the caller's vector, which must therefore not grow or shrink
    // until the flags are set.
    std::vector<std::pair<FieldEdit*, FieldWrite>> writes;
    writes.reserve (edits.size());
    for (auto& edit : edits)
        if (edit.record != nullptr)
            if (auto write = applyFieldEdit (*edit.record, edit.field, edit.value, edit.clean, edit.refreshFileBlocks))
                writes.emplace_back (&edit, std::move (*write));
    if (writes.empty())
        return 0;

    int stored = 0;
    try
    {
        auto sounds = c->database (getCurrentDatabaseName().toStdString())["sounds"];
        auto bulk = sounds.create_bulk_write();
        for (const auto& w : writes)
            bulk.update_one (w.second.filter.view(), w.second.update.view());

        bool allMatched = false;
        try
        {
            // The bulk result is only a total. With 3 writes and 2 matches it does not say which
            // one missed, so anything short of a full match goes to the single writes below.
            allMatched = bulk.execute().matched_count == (std::int32_t) writes.size();
        }
        catch (const mongocxx::exception& e)
        {
            // Part of an ordered bulk write may have been applied before the
            // refusal; the writes are sets, so each is simply made again on
            // its own below to learn which ones the catalogue holds.
            MarlLogger::getInstance().logWarning ("MarlDatabase::updateMetadataFields:", "bulk write refused, writing one by one: " + juce::String (e.what()));
        }

        if (allMatched)
        {
            for (auto& w : writes)
                w.first->stored = true;
            stored = (int) writes.size();
        }
        else
        {
            for (auto& w : writes)
            {
                // Repeating a clean mark works because it leaves the stored timeModified alone, so
                // its own first run does not stop its filter from matching. If this call throws,
                // the flags of this edit and the later ones stay false.
                w.first->stored = sounds.update_one (w.second.filter.view(), w.second.update.view()).matched_count > 0;
                if (w.first->stored)
                    ++stored;
                else
                    MarlLogger::getInstance().logError ("MarlDatabase::updateMetadataFields:", "No stored sound matched the edit of " + w.second.what);
            }
        }
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
    }

    // Also reached after a failure in the single writes: the edits stored before it are in the
    // catalogue and the listeners must hear of them.
    if (stored > 0)
        metadataBroadcaster.sendChangeMessage();
    return stored;
}

// Stores the number as text. An empty id or a missing client leaves both the catalogue and the
// highest value untouched.
void MarlDatabase::setPopularity (const juce::String& marlUUID, juce::int64 popularity)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (marlUUID.isEmpty() || c == nullptr)
        return;

    // Only ever raised: with 7 as the highest, a popularity of 5 is stored for the sound but 7
    // stays. This happens before the write and is not taken back if that fails.
    highestPopularity = juce::jmax (highestPopularity, popularity);

    try
    {
        auto sounds = c->database (getCurrentDatabaseName().toStdString())["sounds"];
        sounds.update_one (make_document (kvp ("marlUUID", marlUUID.toStdString())),
                           make_document (kvp ("$set", make_document (kvp ("popularityLocal", juce::String (popularity).toStdString())))));
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
    }
}

// Returns the number of sounds that lost their tag, so 0 means that none had one, while -1 means
// that the removal could not be made.
int MarlDatabase::removeAllColourTags()
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr || getCurrentDatabaseName().isEmpty())
        return -1;
    try
    {
        auto sounds = c->database (getCurrentDatabaseName().toStdString())["sounds"];
        // The server ignores the value given to $unset; the field name alone decides what goes.
        const auto result = sounds.update_many (make_document (kvp ("userFlagIndex", make_document (kvp ("$exists", true)))),
                                                make_document (kvp ("$unset", make_document (kvp ("userFlagIndex", "")))));
        return (int) result.modified_count;
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
        return -1;
    }
}

int MarlDatabase::getUserFlagIndex (const MarlSound* record)
{
    if (record == nullptr)
        return -1;

    const auto stored = record->getProperty (metadata::userFlagIndex);
    int index = stored.isVoid() ? -1 : static_cast<int> (stored);

    // Only a cloud record without a tag of its own is looked up by its sound id; a local one keeps
    // the -1.
    if (index < 0 && record->isCloudSound())
    {
        const auto found = findUserDocumentById (record->getSoundId(), {});
        if (found.getMetadataTree().getNumProperties() > 0)
            index = static_cast<int> (found.getProperty (metadata::userFlagIndex));
    }
    return index;
}

// One collection with too little access refuses the whole selection, even if the other collections
// and sounds would allow it. Collections that are not in the given list are not checked, so an
// empty list permits everything.
bool MarlDatabase::canEditMetadata (std::vector<MarlSound*> sounds, juce::Array<CollectionInfo> collections)
{
    for (auto* sound : sounds)
    {
        if (sound == nullptr || sound->getMetadataTree().getNumProperties() == 0)
            continue;

        const auto userLib = sound->getProperty (metadata::userLib);
        // A sound without a list of collections belongs to none that could refuse the edit.
        if (! userLib.isArray())
            continue;

        for (const auto& element : *userLib.getArray())
            for (const auto& c : collections)
            {
                CollectionInfo collection (c);
                // Access 0 or 1 refuses the edit, 2 and above lets it pass.
                if (collection.id() == element.toString() && collection.access() < 2)
                {
                    MarlLogger::getInstance().logWarning ("MetaDataComponent::hasPermission:",
                                                          "Warning! Access Denied! Attempting to edit Metadata for soundId: " + sound->getSoundId()
                                                              + " collectionId: " + collection.collectionId()
                                                              + " collectionAccess: " + juce::String (collection.access()));
                    return false;
                }
            }
    }
    return true;
}

bool MarlDatabase::startBatchThread (juce::SparseSet<int> rows, int operation, BatchThreadDelegate* delegate, juce::String text, SoundResultList* results)
{
    // Gives null before the first batch, when there is no thread object yet; it is then made
    // further down and kept for later batches.
    auto* thread = dynamic_cast<BatchThread*> (batchThread.get());

    // One batch at a time: a second request never rewrites the parameters
    // the running batch works from.
    if (thread != nullptr && thread->isBusy())
    {
        MarlLogger::getInstance().logWarning ("MarlDatabase::startBatchThread:",
                                              "a batch operation is still running; operation " + juce::String (operation) + " refused");
        return false;
    }

    // Listeners (the controller's batch dialog) run here, before the thread starts.
    batchBroadcaster.sendSynchronousChangeMessage();

    if (thread == nullptr)
    {
        batchThread = std::make_unique<BatchThread>();
        thread = static_cast<BatchThread*> (batchThread.get());
        thread->firstChangeBroadcaster.addChangeListener (this);
        thread->secondChangeBroadcaster.addChangeListener (this);
    }

    // The previous run has sent its end message and is only returning.
    thread->waitForThreadToExit (-1);

    // Written only while the thread is stopped, so the run reads a complete set of parameters and
    // needs no lock for them.
    thread->database = this;
    thread->results = results;
    thread->rows = rows;
    // The rows are turned into sounds here, before the start, so the choice is fixed at the time
    // of the request.
    thread->chosenSounds = BatchThread::soundsOfRows (rows, results);
    thread->operation = operation;
    thread->text = text;
    thread->delegate = delegate;
    thread->processedItems = 0;
    thread->relinkedFiles = 0;
    thread->failedFiles = 0;
    thread->wasCancelled = false;
    // Set before the start, so that there is no moment in which the thread runs but a second
    // request would find it idle.
    thread->busy = true;
    if (! thread->startThread())
    {
        // Without this reset each later request would be refused as still running. The cancel
        // message tells the listeners, already told of a batch, that it is not coming.
        thread->busy = false;
        MarlLogger::getInstance().logError ("MarlDatabase::startBatchThread:", "the batch thread could not start");
        thread->cancelBroadcaster().sendChangeMessage();
        return false;
    }
    return true;
}
