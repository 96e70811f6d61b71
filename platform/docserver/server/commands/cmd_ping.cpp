/*
 * Answers with no fields of its own, whatever is sent.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void ping(CommandRequest&, bson_t*) {}
} // namespace docserver::commands
