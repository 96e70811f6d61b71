/*
 * Takes a command document through the shared checks to its handler and builds the reply. dispatch
 * gives the work to runChecked, which throws on a failed check and otherwise lets the handler fill
 * a separate result document. On success that result is copied to the reply and ok: 1 is added; a
 * caught exception becomes a Status and then an error reply. Handlers therefore must not append ok
 * themselves.
 */
#include "CommandDispatcher.h"

#include "CommandRegistry.h"

#include <new>

namespace docserver {
void CommandDispatcher::appendError(const Status& st, bson_t* reply)
{
    BSON_APPEND_DOUBLE(reply, "ok", 0.0);
    BSON_APPEND_UTF8(reply, "errmsg", st.message.c_str());
    BSON_APPEND_INT32(reply, "code", st.code);
    BSON_APPEND_UTF8(reply, "codeName", st.codeName.c_str());
}

// Lengths are in bytes, so 63 is the longest accepted name. The dot is refused because it
// separates database from collection in a namespace.
bool CommandDispatcher::isValidDatabaseName(const std::string& name)
{
    if (name.empty() || name.size() >= 64)
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '.' || c == ' ' || c == '"' || c == '$' || c == '\0')
            return false;
    return true;
}

namespace {
// The order of the checks decides which error a command with several faults gets: an invalid
// database name, for instance, is reported before an unknown command.
void runChecked(ServerContext& context, const ConnectionInfo& connection, const bson_t* body,
                const std::string* legacyDb, bson_t* result)
{
    bson_iter_t it;
    if (!bson_iter_init(&it, body) || !bson_iter_next(&it))
        throw CommandError(ErrorCode::CommandNotFound, "no such command: ''");
    // The key of the first element is the command name: {find: "users", $db: "shop"} runs find on
    // shop. The iterator stays on that element for the collection checks below.
    const std::string name = bson_iter_key(&it);

    std::string db;
    bson_iter_t dbIt;
    // A $db field wins over legacyDb, and a $db of the wrong type fails even when legacyDb is
    // present.
    if (bson_iter_init_find(&dbIt, body, "$db"))
    {
        if (!BSON_ITER_HOLDS_UTF8(&dbIt))
            throw CommandError(ErrorCode::TypeMismatch, std::string("BSON field '$db' is the wrong type '") + bsonTypeName(bson_iter_type(&dbIt)) + "', expected type 'string'");
        db = bson_iter_utf8(&dbIt, nullptr);
    }
    else if (legacyDb != nullptr)
    {
        db = *legacyDb;
    }
    else
    {
        throw CommandError(ErrorCode::Location40571, "OP_MSG requests require a $db argument");
    }
    if (!CommandDispatcher::isValidDatabaseName(db))
        throw CommandError(ErrorCode::InvalidNamespace, "Invalid database name: '" + db + "'");

    const CommandEntry* entry = CommandRegistry::find(name);
    // A disabled test command gets the same answer as an unknown one, so its existence is not
    // revealed.
    if (entry == nullptr || ((entry->flags & testOnly) != 0 && !context.options.enableTestCommands))
        throw CommandError(ErrorCode::CommandNotFound, "no such command: '" + name + "'");

    if ((entry->flags & adminOnly) != 0 && db != "admin")
        throw CommandError(ErrorCode::Unauthorized, name + " may only be run against the admin database.");

    // entry->name is passed because CommandArgs and CommandRequest keep the bare pointer, and the
    // table's string literals last for the whole process.
    CommandRequest request(context, connection, db, entry->name, body);
    // A collectionOrOne command is treated as naming a collection when its first element is a
    // string: aggregate: "users" is checked here, aggregate: 1 in the branch below.
    if ((entry->flags & collectionFirst) != 0 || ((entry->flags & collectionOrOne) != 0 && BSON_ITER_HOLDS_UTF8(&it)))
    {
        const std::string collection = request.args.collectionName();
        if (collection.empty() || collection.find('\0') != std::string::npos)
            throw CommandError(ErrorCode::InvalidNamespace, "Invalid namespace specified '" + db + "." + collection + "'");
    }
    else if ((entry->flags & collectionOrOne) != 0)
    {
        double number = 0;
        // The number's type does not matter: int32, int64 and double 1 are all accepted.
        if (!numberFromIter(&it, number) || number != 1.0)
            throw CommandError(ErrorCode::FailedToParse,
                               "Invalid command format: the '" + name + "' field must specify a collection name or 1");
    }

    context.log.write(ServerLog::Severity::debug, "COMMAND", "conn" + std::to_string(connection.id),
                      "run command " + db + ".$cmd " + name);
    entry->handler(request, result);
}
} // namespace

void CommandDispatcher::dispatch(const ConnectionInfo& connection, const bson_t* body, const std::string* legacyDb, bson_t* reply)
{
    // Handlers write here rather than to reply, so fields appended before a throw never reach the
    // client.
    OwnedBson result;
    Status failure;
    try
    {
        runChecked(context, connection, body, legacyDb, result.get());
        bson_concat(reply, result.get());
        BSON_APPEND_DOUBLE(reply, "ok", 1.0);
        return;
    }
    catch (const CommandError& e)
    {
        // This handler must stay ahead of the std::exception one, which would also match
        // CommandError and lose its code.
        failure = e.status;
    }
    catch (const std::bad_alloc&)
    {
        failure = CommandError::makeStatus(ErrorCode::InternalError, "out of memory");
    }
    catch (const std::exception& e)
    {
        failure = CommandError::makeStatus(ErrorCode::InternalError, e.what());
    }
    // The exception may have come after fields were copied to reply, so it is emptied before the
    // error is written.
    bson_reinit(reply);
    appendError(failure, reply);
}
} // namespace docserver
