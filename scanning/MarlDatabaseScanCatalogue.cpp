/*
 * Gives folder scans and metadata imports their access to the sound catalogue. Queueing, flushing
 * and collection edits go straight to the shared MarlDatabase, while the larger reads and the
 * import's progress record run queries of their own. Those queries borrow a client from the
 * database's pool and hold it until the results are copied out, so threads need not share a
 * connection. A driver exception in a query made here is logged and turned into nullopt, an empty
 * record or result, or false, depending on the method. The compact file states are decoded from
 * raw BSON and have to agree with what the whole-record read yields.
 */
#include "MarlDatabaseScanCatalogue.h"

#include "CollectionConstants.h"
#include "CollectionDocument.h"
#include "MarlDatabase.h"
#include "MarlLogger.h"
#include "SoundDocument.h"
#include "driver/BsonBuilder.h"

#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
/** A pooled client: tries at once, then every 50 ms for at most 10 s. */
std::optional<mongocxx::pool::entry> waitForClient (const std::shared_ptr<mongocxx::pool>& pool)
{
    // A missing pool fails at once instead of using up the wait. withMisc relies on this, as it
    // passes the pool on unchecked.
    if (pool == nullptr)
        return std::nullopt;
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    for (;;)
    {
        // Trying before looking at the deadline guarantees one attempt, and one more after the
        // last sleep. With 50 ms pauses in 10 s that makes about 200 tries on a starved pool.
        if (auto entry = pool->try_acquire())
            return entry;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

// The "nothing found" answer of findCollectionForFolder, which returns a plain record and so has
// no nullopt to give.
CollectionInfo emptyCollection()
{
    CollectionInfo record;
    record.initialize();
    return record;
}
} // namespace

MarlDatabaseScanCatalogue::MarlDatabaseScanCatalogue (MarlDatabase& db)
    : database (db)
{
}

bool MarlDatabaseScanCatalogue::storeAvailable() const
{
    // The comparison depends on the order of the init states: the updating state and those with
    // higher values count as available. A new state has to be placed in the enum with this in
    // mind.
    return database.getInitState() >= MarlDatabase::initStateUpdatingDatabase
           && database.getCurrentDatabaseName().isNotEmpty() && database.getPool() != nullptr;
}

juce::String MarlDatabaseScanCatalogue::getCurrentDatabaseName() const { return database.getCurrentDatabaseName(); }
void MarlDatabaseScanCatalogue::addQueuedSound (const MarlSound& sound) { database.addQueuedSound (sound); }
void MarlDatabaseScanCatalogue::addQueuedSounds (std::vector<MarlSound>& sounds)
{
    // The elements are passed as rvalues, so the caller's vector keeps its size but its sounds
    // should not be read afterwards.
    for (auto& sound : sounds)
        database.addQueuedSound (std::move (sound));
}
bool MarlDatabaseScanCatalogue::flushToMongo (const juce::String& name) { return database.flushToMongo (name); }

MarlSound MarlDatabaseScanCatalogue::findDocument (const juce::String& uuid, const juce::String& filePath)
{
    return database.findDocument (uuid, filePath);
}

void MarlDatabaseScanCatalogue::saveUserCollection (CollectionInfo collection, bool recursive, bool matchByIdOnly)
{
    database.saveUserCollection (collection, recursive, matchByIdOnly);
}

std::optional<juce::Array<CollectionInfo>> MarlDatabaseScanCatalogue::getCollectionsByIdsThreadSafe (const juce::StringArray& ids)
{
    return database.getCollectionsByIdsThreadSafe (ids);
}

void MarlDatabaseScanCatalogue::updateCollectionMembers (const CollectionInfo& collection, const juce::Array<MarlSound>& sounds, bool markSynced)
{
    database.updateCollectionMembers (collection, sounds, markSynced);
}

void MarlDatabaseScanCatalogue::removeSoundsByIdFromCollectionAsync (const CollectionInfo& collection, const juce::StringArray& soundIds, bool markForSync)
{
    database.removeSoundsByIdFromCollectionAsync (collection, soundIds, markForSync);
}

bool MarlDatabaseScanCatalogue::deleteUserCollections (const juce::Array<CollectionInfo>& collections)
{
    return database.deleteUserCollections (collections);
}

namespace
{
/** The catalogue's sound records matching the filter (with only the
    projection's fields when one is given), read with a pooled client of
    their own; nothing when they cannot be read. */
std::optional<juce::Array<MarlSound>> findSounds (MarlDatabase& database, const juce::String& what, const bsoncxx::document::view& filter,
                                                  std::optional<bsoncxx::document::value> projection)
{
    // Checked ahead of waitForClient so that a missing pool is not logged as a time-out.
    if (database.getPool() == nullptr)
        return std::nullopt;

    auto entry = waitForClient (database.getPool());
    if (! entry)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getSoundsInCollectionByIdThreadSafe:", "Timed out acquiring mongo client from pool (pool starved).");
        return std::nullopt;
    }

    try
    {
        // Local to the try block, so a cursor that fails halfway gives nullopt and never a partial
        // list that could be taken for the whole collection.
        juce::Array<MarlSound> result;
        auto sounds = (**entry).database (database.getCurrentDatabaseName().toStdString())["sounds"];
        mongocxx::options::find options;
        // An empty projection asks the server for whole documents.
        options.projection = std::move (projection);
        for (const auto& document : sounds.find (filter, options))
        {
            auto record = SoundDocument::readRecord (document);
            // Records without properties are dropped here; fileStateOf applies the same rule
            // through its "any" flag, and the two reads must leave out the same documents.
            if (record.getMetadataTree().getNumProperties() > 0)
                result.add (record);
        }
        return result;
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("getSoundsInCollection:", "Failed to find sounds in collection: " + what + "! " + juce::String (e.what()));
        return std::nullopt;
    }
}
} // namespace

