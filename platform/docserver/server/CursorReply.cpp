/*
 * Turns an open cursor into the cursor part of a command reply, one batch at a time. make() wraps
 * an engine cursor with its namespace and owner, first() registers it only if documents may
 * remain, and next() continues a registered one and removes it at the end or on an error. Batches
 * are filled by fillBatch(), which reads one document ahead and parks it in pending, so a full
 * batch already tells that more follows.
 */
#include "CursorReply.h"

namespace docserver {
namespace {
/** Room for the reply's own fields around the batch. */
constexpr uint32_t maxBatchBytes = 16 * 1024 * 1024 - 16 * 1024;

/** An array index as its key's text: what bson_uint32_to_string gives,
    without its formatted print past the first thousand. */
size_t indexKey(uint32_t index, char (&buffer)[16])
{
    // A uint32_t has at most 10 decimal digits, so neither array can overflow. The loop yields
    // them lowest first: 120 gives '0', '2', '1', which the copy below reverses to "120" with
    // length 3.
    char digits[10];
    size_t n = 0;
    do
    {
        digits[n++] = static_cast<char>('0' + index % 10);
        index /= 10;
    } while (index != 0);
    for (size_t i = 0; i < n; ++i)
        buffer[i] = digits[n - 1 - i];
    buffer[n] = 0;
    return n;
}

/** Moves documents into batch; returns true when the source is exhausted. */
bool fillBatch(ServerCursor& cursor, int64_t limit, bson_t* batch)
{
    uint32_t index = 0;
    uint32_t bytes = 0;
    for (;;)
    {
        Document doc;
        if (!cursor.pending.empty())
        {
            doc = std::move(cursor.pending);
        }
        else
        {
            Status st;
            if (!cursor.source->next(doc, st))
            {
                throwIfError(st);
                return true;
            }
        }

        // The count limit applies only when positive: with limit 2, the third document finds index
        // 2 and is parked. The size limit needs index > 0, so a document that exceeds it alone
        // still goes out instead of blocking the cursor for good.
        const bool full = (limit > 0 && index >= static_cast<uint64_t>(limit)) || (index > 0 && bytes + doc.get()->len > maxBatchBytes);
        if (full)
        {
            cursor.pending = std::move(doc); // seen ahead: more is to come
            return false;
        }

        char key[16];
        const size_t keyLen = indexKey(index++, key);
        bson_append_document(batch, key, static_cast<int>(keyLen), doc.get());
        bytes += doc.get()->len;
    }
}

void appendCursor(bson_t* reply, const char* batchName, int64_t id, const std::string& ns, bson_t* batch)
{
    bson_t cursorDoc;
    BSON_APPEND_DOCUMENT_BEGIN(reply, "cursor", &cursorDoc);
    BSON_APPEND_ARRAY(&cursorDoc, batchName, batch);
    BSON_APPEND_INT64(&cursorDoc, "id", id);
    BSON_APPEND_UTF8(&cursorDoc, "ns", ns.c_str());
    bson_append_document_end(reply, &cursorDoc);
}
} // namespace

std::shared_ptr<ServerCursor> CursorReply::make(CommandRequest& request, const std::string& collection,
                                                std::unique_ptr<Cursor> source)
{
    auto cursor = std::make_shared<ServerCursor>();
    cursor->db = request.db;
    cursor->collection = collection;
    cursor->source = std::move(source);
    cursor->ownerConnection = request.connection.id;
    return cursor;
}

int64_t CursorReply::batchSizeFrom(const CommandArgs& /*args*/, const bson_t* cursorOptions)
{
    if (cursorOptions == nullptr)
        return -1;
    CommandArgs options("cursor", cursorOptions);
    int64_t batchSize = -1;
    if (!options.integer("batchSize", batchSize))
        return -1;
    // An explicit negative is refused, so -1 reaches the caller only as the sign of an absent
    // value.
    if (batchSize < 0)
        throw CommandError(ErrorCode::BadValue, "BatchSize value must be non-negative, but received: " + std::to_string(batchSize));
    return batchSize;
}

void CursorReply::first(CommandRequest& request, std::shared_ptr<ServerCursor> cursor, int64_t batchSize,
                        bool singleBatch, bson_t* reply)
{
    bson_t batch;
    bson_init(&batch);
    bool exhausted = false;
    try
    {
        std::lock_guard<std::mutex> guard(cursor->useLock);
        // batchSize 0 asks for an empty first batch with an open cursor.
        exhausted = batchSize == 0 ? false : fillBatch(*cursor, batchSize > 0 ? batchSize : defaultFirstBatch, &batch);
    }
    catch (...)
    {
        bson_destroy(&batch);
        throw;
    }

    // With singleBatch the id stays 0 and the cursor is not registered, so the client cannot ask
    // for what is left.
    int64_t id = 0;
    if (!exhausted && !singleBatch)
        id = request.server.cursors.add(cursor);
    appendCursor(reply, "firstBatch", id, cursor->ns(), &batch);
    bson_destroy(&batch);
}

void CursorReply::next(CommandRequest& request, int64_t cursorId, std::shared_ptr<ServerCursor> cursor,
                       int64_t batchSize, bson_t* reply)
{
    bson_t batch;
    bson_init(&batch);
    bool exhausted = false;
    try
    {
        std::lock_guard<std::mutex> guard(cursor->useLock);
        exhausted = fillBatch(*cursor, batchSize, &batch);
    }
    catch (...)
    {
        bson_destroy(&batch);
        // A retry would skip the documents already moved into the lost batch, so the cursor is
        // dropped.
        request.server.cursors.remove(cursorId);
        throw;
    }
    if (exhausted)
        request.server.cursors.remove(cursorId);
    // The shared_ptr argument keeps the cursor alive after its removal, so ns() is still valid
    // here.
    appendCursor(reply, "nextBatch", exhausted ? 0 : cursorId, cursor->ns(), &batch);
    bson_destroy(&batch);
}
} // namespace docserver
