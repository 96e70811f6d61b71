#include "CommandHelpers.h"

namespace docserver::commands {
namespace {
void appendCount(bson_t* reply, int64_t count)
{
    BSON_APPEND_INT64(reply, "lockCount", count);
}
} // namespace

// {fsync: 1} makes every acknowledged write durable in the data files;
// {fsync: 1, lock: true} then keeps writes out until fsyncUnlock, so the data
// folder can be copied as it stands (reads are still served).
void fsync(CommandRequest& request, bson_t* reply)
{
    if (!request.args.flag("lock", false))
    {
        const Status st = request.server.engine.flush();
        if (!st.ok())
            throw CommandError(st);
        BSON_APPEND_INT32(reply, "numFiles", 1);
        return;
    }

    Status st;
    const int64_t count = request.server.writeHold.lock(st);
    if (count < 0)
        throw CommandError(st);
    request.server.log.write(ServerLog::Severity::info, "COMMAND", "conn" + std::to_string(request.connection.id),
                             "fsync lock taken, lock count " + std::to_string(count));
    BSON_APPEND_UTF8(reply, "info", "now locked against writes, use db.fsyncUnlock() to unlock");
    appendCount(reply, count);
    BSON_APPEND_UTF8(reply, "seeAlso", "http://dochub.mongodb.org/core/fsynccommand");
}

void fsyncUnlock(CommandRequest& request, bson_t* reply)
{
    const int64_t count = request.server.writeHold.unlock();
    if (count < 0)
        throw CommandError(ErrorCode::IllegalOperation, "fsyncUnlock called when not locked");
    request.server.log.write(ServerLog::Severity::info, "COMMAND", "conn" + std::to_string(request.connection.id),
                             "fsyncUnlock, lock count " + std::to_string(count));
    BSON_APPEND_UTF8(reply, "info", "fsyncUnlock completed");
    appendCount(reply, count);
}
} // namespace docserver::commands
