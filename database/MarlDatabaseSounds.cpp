// Sound documents of the "sounds" collection: the queue of pending upserts,
// its bulk flush, the two lookups and the debounced recount.

#include "MarlDatabase.h"

#include "SoundDocument.h"
#include "SoundDocumentWriter.h"
#include "driver/BsonBuilder.h"

#include <DatabaseFieldNames.h>
#include <MarlLogger.h>
#include <sound/MarlSound.h>

#include <future>
#include <optional>
#include <vector>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;

namespace
{
/** The position, within the bulk write, of the operation that the server
    refused on its own (a duplicate key, a document too large); nothing when
    the whole write failed (connection, server state). */
std::optional<int> refusedOperationIndex (const mongocxx::exception& error)
{
    const auto& reply = error.raw_server_error();
    if (! reply)
        return std::nullopt;
    const auto writeErrors = (*reply)["writeErrors"];
    if (! writeErrors || writeErrors.type() != bsoncxx::type::k_array)
        return std::nullopt;
    const auto first = writeErrors.get_array()[0];
    if (! first || first.type() != bsoncxx::type::k_document)
        return std::nullopt;
    const auto index = first["index"];
    if (! index)
        return std::nullopt;
    if (index.type() == bsoncxx::type::k_int32)
        return index.get_int32();
    if (index.type() == bsoncxx::type::k_int64)
        return static_cast<int> (index.get_int64());
    return std::nullopt;
}
} // namespace

bsoncxx::document::value MarlDatabase::createDocument (MarlSound& record)
{
    return SoundDocument::createUpdate (record);
}

void MarlDatabase::addProperty (const bsoncxx::document::view& document, const juce::Identifier& field, MarlSound& record)
{
    SoundDocument::addProperty (document, field, record);
}

bsoncxx::document::value MarlDatabase::createUpsertFilter (const MarlSound& record, const juce::String& signedInUser)
{
    SoundDocumentWriter writer;
    return bsoncxx::document::value (writer.upsertFilter (record, signedInUser.toStdString()));
}

void MarlDatabase::addQueuedSound (MarlSound record)
{
    const juce::ScopedLock sl (storeLock);
    // The parameter is the one copy: a record's copy duplicates its whole tree.
    upsertQueue().add (std::move (record));

    if (upsertQueue().size() > upsertFlushThreshold)
        flushToMongo (getCurrentDatabaseName());
}

int MarlDatabase::getNumQueuedSounds() const
{
    const juce::ScopedLock sl (storeLock);
    return pendingUpserts == nullptr ? 0 : pendingUpserts->size();
}

bool MarlDatabase::flushToMongo (const juce::String& databaseName)
{
    return flushQueue (databaseName).written;
}

bool MarlDatabase::flushToMongo (mongocxx::database& database)
{
    return flushQueue (database).written;
}

MarlDatabase::FlushResult MarlDatabase::flushQueue (const juce::String& databaseName)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return {};

    try
    {
        auto db = c->database (databaseName.toStdString());
        return flushQueue (db);
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::flushToMongo:", "Failed to flush queued docs to Mongo: " + juce::String (e.what()));
        mongoFailure();
        return {};
    }
}

