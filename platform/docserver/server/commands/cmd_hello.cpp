/*
 * Answers the driver handshake under two command names with one shared reply. hello and isMaster
 * both end in describeServer and differ only in the name of the boolean that says the server takes
 * writes, so a field added there reaches both.
 */
#include "CommandHelpers.h"

#include "../WireMessage.h"

#include <chrono>

namespace docserver::commands {
namespace {
void describeServer(CommandRequest& request, bson_t* reply, const char* primaryField)
{
    // Appended only for a client that sent helloOk as true; the others get a reply without the
    // field.
    if (request.args.flag("helloOk", false))
        BSON_APPEND_BOOL(reply, "helloOk", true);
    BSON_APPEND_BOOL(reply, primaryField, true);
    BSON_APPEND_INT32(reply, "maxBsonObjectSize", wire::maxBsonObjectSize);
    BSON_APPEND_INT32(reply, "maxMessageSizeBytes", wire::maxMessageSizeBytes);
    BSON_APPEND_INT32(reply, "maxWriteBatchSize", wire::maxWriteBatchSize);
    // BSON dates count milliseconds since the Unix epoch, hence the cast.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    BSON_APPEND_DATE_TIME(reply, "localTime", now);
    BSON_APPEND_INT32(reply, "logicalSessionTimeoutMinutes", 30);
    BSON_APPEND_INT32(reply, "connectionId", static_cast<int32_t>(request.connection.id));
    BSON_APPEND_INT32(reply, "minWireVersion", 0);
    BSON_APPEND_INT32(reply, "maxWireVersion", wire::maxWireVersion);
    BSON_APPEND_BOOL(reply, "readOnly", false);
}
} // namespace

void hello(CommandRequest& request, bson_t* reply)
{
    describeServer(request, reply, "isWritablePrimary");
}

void isMaster(CommandRequest& request, bson_t* reply)
{
    describeServer(request, reply, "ismaster");
}
} // namespace docserver::commands
