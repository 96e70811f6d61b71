#pragma once

#include "CommandRequest.h"

#include <string>

namespace docserver {
/** Properties the dispatcher checks before a handler runs. */
enum CommandFlags : unsigned
{
    noFlags = 0,
    adminOnly = 1u << 0,       // only on the "admin" database
    collectionFirst = 1u << 1, // the first element names a collection (a non-empty string)
    collectionOrOne = 1u << 2, // a collection name or the number 1 (aggregate)
    testOnly = 1u << 3,        // unknown unless started with --setParameter enableTestCommands=1
};

struct CommandEntry
{
    const char* name;
    CommandHandler handler;
    unsigned flags;
};

/** The one table of commands: name → handler and flags. */
class CommandRegistry
{
public:
    /** nullptr for an unknown name (names are case-sensitive, as in mongod). */
    static const CommandEntry* find(const std::string& name);
};
} // namespace docserver
