#pragma once

#include "CommandArgs.h"
#include "ServerContext.h"

#include <string>

namespace docserver {
/** One command as a handler sees it: the database it runs on ($db), its
    document (borrowed for the call), its connection and the server. */
struct CommandRequest
{
    CommandRequest(ServerContext& s, const ConnectionInfo& c, std::string database, const char* commandName, const bson_t* body)
        : server(s), connection(c), db(std::move(database)), name(commandName), args(commandName, body) {}

    ServerContext& server;
    const ConnectionInfo& connection;
    std::string db;
    const char* name;
    CommandArgs args;
};

/** A command handler appends its reply fields (all but "ok") to reply, or
    throws CommandError. */
using CommandHandler = void (*)(CommandRequest& request, bson_t* reply);
} // namespace docserver
