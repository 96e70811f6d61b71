#pragma once

#include "CommandDispatcher.h"
#include "ServerContext.h"

#include <atomic>
#include <thread>
#include <vector>

namespace docserver {
/** One client connection, served on its own thread: reads a message, runs
    it, writes the reply, until the client leaves or sends something
    malformed (then only this connection is closed). The destructor closes
    the socket and joins the thread. */
class Connection
{
public:
    Connection(ServerContext& server, CommandDispatcher& dispatcher, int socket, ConnectionInfo info);
    ~Connection();

    /** Wakes a thread blocked on the socket so that it ends soon. */
    void interrupt();
    bool finished() const noexcept { return done.load(); }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    void run();
    bool readExactly(uint8_t* target, size_t count);
    bool writeAll(const std::vector<uint8_t>& bytes);
    void log(const std::string& message);

    ServerContext& context;
    CommandDispatcher& commands;
    int fd;
    ConnectionInfo info;
    std::atomic<bool> done{false};
    std::thread thread;
};
} // namespace docserver
