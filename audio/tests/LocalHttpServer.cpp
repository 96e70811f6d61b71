/*
 * Serves on a free loopback port: start binds first, so that url knows the port, then listens on a
 * second thread and waits up to about a second until the server runs.
 */
#include "LocalHttpServer.h"

#include <chrono>

namespace audiotest
{
LocalHttpServer::LocalHttpServer() = default;

LocalHttpServer::~LocalHttpServer()
{
    // Stopping makes the listening call return; a join without it would wait forever.
    http.stop();
    if (thread.joinable())
        thread.join();
}

void LocalHttpServer::start()
{
    port = http.bind_to_any_port ("127.0.0.1");
    thread = std::thread ([this] { http.listen_after_bind(); });
    for (int i = 0; i < 500 && ! http.is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

std::string LocalHttpServer::url (const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string (port) + path;
}
} // namespace audiotest
