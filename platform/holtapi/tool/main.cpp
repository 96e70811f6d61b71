// The local stand-in of the maker's web API, as a program:
//   holtapi [--port N] [--test-control] [--hostile-names] [--sections] [--log FILE|-]
//           [--cert FILE --key FILE]
// Serves HTTPS on 127.0.0.1 (and ::1) until it is interrupted.

#include "HoltApiServer.h"

#include <csignal>
#include <cstring>
#include <thread>

namespace
{
std::atomic<bool> stopRequested { false };

void onSignal (int)
{
    stopRequested = true;
}
} // namespace

int main (int argc, char** argv)
{
    holtapi::Server::Options options;
    options.port = 44316;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };
        if (arg == "--port")
            options.port = std::atoi (next().c_str());
        else if (arg == "--test-control")
            options.testControl = true;
        else if (arg == "--hostile-names")
            options.hostileNames = true;
        else if (arg == "--sections")
            options.sections = true; // the default; still taken for older command lines
        else if (arg == "--log")
            options.logFile = next();
        else if (arg == "--cert")
            options.certFile = next();
        else if (arg == "--key")
            options.keyFile = next();
        else
        {
            std::fprintf (stderr, "usage: holtapi [--port N] [--test-control] [--hostile-names] [--sections] [--log FILE|-] [--cert F --key F]\n");
            return 2;
        }
    }

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    holtapi::Server server (options);
    if (! server.start())
    {
        std::fprintf (stderr, "holtapi: cannot serve on port %d (certificate %s)\n", options.port,
                      (options.certFile.empty() ? holtapi::Server::defaultCertFile() : options.certFile).c_str());
        return 1;
    }
    std::printf ("holtapi: serving on %s\n", server.baseUrl().toRawUTF8());
    std::fflush (stdout);
    while (! stopRequested)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    server.stop();
    return 0;
}
