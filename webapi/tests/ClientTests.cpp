/*
 * Sends the client's requests to the fixture's test server and checks what each callback receives,
 * and compares the JSON helpers' output with expected text directly. A request test sets an
 * outcome to -100, starts the call, lets pumpUntil run until the callback has replaced that value,
 * and then checks the results. Callbacks write into locals captured by reference, so a test waits
 * for its answers before those locals go away. The signed-in key, the options, the log level and
 * the server's state are shared beyond a single request, so the order of steps within a test
 * matters.
 */
#include "HoltApiClient.h"
#include "SearchQuery.h"
#include "WebApiTestSupport.h"

#include "DatabaseFieldNames.h"

using namespace HOLT::APIClient;

namespace
{
// GoogleTest builds a new fixture object for each test, so no test inherits another's client.
// TearDown also runs after an ASSERT has returned early from the test body, so the sign-out is not
// skipped.
struct Client : WebApiFixture
{
    // As a member of the derived fixture it is destroyed after TearDown but before the
    // WebApiFixture part it works with.
    HoltApiClient client;

    void SetUp() override { signInAs ("active"); }
    void TearDown() override { signOutQuietly(); }

    // Text that does not parse gives a void var instead of an error, so a typo in a literal shows
    // up later as missing properties.
    juce::var soundObject (const char* json) { return juce::JSON::parse (juce::String (json)); }
};

/** The client's one-line JSON form of a body written compactly here. */
juce::String oneLine (const char* json)
{
    // Parsing and writing again gives the expected text JUCE's own spacing. Properties keep the
    // order in which they were written, so the order of keys is part of the comparison too.
    return juce::JSON::toString (juce::JSON::parse (juce::String (json)), true);
}

// Makes a query of at most one term; filters and sort order are left for the caller to add.
Search::Query queryFor (const juce::String& text)
{
    Search::Query q;
    // Empty text leaves the term list empty, which SearchBodies uses for a query made of filters
    // alone.
    if (text.isNotEmpty())
    {
        Search::Term term (text, {});
        // The term also goes into its own list of sub-terms. The copy is taken before the
        // insertion, so it does not contain itself and the nesting ends there.
        term.subTerms.push_back (term);
        q.terms.push_back (term);
    }
    return q;
}
} // namespace

