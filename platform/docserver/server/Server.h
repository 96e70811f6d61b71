#pragma once

#include "CommandDispatcher.h"
#include "Connection.h"
#include "Listener.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace docserver {
/** Accepts clients on the listener and gives each its Connection. start()
    runs the accept thread; stop() (or the destructor) ends it, closes every
    connection and joins all threads. */
class Server
{
public:
    Server(ServerContext& server, Listener& listener);
    ~Server();

    void start();
    void stop();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

private:
    void acceptLoop();
    void reapFinished();

    static constexpr size_t maxConnections = 2000;

    ServerContext& context;
    Listener& socket;
    CommandDispatcher dispatcher;
    std::atomic<bool> stopping{false};
    std::list<std::unique_ptr<Connection>> connections; // accept thread only, then stop()
    std::thread acceptThread;
    uint64_t nextConnectionId = 1;
};
} // namespace docserver
