/*
 * Rotates the server log, reporting a failure as a command error and a success in the log.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void logRotate(CommandRequest& request, bson_t*)
{
    std::string error;
    if (!request.server.log.rotate(error))
        throw CommandError(ErrorCode::OperationFailed, error);
    request.server.log.info("CONTROL", "Log rotation initiated");
}
} // namespace docserver::commands