TEST_F (Client, SignInRequests)
{
    juce::String address;
    // -100 means "not answered yet"; none of the statuses expected here has that value, so the
    // wait below can tell an answer from none.
    int outcome = -100;
    client.getAuthorizeUrl ([&] (juce::String url, ResponseStatus s) { address = url; outcome = s; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, Success);
    EXPECT_TRUE (address.endsWith ("/harkwell/sign-in"));

    Auth::IdentifyInfo info;
    outcome = -100;
    client.identifyUser ([&] (Auth::IdentifyInfo i, ResponseStatus s) { info = i; outcome = s; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, Success);
    // The id must match the one MarlAuth holds from the sign-in, which ties the reply to the
    // account whose key was sent.
    EXPECT_EQ (info.user.id, MarlAuth::getInstance()->getUserId());
    EXPECT_TRUE (info.routes.accountDashboardUrl.startsWith (server.baseUrl()));

    // An unknown key: 401 with code 1.
    MarlAuth::getInstance()->apiKey = "hk_unknown";
    // Without this reset the wait would end at once on the previous Success, and the check would
    // read the old result.
    outcome = -100;
    client.identifyUser ([&] (Auth::IdentifyInfo i, ResponseStatus s) { info = i; outcome = s; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, PermissionDenied);
    // info still held the active user from the first call, so an empty id shows that the failed
    // call delivered an empty record over it.
    EXPECT_TRUE (info.user.id.isEmpty());
}

// The service going down and coming back: a failed identify is a connection
// failure, never an empty success.
TEST_F (Client, ServiceDownAndUp)
{
    server.server().stop();
    int outcome = -100;
    // SetUp has signed in already, so the stopped server affects only this request.
    client.identifyUser ([&] (Auth::IdentifyInfo, ResponseStatus s) { outcome = s; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, ConnectionFailed);

    ASSERT_TRUE (server.server().start());
    outcome = -100;
    // The same client object is used again after the restart: a failed connection must not keep it
    // from sending later requests.
    client.identifyUser ([&] (Auth::IdentifyInfo, ResponseStatus s) { outcome = s; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, Success);
}

// Nothing is sent here. The request text is built by a static function from the query, the page
// size, the token, the key and the stored translation options.
TEST_F (Client, SearchBodies)
{
    // The body depends on this stored option, so it is set explicitly and not left to whatever an
    // earlier run wrote.
    Options::getInstance()->writeBoolOption (Options::optionTranslateEnabled, false);
    // The page size travels as a string. With no filters, no sort field and no token, the keys for
    // them are absent altogether.
    EXPECT_EQ (HoltApiClient::createSearchRequestJson (queryFor ("dog"), 50, {}, "K"),
               oneLine (R"({"Query":"dog","PageSize":"50","ApiKey":"K","owned":false,"translate":false})"));

    auto q = queryFor ("dog");
    // Blank values are dropped and duplicates are found without regard to case, the first spelling
    // winning: x1, "", X1, y2 and two spaces become "x1,y2".
    q.filters.emplace_back (Search::Filter::Collection, "collectionId", juce::StringArray { "x1", "", "X1", "y2", "  " }, "holt-cloud", "L");
    // The filter with the source "local" must leave no entry in the body; only the collection
    // filter appears in the expected text.
    q.filters.emplace_back (Search::Filter::Import, "importId", juce::StringArray { "i" }, "local", "I");
    // The sort field is translated and joined with the direction: "name_normalized" with forwards
    // off becomes "name_desc".
    q.sort.field = "name_normalized";
    q.sort.forwards = false;
    EXPECT_EQ (HoltApiClient::createSearchRequestJson (q, 50, "tok", "K"),
               oneLine (R"({"Query":"dog","Filters":[{"Key":"collectionId","Value":"x1,y2","Op":"in"}],"PageSize":"50","ApiKey":"K","owned":false,"translate":false,"Sort":"name_desc","ContinuationToken":"tok"})"));

    // No terms, and a filter that yields no entry. Filters is then written as an empty list,
    // unlike the first body, whose query had no filters and which has no such key.
    auto onlyOther = queryFor ({});
    onlyOther.filters.emplace_back (Search::Filter::Import, "importId", juce::StringArray { "i" }, "local", "I");
    // forwards keeps its default here, and the result is "duration_asc".
    onlyOther.sort.field = "duration";
    EXPECT_TRUE (HoltApiClient::createSearchRequestJson (onlyOther, 10, {}, "").contains (R"("Filters": [],)"));
    EXPECT_TRUE (HoltApiClient::createSearchRequestJson (onlyOther, 10, {}, "").contains (R"("Sort": "duration_asc")"));

    Options::getInstance()->writeBoolOption (Options::optionTranslateEnabled, true);
    // With "auto" no language is sent even though translation is on; a named language such as "de"
    // follows directly after the translate flag.
    Options::getInstance()->writeStringOption (Options::optionTranslationSourceLanguage, "auto");
    EXPECT_FALSE (HoltApiClient::createSearchRequestJson (q, 50, {}, "K").contains ("language"));
    Options::getInstance()->writeStringOption (Options::optionTranslationSourceLanguage, "de");
    EXPECT_TRUE (HoltApiClient::createSearchRequestJson (q, 50, {}, "K").contains (R"("translate": true, "language": "de")"));
    // The language option still holds "de" at this point, so its absence shows that the translate
    // switch alone decides. This also leaves the shared switch off.
    Options::getInstance()->writeBoolOption (Options::optionTranslateEnabled, false);
    EXPECT_FALSE (HoltApiClient::createSearchRequestJson (q, 50, {}, "K").contains ("language"));
}

// One page of 50 from the source address the user-collections reply names,
// then the next page through the continuation token.
TEST_F (Client, SearchPagesFromTheNamedSource)
{
    UserCollectionsResponseInfo collections;
    int outcome = -100;
    client.getUserCollections ([&] (UserCollectionsResponseInfo info, ResponseStatus s) { collections = info; outcome = s; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    ASSERT_EQ (outcome, Success);
    // An ASSERT, because the first child is read on the next line and the search below depends on
    // its address.
    ASSERT_EQ (collections.sources.getNumChildren(), 2);
    const auto url = collections.sources.getChild (0).getProperty ("url").toString();
    EXPECT_TRUE (url.startsWith (server.baseUrl()));
    int listed = 0; // nested as the account's tree
    // A std::function and not auto, because the lambda calls itself. It counts each child and then
    // that child's own children, so a collection holding one that holds another adds three.
    std::function<void (const juce::ValueTree&)> count = [&] (const juce::ValueTree& t) { for (const auto& c : t) { ++listed; count (c); } };
    count (collections.collections);
    EXPECT_GE (listed, 4);

    juce::Array<MarlSound> page;
    juce::String token;
    outcome = -100;
    // No token is passed, which asks for the first page.
    client.getSearchResults (url, "holt-cloud", queryFor ("door"), 50, [&] (ResponseStatus s, juce::Array<MarlSound> sounds, juce::String t) {
        outcome = s;
        page = sounds;
        token = t;
    });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, Success);
    EXPECT_EQ (page.size(), 50);
    // The token is compared as text and handed back unchanged as the last argument of the next
    // call.
    EXPECT_EQ (token, "50");
    EXPECT_EQ (page[0].getProperty (metadata::filePath).toString(), "Cloud");

    // Reset so that the wait below is for the second page and not satisfied by the first.
    outcome = -100;
    client.getSearchResults (
        url, "holt-cloud", queryFor ("door"), 50, [&] (ResponseStatus s, juce::Array<MarlSound> sounds, juce::String) {
            outcome = s;
            page = sounds;
        },
        token);
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (page.size(), 50);
}

// Shows how one JSON sound becomes metadata, with entries of the wrong type, an empty format and
// missing fields mixed in on purpose.
TEST_F (Client, CloudSoundMapping)
{
    MarlSound s;
    ASSERT_TRUE (HoltApiClient::parseJsonToMarlSound (soundObject (R"({"clientId":"lib01_1","id":"x","previewUrl":"https://h/p.mp3",
        "filename":"door.slam.wav","format":"","tags":["door",5,"wood"],"durationSeconds":0,"containedInLibraries":["lib01",3]})"),
                                                      s));
    EXPECT_EQ (s.getProperty (metadata::uuid).toString(), "lib01_1");
    EXPECT_EQ (s.getProperty (metadata::previewUrl).toString(), "https://h/p.mp3");
    // For this sound the address is kept as the preview, and the path becomes the fixed word
    // "Cloud", not a location.
    EXPECT_EQ (s.getProperty (metadata::filePath).toString(), "Cloud");
    // The format is empty, so the type comes from the file name, after its last dot:
    // "door.slam.wav" gives "wav" and not "slam.wav".
    EXPECT_EQ (s.getProperty (metadata::fileType).toString(), "wav");
    EXPECT_EQ (s.getProperty (metadata::originalFilename).toString(), "door.slam.wav");
    // Tags that are not strings are skipped, so the 5 between "door" and "wood" leaves no gap or
    // empty keyword.
    EXPECT_EQ (s.getProperty (metadata::keywords).toString(), "door, wood");
    // The JSON has no cost at all, which is stored as 0; compare the cost of -1 further down,
    // which is left unset.
    EXPECT_EQ ((int) s.getProperty (metadata::cost), 0);
    // A duration of 0 counts as unknown and is not stored.
    EXPECT_TRUE (s.getProperty (metadata::durationSeconds).isVoid());
    // Missing highlights are stored as the JSON text "null", not left void, so a reader must be
    // ready for that word.
    EXPECT_EQ (s.getProperty (metadata::searchHighlights).toString(), "null");
    // The number in the list is dropped and the one string stays.
    EXPECT_EQ (s.getProperty (metadata::containedInLibraries).size(), 1);
    // The service's own "id" must not slip into the metadata; the uuid comes from "clientId".
    EXPECT_FALSE (s.getMetadataTree().hasProperty ("id"));

    MarlSound plain;
    // Here the address itself becomes the path and no preview is stored. A file name without a dot
    // is taken whole as the type, "README".
    HoltApiClient::parseJsonToMarlSound (soundObject (R"({"previewUrl":"http://h/p.wav","filename":"README","cost":-1})"), plain);
    EXPECT_EQ (plain.getProperty (metadata::filePath).toString(), "http://h/p.wav");
    EXPECT_TRUE (plain.getProperty (metadata::previewUrl).isVoid());
    EXPECT_EQ (plain.getProperty (metadata::fileType).toString(), "README");
    EXPECT_TRUE (plain.getProperty (metadata::cost).isVoid());

    auto page = HoltApiClient::parseJsonToSounds (soundObject (R"({"sounds":[1,{"clientId":"a"},{"clientId":"b"}],"continuationToken":12})"));
    // The bare number in the list is skipped; the two objects remain.
    EXPECT_EQ (page.size(), 2);
    // A token sent as a number is turned into text, and a reply that is not an object gives an
    // empty token.
    EXPECT_EQ (HoltApiClient::parseContinuationToken (soundObject (R"({"continuationToken":12})")), "12");
    EXPECT_EQ (HoltApiClient::parseContinuationToken (juce::var ("text")), "");
}

TEST_F (Client, CollectionRequestsAndAccess)
{
    // History of a versioned collection, a page at a time.
    CollectionInfo root (soundObject (R"({"id":"col-root","collectionId":"col-root"})"));
    juce::Array<MarlSound> sounds;
    juce::StringArray removed;
    juce::String token;
    int outcome = -100;
    client.getCollectionHistory (root, 100, {}, [&] (CollectionInfo, juce::Array<MarlSound> s, juce::StringArray r, juce::String t, ResponseStatus o) {
        sounds = s;
        removed = r;
        token = t;
        outcome = o;
    });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, Success);
    EXPECT_EQ (sounds.size(), 100);
    EXPECT_EQ (token, "100");
    // Sounds from a history arrive already marked as written and carry the id of the collection
    // they came from.
    EXPECT_TRUE (sounds[0].hasBeenWritten());
    EXPECT_EQ (sounds[0].getProperty (metadata::userLib)[0].toString(), "col-root");

    outcome = -100;
    // The token from the first page goes in unchanged. The callback replaces removed on each page,
    // so the three ids counted below belong to this page alone.
    client.getCollectionHistory (root, 100, token, [&] (CollectionInfo, juce::Array<MarlSound> s, juce::StringArray r, juce::String, ResponseStatus o) {
        sounds = s;
        removed = r;
        outcome = o;
    });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (removed.size(), 3);

    // Another user's private collection is refused (403, code 1).
    CollectionInfo others (soundObject (R"({"id":"col-others","collectionId":"col-others"})"));
    outcome = -100;
    client.getCollectionHistory (others, 10, {}, [&] (CollectionInfo, juce::Array<MarlSound>, juce::StringArray, juce::String, ResponseStatus o) { outcome = o; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, PermissionDenied);

    // A delete that never arrives is not a success (the sync must not believe it).
    outcome = -100;
    client.deleteCollection (others, [&] (ResponseStatus o) { outcome = o; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, PermissionDenied);

    // Members: the reply is the new version as a bare number.
    juce::int64 version = 0;
    outcome = -100;
    client.modifyCollectionMembers (root, {}, [&] (juce::int64 v, ResponseStatus o) { version = v; outcome = o; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, Success);
    EXPECT_GT (version, 3);

    holtapi::Override objectReply;
    objectReply.body = R"({"version":9})";
    // The override answers the next request for this path, so it must be in place before the call
    // is made.
    server.overrideNext ("/v1/collection/members", objectReply);
    outcome = -100;
    client.modifyCollectionMembers (root, {}, [&] (juce::int64 v, ResponseStatus o) { version = v; outcome = o; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, MalformedResponse);
    // A reply of the wrong shape replaces the good version from the previous call with -1, so a
    // caller cannot mistake an old number for a new one.
    EXPECT_EQ (version, -1);

    // An empty collections reply is no longer "nothing there".
    holtapi::Override empty;
    server.overrideNext ("/v3/collection/user", empty);
    outcome = -100;
    client.getUserCollections ([&] (UserCollectionsResponseInfo, ResponseStatus o) { outcome = o; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    // An empty body has its own status, separate from a successful reply that lists nothing, so a
    // caller can tell a failed read from an account without collections.
    EXPECT_EQ (outcome, EmptyResponse);

    // Sharing read: immediate 7 without ids; the key stays out of every log line.
    outcome = -100;
    client.getCollectionPermissions (CollectionInfo(), [&] (ShareInfo, ResponseStatus o) { outcome = o; });
    // There is no wait here because the callback must have run before the call returned.
    EXPECT_EQ (outcome, MalformedRequest);
    ShareInfo share;
    outcome = -100;
    client.getCollectionPermissions (root, [&] (ShareInfo s, ResponseStatus o) { share = s; outcome = o; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, Success);
    EXPECT_EQ (share.collectionId(), "col-root");
}

// Goes through a table of canned replies: each row overrides one path, makes the matching call and
// compares the status.
TEST_F (Client, HistoryAndShareRepliesWithoutTheirCollectionAreMalformed)
{
    // A reply the sync would merge over the local record must carry the
    // collection's id; without it the reply is malformed (8).
    CollectionInfo root (soundObject (R"({"id":"col-root","collectionId":"col-root"})"));
    ShareInfo share;
    // The share names its collection so that the request is complete and only the reply differs
    // between rows.
    share.setCollectionId ("col-root");
    // The path both selects the reply to override and decides which client call the loop makes.
    struct Case
    {
        const char* path;
        const char* body;
        ResponseStatus expected;
    };
    // A history carries the id inside its "collection" object, while a share reply has it at the
    // top level. A collection with a name but no id is refused just like a missing one.
    const Case cases[] = {
        { "/v1/collection/history", R"({"sounds":[],"degens":[]})", MalformedResponse },
        { "/v1/collection/history", R"({"collection":{"name":"No id"},"sounds":[]})", MalformedResponse },
        { "/v1/collection/history", R"({"collection":{"id":"col-root","collectionId":"col-root"},"sounds":[]})", Success },
        { "/v1/collection/share", R"({"readers":[]})", MalformedResponse },
        { "/v1/collection/share", R"({"collectionId":"col-root","id":"col-root","readers":[]})", Success },
    };
    for (const auto& c : cases)
    {
        // All rows share the same assertions, so the path and body are added to a failure message
        // to show which row it was.
        SCOPED_TRACE (std::string (c.path) + " " + c.body);
        holtapi::Override reply;
        reply.body = c.body;
        server.overrideNext (c.path, reply);
        int outcome = -100;
        // Declared inside the loop so that a collection returned for an earlier row cannot satisfy
        // the check for this one.
        CollectionInfo returned;
        if (std::string (c.path) == "/v1/collection/history")
            client.getCollectionHistory (root, 10, {}, [&] (CollectionInfo r, juce::Array<MarlSound>, juce::StringArray, juce::String, ResponseStatus o) {
                returned = r;
                outcome = o;
            });
        else
            client.setCollectionPermissions (share, [&] (CollectionInfo r, ShareInfo, ResponseStatus o) {
                returned = r;
                outcome = o;
            });
        ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
        EXPECT_EQ (outcome, c.expected);
        if (c.expected == Success)
        {
            EXPECT_EQ (returned.collectionId(), "col-root");
        }
    }
}

TEST_F (Client, CollectionsListLedBySectionsAsTheServiceSendsIt)
{
    // With its sections switch on (the end-to-end run), the stand-in answers
    // as the service does: "System Collections" and "My Collections" at the
    // top, marked as headings, the account's own tree below "My Collections",
    // and an empty history for a section.
    auto sections = [this] (bool on) {
        // The server reads this state too, so the switch is changed only while its mutex is held.
        const std::lock_guard<std::recursive_mutex> sl (server.state().mutex);
        server.state().sections = on;
    };
    sections (true);
    UserCollectionsResponseInfo info;
    int outcome = -100;
    client.getUserCollections ([&] (UserCollectionsResponseInfo i, ResponseStatus s) { info = i; outcome = s; });
    // The result is stored and asserted later. An ASSERT here would return from the test with the
    // sections switch still on.
    const bool answered = pumpUntil ([&] { return outcome != -100; });
    CollectionInfo mine (soundObject (R"({"id":"myc","collectionId":"myc"})"));
    int historyOutcome = -100;
    juce::Array<MarlSound> sounds;
    client.getCollectionHistory (mine, 10, {}, [&] (CollectionInfo, juce::Array<MarlSound> s, juce::StringArray, juce::String, ResponseStatus o) {
        sounds = s;
        historyOutcome = o;
    });
    // The history must also be answered before the switch goes off, because its reply depends on
    // the switch.
    const bool historyAnswered = pumpUntil ([&] { return historyOutcome != -100; });
    sections (false);

    ASSERT_TRUE (answered);
    ASSERT_EQ (outcome, Success);
    ASSERT_EQ (info.collections.getNumChildren(), 2);
    // The order counts: the system section comes first and the account's own second.
    const struct
    {
        const char* id;
        const char* name;
    } expected[] = { { "syc", "System Collections" }, { "myc", "My Collections" } };
    for (int i = 0; i < 2; ++i)
    {
        CollectionInfo section (info.collections.getChild (i));
        EXPECT_EQ (section.id(), expected[i].id);
        EXPECT_EQ (section.name(), expected[i].name);
        EXPECT_TRUE (section.isHeading()) << expected[i].id;
        EXPECT_GE (section.access(), 2) << expected[i].id << ": the client adds collections to both sections";
    }
    juce::StringArray below;
    // Only the direct children are listed, and the check asks for two known ids, so further
    // collections in the account do no harm.
    for (const auto& child : info.collections.getChild (1))
        below.add (child.getProperty ("id").toString());
    EXPECT_TRUE (below.contains ("col-root") && below.contains ("col-shared")) << below.joinIntoString (",");
    EXPECT_EQ (info.collections.getChild (0).getNumChildren(), 0);

    ASSERT_TRUE (historyAnswered);
    // sounds starts out empty, so this status is what gives the emptiness check below its meaning.
    EXPECT_EQ (historyOutcome, Success);
    EXPECT_TRUE (sounds.isEmpty());
}

TEST_F (Client, SoundInformationAndPurchases)
{
    MarlSound sound;
    HoltApiClient::parseJsonToMarlSound (soundObject (R"({"clientId":"lib04_7","libraryId":"lib04","collectionId":"lib04","previewUrl":"https://x/p.wav"})"), sound);

    MarlSound full;
    // -9 is neither an expected result nor the -1 the client reports for a request it does not
    // send, so an untouched value stands out.
    int cost = -9, remaining = -9, outcome = -100;
    juce::String headers;
    // This longer form is answered although its result is not kept, unlike the guard returned by
    // the two-argument form further down.
    client.getFullSoundInfo (sound, {}, false, false, [&] (MarlSound s, int c, int r, juce::String h, ResponseStatus o) {
        full = s;
        cost = c;
        remaining = r;
        headers = h;
        outcome = o;
    });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (outcome, Success);
    EXPECT_EQ (cost, 1);
    EXPECT_EQ (remaining, 12);
    // The headers come as "Name: value" lines, the last one ending in a line break as well.
    EXPECT_EQ (headers, "X-Holt-Download-Token: dl-lib04_7\nX-Holt-Request-Id: 42\n");
    EXPECT_TRUE (full.getProperty (metadata::downloadUrl).toString().isNotEmpty());

    // Without a preview address nothing is sent.
    outcome = -100;
    // A null result means no request was started, yet the callback has already run, so no wait
    // follows. It also replaces the 12 remaining credits from before with -1.
    EXPECT_EQ (client.getFullSoundInfo (MarlSound(), {}, false, false, [&] (MarlSound, int, int r, juce::String, ResponseStatus o) { remaining = r; outcome = o; }), nullptr);
    EXPECT_EQ (outcome, MalformedRequest);
    EXPECT_EQ (remaining, -1);

    // The three credit answers.
    struct Row
    {
        const char* account;
        const char* soundId;
        int expected;
    };
    // The order matters: the first purchase by "active" uses credits, and the second finds the
    // same sound already bought. The information request above must not have bought it, or the
    // second row would fail.
    const Row rows[] = { { "credits0", "lib04_7", NotEnoughCredits }, { "active", "lib04_7", CreditsApplied }, { "active", "lib04_7", NoCreditsRequired }, { "team-open", "lib05_9", CreditsApplied } };
    for (const auto& row : rows)
    {
        // This changes the shared sign-in, so everything after the loop runs as the last account,
        // "team-open".
        signInAs (row.account);
        MarlSound target;
        // The temporary string lives until the end of this statement, and soundObject copies the
        // text before then.
        HoltApiClient::parseJsonToMarlSound (soundObject ((R"({"clientId":")" + juce::String (row.soundId) + R"(","previewUrl":"https://x/p.wav"})").toRawUTF8()), target);
        outcome = -100;
        // The guard has to be held until the answer arrives; releasing it drops the reply, as the
        // next step shows.
        auto guard = client.purchaseSound (target, true, [&] (MarlSound, int, int, juce::String, ResponseStatus o) { outcome = o; });
        ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
        EXPECT_EQ (outcome, row.expected) << row.account << " " << row.soundId;
    }

    // A released guard: the reply is dropped.
    bool called = false;
    auto guard = client.getFullSoundInfo (sound, [&] (MarlSound, int, int, juce::String, ResponseStatus) { called = true; });
    guard.reset();
    // There is nothing to wait for, so the message loop runs for a fixed time in which a reply
    // could still arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_FALSE (called);

    // Several sounds; libraries (the entry without id is skipped).
    juce::Array<MarlSound> several { sound };
    juce::Array<MarlSound> refreshed;
    outcome = -100;
    client.getFullMultiSoundInfo (several, false, [&] (juce::Array<MarlSound> s, int, int, ResponseStatus o) { refreshed = s; outcome = o; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome != -100; }));
    EXPECT_EQ (refreshed.size(), 1);

    juce::Array<CollectionInfo> libraries;
    bool done = false;
    // This callback carries no status, so a separate flag marks the answer.
    client.getCloudLibrariesInfo ([&] (juce::Array<CollectionInfo> l) { libraries = l; done = true; });
    ASSERT_TRUE (pumpUntil ([&] { return done; }));
    EXPECT_EQ (libraries.size(), 5);
}

TEST_F (Client, ArtworkCache)
{
    // Returns whether a job was started, and the outcome. A null job means the callback has
    // already run, for instance from the cache, so the wait is only for a real job.
    auto fetch = [&] (const juce::String& url, juce::Image& image, juce::String& path) {
        int outcome = -100;
        auto* job = client.getArtwork (url, [&] (juce::Image i, juce::String p, ResponseStatus s) { image = i; path = p; outcome = s; });
        if (job != nullptr)
            pumpUntil ([&] { return outcome != -100; });
        return std::make_pair (job != nullptr, outcome);
    };
    juce::Image a, b, gif, noExt;
    juce::String pathA, pathB, pathGif, pathNoExt;

    const auto base = server.baseUrl();
    auto [startedA, outA] = fetch (base + "/artwork/a/icon.png?size=2", a, pathA);
    auto [startedB, outB] = fetch (base + "/artwork/b/icon.png", b, pathB);
    EXPECT_TRUE (startedA && startedB);
    EXPECT_EQ (outA, Success);
    ASSERT_TRUE (a.isValid() && b.isValid());
    EXPECT_NE (pathA, pathB); // two pictures named icon.png do not collide
    // Comparing one pixel shows that the pictures themselves differ, not just their paths.
    EXPECT_NE (a.getPixelAt (32, 2), b.getPixelAt (32, 2));

    // The second request is served from the cache at once.
    juce::Image again;
    juce::String againPath;
    auto [startedAgain, outAgain] = fetch (base + "/artwork/a/icon.png?size=2", again, againPath);
    EXPECT_FALSE (startedAgain);
    EXPECT_EQ (outAgain, Success);
    EXPECT_EQ (againPath, pathA);

    // GIF and a name without extension: delivered, but nothing left in the cache.
    fetch (base + "/artwork/anim.gif", gif, pathGif);
    EXPECT_TRUE (gif.isValid());
    // The empty path tells the caller that there is a picture but no file to refer to.
    EXPECT_TRUE (pathGif.isEmpty());
    auto [startedNo, outNo] = fetch (base + "/artwork/noext", noExt, pathNoExt);
    EXPECT_EQ (outNo, InvalidResponseData);
    // The cache is asked by the name derived from the address, the same way the client would look
    // it up.
    EXPECT_FALSE (client.artworkCache.contains (HoltApiClient::artworkCacheName (base + "/artwork/noext")));
    EXPECT_FALSE (client.artworkCache.contains (HoltApiClient::artworkCacheName (base + "/artwork/anim.gif")));

    // An undecodable cached file is fetched again.
    juce::File (pathA).replaceWithText ("not a picture");
    auto [refetched, outRefetch] = fetch (base + "/artwork/a/icon.png?size=2", again, againPath);
    EXPECT_TRUE (refetched);
    EXPECT_TRUE (again.isValid());

    // 404, unusable names, released guards.
    juce::Image none;
    juce::String nonePath;
    auto [started404, out404] = fetch (base + "/artwork/missing.png", none, nonePath);
    EXPECT_EQ (out404, InvalidResponseData);
    // An address ending in a slash has no file name, and the next one has a colon in it; neither
    // starts a job.
    EXPECT_EQ (client.getArtwork (base + "/artwork/", [] (juce::Image, juce::String, ResponseStatus) {}), nullptr);
    EXPECT_EQ (client.getArtwork (base + "/artwork/a:b.png", [] (juce::Image, juce::String, ResponseStatus) {}), nullptr);

    bool called = false;
    auto guard = client.getScaledArtwork (base + "/artwork/c/scaled.png", 40, 40, [&] (juce::Image, juce::String, ResponseStatus) { called = true; });
    guard.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    EXPECT_FALSE (called);

    juce::Image scaled;
    // A different address from the released request, so nothing that one may have fetched can
    // answer this. The guard is kept in a variable until the picture arrives.
    auto kept = client.getScaledArtwork (base + "/artwork/c/scaled2.png", 40, 40, [&] (juce::Image i, juce::String, ResponseStatus) { scaled = i; });
    ASSERT_TRUE (pumpUntil ([&] { return scaled.isValid(); }));
    EXPECT_EQ (scaled.getWidth(), 40);
}

// Every request with all log categories on: the key appears in no log line,
// in no file of the application-data folder and in nothing the stand-in kept.
TEST_F (Client, KeyHygiene)
{
    // Must come before the first request, so that each of them writes all its log lines.
    logEverything();
    const auto key = MarlAuth::getInstance()->getApiKey();
    // An empty string is found in any text, so with an empty key the searches below would say
    // nothing.
    ASSERT_TRUE (key.isNotEmpty());

    std::atomic<int> pending { 0 };
    // Only completion counts here. The statuses are ignored, since a refused request must keep the
    // key out of the logs too.
    auto done = [&] { --pending; };
    CollectionInfo root (soundObject (R"({"id":"col-root","collectionId":"col-root"})"));
    MarlSound sound;
    HoltApiClient::parseJsonToMarlSound (soundObject (R"({"clientId":"lib01_3","previewUrl":"https://x/p.wav"})"), sound);
    juce::Array<MarlSound> several { sound };

    // Must equal the number of calls below, and is set before the first one because a callback may
    // run at once. Adding a request without raising it would end the wait too early.
    pending = 11;
    client.identifyUser ([&] (Auth::IdentifyInfo, ResponseStatus) { done(); });
    client.getUserCollections ([&] (UserCollectionsResponseInfo, ResponseStatus) { done(); });
    client.getSearchResults (server.baseUrl() + "/v1/harkwell/search/holt-cloud", "holt-cloud", queryFor ("rain"), 50,
                             [&] (ResponseStatus, juce::Array<MarlSound>, juce::String) { done(); });
    client.manageCollection (root, [&] (CollectionInfo, ResponseStatus) { done(); });
    client.getCollectionHistory (root, 10, {}, [&] (CollectionInfo, juce::Array<MarlSound>, juce::StringArray, juce::String, ResponseStatus) { done(); });
    client.modifyCollectionMembers (root, {}, [&] (juce::int64, ResponseStatus) { done(); });
    client.updateCollectionHierarchy (root, [&] (ResponseStatus) { done(); });
    client.getCollectionPermissions (root, [&] (ShareInfo, ResponseStatus) { done(); });
    client.getFullSoundInfo (sound, {}, false, false, [&] (MarlSound, int, int, juce::String, ResponseStatus) { done(); });
    client.getFullMultiSoundInfo (several, false, [&] (juce::Array<MarlSound>, int, int, ResponseStatus) { done(); });
    client.unsubscribeFromCollection (root, [&] (ResponseStatus) { done(); });
    ASSERT_TRUE (pumpUntil ([&] { return pending.load() == 0; }, 20000));

    const auto appData = juce::File (juce::SystemStats::getEnvironmentVariable ("HARKWELL_APPDATA_DIR", {}));
    // Searches the folder and its subfolders, after all answers are in, so that files written
    // along the way are covered.
    for (const auto& entry : juce::RangedDirectoryIterator (appData, true, "*", juce::File::findFiles))
        EXPECT_FALSE (entry.getFile().loadFileAsString().contains (key)) << entry.getFile().getFullPathName();
    // Proves that logging was really on: without a line that is known to be written, an empty log
    // would pass the search above.
    EXPECT_TRUE (MarlLogger::getInstance().getLogFile().loadFileAsString().contains ("createSearchRequestJson: "));
    for (const auto& request : server.requests())
        EXPECT_EQ ((request.body + request.query + request.headers).find (key.toStdString()), std::string::npos);
    // The logger is shared by the whole process, so the level is lowered again for whatever runs
    // next.
    MarlLogger::getInstance().setCurrentLevel (MarlLogger::Warnings);
}
