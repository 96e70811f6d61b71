// The Media Composer panel at its real address, port 52847 on the loopback
// host, without the test seam. CTest runs it under the lock "port-52847".

#include "ExportTestSupport.h"

#include "DatabaseFieldNames.h"
#include "HoltMcpClient.h"
#include "Options.h"
#include "PanelPeer.h"

using namespace exporttest;

TEST (MediaComposerPort, ASendReachesThePanelAtItsDefaultAddress)
{
    EngineFixture fx;
    fx.setTarget (ExportLocations::MediaComposer);
    fx.load (localSound (makeSource (fx.folder.getChildFile ("src/a.wav"), 0.5, 1, 48000, 16), "Door.wav"));

    PanelPeer peer (52847);
    // Without this stop, the send below could go to whatever else holds the port.
    ASSERT_EQ (peer.boundPort, 52847) << "port 52847 stayed taken";
    // An empty address returns the client to its default, undoing any address set earlier in the
    // process.
    HoltMcpClient::setBaseUrl ({});
    ASSERT_EQ (HOLT::MCPClient::Constants::BaseUrl(), "http://localhost:52847");

    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Media Composer,started,render,completed");
    EXPECT_EQ (fx.engine->lastDialog.title, "");
    const auto requests = peer.requests();
    const auto bodies = peer.bodies();
    // One send makes three requests: the server check, the panel check and the import. Only the
    // import carries a body.
    ASSERT_EQ (requests.size(), 3);
    EXPECT_TRUE (requests[0].startsWith ("health hk/"));
    EXPECT_TRUE (requests[1].startsWith ("panel hk/"));
    ASSERT_EQ (bodies.size(), 1);
    // The panel is given the exported copy, named after the sound, not the source "src/a.wav".
    EXPECT_EQ (juce::JSON::parse (bodies[0])["path"].toString(), fx.exports.getChildFile ("Door.wav").getFullPathName());
}
