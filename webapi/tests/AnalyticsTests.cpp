#include "HOLTAnalyticsDestination.h"
#include "WebApiTestSupport.h"

namespace
{
juce::AnalyticsDestination::AnalyticsEvent event (const juce::String& name, juce::StringPairArray parameters = {})
{
    juce::AnalyticsDestination::AnalyticsEvent e;
    e.name = name;
    e.eventType = 0;
    e.timestamp = juce::Time::getMillisecondCounter();
    e.parameters = parameters;
    e.userID = "user-1";
    e.userProperties.set ("Source", "Harkwell");
    e.userProperties.set ("ApiKey", holtapi::TestServer::keyFor ("active"));
    return e;
}

struct Analytics : WebApiFixture
{
    juce::File file = juce::File::createTempFile (".xml");
    void SetUp() override
    {
        signInAs ("active");
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        server.state().analytics.clear();
    }
    void TearDown() override
    {
        file.deleteFile();
        signOutQuietly();
    }
    juce::Array<juce::var> received()
    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        return server.state().analytics;
    }
};
} // namespace

// The sending thread takes whatever is queued when it wakes, so the 31 events
// must all be waiting before its first pass: they are left unsent by a run
// whose server is away, and the next run starts with them.
TEST_F (Analytics, ThirtyOneEventsGoOutAsThirtyAndOne)
{
    server.server().stop();
    {
        HOLTAnalyticsDestination destination (file, true, 3600000);
        for (int i = 0; i < 31; ++i)
            destination.logEvent (event ("Previewed" + juce::String (i)));
    }
    ASSERT_TRUE (server.server().start());

    HOLTAnalyticsDestination destination (file, true, 300);
    ASSERT_TRUE (pumpUntil ([&] { return received().size() >= 2; }, 15000));
    const auto batches = received();
    ASSERT_EQ (batches[0]["Events"].size(), 30);
    EXPECT_EQ (batches[1]["Events"].size(), 1);
    EXPECT_EQ (batches[0]["Events"][0]["Name"].toString(), "Previewed0");
    EXPECT_EQ (batches[1]["Events"][0]["Name"].toString(), "Previewed30");
    EXPECT_EQ (batches[0]["Events"][0]["Source"].toString(), "Harkwell");
    EXPECT_EQ (batches[0]["ApiKey"].toString(), "<redacted>"); // the stand-in redacts what it keeps
}

TEST_F (Analytics, EventBody)
{
    HOLTAnalyticsDestination destination (file, true, 3600000);
    juce::StringPairArray parameters (false); // names compared case-sensitively
    parameters.set ("Label", "door");
    parameters.set ("SearchLibraryFilters", R"(["lib01","lib02"])");
    parameters.set ("SearchCategoryFilters", "not json");
    parameters.set ("label", "lower");
    const auto body = juce::JSON::parse (destination.createBody ({ event ("Search", parameters) }, "K"));
    const auto e = body["Events"][0];
    EXPECT_EQ (body["ApiKey"].toString(), "K");
    EXPECT_EQ (e["Name"].toString(), "Search");
    EXPECT_EQ (e["SessionId"].toString(), destination.sessionId);
    EXPECT_EQ (e["Label"].toString(), "door");
    EXPECT_EQ (e["SearchLibraryFilters"].size(), 2);
    EXPECT_TRUE (e["SearchCategoryFilters"].isVoid());
    EXPECT_EQ (e["Properties"]["label"].toString(), "lower");
    EXPECT_FALSE (e["Properties"].hasProperty ("Label"));
}

// Failed sends double the period, but never beyond an hour; a success
// brings it back.
TEST_F (Analytics, PeriodDoublesUpToAnHour)
{
    HOLTAnalyticsDestination destination (file, true, 40 * 60 * 1000);
    server.server().stop();
    EXPECT_FALSE (destination.logBatchedEvents ({ event ("E") }));
    EXPECT_EQ (destination.currentPeriodMs.load(), HOLTAnalyticsDestination::maximumPeriodMs);
    EXPECT_FALSE (destination.logBatchedEvents ({ event ("E") }));
    EXPECT_EQ (destination.currentPeriodMs.load(), HOLTAnalyticsDestination::maximumPeriodMs);
    ASSERT_TRUE (server.server().start());
    EXPECT_TRUE (destination.logBatchedEvents ({ event ("E") }));
    EXPECT_EQ (destination.currentPeriodMs.load(), 40 * 60 * 1000);
}

// Events left at shutdown are kept without the key, sent first after the
// next start, and the file is gone then; without consent nothing is kept.
TEST_F (Analytics, UnsentEventsAreSavedWithoutTheKey)
{
    server.server().stop(); // the sends fail, so the events stay queued
    {
        HOLTAnalyticsDestination destination (file, true, 3600000);
        destination.logEvent (event ("Kept1"));
        destination.logEvent (event ("Kept2"));
        juce::Thread::sleep (300);
    }
    ASSERT_TRUE (server.server().start());
    const auto saved = file.loadFileAsString();
    EXPECT_TRUE (saved.contains ("Kept2"));
    EXPECT_TRUE (saved.contains ("Harkwell"));
    EXPECT_FALSE (saved.contains (holtapi::TestServer::keyFor ("active")));
    EXPECT_FALSE (saved.containsIgnoreCase ("apikey"));

    {
        HOLTAnalyticsDestination destination (file, true, 200);
        ASSERT_TRUE (pumpUntil ([&] { return received().size() >= 1; }, 10000));
        EXPECT_EQ (received()[0]["Events"][0]["Name"].toString(), "Kept1");
        EXPECT_FALSE (file.exists());
    }

    {
        HOLTAnalyticsDestination destination (file, false, 3600000);
        destination.logEvent (event ("Dropped"));
        juce::Thread::sleep (100);
    }
    EXPECT_FALSE (file.loadFileAsString().contains ("Dropped"));
}
