#pragma once

#include "../engine/Status.h"

#include <stdexcept>
#include <string>

namespace docserver {
/** A command's failure: thrown by a command handler, turned into the error
    reply {ok: 0, errmsg, code, codeName} by the dispatcher. Codes and names
    come from the one ErrorCode enum shared with the engine. */
class CommandError : public std::runtime_error
{
public:
    explicit CommandError(Status s)
        : std::runtime_error(s.message), status(std::move(s)) {}

    CommandError(ErrorCode code, const std::string& message)
        : CommandError(makeStatus(code, message)) {}

    Status status;

    /** Error::make, with a "Location<N>" name for a code the enum does not name. */
    static Status makeStatus(ErrorCode code, const std::string& message);
};

/** Throws CommandError when st is not OK. */
inline void throwIfError(const Status& st)
{
    if (!st.ok())
        throw CommandError(st);
}

} // namespace docserver
