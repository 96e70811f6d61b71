#include "ApiRequestJob.h"
#include "HOLTResponse.h"
#include "HoltApiTestServer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace HOLT::APIClient;

namespace
{
struct Delivery
{
    bool called = false;
    juce::var value;
    int outcome = -100;
};

/** Runs one job on a pool and pumps the message loop until it has called back. */
Delivery runRequest (TimerDeleteThreadPool& pool, const juce::String& address, const juce::String& body, bool allowEmpty,
                     bool usePost, bool returnBodyAsString, int timeoutMs = 10000)
{
    auto result = std::make_shared<Delivery>();
    pool.addTimerDeleteJob (new ApiRequestJob (
        juce::URL (address), body,
        [result] (juce::var v, int outcome) {
            result->called = true;
            result->value = v;
            result->outcome = outcome;
        },
        allowEmpty, usePost, returnBodyAsString));
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! result->called && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return *result;
}

struct RequestJobs : ::testing::Test
{
    juce::MessageManager* messages = juce::MessageManager::getInstance(); // before the pool's timer
    holtapi::TestServer& server = holtapi::TestServer::get();
    TimerDeleteThreadPool pool { 16 };
    juce::String base = server.baseUrl();

    void setReply (const std::string& path, int status, const std::string& body, const std::string& mode = {},
                   const std::string& type = "application/json")
    {
        holtapi::Override o;
        o.status = status;
        o.body = body;
        o.mode = mode;
        o.contentType = type;
        o.count = 2; // one per flag setting in the rows below
        server.overrideNext (path, o);
    }
};
} // namespace

// What a caller receives for every kind of reply, with and without
// allowEmptyResponse. Rows marked "mended" used to report these failures as
// success to requests that allow empty replies.
TEST_F (RequestJobs, CallbackTable)
{
    struct Row
    {
        const char* name;
        int status;
        const char* body;
        const char* mode;
        bool asString;
        int outcomeStrict;  // allowEmptyResponse false
        int outcomeLenient; // allowEmptyResponse true
    };
    const Row rows[] = {
        { "json object", 200, R"({"status":"success","n":1})", "", false, Success, Success },
        { "envelope failure", 200, R"({"code":13})", "", false, ServerError, ServerError },
        { "empty body", 200, "", "", false, EmptyResponse, Success }, // mended (strict)
        { "digits only", 200, "12345", "", false, Success, Success },
        { "plain text as string", 200, "12a45", "", true, Success, Success },
        { "plain text not wanted", 200, "hello there", "", false, MalformedResponse, MalformedResponse }, // mended (lenient)
        { "literal null", 200, "null", "", false, MalformedResponse, MalformedResponse },
        { "unrepairable", 200, "<html>{oops", "", false, MalformedResponse, MalformedResponse },
        { "no content length", 200, R"({"a":[1,2,3]})", "no-length", false, Success, Success },
        { "slow", 200, R"({"a":1})", "slow", false, Success, Success },
        { "401 code 1", 401, R"({"code":1})", "", false, PermissionDenied, PermissionDenied },
        { "500 code 13", 500, R"({"code":13})", "", false, ServerError, ServerError },
        { "500 json without envelope", 500, R"({"x":1})", "", false, HttpError, HttpError },   // mended
        { "502 html page", 502, "<html>bad gateway</html>", "", false, HttpError, HttpError }, // mended (lenient)
        { "404", 404, "", "", false, HttpError, HttpError },
        { "6 redirects", 200, "{}", "redirects:6", false, ConnectionFailed, ConnectionFailed }, // mended (lenient)
        { "dropped", 200, R"({"sounds":[1,2,3,4,5,6,7,8]})", "drop", false, ConnectionFailed, ConnectionFailed },
    };

    int n = 0;
    for (const auto& row : rows)
    {
        const auto path = "/table/" + std::to_string (n++);
        setReply (path, row.status, row.body, row.mode);
        const auto strict = runRequest (pool, base + path, "{}", false, true, row.asString);
        const auto lenient = runRequest (pool, base + path, "{}", true, true, row.asString);
        ASSERT_TRUE (strict.called && lenient.called) << row.name;
        EXPECT_EQ (strict.outcome, row.outcomeStrict) << row.name;
        EXPECT_EQ (lenient.outcome, row.outcomeLenient) << row.name;
    }

    // Values as delivered.
    setReply ("/v/digits", 200, "12345");
    EXPECT_TRUE (runRequest (pool, base + "/v/digits", "{}", false, true, false).value.isInt64());
    setReply ("/v/digits", 200, "9876543210");
    EXPECT_EQ ((juce::int64) runRequest (pool, base + "/v/digits", "{}", false, true, false).value, 9876543210LL);
    setReply ("/v/text", 200, "12a45");
    EXPECT_EQ (runRequest (pool, base + "/v/text", "", true, false, true).value.toString(), "12a45");
    setReply ("/v/err", 500, R"({"code":13,"message":"down"})");
    EXPECT_EQ (runRequest (pool, base + "/v/err", "{}", false, true, false).value["message"].toString(), "down");
}