MarlDatabase::FlushResult MarlDatabase::flushQueue (mongocxx::database& database)
{
    const juce::ScopedLock sl (storeLock);
    FlushResult result;
    auto& queue = upsertQueue();
    if (queue.isEmpty())
    {
        result.written = true;
        return result;
    }

    // The queue goes out in ordered bulk writes of up to four thousand
    // records: the next piece's upserts are built and appended to its bulk
    // write here while the piece before is on its way (only the sending
    // thread uses the connection meanwhile), and messages of this size reuse
    // the same memory on both sides instead of every flush faulting in tens
    // of megabytes afresh. Each piece costs the server a few milliseconds
    // besides its records (the reply and the wait for the next piece, its
    // first statements, the index entries finished at its end), which
    // pieces of a thousand paid a hundred times in a large flush, most
    // under load. The first piece is of 250 records: nothing is on its way
    // while it is built, so the server waits for it, and a smaller one gets
    // it going sooner; each next piece is four times the one before, as many
    // as the server applies while it is built.
    // A piece's bulk write is made from the collection only while no piece
    // is being sent: making one touches the client's state, appending to one
    // does not.
    struct Piece
    {
        /** Queue positions of the piece's upserts, in bulk-write order. */
        std::vector<int> records;
        std::optional<mongocxx::bulk_write> bulk;
    };

    constexpr int firstPieceSize = 250, largestPieceSize = 4000;
    const auto signedInUser = signedInUserId().toStdString();
    auto sounds = database["sounds"];

    auto append = [&queue, &signedInUser] (SoundDocumentWriter& writer, mongocxx::bulk_write& bulk, int record) {
        writer.appendUpsert (bulk, queue.getReference (record), signedInUser);
    };

    SoundDocumentWriter writer;
    auto build = [&] (Piece& piece, int first, int last) {
        piece.records.reserve (static_cast<size_t> (last - first));
        for (int i = first; i < last; ++i)
        {
            auto& record = queue.getReference (i);
            if (record.getProperty (metadata::uuid).isVoid() || record.getProperty (metadata::filePath).isVoid())
            {
                MarlLogger::getInstance().logError ("MarlDatabase::flushToMongo:", "Attempting to flush a record missing either uuid or filepath.");
                continue;
            }
            append (writer, *piece.bulk, i);
            piece.records.push_back (i);
        }
    };

    // The bulk write is ordered: the server applies the operations before one
    // that it refuses and stops there. A record the server refuses on its own
    // (a duplicate key, for one) is logged and dropped, and the rest is built
    // and sent again, so that one bad record cannot hold up the queue; the
    // flush's result names it. Only one piece is sent at a time, so the list
    // of refused ids needs no lock.
    auto& refusedIds = result.refusedIds;
    auto send = [&sounds, &queue, &refusedIds, &append] (Piece& piece) {
        SoundDocumentWriter rebuilder;
        auto* bulk = &*piece.bulk;
        std::optional<mongocxx::bulk_write> rest;
        size_t next = 0;
        while (next < piece.records.size())
        {
            try
            {
                bulk->execute();
                next = piece.records.size();
            }
            catch (const mongocxx::exception& e)
            {
                const auto refused = refusedOperationIndex (e);
                if (! refused || *refused < 0 || next + static_cast<size_t> (*refused) >= piece.records.size())
                    throw;

                const auto& record = queue.getReference (piece.records[next + static_cast<size_t> (*refused)]);
                MarlLogger::getInstance().logError ("MarlDatabase::flushToMongo:",
                                                    "Dropped a record that the database refused: " + record.getProperty (metadata::uuid).toString()
                                                        + " (" + record.getProperty (metadata::filePath).toString() + "): " + juce::String (e.what()));
                refusedIds.add (record.getProperty (metadata::uuid).toString());
                next += static_cast<size_t> (*refused) + 1;

                if (next < piece.records.size())
                {
                    rest.reset();
                    rest.emplace (sounds.create_bulk_write());
                    for (auto m = next; m < piece.records.size(); ++m)
                        append (rebuilder, *rest, piece.records[m]);
                    bulk = &*rest;
                }
            }
        }
    };

    try
    {
        Piece sending;
        std::future<void> sent;
        // Whatever leaves this block, a piece on its way is waited for first:
        // it uses the connection and the records.
        struct WaitForSend
        {
            std::future<void>& sent;
            ~WaitForSend()
            {
                if (sent.valid())
                    sent.wait();
            }
        } waitForSend { sent };

        Piece building;
        building.bulk.emplace (sounds.create_bulk_write());
        for (int first = 0, last = 0, size = firstPieceSize; first < queue.size(); first = last, size = juce::jmin (4 * size, largestPieceSize))
        {
            last = juce::jmin (queue.size(), first + size);
            build (building, first, last);
            if (sent.valid())
                sent.get();
            sending = std::move (building);
            building = {};
            if (last < queue.size())
                building.bulk.emplace (sounds.create_bulk_write());
            sent = std::async (std::launch::async, [&send, &sending] { send (sending); });
        }
        if (sent.valid())
            sent.get();

        MarlLogger::getInstance().logVerbose ("MarlDatabase::flushToMongo:",
                                              "Successfully flushed queued docs to Mongo: " + juce::String (queue.size()));
        queue.clear();
        queue.minimiseStorageOverheads();
        result.written = true;
        return result;
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::flushToMongo:", "Failed to flush queued docs to Mongo: " + juce::String (e.what()));
        mongoFailure();
        return {};
    }
}

