/*
 * Drives the account's sign-in, sign-out and restart against a local test server, an account file
 * and the keyring, with the browser replaced by a stub. A test fetches the sign-in page itself,
 * takes the callback address from the redirect and dispatches it, then pumps the message loop
 * until the status changes. The account object, the options and the stored key outlive a single
 * test, so the fixture signs out and resets them before each one. The tests at the end need no
 * server: they check URI routing, the parsing of identify records and time stamps.
 */
#include "CredentialStore.h"
#include "HttpConnection.h"
#include "OfflineMode.h"
#include "WebApiTestSupport.h"

#include "ApiConstants.h"

#include <cstdlib>
#include <ctime>
#include <future>
#include <thread>

namespace
{
juce::File accountFile()
{
    return juce::File (Auth::Constants::AuthFilePath.get());
}

// Keeps every status in the order it was told, so a comparison with the whole list also catches a
// notification that is doubled, missing or out of order.
struct Recorder : MarlAuthListener
{
    std::vector<int> seen;
    void authStatusChanged (MarlBroadcaster*, Auth::Status s) override { seen.push_back (s); }
};

// Stands for a listener that fails, to check that the ones after it are still told.
struct Thrower : MarlAuthListener
{
    void authStatusChanged (MarlBroadcaster*, Auth::Status) override { throw std::runtime_error ("listener failed"); }
};

struct Account : WebApiFixture
{
    MarlAuth* auth = MarlAuth::getInstance();
    Recorder recorder;

    void SetUp() override
    {
        // Replaced before anything else, so that no step of a test can start a real browser.
        auth->openInBrowser = [] (const juce::String&, std::function<void (bool)>) { return true; };
        // With true, the sign-out ends at SignedOut; with false, it goes straight on to
        // AwaitingSignIn. The recorder is added after it, so this sign-out is not part of what a
        // test sees.
        auth->logOut (true);
        auth->addMarlListener (&recorder);
        recorder.seen.clear();
        Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);
        // Comes last, so that requests made while resetting are not counted by identifyRequests().
        server.clearRequests();
    }
    // The account object outlives the fixture and would be left with a pointer to a destroyed
    // recorder.
    void TearDown() override { auth->removeMarlListener (&recorder); }

    // Counts since the last clearRequests(). Tests use it both to wait until a request has reached
    // the server and to show that none was sent.
    int identifyRequests()
    {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.path == "/v2/authorize/identify" ? 1 : 0;
        return n;
    }

    // The server's record holds "{base}" where its own address belongs. Going through text fills
    // that in and gives the test a copy of its own, detached from the state guarded by the lock.
    juce::var identifyOf (const juce::String& name)
    {
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        return juce::JSON::parse (juce::JSON::toString (server.state().accountNamed (name)->identify).replace ("{base}", server.baseUrl()));
    }

    // With `legacyKey` the file gets the older layout, the key in plain text beside the identity;
    // without it, the identity alone.
    void writeAccountFile (const juce::var& identify, const juce::String& legacyKey = {})
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("identify", identify);
        if (legacyKey.isNotEmpty())
            o->setProperty ("apiKey", legacyKey);
        accountFile().replaceWithText (juce::JSON::toString (juce::var (o), true));
    }

    /** Follows the sign-in page like a browser would, up to the callback. */
    juce::String callbackFromSignInPage (const juce::String& account)
    {
        HttpConnection::Request request;
        request.url = auth->getAuthorizeUrl() + "?account=" + account;
        // The redirect leads to the application's own scheme, which HTTP cannot follow, so the
        // redirect answer itself is kept and its location header read. A failed connection gives
        // an empty string, which the caller's checks reject.
        request.maxRedirects = 0;
        HttpConnection page (request);
        if (! page.connect())
            return {};
        return page.getResponseHeader ("location");
    }
};
} // namespace

