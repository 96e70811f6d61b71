// Collection sync benchmark.
// 1. A steady pass over 2,000 synced collections five deep: message-thread
//    time from the list reply to every handler started, against
//    juce::JSON::parse of the same reply text in the same run (medians of 9).
//    Targets: at most 3x the parse, and under 50 ms.
// 2. The first sync of a shared collection of 20,000 sounds (history pages of
//    500 into the document server) against the store's own bulk upsert of the
//    same sound documents. Target: at most 1.5x.

#include "SyncTestSupport.h"

#include <DatabaseFieldNames.h>
#include <Exchange.h>
#include <handlers/Handlers.h>

#include <httplib.h>

#include "PrivateServerBundle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using harkwell::test::Machine;

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double loadAverage()
{
    double load[1] = { 0 };
    return getloadavg (load, 1) == 1 ? load[0] : -1.0;
}

juce::var makeCollection (const juce::String& id, const juce::String& owner, juce::Array<juce::var> readers)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("collectionId", id);
    o->setProperty ("name", "Bench " + id);
    o->setProperty ("description", "bench collection");
    o->setProperty ("ownerId", owner);
    o->setProperty ("userId", owner);
    o->setProperty ("version", 1);
    o->setProperty ("readers", readers);
    o->setProperty ("writers", juce::Array<juce::var>());
    o->setProperty ("admins", juce::Array<juce::var>());
    o->setProperty ("isShared", ! readers.isEmpty());
    o->setProperty ("icon", "Collection_Stack");
    return juce::var (o);
}

/** The list reply text the stand-in gives the signed-in account. */
std::string listReplyText (holtapi::TestServer& server)
{
    httplib::Request request;
    request.body = "{\"ApiKey\":\"" + MarlAuth::currentApiKey().toStdString() + "\"}";
    httplib::Response response;
    holtapi::Exchange x { request, response, server.state(), server.baseUrl() };
    holtapi::handlers::userCollections (x);
    return response.body;
}
} // namespace

