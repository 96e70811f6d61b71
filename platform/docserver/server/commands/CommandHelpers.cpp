/*
 * Shared steps of the command handlers: finding the target collection, building reply arrays and
 * gathering the errors of single statements. Engine failures leave by exception, while a failed
 * statement is kept with its position in the batch, so that a handler can go on and report it in
 * the reply.
 */
#include "CommandHelpers.h"

#include <algorithm>

#include "../WireMessage.h"

namespace docserver::commands {
Collection* collectionOf(CommandRequest& request, const std::string& name, bool create)
{
    // With create false, a missing database ends the lookup here, so callers get the same nullptr
    // for a missing database as for a missing collection.
    Database* database = request.server.engine.getDatabase(request.db, create);
    if (database == nullptr)
        return nullptr;
    Status st;
    Collection* collection = database->getCollection(name, create, st);
    throwIfError(st);
    return collection;
}

void appendArrayDocument(bson_t* array, uint32_t index, const bson_t* doc)
{
    char keyBuffer[16];
    const char* key = nullptr;
    // BSON arrays are documents keyed "0", "1" and so on: index 12 gives key "12" and length 2.
    // libbson may point key at a static string instead of keyBuffer, so the append must use key.
    const size_t keyLen = bson_uint32_to_string(index, &key, keyBuffer, sizeof(keyBuffer));
    bson_append_document(array, key, static_cast<int>(keyLen), doc);
}

void appendArrayValue(bson_t* array, uint32_t index, const bson_value_t* value)
{
    char keyBuffer[16];
    const char* key = nullptr;
    const size_t keyLen = bson_uint32_to_string(index, &key, keyBuffer, sizeof(keyBuffer));
    bson_append_value(array, key, static_cast<int>(keyLen), value);
}

void WriteErrors::add(uint32_t index, const Status& st)
{
    errors.push_back({index, st});
}

void WriteErrors::dropFrom(uint32_t index)
{
    // Entries recorded for indexes 1, 3 and 4 shrink to the one for 1 after dropFrom(3).
    errors.erase(std::remove_if(errors.begin(), errors.end(), [index](const Entry& e) { return e.index >= index; }), errors.end());
}

void WriteErrors::appendTo(bson_t* reply) const
{
    // Clients take the presence of writeErrors as a failure, so the field is left out altogether
    // when nothing went wrong.
    if (errors.empty())
        return;
    bson_t array;
    BSON_APPEND_ARRAY_BEGIN(reply, "writeErrors", &array);
    uint32_t i = 0;
    for (const auto& e : errors)
    {
        bson_t entry;
        bson_init(&entry);
        BSON_APPEND_INT32(&entry, "index", static_cast<int32_t>(e.index));
        BSON_APPEND_INT32(&entry, "code", e.status.code);
        BSON_APPEND_UTF8(&entry, "errmsg", e.status.message.c_str());
        appendArrayDocument(&array, i++, &entry);
        bson_destroy(&entry);
    }
    bson_append_array_end(reply, &array);
}

void requireWriteBatch(CommandRequest& request, const char* field, bson_t& out)
{
    request.args.array(field, out, true);
    const uint32_t count = bson_count_keys(&out);
    if (count == 0 || count > static_cast<uint32_t>(wire::maxWriteBatchSize))
        throw CommandError(ErrorCode::InvalidLength, "Write batch sizes must be between 1 and " + std::to_string(wire::maxWriteBatchSize) + ". Got " + std::to_string(count) + " operations.");
}
} // namespace docserver::commands
