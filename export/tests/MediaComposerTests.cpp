// The Media Composer panel client against a local HTTP peer that answers
// with chosen statuses, records what it receives, or never answers.

#include "ExportTestSupport.h"

#include "DatabaseFieldNames.h"
#include "HoltMcpClient.h"
#include "Options.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace exporttest;

namespace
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
                    requests.add (juce::String (which) + " " + juce::String (request.get_header_value ("User-Agent")));
                    if (juce::String (which) == "import")
                        bodies.add (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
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
        boundPort = port == 0 ? server.bind_to_any_port ("127.0.0.1") : (server.bind_to_port ("127.0.0.1", port) ? port : -1);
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

    httplib::Server server;
    std::thread thread;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::mutex lock;
    std::map<std::string, int> statuses { { "health", 200 }, { "panel", 200 }, { "import", 200 } };
    juce::StringArray requests, bodies;
};
} // namespace

TEST (MediaComposer, ChecksBeforeTheExport)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::MediaComposer);
    fx.load (localSound (makeSource (fx.folder.getChildFile ("src/a.wav"), 0.5, 1, 48000, 16), "a.wav"));
    PanelPeer peer;

    struct Row
    {
        int health, panel;
        juce::String message; // empty: the export goes on
    };
    const Row rows[] = {
        { 200, 404, ExportController::needsMCPanelClientCheck },
        { 500, 404, ExportController::needsMCPanelClientCheck },
        { 500, 200, ExportController::needsMCPanelServerCheck },
        { 200, 500, ExportController::needsMCPanelServerCheck },
        { 200, 200, {} },
    };
    for (const auto& r : rows)
    {
        fx.recorder.events.clear();
        fx.engine->lastDialog = {};
        peer.set (r.health, r.panel, 200);
        fx.engine->startExport();
        ASSERT_TRUE (fx.waitForEnd());
        if (r.message.isEmpty())
        {
            EXPECT_EQ (fx.recorder.events[fx.recorder.events.size() - 1], "completed");
            EXPECT_EQ (fx.engine->lastDialog.title, "");
        }
        else
        {
            EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Media Composer,canceled") << r.health << " " << r.panel;
            EXPECT_EQ (fx.engine->lastDialog.title, "Send Clip Error");
            EXPECT_EQ (fx.engine->lastDialog.message, r.message) << r.health << " " << r.panel;
        }
    }
    EXPECT_TRUE (peer.requests[0].startsWith ("health hk/"));
}

TEST (MediaComposer, ImportRequestAfterTheExport)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::MediaComposer);
    auto sound = localSound (makeSource (fx.folder.getChildFile ("src/a.wav"), 0.5, 2, 48000, 16), "Glass Break.wav");
    sound.setProperty (metadata::category, "GLASS");
    sound.setProperty (metadata::subcategory, "BREAK");
    sound.setProperty (metadata::description, juce::String::fromUTF8 ("Caf\xc3\xa9 \"window\""));
    fx.load (sound);
    PanelPeer peer;

    const std::pair<int, juce::String> rows[] = {
        { 200, {} },
        { 404, ExportController::needsMCPanelHarkwellExportCheck },
        { 400, ExportController::needsMCPanelServerCheck },
        { 500, ExportController::needsMCPanelServerCheck },
    };
    for (const auto& [status, message] : rows)
    {
        fx.recorder.events.clear();
        fx.engine->lastDialog = {};
        peer.set (200, 200, status);
        fx.engine->startExport();
        ASSERT_TRUE (fx.waitForEnd());
        EXPECT_EQ (fx.recorder.events[fx.recorder.events.size() - 1], "completed") << status;
        EXPECT_EQ (fx.engine->lastDialog.message, message) << status;
    }

    ASSERT_EQ (peer.bodies.size(), 4);
    const auto body = juce::JSON::parse (peer.bodies[0]);
    EXPECT_EQ (body["path"].toString(), fx.exports.getChildFile ("Glass Break.wav").getFullPathName());
    EXPECT_EQ (body["metadata"]["category"].toString(), "GLASS");
    EXPECT_EQ (body["metadata"]["description"].toString(), juce::String::fromUTF8 ("Caf\xc3\xa9 \"window\""));
    EXPECT_EQ (body["metadata"]["publisher"].toString(), "");
    EXPECT_FALSE (peer.bodies[0].containsChar ('\n'));
    EXPECT_TRUE (peer.bodies[0].indexOf ("\"category\"") < peer.bodies[0].indexOf ("\"subCategory\""));
    EXPECT_TRUE (peer.bodies[0].indexOf ("\"description\"") < peer.bodies[0].indexOf ("\"publisher\""));
}

TEST (MediaComposer, NoListenerAndAPanelThatNeverAnswers)
{
    {
        PanelPeer peer;
        peer.set (-1, -1, -1);
        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (HoltMcpClient::makeMcpServerHealthRequest());
        EXPECT_EQ (HoltMcpClient::makeMcpPanelHealthRequest(), 0);
        EXPECT_EQ (HoltMcpClient::makePostRequest ("{}"), HoltMcpClient::PostOutcome::noConnection);
        // Each request is given up after its time-out instead of blocking on.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);
    }
    // Nothing listens: no connection at once.
    HoltMcpClient::setBaseUrl ("http://localhost:1");
    EXPECT_FALSE (HoltMcpClient::makeMcpServerHealthRequest());
    EXPECT_EQ (HoltMcpClient::makeMcpPanelHealthRequest(), 0);
    HoltMcpClient::setBaseUrl ({});
}
