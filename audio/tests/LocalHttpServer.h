#pragma once

#include "PrimedHttpServer.h"

#include <memory>
#include <string>
#include <thread>

namespace audiotest
{
/** An HTTP server on a free loopback port, running on its own thread from
    construction until destruction. Routes are added through server() before
    start(). */
class LocalHttpServer
{
public:
    LocalHttpServer();
    ~LocalHttpServer();

    httplib::Server& server() { return http; }
    void start();
    std::string url (const std::string& path) const;

private:
    harkwell::test::PrimedHttpServer http;
    int port = 0;
    std::thread thread;
};
} // namespace audiotest