MarlSound MarlDatabase::findDocument (const juce::String& marlUUID, const juce::String& filePath)
{
    const juce::ScopedLock sl (storeLock);
    MarlSound record;
    auto* c = messageThreadClient();
    if ((marlUUID.isEmpty() && filePath.isEmpty()) || c == nullptr)
        return record;

    // Called from worker threads as well (the CSV import): a driver error is
    // reported here and never leaves this function.
    try
    {
        auto sounds = c->database (getCurrentDatabaseName().toStdString())["sounds"];

        if (marlUUID.isNotEmpty())
            if (auto found = sounds.find_one (make_document (kvp ("marlUUID", marlUUID.toStdString()))))
                return SoundDocument::readRecord (found->view());

        if (filePath.isNotEmpty() && filePath != "Cloud")
            if (auto found = sounds.find_one (make_document (kvp ("filePath", filePath.toStdString()))))
                return SoundDocument::readRecord (found->view());
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::findDocument:", "Failed to find sound: " + marlUUID + " (" + filePath + ")! " + juce::String (e.what()));
        mongoFailure (e, true);
    }
    return MarlSound();
}

MarlSound MarlDatabase::findUserDocumentById (const juce::String& marlUUID, const juce::String& collectionId)
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return MarlSound();

    try
    {
        bsoncxx::builder::basic::array clauses;
        clauses.append (make_document (kvp ("$or", make_array (make_document (kvp ("userId", signedInUserId().toStdString())),
                                                               make_document (kvp ("userId", "system"))))),
                        make_document (kvp ("marlUUID", marlUUID.toStdString())));
        if (collectionId.isNotEmpty())
            clauses.append (make_document (kvp ("userLib", collectionId.toStdString())));

        auto sounds = c->database (getCurrentDatabaseName().toStdString())["sounds"];
        if (auto found = sounds.find_one (make_document (kvp ("$and", clauses.extract()))))
            return SoundDocument::readRecord (found->view());
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::findUserDocumentById:",
                                            "Failed to find sound: " + marlUUID + " in collection: " + collectionId + "! " + juce::String (e.what()));
        mongoFailure (e, true);
    }
    return MarlSound();
}

void MarlDatabase::recountSounds()
{
    const juce::ScopedLock sl (storeLock);
    auto* c = messageThreadClient();
    if (c == nullptr)
        return;

    try
    {
        auto sounds = c->database (getCurrentDatabaseName().toStdString())["sounds"];
        numSounds = sounds.count_documents (bsoncxx::document::view());
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
        return;
    }
    countBroadcaster.sendChangeMessage();
}

juce::Array<MarlSound>& MarlDatabase::upsertQueue()
{
    const juce::ScopedLock sl (storeLock);
    if (pendingUpserts == nullptr)
        pendingUpserts = std::make_shared<juce::Array<MarlSound>>();
    return *pendingUpserts;
}

mongocxx::client* MarlDatabase::messageThreadClient() const
{
    return client.has_value() ? client->get() : nullptr;
}

juce::String MarlDatabase::signedInUserId() const
{
    return account.getUserId();
}

int MarlDatabase::deleteSoundsWithoutPath()
{
    const juce::ScopedLock sl (storeLock);
    if (! storeIsConnected())
        return -1;
    try
    {
        auto sounds = messageThreadClient()->database (getCurrentDatabaseName().toStdString())["sounds"];
        bsoncxx::builder::basic::document filter;
        filter.append (kvp ("filePath", bsoncxx::types::b_null {}));
        const auto result = sounds.delete_many (filter.view());
        countBroadcaster.sendChangeMessage();
        return (int) result.deleted_count;
    }
    catch (const mongocxx::exception& e)
    {
        MarlLogger::getInstance().logError ("MarlDatabase::deleteSoundsWithoutPath:", "Failed to delete sounds without a path: " + juce::String (e.what()));
        mongoFailure (e, true);
    }
    return -1;
}
