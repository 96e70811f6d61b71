// The cloud road against the web API stand-in: entitlement, purchases
// through a store double, sound information, the download and its failures.

#include "ExportTestSupport.h"

#include "ApiConstants.h"
#include "DatabaseFieldNames.h"
#include "HoltApiClient.h"
#include "HoltApiTestServer.h"
#include "MarlAuth.h"
#include "ResourceUtilities.h"
#include "ResponseStatus.h"
#include "StandInAccount.h"
#include "sound/SoundAccount.h"

using namespace exporttest;

namespace
{
void signInAs (const juce::String& accountName) { standin::signInAs (holtapi::TestServer::get().server(), accountName); }

/** A cloud sound of the stand-in's catalogue as the search would give it. */
MarlSound cloudSound (const juce::String& id, int cost)
{
    auto s = standin::cloudSound (holtapi::TestServer::get().server(), id);
    // Set after the parsing, so it replaces the catalogue's own cost and each test decides whether
    // its sound is free (0) or has to be paid for.
    s.setProperty (metadata::cost, cost);
    return s;
}

struct CloudFixture
{
    CloudFixture() : server (holtapi::TestServer::get())
    {
        signInAs ("active");
        // The default state names no subscription. Tests that need one install their own provider
        // after the fixture is built.
        SoundAccount::setProvider ([] { return SoundAccount::State(); });
        fx = std::make_unique<EngineFixture> (&client);
        fx->setTarget (ExportLocations::Folder);
        Options::getInstance()->writeBoolOption (Options::optionFocusFolderAfterExport, false);
        // Drops whatever was recorded earlier, since the test server is shared between the
        // fixtures.
        server.clearRequests();
    }
    ~CloudFixture()
    {
        // The engine goes first, so it no longer exists when the provider is taken away.
        fx.reset();
        SoundAccount::setProvider ({});
    }

    // Counts the recorded requests whose path is exactly the sound information path. The tests use
    // it to tell whether the engine asked the server or went ahead with what the sound already
    // carried.
    int soundInfoRequests()
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += juce::String (r.path) == HOLT::APIClient::Constants::SoundInfoPath ? 1 : 0;
        return n;
    }

    holtapi::TestServer& server;
    HoltApiClient client;
    std::unique_ptr<EngineFixture> fx;
};

// The checks count the files below this folder recursively, so a partial download left in a
// sound's subfolder is found too.
juce::File downloadsCache() { return ResourceUtilities::getApplicationSupportDirectory().getChildFile (".DownloadsCache"); }
} // namespace

// With cost 0 and high quality switched off for the folder, the events read "started" and
// "render", not the "started cloud" and "render hq" of the downloading tests.
TEST (CloudExport, FreeSoundAtStandardQualityRendersThePreviewWithoutAskingAnyone)
{
    CloudFixture c;
    auto& fx = *c.fx;
    Options::getInstance()->writeBoolOption (Options::optionExportHighQuality.at (ExportLocations::Folder), false);
    fx.load (cloudSound ("lib01_12", 0));
    // Cleared after loading, so that the count below covers the export alone.
    c.server.clearRequests();
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Folder on Disk,started,render,completed");
    EXPECT_EQ (c.soundInfoRequests(), 0);
    EXPECT_TRUE (juce::File (fx.recorder.completedFiles[0]).existsAsFile());
}

// The sound costs 2, yet no "purchased" event may appear: the library it is contained in has the
// same name as the running subscription's.
TEST (CloudExport, SubscribedSoundIsDownloadedWithTheRepliedHeadersAndRendered)
{
    CloudFixture c;
    auto& fx = *c.fx;
    auto sound = cloudSound ("lib02_8", 2); // 24-bit, 48 kHz in the catalogue
    sound.setProperty (metadata::containedInLibraries, juce::Array<juce::var> { "sku-pro" });
    SoundAccount::setProvider ([] {
        SoundAccount::State state;
        // The expiration is in seconds while the clock gives milliseconds, hence the division.
        // 86400 * 30 puts it 2592000 seconds, or 30 days, ahead.
        state.subscriptionExpiration = juce::Time::currentTimeMillis() / 1000 + 86400 * 30;
        state.subscriptionSku = "sku-pro";
        return state;
    });
    fx.load (sound);
    c.server.clearRequests();
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd (30000));
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Folder on Disk,started cloud,render hq,completed");
    EXPECT_EQ (c.soundInfoRequests(), 1);
    // Download progress fills the first 80 %, the render the rest.
    bool sawDownload = false;
    // A report of the render stage carries a stage value of 1.0, so a pair with an overall value
    // up to 0.8 and a stage below 1.0 can only stem from the download.
    for (const auto& [overall, stage] : fx.recorder.progress)
        sawDownload = sawDownload || (overall <= 0.8f && stage < 1.0f);
    EXPECT_TRUE (sawDownload);
    EXPECT_EQ (fx.recorder.progress.getLast().first, 1.0f);
    const juce::File out (fx.recorder.completedFiles[0]);
    EXPECT_EQ (soxi (out, "-c"), juce::String ((int) sound.getProperty (metadata::channelNumber)));
    // The downloaded file was rendered, then removed from the cache.
    EXPECT_EQ (downloadsCache().findChildFiles (juce::File::findFiles, true).size(), 0);
}

