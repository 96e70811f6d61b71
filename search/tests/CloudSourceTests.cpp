/*
 * Runs a cloud source against a local test server and checks its paging, its failures and its
 * handling of late answers. The fixture signs in, makes an enabled source and gives it a
 * collection filter; page() then asks for one block and pumps messages until the answer is in.
 * Tests of awkward timing make the server answer slowly, then cancel or destroy the source in the
 * meantime.
 */
#include "CloudSource.h"
#include "HoltApiClient.h"
#include "WebApiTestSupport.h"

#include <LogCapture.h>

namespace
{
struct Answer
{
    int status;
    int size;
};

struct CloudSourceTest : WebApiFixture
{
    void SetUp() override
    {
        signInAs ("active");
        // One test waits for the first request to reach the server, so requests left from the
        // sign-in must not be there.
        server.clearRequests();
        source = std::make_unique<CloudSource> (&client, "holt", searchUrl());
        source->enabled = true;
        setCollection ("lib01"); // 1000 sounds
    }

    void TearDown() override
    {
        source.reset();
        signOutQuietly();
    }

    juce::String searchUrl() const { return server.baseUrl() + "/v1/harkwell/search/holt-cloud"; }

    void setCollection (const juce::String& id)
    {
        // The cancel clears the token and makes a pending page an old one. It leaves the finished
        // flag alone, so that is reset below.
        source->cancelSearch();
        source->query = {};
        source->query.addFilter ({ Search::Filter::Collection, "collectionId", { id }, "holt", "Lib" });
        source->finished = false;
    }

    /** Asks for a page and waits for its answer. */
    Answer page (int size)
    {
        std::optional<Answer> answer;
        source->getNextBlock (size, [&answer] (int status, juce::Array<MarlSound> sounds) { answer = Answer { status, sounds.size() }; });
        EXPECT_TRUE (pumpUntil ([&] { return answer.has_value(); }));
        return answer.value_or (Answer { -99, 0 });
    }

    /** The continuation token the last search request carried ("" none). */
    juce::String lastRequestToken()
    {
        const auto requests = server.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->path.find ("/search/") != std::string::npos)
                return juce::JSON::parse (juce::String (it->body)).getProperty ("ContinuationToken", {}).toString();
        return "<none>";
    }

    // Declared before the source, which holds a plain pointer to it, so that the source is
    // destroyed first.
    HoltApiClient client;
    std::unique_ptr<CloudSource> source;
};
} // namespace

TEST_F (CloudSourceTest, PagesFollowTheContinuationTokenUntilTheLast)
{
    // With 1000 sounds, the first 500 leave the token "500"; the second 500 reach the end, so no
    // token comes back.
    auto a = page (500);
    EXPECT_EQ (a.status, 0);
    EXPECT_EQ (a.size, 500);
    EXPECT_EQ (source->continuationToken, "500");
    EXPECT_FALSE (source->finished);
    EXPECT_EQ (lastRequestToken(), "");

    a = page (500);
    EXPECT_EQ (a.size, 500);
    EXPECT_EQ (lastRequestToken(), "500");
    EXPECT_TRUE (source->finished);
    EXPECT_TRUE (source->continuationToken.isEmpty());

    // A cancel forgets the token: the next request starts from the top.
    setCollection ("lib01");
    page (50);
    EXPECT_EQ (source->continuationToken, "50");
    setCollection ("lib01");
    page (50);
    EXPECT_EQ (lastRequestToken(), "");
}

TEST_F (CloudSourceTest, ASecondRequestWhileAPageIsUnderWaySendsNothing)
{
    int answers = 0;
    source->getNextBlock (50, [&answers] (int, juce::Array<MarlSound>) { ++answers; });
    // An answer to this call would add 100, so the total of 1 below shows that only the first call
    // was answered.
    source->getNextBlock (50, [&answers] (int, juce::Array<MarlSound>) { answers += 100; });
    ASSERT_TRUE (pumpUntil ([&] { return answers > 0; }));
    // Leaves a little time for a second answer, should there be one, before counting.
    messages->runDispatchLoopUntil (100);
    EXPECT_EQ (answers, 1);
    int searches = 0;
    for (const auto& r : server.requests())
        searches += r.path.find ("/search/") != std::string::npos ? 1 : 0;
    EXPECT_EQ (searches, 1);
}

TEST_F (CloudSourceTest, WithoutAClientTheAnswerIsTwoAtOnce)
{
    CloudSource noClient (nullptr, "holt", searchUrl());
    std::optional<int> status;
    noClient.getNextBlock (50, [&status] (int s, juce::Array<MarlSound>) { status = s; });
    EXPECT_EQ (status.value_or (-1), 2);
    EXPECT_FALSE (noClient.finished);
    // A cancel without a client returns before it touches anything.
    noClient.cancelSearch();
}

TEST_F (CloudSourceTest, AFailedPageEndsTheSourceWithAnEmptyPage)
{
    records::test::LogCapture log;
    server.overrideNext ("/v1/harkwell/search/holt-cloud", holtapi::Override { 500, R"({"code": 13})", "application/json", "" });
    const auto a = page (50);
    // The caller sees an ordinary empty page; the failure shows only in the log.
    EXPECT_EQ (a.status, 0);
    EXPECT_EQ (a.size, 0);
    EXPECT_TRUE (source->finished);
    EXPECT_EQ (log.count ("Search of source holt failed"), 1);
}

TEST_F (CloudSourceTest, ALateAnswerOfACancelledPageLeavesTheNewerRequestAlone)
{
    // The first page trickles in slowly; the query changes meanwhile.
    holtapi::Override slow;
    slow.body = R"({"sounds": [], "continuationToken": "999"})";
    slow.mode = "slow";
    server.overrideNext ("/v1/harkwell/search/holt-cloud", slow);
    std::vector<int> oldAnswers;
    source->getNextBlock (50, [&oldAnswers] (int s, juce::Array<MarlSound>) { oldAnswers.push_back (s); });
    // Cancel only once the server has the request, so that the page is truly under way.
    ASSERT_TRUE (pumpUntil ([&] { return ! server.requests().empty(); }));

    setCollection ("lib02");
    const auto a = page (50);
    EXPECT_EQ (a.size, 50);
    EXPECT_EQ (source->continuationToken, "50");
    // The old callback is still answered, but its token "999" must not replace the "50" of the
    // newer page.
    ASSERT_TRUE (pumpUntil ([&] { return ! oldAnswers.empty(); }, 15000));
    EXPECT_EQ (source->continuationToken, "50");
    EXPECT_FALSE (source->finished);
    EXPECT_EQ (source->currentJob, nullptr);
}

TEST_F (CloudSourceTest, ADestroyedSourceIsNeverCalledBack)
{
    holtapi::Override slow;
    slow.body = R"({"sounds": []})";
    slow.mode = "slow";
    server.overrideNext ("/v1/harkwell/search/holt-cloud", slow);
    bool answered = false;
    source->getNextBlock (50, [&answered] (int, juce::Array<MarlSound>) { answered = true; });
    // Nothing is cancelled here; the weak reference in the handler is what keeps the answer from
    // the callback.
    source.reset();
    // Success means that this wait runs out, so the test takes the full 2.5 seconds.
    EXPECT_FALSE (pumpUntil ([&] { return answered; }, 2500));
}
