/*
 * Maps command names to handlers and to the flags the dispatcher checks before calling them. The
 * table is constant and shared by all callers, so lookups need no lock and the returned pointer
 * stays valid for the life of the process.
 */
#include "CommandRegistry.h"

#include "commands/Commands.h"

#include <cstring>

namespace docserver {
namespace {
using namespace commands;

// Some handlers appear under two names, such as dropIndexes and deleteIndexes; a flag changed for
// one must be changed for the other too. With noFlags the dispatcher does not look at the first
// element's value, so such a handler must check it itself.
const CommandEntry table[] = {
    {"hello", hello, noFlags},
    {"isMaster", isMaster, noFlags},
    {"ismaster", isMaster, noFlags},
    {"ping", ping, noFlags},
    {"buildInfo", buildInfo, noFlags},
    {"buildinfo", buildInfo, noFlags},
    {"serverStatus", serverStatus, noFlags},
    {"getCmdLineOpts", getCmdLineOpts, adminOnly},
    {"listDatabases", listDatabases, adminOnly},
    {"listCollections", listCollections, noFlags},
    {"create", create, collectionFirst},
    {"drop", drop, collectionFirst},
    {"dropDatabase", dropDatabase, noFlags},
    {"createIndexes", createIndexes, collectionFirst},
    {"listIndexes", listIndexes, collectionFirst},
    {"dropIndexes", dropIndexes, collectionFirst},
    {"deleteIndexes", dropIndexes, collectionFirst},
    {"insert", insert, collectionFirst},
    {"update", update, collectionFirst},
    {"delete", remove, collectionFirst},
    {"find", find, collectionFirst},
    {"getMore", getMore, noFlags},
    {"killCursors", killCursors, collectionFirst},
    {"count", count, collectionFirst},
    {"distinct", distinct, collectionFirst},
    {"aggregate", aggregate, collectionOrOne},
    {"logRotate", logRotate, adminOnly},
    {"setParameter", setParameter, adminOnly},
    {"endSessions", endSessions, noFlags},
    {"shutdown", shutdown, adminOnly},
    {"configureFailPoint", configureFailPoint, adminOnly | testOnly},
    {"fsync", fsync, adminOnly},
    {"fsyncUnlock", fsyncUnlock, adminOnly},
};
} // namespace

// Scans the table in order and compares whole names, case included: buildInfo and buildinfo match
// because both are listed, BuildInfo gives nullptr.
const CommandEntry* CommandRegistry::find(const std::string& name)
{
    for (const auto& entry : table)
        if (name == entry.name)
            return &entry;
    return nullptr;
}
} // namespace docserver
