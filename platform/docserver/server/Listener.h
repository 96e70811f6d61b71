#pragma once

#include <string>

namespace docserver {
/** The server's listening TCP socket on a loopback address. */
class Listener
{
public:
    enum class BindResult
    {
        ok,
        addressInUse,
        failed
    };

    Listener() = default;
    ~Listener();

    BindResult bind(const std::string& address, int port, std::string& error);

    /** Waits up to timeoutMs for a client; returns its socket (owned by the
        caller), or -1 on timeout or error. */
    int accept(int timeoutMs, std::string& remote);

    void close();

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    int fd = -1;
};
} // namespace docserver
