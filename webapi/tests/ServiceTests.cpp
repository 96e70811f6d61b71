/*
 * Exercises connection tracking, update checks, preview headers and the bundle's scheme
 * declaration, the first three largely against a local test server. Tests steer that server by
 * stopping and starting it, by queueing an override for a path or by changing its shared state,
 * then call the code and look at the result. Change announcements are awaited by running the
 * message loop, so a count is read only after pumping. Offline mode and the tracker are shared by
 * the whole process, so a test that alters them has to put them back.
 */
#include "ConnectionTracker.h"
#include "OfflineMode.h"
#include "StatusListener.h"
#include "UpdateChecker.h"
#include "ResourceUtilities.h"
#include "SchemeRegistration.h"
#include "VersionUtilities.h"
#include "WebApiTestSupport.h"

namespace
{
// Counts callbacks, not sends: JUCE merges change messages that are still pending into one
// callback. The tests pump the loop on their own thread, so a plain int is enough.
struct Changes : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

// The tracker sees the service go down and come back, announces each change
// once, and sends nothing while nothing changes; offline mode never probes.
TEST_F (WebApiFixture, ConnectionTrackerFollowsTheService)
{
    // Offline mode has to be off first, because with it on ping() reports failure without asking
    // the service, as the later part of this test shows.
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);
    auto* tracker = ConnectionTracker::getInstance();
    EXPECT_TRUE (tracker->isConnected());
    Changes changes;
    tracker->addChangeListener (&changes);

    tracker->retry();
    // The absence of a message cannot be waited for, so the loop runs for a fixed 100 ms to let a
    // stray announcement arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (changes.count, 0);

    server.server().stop();
    tracker->retry();
    // The new state can be read as soon as retry() returns; just the announcement needs the
    // message loop.
    EXPECT_FALSE (tracker->isConnected());
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 1; }));

    ASSERT_TRUE (server.server().start());
    tracker->retry();
    EXPECT_TRUE (tracker->isConnected());
    // The count is a running total: one callback for going down and one for coming back.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 2; }));

    // An HTTP error answer still counts as reachable.
    holtapi::Override error;
    error.status = 500;
    error.body = "<html>down</html>";
    error.contentType = "text/html";
    server.overrideNext ("/", error);
    EXPECT_TRUE (tracker->ping());

    // Offline mode: no probe reaches the service.
    server.clearRequests();
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true);
    EXPECT_FALSE (tracker->ping());
    // The request list was emptied before this ping, so a single entry here would mean that it
    // reached the server.
    EXPECT_TRUE (server.requests().empty());
    // Without this reset the ping below would return at once in offline mode, and the time bound
    // would be met without testing anything.
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);

    // A stalled answer is bounded.
    holtapi::Override stall;
    stall.mode = "stall";
    server.overrideNext ("/", stall);
    const auto start = juce::Time::getMillisecondCounter();
    tracker->ping(); // the headers came, so the service did answer; what matters is the bound
    // The limit is the sum of the two probe timeouts plus 2000 ms of slack. The unsigned
    // subtraction stays correct even if the millisecond counter wraps in between.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) (ConnectionTracker::probeConnectTimeoutMs + ConnectionTracker::probeAnswerTimeoutMs + 2000));
    // The listener is a local while the tracker outlives the test, so it must be taken off before
    // it is destroyed.
    tracker->removeChangeListener (&changes);
}

