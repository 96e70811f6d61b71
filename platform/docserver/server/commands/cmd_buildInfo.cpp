/*
 * Answers with fixed facts about the server, such as its version, storage engine and document size
 * limit, without reading the request.
 */
#include "CommandHelpers.h"
#include "ServerVersion.h"

#include "../WireMessage.h"

#include <cstdio>

namespace docserver::commands {
void buildInfo(CommandRequest&, bson_t* reply)
{
    BSON_APPEND_UTF8(reply, "version", serverVersion);
    BSON_APPEND_UTF8(reply, "gitVersion", "harkwell-docserver");
    bson_t array;
    // Holds the same version as the string above but as numbers, [4, 4, 18, 0], so the two
    // constants must be changed together.
    BSON_APPEND_ARRAY_BEGIN(reply, "versionArray", &array);
    for (int i = 0; i < 4; ++i)
    {
        // Keys run from "0" to "3", so one digit and the terminator fit easily.
        char key[4];
        std::snprintf(key, sizeof(key), "%d", i);
        BSON_APPEND_INT32(&array, key, serverVersionArray[i]);
    }
    bson_append_array_end(reply, &array);
    BSON_APPEND_UTF8(reply, "javascriptEngine", "none");
    BSON_APPEND_UTF8(reply, "sysInfo", "deprecated");
    BSON_APPEND_INT32(reply, "bits", 64);
    BSON_APPEND_BOOL(reply, "debug", false);
    BSON_APPEND_INT32(reply, "maxBsonObjectSize", wire::maxBsonObjectSize);
    bson_t engines;
    BSON_APPEND_ARRAY_BEGIN(reply, "storageEngines", &engines);
    BSON_APPEND_UTF8(&engines, "0", "sqlite");
    bson_append_array_end(reply, &engines);
}
} // namespace docserver::commands
