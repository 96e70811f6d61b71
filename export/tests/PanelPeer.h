#pragma once

// A local HTTP peer standing in for the Media Composer panel: it answers
// each of its three paths with a chosen status (a negative one: never within
// the client's time-out) and records what it receives.

#include "HoltMcpClient.h"
#include "PrimedHttpServer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace exporttest
{
class PanelPeer
{
public:
    explicit PanelPeer (int port = 0)
    {
        auto answer = [this] (const char* which) {
            return [this, which] (const httplib::Request& request, httplib::Response& response) {
                int status;
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    received.add (juce::String (which) + " " + juce::String (request.get_header_value ("User-Agent")));
                    if (juce::String (which) == "import")
                        importBodies.add (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
                    status = statuses[which];
                }
                if (status < 0)
                {
                    // Never answers within the client's time-out.
                    for (int i = 0; i < 50 && ! stopping; ++i)
                        std::this_thread::sleep_for (std::chrono::milliseconds (100));
                }
                response.status = status < 0 ? 200 : status;
            };
        };
        server.Get ("/health", answer ("health"));
        server.Get ("/panel-check", answer ("panel"));
        server.Post ("/import-file", answer ("import"));
        if (port == 0)
            boundPort = server.bind_to_any_port ("127.0.0.1");
        else
        {
            // A fixed port may still be held by a run of another checkout on
            // this machine: wait for it a while.
            boundPort = -1;
            for (int attempt = 0; attempt < 300 && boundPort < 0; ++attempt)
            {
                if (server.bind_to_port ("127.0.0.1", port))
                    boundPort = port;
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
            }
        }
        thread = std::thread ([this] { server.listen_after_bind(); });
        HoltMcpClient::setBaseUrl ("http://localhost:" + juce::String (boundPort));
    }

    ~PanelPeer()
    {
        stopping = true;
        server.stop();
        thread.join();
        HoltMcpClient::setBaseUrl ({});
    }

    void set (int health, int panel, int import)
    {
        const std::lock_guard<std::mutex> guard (lock);
        statuses["health"] = health;
        statuses["panel"] = panel;
        statuses["import"] = import;
    }

    /** What the peer has received so far (each request's path name and
        user agent; the import requests' bodies), copied under the lock: the
        server's threads add to them while a test reads. */
    juce::StringArray requests() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return received;
    }

    juce::StringArray bodies() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return importBodies;
    }

    harkwell::test::PrimedHttpServer server;
    std::thread thread;
    int boundPort = 0;
    std::atomic<bool> stopping { false };

private:
    mutable std::mutex lock;
    std::map<std::string, int> statuses { { "health", 200 }, { "panel", 200 }, { "import", 200 } };
    juce::StringArray received, importBodies;
};
} // namespace exporttest
