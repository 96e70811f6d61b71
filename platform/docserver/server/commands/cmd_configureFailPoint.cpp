/*
 * Switches fail points, which make storage writes fail on demand, on and off. The handler finds
 * the fail point by name, turns the mode argument into a single number and hands that to the
 * engine, which does the counting. Name, mode and data are all checked before the engine is
 * touched, so a refused command leaves the current mode as it was.
 */
#include "CommandHelpers.h"

#include <climits>
#include <cstring>
#include <sstream>

namespace docserver::commands {
namespace {
// Cannot clash with a count sent by a client, because parseTimes refuses negative numbers.
constexpr int alwaysOn = -1; // in "times": every pass until turned off

/** A fail point of this server: sets its mode and returns how many times it
    fired so far. times: 0 = off, n > 0 = the next n passes, alwaysOn. */
struct FailPoint
{
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // state lives in the engine they are given.
    int64_t (*set)(Engine& engine, int times);
};

// A new fail point needs only a row here, since lookup, mode parsing, logging and reply do not
// depend on which one it is.
const FailPoint failPoints[] = {
    // every storage write (document, index or catalogue change, commit) fails
    {"storageWriteFailure", [](Engine& engine, int times) { return engine.failStorageWrites(times); }},
};

const FailPoint* findFailPoint(const std::string& name)
{
    for (const auto& point : failPoints)
        if (name == point.name)
            return &point;
    return nullptr;
}

// Reads the value twice: as a double, to tell a non-number from a number and to have it for the
// error text, then as a 64-bit integer. The range checks that follow keep the final cast to int
// from changing the value.
int parseTimes(const bson_iter_t& it)
{
    double number = 0;
    if (!numberFromIter(&it, number))
        throw CommandError(ErrorCode::TypeMismatch, std::string("Expected field \"times\" to have numeric type, but found ") + bsonTypeName(bson_iter_type(&it)));
    int64_t value = 0;
    if (!integerFromIter(&it, value))
    {
        std::ostringstream text;
        text << number;
        throw CommandError(ErrorCode::BadValue, "Expected field \"times\" to have a value exactly representable as a "
                                                "64-bit integer, but found times: " +
                                                    text.str());
    }
    // Zero passes this check and gives the same result as the mode "off".
    if (value < 0)
        throw CommandError(ErrorCode::BadValue, "'times' option to 'mode' must be positive");
    // 2147483647 is still accepted; 2147483648 is refused.
    if (value > INT_MAX)
        throw CommandError(ErrorCode::BadValue, "'times' option to 'mode' is too large");
    return static_cast<int>(value);
}

/** mongod's mode field: "off", "alwaysOn" or {times: n}. The other forms
    mongod knows ({skip: n}, {activationProbability: p}) have no meaning for
    storage writes here and are refused. */
int parseMode(const CommandArgs& args)
{
    bson_iter_t it;
    if (!args.find("mode", it))
        throw CommandError(ErrorCode::IllegalOperation, "When setting a failpoint, you must supply a 'mode'");
    if (BSON_ITER_HOLDS_UTF8(&it))
    {
        const std::string mode = bson_iter_utf8(&it, nullptr);
        if (mode == "off")
            return 0;
        if (mode == "alwaysOn")
            return alwaysOn;
        throw CommandError(ErrorCode::BadValue, "unknown mode: " + mode);
    }
    bson_t mode;
    if (!BSON_ITER_HOLDS_DOCUMENT(&it) || !viewSubdocument(it, mode))
        throw CommandError(ErrorCode::TypeMismatch, "'mode' must be a string or JSON object");

    bson_iter_t field;
    // Looked up first, so times decides even when skip or activationProbability is given beside
    // it.
    if (bson_iter_init_find(&field, &mode, "times"))
        return parseTimes(field);
    // The second search runs only if the first finds nothing, so field rests on the key that was
    // found and the message can name it.
    if (bson_iter_init_find(&field, &mode, "skip") || bson_iter_init_find(&field, &mode, "activationProbability"))
        throw CommandError(ErrorCode::BadValue, std::string("the '") + bson_iter_key(&field) + "' mode is not supported by this server's fail points; "
                                                                                               "use 'off', 'alwaysOn' or '{times:n}'");
    // Reached by a document with none of the known keys, an empty one included.
    throw CommandError(ErrorCode::BadValue, "'mode' must be one of 'off', 'alwaysOn', '{times:n}', '{skip:n}' or "
                                            "'{activationProbability:p}'");
}
} // namespace

void configureFailPoint(CommandRequest& request, bson_t* reply)
{
    bson_iter_t it;
    std::string name;
    // Any value but a string leaves the name empty, which matches no row of the table and ends in
    // the not-found error below.
    if (bson_iter_init(&it, request.args.body()) && bson_iter_next(&it) && BSON_ITER_HOLDS_UTF8(&it))
        name = bson_iter_utf8(&it, nullptr);

    const FailPoint* point = findFailPoint(name);
    if (point == nullptr)
    {
        Status st = CommandError::makeStatus(static_cast<ErrorCode>(266), name + " not found");
        // The code is passed as a bare number, so the name that belongs to it is set by hand.
        st.codeName = "FailPointSetFailed";
        throw CommandError(st);
    }

    const int times = parseMode(request.args);
    bson_iter_t data;
    if (request.args.find("data", data) && !BSON_ITER_HOLDS_DOCUMENT(&data) && !BSON_ITER_HOLDS_ARRAY(&data))
        throw CommandError(ErrorCode::TypeMismatch, "the 'data' option must be a JSON object");

    const int64_t count = point->set(request.server.engine, times);
    // Turns the number back into the client's notation for the log: 0 gives off, -1 gives alwaysOn
    // and 5 gives {times: 5}.
    const std::string mode = times == 0 ? "off" : times == alwaysOn ? "alwaysOn"
                                                                    : "{times: " + std::to_string(times) + "}";
    request.server.log.write(ServerLog::Severity::warning, "CONTROL", "conn" + std::to_string(request.connection.id),
                             "Set failpoint " + name + " to: " + mode);
    // A count that fits goes out as a 32-bit integer; a larger one is sent as 64-bit so that it is
    // not cut off.
    if (count <= INT32_MAX)
        BSON_APPEND_INT32(reply, "count", static_cast<int32_t>(count));
    else
        BSON_APPEND_INT64(reply, "count", count);
}
} // namespace docserver::commands
