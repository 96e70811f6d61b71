#pragma once

#include "../engine/Status.h"

#include <stdexcept>
#include <string>

namespace docserver
{
/** A command's failure: thrown by a command handler, turned into the error
    reply {ok: 0, errmsg, code, codeName} by the dispatcher. Codes and names
    come from the one ErrorCode enum shared with the engine. */
class CommandError : public std::runtime_error
{
public:
    explicit CommandError (Status s)
        : std::runtime_error (s.message), status (std::move (s)) {}

    CommandError (ErrorCode code, const std::string& message)
        : CommandError (makeStatus (code, message)) {}

    Status status;

    /** Error::make with a name for the few codes only the server uses. */
    static Status makeStatus (ErrorCode code, const std::string& message);
};

/** Throws CommandError when st is not OK. */
inline void throwIfError (const Status& st)
{
    if (! st.ok())
        throw CommandError (st);
}

/** Codes the server answers with that the engine does not produce. */
namespace servercodes
{
constexpr ErrorCode invalidBson = static_cast<ErrorCode> (22);
constexpr ErrorCode cursorNotFound = static_cast<ErrorCode> (43);
constexpr ErrorCode missingField = static_cast<ErrorCode> (40414);
constexpr ErrorCode unknownField = static_cast<ErrorCode> (40415);
constexpr ErrorCode missingDb = static_cast<ErrorCode> (40571);
} // namespace servercodes
} // namespace docserver
