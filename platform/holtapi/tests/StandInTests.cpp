/*
 * Tests the server from outside over HTTP, and its key redaction directly. The redaction tests
 * call State::redact on text and need no server. The others use a fixture that starts a server and
 * a client for each test, then send requests and check the replies, using the test-control paths
 * to override replies, release held ones and read the request log. The release test also runs a
 * second client on its own thread, because a held request blocks its sender.
 */
#include "HoltApiServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <optional>
#include <thread>

namespace
{
/** The stand-in on a free loopback port, over plain HTTP (TLS plays no
    part in what these tests look at), with test control on. */
struct StandIn : ::testing::Test
{
    static holtapi::Server::Options options()
    {
        // The sections option keeps its default, on which the test of the collections list
        // depends.
        holtapi::Server::Options o;
        o.plainHttp = true;
        o.testControl = true;
        return o;
    }

    // The test framework builds a new fixture for each test, so the log and the overrides start
    // empty and exact request counts can be checked.
    holtapi::Server server { options() };
    std::unique_ptr<httplib::Client> client;

    void SetUp() override
    {
        // The port is known only after the start, so the client is made afterwards.
        ASSERT_TRUE (server.start());
        client = std::make_unique<httplib::Client> ("127.0.0.1", server.getPort());
        // A reply that is held for good fails the test after 30 seconds instead of blocking it
        // forever.
        client->set_read_timeout (30, 0);
    }

    // The result is empty when no reply came, so callers check it before they read status or body.
    httplib::Result post (const std::string& path, const std::string& body)
    {
        return client->Post (path, body, "application/json");
    }

    // Dereferences the result unchecked; it must hold a reply.
    juce::var json (const httplib::Result& result) { return juce::JSON::parse (juce::String (result->body)); }
};

// The key goes in unescaped, so it must not contain quotes or backslashes.
std::string keyBody (const std::string& key)
{
    return R"({"apiKey":")" + key + R"("})";
}
} // namespace

TEST (StandInRedaction, KeysInEveryPlaceTheyAppear)
{
    const auto key = holtapi::apiKeyFor ("active").toStdString();
    // Each row pairs a text with its redacted form. Rows that must stay unchanged guard against
    // hiding too much, such as member names that merely contain "apiKey". The rows with a real key
    // show that it is hidden without a member or parameter name beside it.
    const struct
    {
        const char* name;
        std::string text, expected;
    } rows[] = {
        { "json member", R"({"apiKey":"secret","n":1})", R"({"apiKey":"<redacted>","n":1})" },
        { "json member capitalised, spaced", "{\"ApiKey\" :\t \"secret\"}", "{\"ApiKey\" :\t \"<redacted>\"}" },
        { "escaped quote inside the value", R"({"apiKey":"se\"cret","x":2})", R"({"apiKey":"<redacted>","x":2})" },
        { "value cut off by a log line", R"({"apiKey":"secr)", R"({"apiKey":"<redacted>)" },
        { "not a key member", R"({"apiKeys":"kept","myapiKey":"kept"})", R"({"apiKeys":"kept","myapiKey":"kept"})" },
        { "query first", "?apiKey=secret&x=1", "?apiKey=<redacted>&x=1" },
        { "query later", "?x=1&ApiKey=secret", "?x=1&ApiKey=<redacted>" },
        { "query up to a blank", "GET /p?apikey=secret 200", "GET /p?apikey=<redacted> 200" },
        { "key of ours in a path", "/v1/collection/" + key + "/x", "/v1/collection/<redacted>/x" },
        { "key of ours in a header", "Authorization: Bearer " + key + "\n", "Authorization: Bearer <redacted>\n" },
        { "too short to be a key", "hk_1234567 hk_", "hk_1234567 hk_" },
        { "nothing to hide", "plain text", "plain text" },
        { "empty", "", "" },
    };
    // EXPECT lets the remaining rows run after a failure, and the row's name tells which one
    // failed.
    for (const auto& row : rows)
        EXPECT_EQ (holtapi::State::redact (row.text), row.expected) << row.name;
}

TEST (StandInRedaction, KeysOfAnyLength)
{
    // 20,000 characters passed the earlier regular expressions; 60,000
    // overflowed the stack.
    for (const size_t length : { 20000u, 60000u, 1000000u })
    {
        // These letters are hidden because of the name "apiKey" next to them; the text below
        // carries the "hk_" prefix and is recognised on its own in a path.
        const std::string letters (length, 'x');
        const std::string hex = "hk_" + std::string (length, 'a');
        EXPECT_EQ (holtapi::State::redact (keyBody (letters)), keyBody ("<redacted>")) << length;
        EXPECT_EQ (holtapi::State::redact ("?apiKey=" + letters), "?apiKey=<redacted>") << length;
        EXPECT_EQ (holtapi::State::redact ("/p/" + hex + "/q"), "/p/<redacted>/q") << length;
    }
}

