#pragma once

namespace docserver {
/** Exit statuses, as mongod uses them. */
namespace exitcode {
constexpr int clean = 0;
constexpr int failure = 1;
constexpr int badOptions = 2;
constexpr int networkError = 48; // the port is taken
constexpr int dataFolder = 100;  // the data folder is held by another server, or missing
/** The data in the folder cannot be used as it is: its files are damaged or
    gone, or the server may not write there (permissions, a full disk).
    Trying again, or on another port, meets the same folder: whoever starts
    the server must not relaunch it on this status. */
constexpr int damagedDataFolder = 60;
} // namespace exitcode

/** The whole life of the server program: options, log, data-folder lock,
    listener, engine, serving until SIGTERM/SIGINT or the shutdown command,
    then an orderly stop. Returns the process exit status. */
int runServer(int argc, const char* const* argv);
} // namespace docserver