TEST_F (Account, BrowserSignInThroughTheCallback)
{
    auth->startAuthentication();
    EXPECT_EQ (auth->getStatus(), Auth::AwaitingSignIn);
    // The status changes at once, but the page address comes from the server and needs the message
    // loop.
    ASSERT_TRUE (pumpUntil ([&] { return auth->getAuthorizeUrl().isNotEmpty(); }));
    // The arrival of the address is not a change of status, so there is still just one
    // notification.
    EXPECT_EQ (recorder.seen, std::vector<int> ({ Auth::AwaitingSignIn }));

    const auto callback = callbackFromSignInPage ("active");
    ASSERT_TRUE (callback.startsWith ("harkwell://auth/"));
    // True says that a listener took the scheme, not that the sign-in worked; that is known once
    // the identify answer is in.
    EXPECT_TRUE (URIHandler::getInstance()->dispatchUri (callback));
    ASSERT_TRUE (pumpUntil ([&] { return auth->getStatus() == Auth::SignedIn; }));

    EXPECT_EQ (auth->getUser().displayName, "Ada Active");
    const auto key = holtapi::TestServer::keyFor ("active");
    EXPECT_EQ (auth->getApiKey(), key);
    // The two halves are stored apart: the identity in the file, the key in the keyring. The file
    // must not contain the key.
    EXPECT_FALSE (accountFile().loadFileAsString().contains (key));
    EXPECT_TRUE (accountFile().loadFileAsString().contains ("Ada Active"));
    EXPECT_EQ (CredentialStore::loadApiKey(), key);

    // A later start signs in from the file and the keyring.
    auth->status = Auth::SignedOut;
    // Only the status was reset, so the file and the keyring still hold the account. SignedIn is
    // reached within the call, before any message is pumped.
    auth->startAuthentication();
    EXPECT_EQ (auth->getStatus(), Auth::SignedIn);
}

// A callback is acted on only while this process awaits a sign-in: not while
// signed out, not while signed in, not for another host, not without a key.
TEST_F (Account, CallbacksOutsideASignInAreIgnored)
{
    const auto otherKey = holtapi::TestServer::keyFor ("other");
    URIHandler::getInstance()->dispatchUri ("harkwell://auth/" + otherKey);
    auth->status = Auth::SignedOut;
    // Calls the account directly, past the router, so the key has to be refused by the account's
    // own check of its status.
    auth->handleUri ("Harkwell", ("harkwell://auth/" + otherKey).toStdString());
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time
    // in which a wrong sign-in could show itself.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (auth->getApiKey(), "");

    // Signed in as "active": a callback for "other" changes nothing.
    auth->startAuthentication();
    ASSERT_TRUE (pumpUntil ([&] { return auth->getAuthorizeUrl().isNotEmpty(); }));
    URIHandler::getInstance()->dispatchUri (callbackFromSignInPage ("active"));
    ASSERT_TRUE (pumpUntil ([&] { return auth->getStatus() == Auth::SignedIn; }));
    URIHandler::getInstance()->dispatchUri ("harkwell://auth/" + otherKey);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    EXPECT_EQ (auth->getApiKey(), holtapi::TestServer::keyFor ("active"));

    // Awaiting: another host and an empty key are ignored; capitals and a
    // query are fine (the query is not part of the key).
    auth->logOut (false);
    // Signing out with false leaves the account awaiting, the one state in which the addresses
    // below could be acted on.
    EXPECT_EQ (auth->getStatus(), Auth::AwaitingSignIn);
    URIHandler::getInstance()->dispatchUri ("harkwell://evil/" + otherKey);
    URIHandler::getInstance()->dispatchUri ("harkwell://auth/");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (auth->getApiKey(), "");
    // Scheme and host are compared ignoring case, and the key is the last part of the path: "/x/"
    // is skipped and "?from=browser" cut off, which leaves exactly `otherKey`.
    URIHandler::getInstance()->dispatchUri ("HARKWELL://AUTH/x/" + otherKey + "?from=browser");
    ASSERT_TRUE (pumpUntil ([&] { return auth->getStatus() == Auth::SignedIn; }));
    EXPECT_EQ (auth->getApiKey(), otherKey);
    EXPECT_EQ (auth->getUser().displayName, "Olga Other");
}