// Takes one engine through three answers to a purchase: bought, declined, and no store to ask.
// Each leaves a different trail of events, and the bought sound alone is checked for a grace
// period.
TEST (CloudExport, BoughtSoundIsDownloadedAndKeptInTheGracePeriod)
{
    CloudFixture c;
    auto& fx = *c.fx;
    auto sound = cloudSound ("lib03_14", 2);
    fx.load (sound);

    // The store double resolves the purchase through the hub, with a
    // record that carries no download address: the engine asks for it.
    juce::StringArray bought;
    fx.engine->buySound = [&] (const MarlSound& s) {
        bought.add (s.getSoundId());
        MarlSound result (s);
        result.setProperty (metadata::downloadUrl, juce::var());
        // Posted to the message loop, so the answer arrives after buySound has returned, as a real
        // store's would. The sound is captured by value because the reference parameter may be
        // gone by then.
        juce::MessageManager::callAsync ([result, id = s.getSoundId()] { PurchaseResolutions::getInstance().notifyPurchaseResolved (id, result, true, 10); });
    };
    // Checked before the purchase as well, so that the true result at the end must come from the
    // purchase and not from an earlier state.
    EXPECT_FALSE (fx.engine->hasGracePeriod (sound));
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd (30000));
    EXPECT_EQ (bought, juce::StringArray ("lib03_14"));
    EXPECT_EQ (c.soundInfoRequests(), 1);
    const auto events = fx.recorder.events.joinIntoString (",");
    // The first "purchased" event carries the cost 2 and the 10 handed to the hub. The second
    // follows "started cloud"; its last number is left out of the comparison, which is why the
    // start and the end of the trail are checked separately.
    EXPECT_TRUE (events.startsWith ("will Folder on Disk,purchased 2 10,started cloud,purchased 2 ")) << events;
    EXPECT_TRUE (events.endsWith (",render hq,completed")) << events;
    EXPECT_TRUE (fx.engine->hasGracePeriod (sound));

    // Declined: told "canceled", nothing rendered.
    fx.recorder.clear();
    // A different sound is needed here: the first one is in its grace period by now and would not
    // lead to the store.
    auto other = cloudSound ("lib03_15", 3);
    fx.load (other);
    fx.engine->buySound = [] (const MarlSound& s) {
        juce::MessageManager::callAsync ([result = MarlSound (s), id = s.getSoundId()] { PurchaseResolutions::getInstance().notifyPurchaseResolved (id, result, false, 10); });
    };
    fx.engine->startExport();
    ASSERT_TRUE (fx.waitForEnd());
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Folder on Disk,canceled");
    // An abandoned export must not leave a target path behind for a later reader.
    EXPECT_EQ (fx.engine->getExportFilePath(), "");

    // No store at all: fails at once instead of waiting for ever.
    fx.recorder.clear();
    fx.engine->buySound = nullptr;
    fx.engine->startExport();
    // There is no wait before this check, so the failure has to be reported inside startExport()
    // itself.
    EXPECT_EQ (fx.recorder.events.joinIntoString (","), "will Folder on Disk,failed 4 6");
}