TEST (UpdateCheck, VersionTexts)
{
    struct Row
    {
        const char* published;
        const char* running;
        bool readable;
        bool newer;
    };
    // Parts are compared as numbers, so 1.10.0 is newer than 1.9.5 although it sorts lower as
    // text. The published text must have three parts, with a trailing newline tolerated, whereas
    // the running version may carry a fourth, as in 2026.12.0.77.
    const Row rows[] = {
        { "2.0.0", "1.9.9", true, true },
        { "1.10.0", "1.9.5", true, true },
        { "1.9.5", "1.9.5", true, false },
        { "1.9.5\n", "1.9.5", true, false },
        { "1.9.6\n", "1.9.5", true, true },
        { "1.9", "1.9.5", false, false },
        { "1.9.5.1", "1.9.5", false, false },
        { "<html>404</html>", "1.9.5", false, false },
        { "2026.12.1", "2026.12.0.77", true, true },
    };
    for (const auto& row : rows)
    {
        // Declared inside the loop so that a true left by one row cannot hide a missing assignment
        // in the next.
        bool readable = false;
        EXPECT_EQ (UpdateChecker::isNewer (row.published, row.running, readable), row.newer) << row.published;
        EXPECT_EQ (readable, row.readable) << row.published;
    }
}

// A check against the stand-in's version text; a check with the service
// down announces nothing (also when the user asked).
TEST_F (WebApiFixture, UpdateCheckAgainstTheService)
{
    UpdateChecker checker;
    checker.runningVersion = "2026.12.0"; // no bundle in a test run
    Changes changes;
    checker.changes.addChangeListener (&changes);

    {
        // The inner block releases the mutex before the check starts; holding it while waiting for
        // the answer would shut out any other thread that needs this state.
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        server.state().versionText = "9999.0.0\n";
    }
    checker.performCheck (true);
    const bool announced = pumpUntil ([&] { return changes.count == 1; });
    ASSERT_TRUE (announced) << ResourceUtilities::getApplicationSupportDirectory().getChildFile ("misc/downloaded_version.txt").loadFileAsString();
    EXPECT_TRUE (checker.updateAvailable);
    EXPECT_TRUE (checker.userInitiated);

    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        server.state().versionText = "2026.12.0";
    }
    checker.performCheck (false);
    // An equal version is announced too: the count rises to 2 and updateAvailable goes back to
    // false, so a listener must read the flag and not take the message itself as news of an
    // update.
    ASSERT_TRUE (pumpUntil ([&] { return changes.count == 2; }));
    EXPECT_FALSE (checker.updateAvailable);

    server.server().stop();
    checker.performCheck (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_EQ (changes.count, 2);
    ASSERT_TRUE (server.server().start());
    // changes was declared after checker and is destroyed first, so it has to leave the listener
    // list before the scope ends.
    checker.changes.removeChangeListener (&changes);
}

// The stand-in's previews carry the Content-Types the loaders must cope
// with: with parameters, none at all, a wrong one and a plain one; an
// override without a type goes out without the header too.
TEST_F (WebApiFixture, StandInPreviewContentTypes)
{
    // Returns the response headers after checking that the body is not empty. GoogleTest's ASSERT
    // macros return void and cannot be used in a lambda that returns a value, hence EXPECT and the
    // separate null test before reading.
    const auto fetch = [this] (const juce::String& path) {
        juce::StringPairArray headers;
        int status = 0;
        auto stream = juce::URL (server.baseUrl() + path)
                          .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                  .withConnectionTimeoutMs (10000)
                                                  .withResponseHeaders (&headers)
                                                  .withStatusCode (&status));
        EXPECT_NE (stream, nullptr) << path;
        EXPECT_EQ (status, 200) << path;
        if (stream != nullptr)
        {
            EXPECT_GT (stream->readEntireStreamAsString().length(), 0) << path;
        }
        return headers;
    };

    struct Row
    {
        const char* path;
        const char* type; // nullptr: no Content-Type header at all
    };
    const Row rows[] = {
        { "/previews/lib01_1.mp3", "audio/mpeg; charset=binary; name=\"preview\"" },
        { "/previews/lib01_2.mp3", nullptr },
        { "/previews/lib01_3.wav", "application/xml" },
        { "/previews/lib01_4.mp3", "audio/mpeg" },
        { "/previews/lib01_52.ogg", nullptr },
    };
    for (const auto& row : rows)
    {
        const auto headers = fetch (row.path);
        if (row.type == nullptr)
        {
            // containsKey tells a missing header from an empty one, which getValue with an empty
            // default would not.
            EXPECT_FALSE (headers.containsKey ("Content-Type")) << row.path << ": " << headers.getValue ("Content-Type", {});
        }
        else
        {
            EXPECT_EQ (headers.getValue ("Content-Type", {}), row.type) << row.path;
        }
        EXPECT_FALSE (headers.containsKey ("X-Holt-Omit-Content-Type")) << row.path;
    }

    holtapi::Override untyped;
    untyped.body = "abc";
    untyped.contentType = "";
    server.overrideNext ("/oddities/untyped", untyped);
    EXPECT_FALSE (fetch ("/oddities/untyped").containsKey ("Content-Type"));
}