// An identify answer that arrives after its key was logged out and another
// account signed in must not put the old identity on the new key.
TEST_F (Account, ALateIdentifyAnswerForAReplacedKeyIsIgnored)
{
    auth->logOut (false);
    ASSERT_EQ (auth->getStatus(), Auth::AwaitingSignIn);

    // Prepares the first account's answer and holds it back at the server. It applies to the next
    // identify request alone, so the second account's request is answered normally.
    holtapi::Override held;
    held.body = juce::JSON::toString (identifyOf ("active")).toStdString();
    held.hold = true;
    server.overrideNext ("/v2/authorize/identify", held);
    URIHandler::getInstance()->dispatchUri ("harkwell://auth/" + holtapi::TestServer::keyFor ("active"));
    // The first request must have reached the server before the sign-out; otherwise the second
    // account's request could take the held answer.
    ASSERT_TRUE (pumpUntil ([&] { return identifyRequests() == 1; }));

    auth->logOut (false);
    const auto otherKey = holtapi::TestServer::keyFor ("other");
    URIHandler::getInstance()->dispatchUri ("harkwell://auth/" + otherKey);
    ASSERT_TRUE (pumpUntil ([&] { return auth->getStatus() == Auth::SignedIn; }));
    EXPECT_EQ (auth->getUser().displayName, "Olga Other");

    // The old answer arrives now, when its key is no longer the current one. The loop then runs
    // for a second so that a wrong takeover would be visible in the checks.
    server.releaseHeld();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    EXPECT_EQ (auth->getApiKey(), otherKey);
    EXPECT_EQ (auth->getUser().displayName, "Olga Other");
}

TEST_F (Account, StoredAccountSignsInOfflineWithoutIdentify)
{
    writeAccountFile (identifyOf ("active"));
    ASSERT_TRUE (CredentialStore::storeApiKey (holtapi::TestServer::keyFor ("active")));
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true);

    auth->startAuthentication();
    // Checked before the loop runs: the file and the keyring are enough, and no answer from the
    // server is waited for.
    EXPECT_EQ (auth->getStatus(), Auth::SignedIn);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    EXPECT_EQ (identifyRequests(), 0);
    EXPECT_TRUE (OfflineMode::isOffline());
    // Puts the shared option back, and shows that isOffline() follows it at once.
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);
    EXPECT_FALSE (OfflineMode::isOffline());
}

TEST_F (Account, LogOutTellsListenersAndForgets)
{
    writeAccountFile (identifyOf ("active"));
    ASSERT_TRUE (CredentialStore::storeApiKey (holtapi::TestServer::keyFor ("active")));
    // Offline, the stored account signs in without the server, so the sign-out can be tested by
    // itself.
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true);
    auth->startAuthentication();
    ASSERT_EQ (auth->getStatus(), Auth::SignedIn);
    recorder.seen.clear();

    Thrower thrower;
    auth->addMarlListener (&thrower);
    auth->removeMarlListener (&recorder);
    auth->addMarlListener (&recorder); // after the thrower: still told
    auth->logOut (false);
    auth->removeMarlListener (&thrower);
    // Signing out with false tells two steps, the end of the old account and the wait for the
    // next. The exception thrown before the recorder's turn must cost it neither.
    EXPECT_EQ (recorder.seen, std::vector<int> ({ Auth::SignedOut, Auth::AwaitingSignIn }));
    EXPECT_FALSE (accountFile().exists());
    EXPECT_EQ (CredentialStore::loadApiKey(), "");
    EXPECT_EQ (auth->getUser().id, "");
}

// Listeners are told without the account's lock held: a listener that waits
// for another thread reading the account (the audio and catalogue threads
// read it while the message thread waits for them) goes on, and while a
// sign-out is told that thread still reads the user who leaves.
TEST_F (Account, ListenersAreToldWhileOtherThreadsCanReadTheAccount)
{
    // Reads the user id from a second thread during each notification and stores it beside the
    // status.
    struct OtherThreadReader : MarlAuthListener
    {
        explicit OtherThreadReader (MarlAuth& a) : auth (a) {}
        void authStatusChanged (MarlBroadcaster*, Auth::Status s) override
        {
            // Detached, with its own share of the result: a reader left
            // blocked ends once the lock is free, after this listener.
            auto result = std::make_shared<std::promise<juce::String>>();
            auto read = result->get_future();
            std::thread ([a = &auth, result] { result->set_value (a->getUserId()); }).detach();
            // The limit turns a deadlock into a "<blocked>" entry that fails the comparison,
            // instead of a test that hangs.
            const bool answered = read.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
            seen.push_back ({ s, answered ? read.get() : juce::String ("<blocked>") });
        }
        MarlAuth& auth;
        std::vector<std::pair<int, juce::String>> seen;
    } reader (*auth);

    const auto identify = identifyOf ("active");
    const auto id = Auth::IdentifyInfo (identify).user.id;
    ASSERT_TRUE (id.isNotEmpty());
    writeAccountFile (identify);
    ASSERT_TRUE (CredentialStore::storeApiKey (holtapi::TestServer::keyFor ("active")));
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true);

    auth->addMarlListener (&reader);
    auth->startAuthentication();
    auth->logOut (true);
    auth->removeMarlListener (&reader);
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);

    // While SignedOut is told, the id can still be read; it is cleared after the listeners have
    // run, as the last check shows.
    const std::vector<std::pair<int, juce::String>> expected { { Auth::SignedIn, id }, { Auth::SignedOut, id } };
    EXPECT_EQ (reader.seen, expected);
    EXPECT_EQ (auth->getUserId(), "");
}