std::optional<juce::Array<MarlSound>> MarlDatabaseScanCatalogue::getSoundsInCollectionByIdThreadSafe (const juce::String& collectionId)
{
    // Equality in a MongoDB filter also matches an array holding the value, so a sound is found
    // whether userLib is a single id or a list. The temporary document behind the view lives until
    // findSounds has returned.
    return findSounds (database, collectionId, make_document (kvp ("userLib", collectionId.toStdString())).view(), std::nullopt);
}

namespace
{
juce::String textOf (std::string_view text)
{
    // The length is passed because a string_view need not end in a null character.
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

// These switches read a few of the 21 stored value types and give every
// other type one default answer: listing them all would say nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wswitch-enum"

/** A stored value as the record's var gives it as text (strings and
    numbers; anything else reads as empty). */
juce::String anyTextOf (const bsoncxx::document::element& element)
{
    // Numbers become decimal text, and a date becomes its millisecond count. Doubles go through
    // juce::var so that they are formatted as the record's var would format them.
    switch (element.type())
    {
        case bsoncxx::type::k_string: return textOf (element.get_string());
        case bsoncxx::type::k_int32: return juce::String (element.get_int32());
        case bsoncxx::type::k_int64: return juce::String (element.get_int64());
        case bsoncxx::type::k_date: return juce::String (element.get_date().value);
        case bsoncxx::type::k_double: return juce::var (element.get_double()).toString();
        default: return {};
    }
}

/** The record's (int) of a stored value, for the multi-mono flag. */
int intOf (const bsoncxx::document::element& element)
{
    // Wider values are narrowed: a double of 1.9 gives 1, and the text "1" gives 1 as well. A
    // stored boolean falls to the default and reads as 0, even when it is true.
    switch (element.type())
    {
        case bsoncxx::type::k_int32: return element.get_int32();
        case bsoncxx::type::k_int64: return static_cast<int> (element.get_int64());
        case bsoncxx::type::k_date: return static_cast<int> (element.get_date().value);
        case bsoncxx::type::k_double: return static_cast<int> (element.get_double());
        case bsoncxx::type::k_string: return textOf (element.get_string()).getIntValue();
        default: return 0;
    }
}
#pragma GCC diagnostic pop

/** One document's compared values, read straight from its bytes: the same
    values StoredFileState::of takes from the record SoundDocument::readRecord
    makes of it (the first element of a key counts), without the record's
    tree; nothing for a document that makes a record without fields (which
    the whole-record read leaves out). */
std::optional<StoredFileState> fileStateOf (const bsoncxx::document::view& document)
{
    StoredFileState state;
    // the id's two fields are kept as they lie; only the one used is made text
    bsoncxx::document::element soundId, uuid;
    // One bit for each compared key already met. After filePath (1) and fileModified (2) the mask
    // is 3, so a second filePath finds its bit set and is ignored.
    unsigned seen = 0;
    bool any = false;
    // Asking also marks the bit, so this must be called once per element met. The key is used up
    // even if its value then proves to have an unusable type.
    auto first = [&seen] (unsigned bit) { const bool isFirst = (seen & bit) == 0; seen |= bit; return isFirst; };
    for (const auto& element : document)
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wswitch-enum" // the types a record takes; the others are skipped
        switch (element.type())
        {
            case bsoncxx::type::k_double:
            case bsoncxx::type::k_string:
            case bsoncxx::type::k_array:
            case bsoncxx::type::k_date:
            case bsoncxx::type::k_int32:
            case bsoncxx::type::k_int64:
                // Set by an element under any key, not just the compared ones, since a record gets
                // its fields from those too.
                any = true;
                break;
            default:
                break;
        }
#pragma GCC diagnostic pop
        const auto key = element.key();
        if (key == "filePath")
        {
            if (first (1))
                state.path = anyTextOf (element);
        }
        else if (key == "fileModified")
        {
            // Only a 64-bit integer or a date counts as a time. A 32-bit integer or a double gives
            // 0, unlike the multi-mono flag below, which accepts those types.
            if (first (2))
                state.fileModified = element.type() == bsoncxx::type::k_int64  ? element.get_int64()
                                     : element.type() == bsoncxx::type::k_date ? element.get_date().value
                                                                               : 0;
        }
        else if (key == "multimono")
        {
            // Exactly 1 means true; a stored 2 gives false.
            if (first (4))
                state.multimono = intOf (element) == 1;
        }
        else if (key == "multimonoFiles")
        {
            // The call to first stands before the type test on purpose: a first multimonoFiles
            // that is not an array still shuts out a later one. Items that are not strings are
            // skipped, and the rest keep their order.
            if (first (8) && element.type() == bsoncxx::type::k_array)
                for (const auto& item : element.get_array())
                    if (item.type() == bsoncxx::type::k_string)
                        state.multimonoFiles.add (textOf (item.get_string()));
        }
        else if (key == "soundID")
        {
            // The element only points into the document's bytes, so those must stay in place until
            // the text is made after the loop.
            if (first (16))
                soundId = element;
        }
        else if (key == "marlUUID")
        {
            if (first (32))
                uuid = element;
        }
    }
    if (! any)
        return std::nullopt;
    // An element that was never assigned tests as false, which here means that the key was absent.
    if (soundId)
        state.soundId = anyTextOf (soundId);
    // The uuid steps in when soundID is absent, empty or of a type without text: soundID "" with
    // marlUUID "abc" gives "abc".
    if (state.soundId.isEmpty() && uuid)
        state.soundId = anyTextOf (uuid);
    return state;
}
} // namespace

