#pragma once

#include "HoltApiState.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib
{
class Server;
struct Request;
}

namespace holtapi
{
/** The local stand-in of the maker's web API: HTTPS on loopback only
    (127.0.0.1 and, when it can be bound, ::1), every endpoint the
    application calls, generated accounts and a cloud catalogue. Runs on its
    own threads; tests start it in-process on a free port. */
class Server
{
public:
    struct Options
    {
        int port = 0;         // 0: a free port
        std::string certFile; // empty: the installed development certificate
        std::string keyFile;
        bool testControl = false;  // serve /test-control/*
        bool hostileNames = false; // hostile file names in the catalogue
        bool sections = true;      // the collections list led by the section records, as the service sends it (false: flat)
        std::string logFile;       // empty: no log; "-": standard error
        bool plainHttp = false;    // without TLS (only for the transport's own tests)
    };

    explicit Server (Options options);
    ~Server();

    /** Binds and starts serving; false when the port could not be bound or
        the certificate could not be read. */
    bool start();

    /** Stops serving (the service "goes down"); start() brings it back on
        the same port. */
    void stop();

    bool isRunning() const;
    int getPort() const { return port; }

    /** "https://127.0.0.1:<port>". */
    juce::String baseUrl (const juce::String& host = "127.0.0.1") const;

    State& state() { return data; }

    /** The installed development certificate and key. */
    static std::string defaultCertFile();
    static std::string defaultKeyFile();

private:
    void configure (httplib::Server& server);
    void writeLog (const std::string& line);
    void logRequest (const httplib::Request& request);

    Options options;
    State data;
    int port = 0;
    std::vector<std::unique_ptr<httplib::Server>> servers;
    std::vector<std::thread> threads;
    std::mutex logMutex;
};
} // namespace holtapi
