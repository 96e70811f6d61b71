/*
 * Declares the handlers that answer the server's commands. They share one signature and can
 * therefore be called alike: arguments and server state come in through the request, results are
 * appended to the reply, and a command that fails as a whole throws.
 */
#pragma once

#include "../CommandRequest.h"

// One handler per command, each in its own cmd_<name>.cpp.
namespace docserver::commands {
void hello(CommandRequest&, bson_t*);
void isMaster(CommandRequest&, bson_t*);
void ping(CommandRequest&, bson_t*);
void buildInfo(CommandRequest&, bson_t*);
void serverStatus(CommandRequest&, bson_t*);
void getCmdLineOpts(CommandRequest&, bson_t*);
void listDatabases(CommandRequest&, bson_t*);
void listCollections(CommandRequest&, bson_t*);
void create(CommandRequest&, bson_t*);
void drop(CommandRequest&, bson_t*);
void dropDatabase(CommandRequest&, bson_t*);
void createIndexes(CommandRequest&, bson_t*);
void listIndexes(CommandRequest&, bson_t*);
void dropIndexes(CommandRequest&, bson_t*);
void insert(CommandRequest&, bson_t*);
void update(CommandRequest&, bson_t*);
// Handles the delete command; delete is a C++ keyword and cannot name a function.
void remove(CommandRequest&, bson_t*);
void find(CommandRequest&, bson_t*);
void getMore(CommandRequest&, bson_t*);
void killCursors(CommandRequest&, bson_t*);
void count(CommandRequest&, bson_t*);
void distinct(CommandRequest&, bson_t*);
void aggregate(CommandRequest&, bson_t*);
void logRotate(CommandRequest&, bson_t*);
void setParameter(CommandRequest&, bson_t*);
void endSessions(CommandRequest&, bson_t*);
void shutdown(CommandRequest&, bson_t*);
void configureFailPoint(CommandRequest&, bson_t*);
// With lock: true this takes a hold on writes that stays after the command has returned, until
// fsyncUnlock gives it back.
void fsync(CommandRequest&, bson_t*);
void fsyncUnlock(CommandRequest&, bson_t*);
} // namespace docserver::commands