// Streams the collection's documents through one cursor, cuts them into chunks and decodes full
// chunks on other threads, then joins the parts in cursor order. An empty vector means that no
// document yielded a state; nullopt means that the read failed.
std::optional<std::vector<StoredFileState>> MarlDatabaseScanCatalogue::getSoundFileStatesInCollectionThreadSafe (const juce::String& collectionId)
{
    // What the watched-folder comparison reads, taken from the documents'
    // bytes into compact states; a changed file's whole record is read
    // afterwards, by its path.
    if (database.getPool() == nullptr)
        return std::nullopt;
    auto entry = waitForClient (database.getPool());
    if (! entry)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getSoundFileStatesInCollectionThreadSafe:", "Timed out acquiring mongo client from pool (pool starved).");
        return std::nullopt;
    }
    // The projection and the literal keys in fileStateOf must be kept in step. A compared field
    // left out here would look absent in every document and keep its default, with no error.
    bsoncxx::builder::basic::document fields;
    for (const auto* field : { &metadata::filePath, &metadata::fileModified, &metadata::multimono, &metadata::multimonoFiles,
                               &metadata::soundID, &metadata::uuid, &metadata::userId })
        fields.append (kvp (field->toString().toStdString(), 1));
    // The server sends _id unless it is excluded by name.
    fields.append (kvp ("_id", 0));
    // The documents come in batches of a known size: each batch's bytes are
    // copied out and read into states on a thread of their own while the
    // next batch is on its way from the server. The states keep the
    // catalogue's order.
    constexpr size_t batch = 2048;
    // Positions are kept as offsets because the byte vector may move as it grows. Two documents of
    // 200 and 300 bytes are noted as (0, 200) and (200, 300).
    struct Chunk
    {
        std::vector<std::uint8_t> bytes;
        std::vector<std::pair<size_t, size_t>> documents; // where each starts, its length
    };
    // Captures nothing and reads only the chunk it is given, so several threads can run it at
    // once. The result may be shorter than the chunk, as documents without usable fields are left
    // out.
    const auto statesOf = [] (const Chunk& chunk) {
        std::vector<StoredFileState> states;
        states.reserve (chunk.documents.size());
        for (const auto& [at, length] : chunk.documents)
            if (auto state = fileStateOf (bsoncxx::document::view (chunk.bytes.data() + at, length)))
                states.push_back (std::move (*state));
        return states;
    };
    // Declared outside the try block but after the client entry. When the cursor throws, the
    // futures' destructors still wait for the running tasks, and the client goes back to the pool
    // after that.
    std::vector<std::future<std::vector<StoredFileState>>> readAside;
    try
    {
        auto sounds = (**entry).database (database.getCurrentDatabaseName().toStdString())["sounds"];
        mongocxx::options::find options;
        options.projection = fields.extract();
        options.batch_size = static_cast<std::int32_t> (batch);
        Chunk chunk;
        for (const auto& document : sounds.find (make_document (kvp ("userLib", collectionId.toStdString())).view(), options))
        {
            // The start must be noted before the bytes are appended, while the buffer's size is
            // still this document's offset.
            chunk.documents.emplace_back (chunk.bytes.size(), document.length());
            // The cursor's view is good only until the cursor moves on, so the bytes are copied
            // for the later decoding.
            chunk.bytes.insert (chunk.bytes.end(), document.data(), document.data() + document.length());
            // With 5000 documents, two chunks of 2048 go to tasks and 904 remain for the calling
            // thread. With exactly 4096 the remainder is empty and adds nothing.
            if (chunk.documents.size() == batch)
            {
                // The chunk is moved into the task, which then owns its bytes and shares nothing
                // with this loop. The async policy makes decoding start now rather than at get().
                readAside.push_back (std::async (std::launch::async, [statesOf, taken = std::move (chunk)] { return statesOf (taken); }));
                // A moved-from chunk has no promised content, so it is reset before being filled
                // again. The reserve of 2048 * 256 bytes (512 KB) is only a starting size; larger
                // documents let the buffer grow.
                chunk = {};
                chunk.bytes.reserve (batch * 256);
            }
        }
        // The remainder is decoded on this thread while earlier chunks may still be in work.
        auto last = statesOf (chunk);
        std::vector<StoredFileState> states;
        for (auto& part : readAside)
        {
            // Waits for the task. Going through the futures in launch order, not in order of
            // completion, is what keeps the catalogue's order.
            auto read = part.get();
            states.insert (states.end(), std::make_move_iterator (read.begin()), std::make_move_iterator (read.end()));
        }
        // The remainder was read last from the cursor, so it has to be appended last.
        states.insert (states.end(), std::make_move_iterator (last.begin()), std::make_move_iterator (last.end()));
        return states;
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("getSoundsInCollection:", "Failed to find sounds in collection: " + collectionId + "! " + juce::String (e.what()));
        return std::nullopt;
    }
}

