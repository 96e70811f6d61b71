/*
 * Changes the one setting that can be altered at run time, the memory limit for blocking sorts.
 * Each field of the command is either skipped as generic, applied at once, or refused by an
 * exception, so a setting applied before a bad field stays in force.
 */
#include "CommandHelpers.h"

#include <cstring>

namespace docserver::commands {
namespace {
// Names that may accompany the command without being parameters; a name absent from this list is
// treated as a parameter.
bool isGenericField(const char* key)
{
    static const char* const generic[] = {"setParameter", "$db", "lsid", "$clusterTime", "$readPreference",
                                          "comment", "txnNumber", "writeConcern", "apiVersion",
                                          "apiStrict", "apiDeprecationErrors"};
    for (const char* g : generic)
        if (std::strcmp(key, g) == 0)
            return true;
    return false;
}
} // namespace

void setParameter(CommandRequest& request, bson_t* reply)
{
    auto& engine = request.server.engine;
    bool anySet = false;
    bson_iter_t it;
    bson_iter_init(&it, request.args.body());
    while (bson_iter_next(&it))
    {
        const char* key = bson_iter_key(&it);
        if (isGenericField(key))
            continue;
        if (std::strcmp(key, "internalQueryMaxBlockingSortMemoryUsageBytes") != 0)
            throw CommandError(ErrorCode::InvalidOptions,
                               std::string("attempted to set unrecognized parameter [") + key + "], use help:true to see options ");
        int64_t bytes = 0;
        // The LL makes the product 64-bit; the ceiling is 137438953408 bytes, just under 128 GiB.
        if (!integerFromIter(&it, bytes) || bytes <= 0 || bytes > INT32_MAX * 64LL)
            throw CommandError(ErrorCode::BadValue, std::string("Invalid value for parameter ") + key);
        // Read before the setter, or it would report the new value.
        BSON_APPEND_INT64(reply, "was", engine.maxBlockingSortBytes());
        engine.setMaxBlockingSortBytes(bytes);
        request.server.log.info("COMMAND", std::string("Set parameter ") + key + " to " + std::to_string(bytes));
        anySet = true;
    }
    if (!anySet)
        throw CommandError(ErrorCode::InvalidOptions, "no option found to set, use help:true to see options ");
}
} // namespace docserver::commands
