#pragma once

// An HTTP server for tests' local peers that has answered one request in
// memory, on the thread that made it, before it listens.
//
// The server library builds some lookup tables on the first request it
// reads (function-local statics). When that first request arrives on one of
// its worker threads while another worker reads its own first request, the
// other worker sees the tables through the compiler's inlined "already built"
// check, which the thread sanitizer cannot see in the uninstrumented library,
// and reports a race inside the library on every such run. Built here, on the
// thread that goes on to start the workers, the tables are ordered before
// every worker's first read.

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace harkwell::test
{
class PrimedHttpServer : public httplib::Server
{
public:
    PrimedHttpServer()
    {
        InMemoryRequest request;
        bool closed = false;
        process_request (request, true, closed, [] (httplib::Request&) {});
    }

private:
    struct InMemoryRequest : httplib::Stream
    {
        std::string text { "GET /primed HTTP/1.1\r\nHost: localhost\r\n\r\n" };
        size_t position = 0;

        bool is_readable() const override { return true; }
        bool is_writable() const override { return true; }
        ssize_t read (char* to, size_t size) override
        {
            size = std::min (size, text.size() - position);
            std::memcpy (to, text.data() + position, size);
            position += size;
            return (ssize_t) size;
        }
        ssize_t write (const char*, size_t size) override { return (ssize_t) size; }
        void get_remote_ip_and_port (std::string& ip, int& port) const override
        {
            ip = "127.0.0.1";
            port = 0;
        }
        void get_local_ip_and_port (std::string& ip, int& port) const override
        {
            ip = "127.0.0.1";
            port = 0;
        }
        socket_t socket() const override { return INVALID_SOCKET; }
    };
};
} // namespace harkwell::test