std::optional<juce::Array<MarlSound>> MarlDatabaseScanCatalogue::getSoundsAtPathsInCollectionThreadSafe (const juce::String& collectionId,
                                                                                                         const juce::StringArray& paths)
{
    // in pieces, so that no filter grows past what a command may carry
    constexpr int piece = 1000;
    juce::Array<MarlSound> result;
    // 2500 paths make three queries, for 0 to 999, 1000 to 1999 and 2000 to 2499. An empty list
    // runs none and gives an empty array without taking a client. A path repeated within one piece
    // matches its sound once, but repeated across pieces it returns the sound twice.
    for (int begin = 0; begin < paths.size(); begin += piece)
    {
        bsoncxx::builder::basic::array in;
        for (int i = begin; i < juce::jmin (paths.size(), begin + piece); ++i)
            in.append (paths[i].toStdString());
        // Each piece borrows a client anew, so the wait for a starved pool can occur once per
        // piece.
        auto found = findSounds (database, collectionId,
                                 make_document (kvp ("userLib", collectionId.toStdString()), kvp ("filePath", make_document (kvp ("$in", in.extract())))).view(),
                                 std::nullopt);
        // One failed piece discards the earlier ones, so that sounds not read are not mistaken for
        // sounds not in the collection.
        if (! found)
            return std::nullopt;
        result.addArray (*found);
    }
    return result;
}