// The reply is read on a pool thread by a parser that recurses once per
// level: a reply nested past the bound is malformed, never a crash.
TEST_F (RequestJobs, DeeplyNestedRepliesAreRefusedNotFollowed)
{
    const std::string deep (100000, '[');
    const auto within = std::string (500, '[') + std::string (500, ']');
    const struct
    {
        const char* name;
        int status;
        std::string body;
        int outcome;
        bool voidValue;
    } rows[] = {
        { "100 KB of arrays", 200, deep, MalformedResponse, true },
        { "100 KB of arrays in an error reply", 500, deep, HttpError, true },
        { "500 levels", 200, within, Success, false },
    };
    int n = 0;
    for (const auto& row : rows)
    {
        const auto path = "/deep/" + std::to_string (n++);
        setReply (path, row.status, row.body);
        const auto delivery = runRequest (pool, base + path, "{}", false, true, false);
        ASSERT_TRUE (delivery.called) << row.name;
        EXPECT_EQ (delivery.outcome, row.outcome) << row.name;
        EXPECT_EQ (delivery.value.isVoid(), row.voidValue) << row.name;
    }
}

TEST_F (RequestJobs, ConnectionFailureNeverSucceeds)
{
    // A port nothing listens on.
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.close();
    const auto address = "https://127.0.0.1:" + juce::String (port) + "/x";
    EXPECT_EQ (runRequest (pool, address, "{}", false, true, false).outcome, ConnectionFailed);
    EXPECT_EQ (runRequest (pool, address, "{}", true, true, false).outcome, ConnectionFailed); // mended
}

TEST_F (RequestJobs, GetBodyBecomesTheQueryAndPostCarriesHeaders)
{
    server.clearRequests();
    runRequest (pool, base + "/v2/harkwell/libraries", "?x=1&y=two", false, false, false);
    runRequest (pool, base + "/v2/harkwell/libraries", "", false, false, false);
    runRequest (pool, base + "/v3/collection/user", R"({"ApiKey":"nobody"})", false, true, false);
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].query, "?x=1&y=two");
    EXPECT_EQ (requests[1].query, "");
    EXPECT_EQ (requests[2].method, "POST");
    EXPECT_NE (requests[2].headers.find ("Content-Type: application/json"), std::string::npos);
    EXPECT_NE (requests[2].headers.find ("User-Agent: hk/"), std::string::npos);
    EXPECT_EQ (requests[2].body, R"({"ApiKey":"<redacted>"})");
}

