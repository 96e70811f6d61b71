/*
 * Logs which connection asked, then calls the requestShutdown callback if one is set.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void shutdown(CommandRequest& request, bson_t*)
{
    request.server.log.info("COMMAND", "Received shutdown command from conn" + std::to_string(request.connection.id));
    if (request.server.requestShutdown)
        request.server.requestShutdown();
}
} // namespace docserver::commands