ScanCatalogue::FolderCollectionResult MarlDatabaseScanCatalogue::findCollectionsForFoldersWithMissing (const juce::StringArray& folderPaths)
{
    // On failure both lists stay empty. The folders are deliberately not reported as missing,
    // since a caller could then take existing collections for absent ones.
    FolderCollectionResult result;
    if (! storeAvailable())
        return result;

    auto entry = waitForClient (database.getPool());
    if (! entry)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::findCollectionsForFoldersWithMissing:",
                                            "Timed out acquiring mongo client from pool (pool starved). Returning empty result (no-op scan).");
        return result;
    }
    if (folderPaths.isEmpty())
        return result;

    try
    {
        bsoncxx::builder::basic::array paths;
        for (auto& p : folderPaths)
            paths.append (p.toStdString());
        const auto filter = make_document (kvp (CollectionInfoFields::watchedPath.toStdString(), make_document (kvp ("$in", paths.extract()))));

        auto system = (**entry).database (database.getCurrentDatabaseName().toStdString())["system"];
        juce::StringArray foundPaths;
        for (const auto& document : system.find (filter.view()))
        {
            auto collection = CollectionDocument::parse (document);
            // Paths are collected as parsed from the documents and compared below. For folders
            // "/a" and "/b" with one document for "/a", found holds that collection and missing
            // holds "/b".
            foundPaths.add (collection.getWatchedPath());
            result.found.add (collection);
        }
        for (auto& p : folderPaths)
            if (! foundPaths.contains (p))
                result.missing.add (p);
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::findCollectionsForFoldersWithMissingWithClient:",
                                            "failure: " + juce::String (e.code().value()) + ", " + juce::String (e.what()));
        database.mongoFailure (e, true);
        // A fresh result is returned because the cursor may have failed after some collections had
        // been added.
        return {};
    }
    return result;
}

std::optional<juce::Array<CollectionInfo>> MarlDatabaseScanCatalogue::getSystemCollectionsThreadSafe()
{
    // nullopt tells the caller that the collections could not be read, as distinct from there
    // being none.
    if (! storeAvailable())
        return std::nullopt;

    auto entry = waitForClient (database.getPool());
    if (! entry)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::getSystemCollectionsThreadSafe:", "Timed out acquiring mongo client from pool (pool starved).");
        return std::nullopt;
    }
    return database.getSystemCollectionsWithClient (**entry);
}

