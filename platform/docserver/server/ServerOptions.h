#pragma once

#include <string>
#include <vector>

namespace docserver {
/** The server's command line: --dbpath DIR --port N --verbose
    --bind_ip 127.0.0.1 --logpath FILE, and for tests --setParameter
    enableTestCommands=1 ("--name=value" works too). Anything else is refused
    with a message, so a caller's typo never starts a server on the wrong
    folder or address. */
struct ServerOptions
{
    std::string dbPath = "/data/db";
    int port = 27017;
    int verbosity = 0;
    std::string bindIp = "127.0.0.1";
    std::string logPath;             // empty: log to standard output
    bool enableTestCommands = false; // commands for tests only (configureFailPoint)
    std::vector<std::string> argv;   // as given, for getCmdLineOpts

    /** Parses argv; on failure returns false and sets error to a message for
        the user. */
    static bool parse(int argc, const char* const* argv, ServerOptions& out, std::string& error);
};

/** True for an address the server may listen on: loopback only. */
bool isLoopbackAddress(const std::string& address);
} // namespace docserver