TEST_F (StandIn, BadInputIsAnsweredWithAnErrorAndServingGoesOn)
{
    // A sign-in link's key of 60,000 characters, forwarded to identify.
    auto longKey = post ("/v2/authorize/identify", keyBody (std::string (60000, 'k')));
    // An empty result would mean the connection broke, which is how a crash of the server would
    // show; the 401 is the normal answer to an unknown key.
    ASSERT_TRUE (longKey) << "the stand-in no longer answers";
    EXPECT_EQ (longKey->status, 401);

    // 100 KB of nested arrays, to an endpoint and to test control.
    const std::string deep (100000, '[');
    // The same refusal is expected from all three paths, test control included, before any of them
    // acts on the body.
    for (const char* path : { "/v2/authorize/identify", "/v3/collection/user", "/test-control/override" })
    {
        auto reply = post (path, deep);
        ASSERT_TRUE (reply) << path << ": the stand-in no longer answers";
        EXPECT_EQ (reply->status, 400) << path;
        EXPECT_EQ ((int) json (reply)["code"], 2) << path;
        EXPECT_EQ (json (reply)["message"].toString(), "JSON nested deeper than 512 levels") << path;
    }

    // Nesting within the bound is read as before: the key is found.
    const auto key = holtapi::apiKeyFor ("active").toStdString();
    // 500 arrays inside one object make 501 levels, below the bound of 512. The 200 shows that the
    // key beside them was read.
    const auto nested = std::string (R"({"apiKey":")") + key + R"(","x":)" + std::string (500, '[') + std::string (500, ']') + "}";
    auto within = post ("/v2/authorize/identify", nested);
    ASSERT_TRUE (within);
    EXPECT_EQ (within->status, 200);

    // A last plain request shows that the server outlived the bad input.
    auto alive = client->Get ("/");
    ASSERT_TRUE (alive);
    EXPECT_EQ (alive->status, 200);
}

TEST_F (StandIn, TheRequestReportHidesAKeyInThePath)
{
    const auto key = holtapi::apiKeyFor ("active").toStdString();
    // The reply doesn't matter here; the call just puts a key into a logged path, and the next one
    // puts it into a logged body.
    client->Get ("/v1/collection/" + key);
    post ("/v2/authorize/identify", keyBody (key));

    auto report = client->Get ("/test-control/requests");
    ASSERT_TRUE (report);
    // Searches the raw report, so a key left in any field would be found.
    EXPECT_EQ (report->body.find (key), std::string::npos) << report->body;
    const auto requests = json (report);
    // The report lists the two calls above, oldest first, and not the call that fetched it. ASSERT
    // stops the test before the entries are indexed if the count is wrong.
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[0]["path"].toString(), "/v1/collection/<redacted>");
    EXPECT_EQ (requests[1]["body"].toString(), juce::String (keyBody ("<redacted>")));
}

TEST_F (StandIn, CollectionsListIsLedBySectionsAsTheServiceSendsIt)
{
    // The default of the program that scripts/run.sh starts: a new user's
    // collections panel shows the two named sections.
    auto reply = post ("/v3/collection/user", keyBody (holtapi::apiKeyFor ("active").toStdString()));
    ASSERT_TRUE (reply);
    ASSERT_EQ (reply->status, 200);
    const auto collections = json (reply)["collections"];
    // Checked before indexing; more entries may follow the two sections.
    ASSERT_GE (collections.size(), 2);
    EXPECT_EQ (collections[0]["name"].toString(), "System Collections");
    EXPECT_EQ (collections[1]["name"].toString(), "My Collections");
    EXPECT_TRUE ((bool) collections[0]["isHeading"]);
    EXPECT_TRUE ((bool) collections[1]["isHeading"]);
}

TEST_F (StandIn, ReleasingAPathEndsItsHoldAndLeavesOtherOverrides)
{
    const auto key = holtapi::apiKeyFor ("active").toStdString();
    // Used for both the held request and the later one, so the two differ only in whether the hold
    // is in force.
    const std::string history = R"({"ApiKey":")" + key + R"(","CollectionId":"col-root"})";
    // Every history reply held (the endpoint answers once let go), and the
    // collections list replaced for more requests than this test sends.
    post ("/test-control/override", R"({"path":"/v1/collection/history","status":0,"apply":true,"hold":true,"count":1000})");
    post ("/test-control/override", R"({"path":"/v3/collection/user","body":"{\"collections\":[]}","count":1000})");

    // Stays empty if the thread gets no reply, which is told apart below from a reply with a wrong
    // status.
    std::optional<httplib::Response> held;
    std::thread waiting ([&] {
        // This request blocks until the release, so it has its own client and leaves the shared
        // one free to poll and to send the release.
        httplib::Client own ("127.0.0.1", server.getPort());
        own.set_read_timeout (30, 0);
        if (auto reply = own.Post ("/v1/collection/history", history, "application/json"))
            held = *reply;
    });
    // The log shows when the request has reached the server. Releasing earlier would remove the
    // override first, and the request would then pass without being held.
    auto logged = [&] {
        auto report = client->Get ("/test-control/requests");
        return report && report->body.find ("/v1/collection/history") != std::string::npos;
    };
    // 3000 waits of 10 ms give the request about 30 seconds to arrive.
    for (int i = 0; i < 3000 && ! logged(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (logged()) << "the held request never arrived";

    auto released = post ("/test-control/release", R"({"path":"/v1/collection/history"})");
    // The thread writes "held", so it must have ended before the checks below read it.
    waiting.join();
    ASSERT_TRUE (released);
    EXPECT_EQ (released->status, 200);
    ASSERT_TRUE (held) << "the held reply was never sent";
    // The override's status 0 together with "apply" leaves the endpoint's own 200 in place.
    EXPECT_EQ (held->status, 200);
    EXPECT_EQ (juce::JSON::parse (juce::String (held->body))["collection"]["id"].toString(), "col-root");

    // The path answers at once from now on (a hold would outlast the
    // client's read time), with the endpoint's own reply.
    auto later = post ("/v1/collection/history", history);
    // The override was set for 1000 replies and just one was used, so an immediate answer shows
    // that the release removed it and that it had not simply run out.
    ASSERT_TRUE (later) << "the released path is still held";
    EXPECT_EQ (json (later)["collection"]["id"].toString(), "col-root");

    // The other path keeps its override.
    auto list = post ("/v3/collection/user", keyBody (key));
    ASSERT_TRUE (list);
    // The empty list comes from the override; the endpoint's own reply would lead with the
    // sections.
    EXPECT_EQ (json (list)["collections"].size(), 0);
}