// First the sound information request is made to fail, then the download, and last a running
// download is cancelled. The sound stays entitled through the subscription throughout, so no
// failure here is one of payment.
TEST (CloudExport, SoundInfoOutcomesAndDownloadFailures)
{
    CloudFixture c;
    auto& fx = *c.fx;
    auto sound = cloudSound ("lib04_20", 0);
    // Without a download address the engine has to ask for the sound information, which is the
    // request that the rows below override.
    sound.setProperty (metadata::downloadUrl, juce::var());
    SoundAccount::setProvider ([] {
        SoundAccount::State state;
        state.subscriptionExpiration = juce::Time::currentTimeMillis() / 1000 + 86400;
        state.subscriptionSku = "sku-pro";
        return state;
    });
    sound.setProperty (metadata::containedInLibraries, juce::Array<juce::var> { "sku-pro" });
    fx.load (sound);

    // A refused request reports the client's outcome with its own text; a
    // successful reply without any download address reports code 0.
    const std::pair<int, std::string> rows[] = {
        { 500, R"({"code":11,"type":"ServerError","message":"boom"})" },
        { 403, R"({"code":6,"type":"Forbidden","message":"no"})" },
        { 200, R"({"status":"success","sound":{"clientId":"lib04_20","filename":"x.wav"},"creditCost":0})" },
    };
    for (const auto& [status, body] : rows)
    {
        fx.recorder.clear();
        holtapi::Override o;
        o.status = status;
        o.body = body;
        c.server.overrideNext (HOLT::APIClient::Constants::SoundInfoPath.toStdString(), o);
        fx.engine->startExport();
        ASSERT_TRUE (fx.waitForEnd (20000)) << status;
        const auto last = fx.recorder.events[fx.recorder.events.size() - 1];
        ASSERT_TRUE (last.startsWith ("failed 4 ")) << status << " " << fx.recorder.events.joinIntoString (",");
        // The event reads "failed 4 N", so the text after the last space is the code N.
        const int code = last.fromLastOccurrenceOf (" ", false, false).getIntValue();
        // Compares two truth values: the 200 row has to give code 0, and the 500 and 403 rows have
        // to give something else.
        EXPECT_EQ (code == 0, status == 200) << status;
        EXPECT_TRUE (fx.engine->lastDialog.message.contains (HOLT::APIClient::getStatusMessage (code))) << fx.engine->lastDialog.message;
        EXPECT_TRUE (fx.engine->lastDialog.message.endsWith ("Error Code: " + juce::String (code)));
    }

    // The download refused, and cut in the middle: the partial file is gone.
    auto sounded = cloudSound ("lib04_20", 0);
    sounded.setProperty (metadata::containedInLibraries, juce::Array<juce::var> { "sku-pro" });
    fx.load (sounded);
    for (const auto& mode : { std::string ("404"), std::string ("drop") })
    {
        fx.recorder.clear();
        holtapi::Override o;
        if (mode == "404")
            o.status = 404;
        else
        {
            // The status reports success and the break comes during the 200000 byte body, so a
            // check of the status alone would take the partial file for a finished one.
            o.status = 200;
            o.mode = "drop";
            o.body = std::string (200000, 'x');
            o.contentType = "audio/wav";
        }
        c.server.overrideNext ("/downloads/lib04_20.wav", o);
        fx.engine->startExport();
        ASSERT_TRUE (fx.waitForEnd (20000)) << mode;
        EXPECT_TRUE (fx.recorder.events[fx.recorder.events.size() - 1].startsWith ("failed 4 ")) << mode << " " << fx.recorder.events.joinIntoString (",");
        EXPECT_EQ (downloadsCache().findChildFiles (juce::File::findFiles, true).size(), 0) << mode;
    }

    // Cancelled while a slow download runs: no report after "canceled", no file.
    fx.recorder.clear();
    holtapi::Override slow;
    slow.status = 200;
    slow.mode = "slow";
    slow.body = std::string (5000, 'x');
    slow.contentType = "audio/wav";
    c.server.overrideNext ("/downloads/lib04_20.wav", slow);
    fx.engine->startExport();
    // Cancelling is tried only once the download has begun; the half second after it and the check
    // for a running export make sure that the cancel meets a transfer under way.
    ASSERT_TRUE (pumpUntil ([&] { return fx.recorder.events.contains ("started cloud"); }, 10000));
    pump (500);
    ASSERT_TRUE (fx.engine->isExportInProgress());
    EXPECT_FALSE (fx.watching());
    fx.engine->cancelExport();
    // Gives late callbacks of the aborted transfer time to arrive. One that still reported would
    // put its event behind "canceled" and fail the next check.
    pump (500);
    EXPECT_EQ (fx.recorder.events[fx.recorder.events.size() - 1], "canceled") << fx.recorder.events.joinIntoString (",");
    EXPECT_TRUE (fx.watching());
    EXPECT_EQ (downloadsCache().findChildFiles (juce::File::findFiles, true).size(), 0);
}

// The id gives the subfolder and the file name the last part of the path. Escapes are decoded
// ("door%20slam.wav" becomes "door slam.wav"), and directory parts are dropped with either slash,
// so "../../x" turns into "x". Shell characters stay, as they are plain text in a name. A name of
// ".." leaves nothing usable and gives an empty File.
TEST (CloudExport, DownloadDestinationsStayInTheCache)
{
    struct Row
    {
        juce::String id, filename, expected;
    };
    const Row rows[] = {
        { "lib01_1", "DOOR.wav", "lib01_1/DOOR.wav" },
        { "lib01_2", "door%20slam.wav", "lib01_2/door slam.wav" },
        { "lib01_3", "..\\../rain $(rm -rf ~).wav", "lib01_3/rain $(rm -rf ~).wav" },
        { "../../x", "a.wav", "x/a.wav" },
        { "lib01_4", "..", "" },
    };
    for (const auto& r : rows)
    {
        MarlSound s;
        s.setProperty (metadata::soundID, r.id);
        s.setProperty (metadata::filename, r.filename);
        const auto d = ExportController::downloadDestinationFor (s);
        if (r.expected.isEmpty())
            EXPECT_EQ (d, juce::File()) << r.filename;
        else
            EXPECT_EQ (d.getRelativePathFrom (downloadsCache()), r.expected) << r.filename;
    }
}