// The bundle's information file gains the scheme's declaration only when it
// declares no URL types at all; anything it cannot read is left alone.
TEST (SchemeDeclaration, AddedOnlyWhereMissing)
{
    // The random part of the name gives each run its own folder, so leftovers or a parallel run
    // cannot interfere.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harkwell-plist-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    const auto plist = folder.getChildFile ("Info.plist");
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

    struct Row
    {
        const char* what;
        juce::String text;
        bool written;
    };
    // Only the first row may be changed. The second shows that the key is recognised whatever its
    // letter case, so an existing declaration is not doubled.
    const std::vector<Row> rows = {
        { "no URL types", header + "<dict><key>CFBundleName</key><string>Harkwell</string></dict></plist>", true },
        { "URL types in other letter case", header + "<Dict><key>cfbundleURLtypes</key><array/></Dict></plist>", false },
        { "not XML", "{ \"CFBundleName\": 1 }", false },
        { "no dictionary", header + "<array/></plist>", false },
    };
    for (const auto& row : rows)
    {
        // The explicit "\n" keeps line endings as they are in the row; JUCE would otherwise write
        // "\r\n" and the exact comparison below would fail.
        ASSERT_TRUE (plist.replaceWithText (row.text, false, false, "\n"));
        EXPECT_EQ (SchemeRegistration::declareSchemeInBundle (plist), row.written) << row.what;
        if (! row.written)
        {
            EXPECT_EQ (plist.loadFileAsString(), row.text) << row.what;
        }
    }

    // The loop ended with the "no dictionary" text in the file, so the first row is written again
    // before its result is examined in detail.
    ASSERT_TRUE (plist.replaceWithText (rows[0].text, false, false, "\n"));
    ASSERT_TRUE (SchemeRegistration::declareSchemeInBundle (plist));
    const auto written = plist.loadFileAsString();
    EXPECT_TRUE (written.contains ("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\""));
    auto root = juce::XmlDocument::parse (written);
    ASSERT_NE (root, nullptr);
    auto* dict = root->getChildByName ("dict");
    ASSERT_NE (dict, nullptr);
    juce::StringArray tags;
    for (auto* child : dict->getChildIterator())
        tags.add (child->getTagName() + ":" + child->getAllSubText().trim());
    // A plist dictionary is a flat run of keys and values, so two entries make four children. The
    // original entry stays in front and the new key and its array follow at positions 2 and 3.
    ASSERT_EQ (tags.size(), 4);
    EXPECT_EQ (tags[0], "key:CFBundleName");
    EXPECT_EQ (tags[2], "key:CFBundleURLTypes");
    auto* type = dict->getChildElement (3)->getChildByName ("dict");
    ASSERT_NE (type, nullptr);
    juce::StringArray entries;
    for (auto* child : type->getChildIterator())
        entries.add (child->getTagName() + ":" + child->getAllSubText().trim());
    // getAllSubText gathers the text of nested elements, which is why the schemes array appears
    // here as "array:Harkwell".
    EXPECT_EQ (entries.joinIntoString ("|"),
               "key:CFBundleTypeRole|string:Editor|key:CFBundleURLName|string:Harkwell|key:CFBundleURLSchemes|array:Harkwell");

    // Declared now: a second start changes nothing.
    EXPECT_FALSE (SchemeRegistration::declareSchemeInBundle (plist));
    EXPECT_EQ (plist.loadFileAsString(), written);
    folder.deleteRecursively();
}
