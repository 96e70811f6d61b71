/*
 * Opens an IPv4 TCP listening socket and hands out accepted clients one at a time. bind() must
 * succeed before accept() can return a client, and accept() waits no longer than its timeout, so a
 * loop around it can check whether to stop. A failed bind() leaves fd at -1, as close() does.
 */
#include "Listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace docserver {
Listener::~Listener()
{
    close();
}

Listener::BindResult Listener::bind(const std::string& address, int port, std::string& error)
{
    // Drops a socket from an earlier bind, which would otherwise leak when fd is overwritten.
    close();
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string("Failed to create socket: ") + std::strerror(errno);
        return BindResult::failed;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton() takes only numeric addresses and resolves no names, so localhost is mapped by
    // hand.
    const std::string ip = address == "localhost" ? "127.0.0.1" : address;
    if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1)
    {
        error = "Invalid bind address: " + address;
        close();
        return BindResult::failed;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        // errno is saved because building the text and closing the socket may change it before the
        // result is chosen.
        const int err = errno;
        error = "Failed to set up listener: SocketException: Address already in use";
        if (err != EADDRINUSE)
            error = std::string("Failed to set up listener: ") + std::strerror(err);
        close();
        return err == EADDRINUSE ? BindResult::addressInUse : BindResult::failed;
    }
    if (::listen(fd, 128) != 0)
    {
        error = std::string("Failed to listen: ") + std::strerror(errno);
        close();
        return BindResult::failed;
    }
    return BindResult::ok;
}

int Listener::accept(int timeoutMs, std::string& remote)
{
    if (fd < 0)
        return -1;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || (p.revents & POLLIN) == 0)
        return -1;
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    const int client = ::accept4(fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (client < 0)
        return -1;
    // Sends small replies at once instead of holding them back until earlier data is acknowledged.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text));
    remote = std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
    return client;
}

void Listener::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace docserver
