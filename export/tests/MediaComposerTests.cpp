// The Media Composer panel client against a local HTTP peer that answers
// with chosen statuses, records what it receives, or never answers.

#include "ExportTestSupport.h"

#include "DatabaseFieldNames.h"
#include "HoltMcpClient.h"
#include "Options.h"
#include "PanelPeer.h"

using namespace exporttest;

// Both checks run before anything is exported, and a failure of either cancels the send with its
// own message.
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
    // A panel status of 404 decides the message whatever the server says, so 500/404 gives the
    // same text as 200/404. Any other failure here asks for the server check.
    const Row rows[] = {
        { 200, 404, ExportController::needsMCPanelClientCheck },
        { 500, 404, ExportController::needsMCPanelClientCheck },
        { 500, 200, ExportController::needsMCPanelServerCheck },
        { 200, 500, ExportController::needsMCPanelServerCheck },
        { 200, 200, {} },
    };
    for (const auto& r : rows)
    {
        // waitForEnd looks through all recorded events, so an ending left from the previous row
        // would stop the wait at once.
        fx.recorder.clear();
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
            // No "started" appears: the check failed before the export began.
            EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Media Composer,canceled") << r.health << " " << r.panel;
            EXPECT_EQ (fx.engine->lastDialog.title, "Send Clip Error");
            EXPECT_EQ (fx.engine->lastDialog.message, r.message) << r.health << " " << r.panel;
        }
    }
    EXPECT_TRUE (peer.requests()[0].startsWith ("health hk/"));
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

    // The status of the import request comes too late to stop the export, so each row ends as
    // completed and a refusal shows only in the dialog's message.
    const std::pair<int, juce::String> rows[] = {
        { 200, {} },
        { 404, ExportController::needsMCPanelHarkwellExportCheck },
        { 400, ExportController::needsMCPanelServerCheck },
        { 500, ExportController::needsMCPanelServerCheck },
    };
    for (const auto& [status, message] : rows)
    {
        fx.recorder.clear();
        fx.engine->lastDialog = {};
        peer.set (200, 200, status);
        fx.engine->startExport();
        ASSERT_TRUE (fx.waitForEnd());
        EXPECT_EQ (fx.recorder.events[fx.recorder.events.size() - 1], "completed") << status;
        EXPECT_EQ (fx.engine->lastDialog.message, message) << status;
    }

    const auto bodies = peer.bodies();
    // Refused imports were received too: one body for each of the four rows.
    ASSERT_EQ (bodies.size(), 4);
    const auto body = juce::JSON::parse (bodies[0]);
    EXPECT_EQ (body["path"].toString(), fx.exports.getChildFile ("Glass Break.wav").getFullPathName());
    EXPECT_EQ (body["metadata"]["category"].toString(), "GLASS");
    // The accent and the quotation marks must survive being written as JSON and parsed again.
    EXPECT_EQ (body["metadata"]["description"].toString(), juce::String::fromUTF8 ("Caf\xc3\xa9 \"window\""));
    EXPECT_EQ (body["metadata"]["publisher"].toString(), "");
    EXPECT_FALSE (bodies[0].containsChar ('\n'));
    // Parsing would hide the order of the keys, so it is checked in the raw text.
    EXPECT_TRUE (bodies[0].indexOf ("\"category\"") < bodies[0].indexOf ("\"subCategory\""));
    // A missing "publisher" would give index -1 and fail here, so the key must be written even
    // though its value is empty.
    EXPECT_TRUE (bodies[0].indexOf ("\"description\"") < bodies[0].indexOf ("\"publisher\""));
}

TEST (MediaComposer, NoListenerAndAPanelThatNeverAnswers)
{
    {
        PanelPeer peer;
        // With -1 for each status the peer takes requests but never answers, so only the client's
        // time-outs can end the calls.
        peer.set (-1, -1, -1);
        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (HoltMcpClient::makeMcpServerHealthRequest());
        // No answer is reported as 0, which keeps it apart from a real HTTP status such as 404.
        EXPECT_EQ (HoltMcpClient::makeMcpPanelHealthRequest(), 0);
        EXPECT_EQ (HoltMcpClient::makePostRequest ("{}"), HoltMcpClient::PostOutcome::noConnection);
        // Each request is given up after its time-out instead of blocking on.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);
    }
    // Nothing listens: no connection at once.
    HoltMcpClient::setBaseUrl ("http://localhost:1");
    EXPECT_FALSE (HoltMcpClient::makeMcpServerHealthRequest());
    EXPECT_EQ (HoltMcpClient::makeMcpPanelHealthRequest(), 0);
    // The address is shared by the whole process, so it is put back for the tests that follow.
    HoltMcpClient::setBaseUrl ({});
}