TEST_F (Account, LegacyAccountFileMovesItsKeyIntoTheKeyring)
{
    const auto key = holtapi::TestServer::keyFor ("active");
    writeAccountFile (identifyOf ("active"), key);
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true);
    auth->startAuthentication();
    EXPECT_EQ (auth->getStatus(), Auth::SignedIn);
    // The key has moved, not been copied: the keyring holds it, and the file was rewritten without
    // it but with its identity kept.
    EXPECT_EQ (CredentialStore::loadApiKey(), key);
    EXPECT_FALSE (accountFile().loadFileAsString().contains (key));
    EXPECT_TRUE (accountFile().loadFileAsString().contains ("identify"));
}

// Run without any secret service: the key stays in the legacy file (nothing
// lost), this run still signs in with it.
TEST_F (Account, NoKeyringLegacyFileKeepsItsKey)
{
    // The steps match the test before, but the file is expected to keep the key, so the two cannot
    // both pass in the same environment.
    const auto key = holtapi::TestServer::keyFor ("active");
    writeAccountFile (identifyOf ("active"), key);
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true);
    auth->startAuthentication();
    EXPECT_EQ (auth->getStatus(), Auth::SignedIn);
    EXPECT_TRUE (accountFile().loadFileAsString().contains (key));

    // A file without key and no keyring: browser sign-in.
    writeAccountFile (identifyOf ("active"));
    // This start reads the file again although the account is signed in. With no key in the file
    // or a keyring, the identity alone is not enough.
    auth->startAuthentication();
    EXPECT_EQ (auth->getStatus(), Auth::AwaitingSignIn);
}

TEST (UriRouting, SchemesAndRegistrations)
{
    struct Listener : URIListener
    {
        std::vector<std::string> got;
        void handleUri (std::string scheme, std::string uri) override { got.push_back (scheme + "|" + uri); }
    } listener;
    auto* handler = URIHandler::getInstance();
    handler->addURIListener ("Zebra", &listener);
    handler->addURIListener ("ZEBRA", &listener); // same scheme ignoring case: kept once
    EXPECT_TRUE (handler->dispatchUri ("zebra://x/y"));
    // The listener gets the scheme as it was registered, "Zebra", and the address as it came in.
    // One entry shows that the second registration added nothing.
    EXPECT_EQ (listener.got, std::vector<std::string> ({ "Zebra|zebra://x/y" }));
    EXPECT_FALSE (handler->dispatchUri ("other://x"));
    // A single slash is not enough: the scheme has to be followed by "://".
    EXPECT_FALSE (handler->dispatchUri ("zebra:/x"));
    EXPECT_EQ (URIHandler::schemeOf ("a+b.c-d://q"), "a+b.c-d");
    EXPECT_EQ (URIHandler::schemeOf ("://q"), "");
    // The handler outlives this local listener, so it has to be taken out before the test ends.
    handler->removeURIListener (&listener);
}

