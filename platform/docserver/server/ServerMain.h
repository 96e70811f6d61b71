#pragma once

namespace docserver
{
/** Exit statuses, as mongod uses them. */
namespace exitcode
{
constexpr int clean = 0;
constexpr int failure = 1;
constexpr int badOptions = 2;
constexpr int networkError = 48;   // the port is taken
constexpr int dataFolder = 100;    // the data folder is held by another server, missing or unusable
} // namespace exitcode

/** The whole life of the server program: options, log, data-folder lock,
    listener, engine, serving until SIGTERM/SIGINT or the shutdown command,
    then an orderly stop. Returns the process exit status. */
int runServer (int argc, const char* const* argv);
} // namespace docserver
