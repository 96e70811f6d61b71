#include "HoltApiTestServer.h"

#include "PrimedHttpServer.h"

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
    // The server library's lookup tables are built here, on this thread and
    // before this object is complete: the stand-in's workers, started below,
    // see them made, and at exit they go only after this server has stopped
    // its workers.
    harkwell::test::PrimedHttpServer();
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

int TestServer::heldReplies()
{
    const std::lock_guard<std::recursive_mutex> sl (state().mutex);
    return state().heldNow;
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
