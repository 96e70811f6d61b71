#pragma once

namespace docserver::commands {
/** The server version this program answers as (a 4.4 server). */
constexpr const char* serverVersion = "4.4.18";
constexpr int serverVersionArray[4] = {4, 4, 18, 0};
} // namespace docserver::commands
