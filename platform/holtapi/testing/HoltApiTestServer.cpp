#include "HoltApiTestServer.h"

#include <cstdlib>

namespace holtapi
{
namespace
{
Server::Options testOptions()
{
    Server::Options o;
    o.testControl = true;
    // The tests that share this server are written against the flat
    // collections list; those about the service's sections switch them on
    // for their own time.
    o.sections = false;
    if (auto* log = std::getenv ("HARKWELL_HOLTAPI_LOG"))
        o.logFile = log;
    return o;
}
} // namespace

TestServer::TestServer() : instance (testOptions())
{
    if (! instance.start())
    {
        std::fprintf (stderr, "holtapi: the stand-in did not start (is the development certificate installed? "
                              "run scripts/install-deps.sh)\n");
        std::abort();
    }
    setenv ("HARKWELL_API_URL", instance.baseUrl().toRawUTF8(), 1);
}

TestServer& TestServer::get()
{
    static TestServer server;
    return server;
}

void TestServer::overrideNext (const std::string& path, Override reply)
{
    const std::lock_guard<std::recursive_mutex> sl (state().mutex);
    state().overrides[path] = std::move (reply);
}

void TestServer::releaseHeld()
{
    const std::lock_guard<std::recursive_mutex> sl (state().mutex);
    ++state().releaseGeneration;
}

std::vector<LoggedRequest> TestServer::requests()
{
    const std::lock_guard<std::recursive_mutex> sl (state().mutex);
    return { state().requests.begin(), state().requests.end() };
}

void TestServer::clearRequests()
{
    const std::lock_guard<std::recursive_mutex> sl (state().mutex);
    state().requests.clear();
}
} // namespace holtapi
