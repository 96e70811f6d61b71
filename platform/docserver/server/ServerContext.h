#pragma once

#include "CursorTable.h"
#include "ServerLog.h"
#include "ServerOptions.h"
#include "WriteHold.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace docserver {
class Engine;

/** What every command handler may reach: the engine, the open cursors, the
    log, the options the server was started with, and its counters. Owned
    by the Server; outlives every connection. */
struct ServerContext
{
    ServerContext(Engine& e, ServerLog& l, const ServerOptions& o)
        : engine(e), log(l), options(o), writeHold(e), startTime(std::chrono::steady_clock::now()), startWallClock(std::chrono::system_clock::now()) {}

    Engine& engine;
    ServerLog& log;
    const ServerOptions& options;
    CursorTable cursors;
    /** Writes held for a file-copy backup (fsync lock). */
    WriteHold writeHold;

    std::atomic<int64_t> currentConnections{0};
    std::atomic<int64_t> totalConnections{0};
    const std::chrono::steady_clock::time_point startTime;
    const std::chrono::system_clock::time_point startWallClock;

    /** Asks the server to shut down (the shutdown command); returns at once. */
    std::function<void()> requestShutdown;
};

/** The connection a command arrived on. */
struct ConnectionInfo
{
    uint64_t id = 0;
    std::string remote;
};
} // namespace docserver