CollectionInfo MarlDatabaseScanCatalogue::findCollectionForFolder (const juce::String& folderPath)
{
    if (! storeAvailable())
        return emptyCollection();

    // The local copy keeps the pool alive for as long as the entry is in use; being declared
    // first, it is released last. Unlike the other reads here, this one tries for a client once
    // and does not wait.
    auto pool = database.getPool();
    auto entry = pool->try_acquire();
    if (! entry)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::findCollectionForFolder:", "Could not acquire mongo client from pool (pool starved).");
        return emptyCollection();
    }

    CollectionInfo result = emptyCollection();
    try
    {
        auto system = (**entry).database (database.getCurrentDatabaseName().toStdString())["system"];
        // If several collections watch the same folder, only one of them is returned. Without a
        // match, the empty record set above stays the answer.
        if (auto found = system.find_one (make_document (kvp (CollectionInfoFields::watchedPath.toStdString(), folderPath.toStdString())).view()))
            result = CollectionDocument::parse (found->view());
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::findCollectionForFolderWithClient:",
                                            juce::String::formatted ("failure: %ld, %s", (long) e.code().value(), e.what()));
        database.mongoFailure (e, true);
        return emptyCollection();
    }

    // Judged by the id and not by whether a document came back, so a stored collection without an
    // id is logged as not found but still returned.
    if (result.collectionId().isEmpty())
        MarlLogger::getInstance().logVerbose ("findCollectionForFolder: " + folderPath + " not found", {});
    return result;
}

namespace
{
// Identifies the one document in "misc" that the load, save and clear methods below share;
// changing it would orphan a record already stored.
const std::string importProgressKey ("importInProgress");

/** Runs the operation on "misc" with a pooled client of its own; false when
    there is no store or client, or after a driver error. */
bool withMisc (MarlDatabase& database, const char* source, const std::function<void (mongocxx::collection&)>& operation)
{
    auto entry = waitForClient (database.getPool());
    // Asks only for a client and a database name, not for the init state that storeAvailable
    // requires.
    if (! entry || database.getCurrentDatabaseName().isEmpty())
        return false;
    try
    {
        auto misc = (**entry).database (database.getCurrentDatabaseName().toStdString())["misc"];
        // Runs before withMisc returns, so the callers' lambdas may capture locals by reference.
        // They must not keep the collection, which depends on the borrowed client.
        operation (misc);
        // True means that no driver error occurred, not that a document was matched or changed.
        return true;
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError (source, "Mongo error on the import's record: " + juce::String (e.what()));
        return false;
    }
}
} // namespace

// Empty text stands for no record, a record whose value is not a string, and a failed read alike;
// only the failed query leaves a log entry.
juce::String MarlDatabaseScanCatalogue::loadImportProgress()
{
    juce::String text;
    withMisc (database, "MarlDatabaseScanCatalogue::loadImportProgress:", [&] (mongocxx::collection& misc) {
        if (auto found = misc.find_one (make_document (kvp (misc::key.toString().toStdString(), importProgressKey)).view()))
        {
            const auto value = found->view()[misc::value.toString().toStdString()];
            // The presence test must come first, because a missing element has no type to ask for.
            if (value && value.type() == bsoncxx::type::k_string)
            {
                const auto raw = value.get_string();
                text = juce::String::fromUTF8 (raw.data(), (int) raw.size());
            }
        }
    });
    return text;
}

bool MarlDatabaseScanCatalogue::saveImportProgress (const juce::String& record)
{
    return withMisc (database, "MarlDatabaseScanCatalogue::saveImportProgress:", [&] (mongocxx::collection& misc) {
        const auto key = misc::key.toString().toStdString();
        mongocxx::options::replace upsert;
        // The first save inserts the document and later ones replace it, so at most one progress
        // record is kept up to date.
        upsert.upsert = true;
        // A replacement drops the old fields, so the key is written again along with the value.
        // Without it the next save would not match this document and would insert another.
        misc.replace_one (make_document (kvp (key, importProgressKey)),
                          make_document (kvp (key, importProgressKey), kvp (misc::value.toString().toStdString(), record.toStdString())),
                          upsert);
    });
}

void MarlDatabaseScanCatalogue::clearImportProgress()
{
    withMisc (database, "MarlDatabaseScanCatalogue::clearImportProgress:", [&] (mongocxx::collection& misc) {
        // Deleting when nothing is stored is no error, so clearing twice does no harm. A driver
        // failure is logged by withMisc but not reported to the caller.
        misc.delete_one (make_document (kvp (misc::key.toString().toStdString(), importProgressKey)).view());
    });
}
