/*
 * Runs the accept loop on its own thread and owns the resulting connections. After start(), each
 * pass waits up to 100 ms for a client, removes finished connections and then refuses or adds the
 * new one. The connection list has no lock, so stop() joins the accept thread before touching it.
 */
#include "Server.h"

#include <unistd.h>

namespace docserver {
Server::Server(ServerContext& server, Listener& listener)
    : context(server), socket(listener), dispatcher(server) {}

Server::~Server()
{
    stop();
}

void Server::start()
{
    stopping = false;
    acceptThread = std::thread([this] { acceptLoop(); });
}

void Server::stop()
{
    stopping = true;
    if (acceptThread.joinable())
        acceptThread.join();
    // All are woken before any is joined, so they wind down together rather than one after
    // another.
    for (auto& c : connections)
        c->interrupt();
    connections.clear(); // joins every connection thread
}

void Server::reapFinished()
{
    for (auto it = connections.begin(); it != connections.end();)
    {
        if ((*it)->finished())
            it = connections.erase(it);
        else
            ++it;
    }
}

void Server::acceptLoop()
{
    while (!stopping)
    {
        std::string remote;
        const int client = socket.accept(100, remote);
        // Runs before the limit check, so ended connections do not count towards it.
        reapFinished();
        if (client < 0)
            continue;
        if (connections.size() >= maxConnections)
        {
            context.log.error("NETWORK", "Connection refused because too many open connections: " + remote);
            ::close(client);
            continue;
        }
        context.totalConnections++;
        ConnectionInfo info;
        info.id = nextConnectionId++;
        info.remote = remote;
        connections.push_back(std::make_unique<Connection>(context, dispatcher, client, std::move(info)));
    }
}
} // namespace docserver