TEST (AuthRecords, IdentifyTables)
{
    // A record built from nothing holds the defaults, and the analytics consent defaults to true.
    const Auth::IdentifyInfo empty { juce::var() };
    EXPECT_TRUE (empty.json.isVoid());
    EXPECT_TRUE (empty.user.agreedToHarkwellAnalytics);

    auto parse = [] (const char* json) { return Auth::IdentifyInfo (juce::JSON::parse (juce::String (json))); };
    // The text "false" is not a boolean, so the default of true stays; a real false is taken over.
    EXPECT_TRUE (parse (R"({"user":{"agreedToHarkwellAnalytics":"false"}})").user.agreedToHarkwellAnalytics);
    EXPECT_FALSE (parse (R"({"user":{"agreedToHarkwellAnalytics":false}})").user.agreedToHarkwellAnalytics);
    // A subscription counts only with a "sku": without one its name is dropped, even though name
    // and expiration are there.
    EXPECT_EQ (parse (R"({"user":{"subscription":{"name":"Pro","expiration":"2025-03-01T12:00:00Z"}}})").user.subscription.name, "");
    EXPECT_EQ (parse (R"({"user":{"subscription":{"sku":"S","name":"Pro"}}})").user.subscription.name, "Pro");

    const auto team = parse (R"({"team":{"id":"t"}})").team;
    EXPECT_FALSE (team.isFreesound);
    EXPECT_TRUE (team.isHOLTCloud);
    EXPECT_FALSE (team.isRestrictedToOwnedLibraries || team.unlimitedCredits || team.isSharingEnabled || team.isCloudCollectionCreationEnabled);

    EXPECT_TRUE (parse (R"({"libraries":{"id":"a"}})").libraries.empty());
    // An entry that is not an object still takes its place, as a library with an empty id, so the
    // list has two entries and "a" is at index 1. Children are read to any depth tried here, down
    // to "g" on the third level.
    const auto libs = parse (R"({"libraries":[1,{"id":"a","childLibraries":[{"id":"c1"},{"id":"c2","childLibraries":[{"id":"g"}]}]}]})").libraries;
    ASSERT_EQ (libs.size(), 2u);
    EXPECT_EQ (libs[0].id, "");
    EXPECT_EQ (libs[1].childLibraries.size(), 2u);
    EXPECT_EQ (libs[1].childLibraries[1].childLibraries[0].id, "g");

    Auth::User user (juce::JSON::parse (R"({"id":"u","agreedToHarkwellAnalytics":false,"creditsRemaining":4})"));
    // Clearing resets the id and the credits but keeps the consent: a user who had refused is not
    // switched back to the default of true.
    user.clearToDefaults();
    EXPECT_EQ (user.id, "");
    EXPECT_EQ (user.creditsRemaining, 0);
    EXPECT_FALSE (user.agreedToHarkwellAnalytics);
}

// "Z" and offsets are honoured; a text without zone is local time with the
// zone's own daylight-saving rule.
TEST (AuthRecords, TimestampsInSeveralZones)
{
    const auto* saved = std::getenv ("TZ");
    // Copied into a string because the setenv() calls below may invalidate the pointer that
    // getenv() returned.
    const std::string previous = saved != nullptr ? saved : "";
    auto at = [] (const char* text) { return Auth::User::Subscription::parseIso8601Timestamp (juce::var (text)); };
    const juce::int64 utcNoon = 1740830400;     // 2025-03-01T12:00:00Z
    const juce::int64 julyNoonUtc = 1751371200; // 2025-07-01T12:00:00Z

    struct Zone
    {
        const char* tz;
        juce::int64 winterOffset, summerOffset;
    };
    // Local time is UTC plus the offset, so the offset is subtracted. Noon in New York on 1 March
    // is 17:00 UTC, utcNoon + 18000; in July, with daylight saving, it is 16:00 UTC. Kolkata is
    // 19800 s, five and a half hours, ahead all year.
    for (const auto& z : { Zone { "UTC", 0, 0 }, Zone { "America/New_York", -5 * 3600, -4 * 3600 }, Zone { "Asia/Kolkata", 19800, 19800 } })
    {
        setenv ("TZ", z.tz, 1);
        tzset();
        EXPECT_EQ (at ("2025-03-01T12:00:00Z"), utcNoon) << z.tz;
        EXPECT_EQ (at ("2025-03-01T12:00:00.250Z"), utcNoon) << z.tz;
        // 14:00 at +02:00 and 06:30 at -05:30 are both 12:00 UTC, whatever zone the process is in.
        // The fraction of a second above is dropped.
        EXPECT_EQ (at ("2025-03-01T14:00:00+02:00"), utcNoon) << z.tz;
        EXPECT_EQ (at ("2025-03-01T06:30:00-05:30"), utcNoon) << z.tz;
        EXPECT_EQ (at ("2025-03-01T12:00:00"), utcNoon - z.winterOffset) << z.tz;
        EXPECT_EQ (at ("2025-07-01T12:00:00"), julyNoonUtc - z.summerOffset) << z.tz;
    }
    // Another date format, a value that is not text and an empty text all give 0, the same value
    // as no expiry.
    EXPECT_EQ (at ("03/01/2025"), 0);
    EXPECT_EQ (Auth::User::Subscription::parseIso8601Timestamp (juce::var (5)), 0);
    EXPECT_EQ (at (""), 0);

    if (previous.empty())
        unsetenv ("TZ");
    else
        setenv ("TZ", previous.c_str(), 1);
    // The C library takes over the restored zone here, so later tests do not run in the last one
    // of the loop.
    tzset();
}
