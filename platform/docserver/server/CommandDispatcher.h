#pragma once

#include "CommandRequest.h"

#include <string>

namespace docserver {
/** Runs command documents: finds the handler in the registry, makes the
    checks every command shares (database name, admin-only commands, the
    collection name) and turns any failure into mongod's error reply
    {ok: 0, errmsg, code, codeName}. Thread-safe; stateless. */
class CommandDispatcher
{
public:
    explicit CommandDispatcher(ServerContext& server) : context(server) {}

    /** Runs body and fills the empty document reply. legacyDb is the
        database of an OP_QUERY command; OP_MSG commands carry "$db". */
    void dispatch(const ConnectionInfo& connection, const bson_t* body, const std::string* legacyDb, bson_t* reply);

    /** mongod's error reply for st. */
    static void appendError(const Status& st, bson_t* reply);

    /** False (and the reason) for a database name mongod refuses. */
    static bool isValidDatabaseName(const std::string& name);

private:
    ServerContext& context;
};
} // namespace docserver