TEST (SyncBench, SteadyPassAndFirstSharedSync)
{
    // The document servers run from a private copy of the bundle's server:
    // one started from the build's bundle can be swept away by another
    // process mid-run, which fails every store write of the sync.
    const auto privateBundle = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("sync-bench-", "", false);
    ASSERT_TRUE (harkwell::bench::usePrivateServerBundle (privateBundle));
    struct Cleanup
    {
        juce::File folder;
        ~Cleanup() { folder.deleteRecursively(); }
    } cleanup { privateBundle };

    auto& server = holtapi::TestServer::get();
    juce::MessageManager::getInstance();
    MarlLogger::getInstance().setCurrentLevel (MarlLogger::ErrorsOnly);
    harkwell::test::freshAccount();
    const auto user = MarlAuth::currentUserId();

    // HARKWELL_SYNC_BENCH_SOUNDS lowers the shared collection's size for a
    // quick look, HARKWELL_SYNC_BENCH_ONLY=1 or 2 runs one part; the figures
    // that count are those of a whole run.
    const auto* onlyText = std::getenv ("HARKWELL_SYNC_BENCH_ONLY");
    const int only = onlyText != nullptr ? std::atoi (onlyText) : 0;
    const auto* soundsText = std::getenv ("HARKWELL_SYNC_BENCH_SOUNDS");
    const int soundCount = soundsText != nullptr && std::atoi (soundsText) > 0 ? std::atoi (soundsText) : 20000;

    // 1. 400 chains of five: 2,000 collections.
    if (only != 2)
    {
        auto& state = server.state();
        const std::lock_guard<std::recursive_mutex> sl (state.mutex);
        for (int chain = 0; chain < 400; ++chain)
            for (int level = 0; level < 5; ++level)
            {
                const auto id = "b-" + juce::String (chain) + "-" + juce::String (level);
                state.collections[id] = makeCollection (id, user, {});
                state.parents[user][id] = level == 0 ? juce::String() : "b-" + juce::String (chain) + "-" + juce::String (level - 1);
            }
    }
    if (only != 2)
    {
        Machine m;
        ASSERT_TRUE (m.isRunning()) << m.store->skipReason;
        const auto firstStart = Clock::now();
        ASSERT_TRUE (m.settle (600000));
        ASSERT_TRUE (m.settle (600000));
        std::printf ("first sync of 2,000 collections: %.0f ms\n", msSince (firstStart));
        ASSERT_EQ (m.count ("b-399-4"), 1);
        ASSERT_EQ (m.find ("b-399-4").getParent().getProperty ("id").toString(), "b-399-3");

        const auto text = listReplyText (server);
        std::vector<double> parse, pass;
        for (int round = 0; round < 9; ++round)
        {
            auto start = Clock::now();
            const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
            parse.push_back (msSince (start));

            const auto reply = juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
            start = Clock::now();
            UserCollectionsResponseInfo info (reply);
            m.cache->handleCollectionsReply (info, 1000 + round);
            pass.push_back (msSince (start));
            ASSERT_EQ (m.cache->getSyncHandlers().size(), 0u) << "steady: every handler finds its collection synced";
            ASSERT_TRUE (pumpUntil ([&] { return m.cache->getStoppingSyncHandlers().empty(); }));
            m.db().flushToMongo (m.db().getCurrentDatabaseName());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
        const auto p = median (parse), s = median (pass);
        std::printf ("steady pass over 2,000 collections: %.2f ms (median of 9); JSON::parse of the reply (%d bytes): %.2f ms; ratio %.2f "
                     "(targets: at most 3.00 and under 50 ms); load average %.1f\n",
                     s, (int) text.size(), p, s / p, loadAverage());
        EXPECT_LT (s, 50.0);
        EXPECT_LE (s / p, 3.0);
    }

    if (only == 1)
        return;

    // 2. A shared collection of 20,000 sounds.
    harkwell::test::freshAccount();
    {
        auto& state = server.state();
        const std::lock_guard<std::recursive_mutex> sl (state.mutex);
        const auto* other = state.accountNamed ("other");
        state.collections["bench-shared"] = makeCollection ("bench-shared", other->userId, { user });
    }
    const auto soundObjects = harkwell::test::putCloudHistory ("bench-shared", "bench_", soundCount);

    std::vector<double> syncs, upserts;
    for (int round = 0; round < 3; ++round)
    {
        Machine m;
        ASSERT_TRUE (m.isRunning());
        auto start = Clock::now();
        ASSERT_TRUE (m.settle (600000));
        syncs.push_back (msSince (start));
        ASSERT_EQ (CollectionInfo (m.find ("bench-shared")).getSyncState(), (int) CollectionInfoFields::Synced);
        const auto stored = m.db().getCurrentDatabaseName();
        juce::ignoreUnused (stored);

        // The same documents through the store's bulk upsert, into a fresh catalogue.
        auto* wrapper = new juce::DynamicObject();
        wrapper->setProperty ("sounds", soundObjects);
        auto sounds = HoltApiClient::parseJsonToSounds (juce::var (wrapper));
        for (auto& s : sounds)
            s.setProperty (metadata::userLib, juce::Array<juce::var> { "bench-shared" });
        m.store->useFreshDatabase();
        start = Clock::now();
        for (const auto& s : sounds)
        {
            MarlSound copy (s);
            copy.setProperty (metadata::userId, user);
            copy.refreshSearchableFields();
            m.db().addQueuedSound (copy);
        }
        ASSERT_TRUE (m.db().flushToMongo (m.db().getCurrentDatabaseName()));
        upserts.push_back (msSince (start));
    }
    const auto sync = median (syncs), upsert = median (upserts);
    std::printf ("first sync of a shared collection of %d sounds: %.0f ms; bulk upsert of the same documents: %.0f ms; ratio %.2f "
                 "(target: at most 1.50); load average %.1f\n",
                 soundCount, sync, upsert, sync / upsert, loadAverage());
    EXPECT_LE (sync / upsert, 1.5);
}