TEST_F (RequestJobs, FinishedJobsAreDeletedAtTheNextTick)
{
    EXPECT_EQ (pool.getNumListedJobs(), 0);
    pool.addTimerDeleteJob (nullptr);
    EXPECT_EQ (pool.getNumListedJobs(), 0);

    setReply ("/tick", 200, "{}");
    runRequest (pool, base + "/tick", "{}", false, true, false);
    EXPECT_EQ (pool.getNumListedJobs(), 1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    EXPECT_EQ (pool.getNumListedJobs(), 0);
}

// A stop reaches a job stalled in the middle of a reply at once: the open
// stream is cancelled, and the caller learns of the stop.
TEST_F (RequestJobs, StopCancelsAStalledReply)
{
    for (const bool allowEmpty : { false, true })
    {
        setReply ("/stall", 200, R"({"a":1})", "stall");
        auto result = std::make_shared<Delivery>();
        auto* job = new ApiRequestJob (
            juce::URL (base + "/stall"), "{}",
            [result] (juce::var v, int o) {
                result->called = true;
                result->value = v;
                result->outcome = o;
            },
            allowEmpty, true, false);
        pool.addTimerDeleteJob (job);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        ASSERT_TRUE (pool.getThreadPool().isJobRunning (job));

        // The stalled reply lasts 30 s: a stop that waited for it instead of
        // cancelling the stream would take that long. The bound leaves room
        // for a loaded or instrumented (ThreadSanitizer) run.
        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_TRUE (pool.getThreadPool().removeJob (job, true, 5000));
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);
        for (int i = 0; i < 100 && ! result->called; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        ASSERT_TRUE (result->called);
        EXPECT_EQ (result->outcome, CancelledByUser) << "allowEmpty " << allowEmpty; // mended for allowEmpty
        EXPECT_TRUE (result->value.isVoid());
    }
}

namespace
{
std::atomic<int> countedJobsAlive { 0 };

struct CountedJob : ApiRequestJob
{
    using ApiRequestJob::ApiRequestJob;
    ~CountedJob() override { --countedJobsAlive; }
};
} // namespace

// Destroying a pool with 16 jobs running (stalled) and 20 queued: the running
// ones are stopped, nothing calls back afterwards, and every job is freed.
TEST_F (RequestJobs, PoolDestroyedWithJobsRunningAndQueued)
{
    auto base2 = base;
    holtapi::Override stall;
    stall.mode = "stall";
    stall.body = "{}";
    stall.count = 36;
    server.overrideNext ("/busy", stall);

    auto calls = std::make_shared<std::atomic<int>> (0);
    {
        TimerDeleteThreadPool local (16);
        for (int i = 0; i < 36; ++i)
        {
            ++countedJobsAlive;
            local.addTimerDeleteJob (new CountedJob (
                juce::URL (base2 + "/busy"), "{}", [calls] (juce::var, int) { ++*calls; },
                false, true, false));
        }
        for (int i = 0; i < 200 && local.getThreadPool().getNumJobs() > 20; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        juce::Thread::sleep (200);
        // local goes out of scope here: it returns once every job has ended
        // and been freed, however slow the stalled ones are to stop.
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (calls->load(), 0);
    EXPECT_EQ (countedJobsAlive.load(), 0);
}

// A job that runs in several turns (the local search's) is queued again
// when its next turn is asked for right after a delivery, while its pool
// thread is still letting go of it; that request used to be dropped, and
// the next block never came.
TEST (TimerDeletePool, RunAgainRightAfterADeliveryIsNotLost)
{
    juce::MessageManager::getInstance();
    struct TurnJob : TimerDeleteThreadJobBase
    {
        std::atomic<int> runs { 0 };
        juce::WaitableEvent release { true };
        JobStatus runJob() override
        {
            ++runs;
            resultDelivered = true; // as the search job's posted answer does
            release.wait (5000);    // the pool thread still holds the job
            return jobHasFinished;
        }
    };
    TimerDeleteThreadPool pool (1);
    auto* job = new TurnJob();
    pool.addTimerDeleteJob (job);
    for (int i = 0; i < 500 && job->runs.load() == 0; ++i)
        juce::Thread::sleep (10);
    ASSERT_EQ (job->runs.load(), 1);

    std::thread releaser ([job] { juce::Thread::sleep (100); job->release.signal(); });
    pool.runJobAgain (job);
    releaser.join();
    for (int i = 0; i < 500 && job->runs.load() < 2; ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (job->runs.load(), 2);
    pool.getThreadPool().waitForJobToFinish (job, 5000);
}

// A job that posts two deliveries, the first of which finishes it (as the
// local search's last block and then its stop answer do), is kept until the
// second has run: the pool's deletion between the two freed the job the
// second delivery then ran on.
TEST (TimerDeletePool, AJobIsKeptUntilEveryDeliveryItPostedHasRun)
{
    juce::MessageManager::getInstance();
    struct TwoDeliveries : TimerDeleteThreadJobBase
    {
        std::function<void()> afterFirst;
        std::shared_ptr<std::atomic<int>> delivered = std::make_shared<std::atomic<int>> (0);
        JobStatus runJob() override
        {
            postToMessageThread ([this, d = delivered, after = afterFirst] {
                finished = true;
                ++*d;
                after();
            });
            postToMessageThread ([d = delivered] { ++*d; }); // touches nothing of the job
            return jobHasFinished;
        }
    };
    TimerDeleteThreadPool pool (1);
    auto* job = new TwoDeliveries();
    int listedAfterFirst = -1;
    job->afterFirst = [&pool, &listedAfterFirst, job] {
        while (pool.getThreadPool().contains (job)) // the pool thread lets go of it
            juce::Thread::sleep (1);
        pool.deleteCompletedJobs();
        listedAfterFirst = pool.getNumListedJobs();
    };
    const auto delivered = job->delivered;
    pool.addTimerDeleteJob (job);
    for (int i = 0; i < 500 && delivered->load() < 2; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (delivered->load(), 2);
    EXPECT_EQ (listedAfterFirst, 1) << "deleted with a delivery still to run";
    pool.deleteCompletedJobs();
    EXPECT_EQ (pool.getNumListedJobs(), 0) << "deleted once every delivery has run";
}
