#include "CommandHelpers.h"

namespace docserver::commands {
// Sessions carry no state on this server: commands accept "lsid" and ignore it.
void endSessions(CommandRequest&, bson_t*) {}
} // namespace docserver::commands
