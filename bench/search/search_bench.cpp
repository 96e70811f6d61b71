// The sound search over a generated catalogue (SEARCH_BENCH_N sounds,
// default 1,000,000, kept in SEARCH_BENCH_DIR between runs). Each typed
// query is timed from resetSearchQuery and getNextBlock to the first
// searchResultsReady that carries the local block, with the message loop
// running, beside the raw queries (libmongoc) of the same words, timed in turns
// with it.

#include "CatalogueGenerator.h"
#include "ServerProcess.h"

#include <FindSoundsAsyncJob.h>
#include <LocalQueryDocument.h>
#include <LocalSource.h>
#include <MarlDatabase.h>
#include <MarlDatabaseTestAccess.h>
#include <MarlSearchManager.h>
#include <Options.h>
#include <RegExBuilder.h>
#include <Remapper.h>
#include <SearchFieldParser.h>
#include <SoundDocument.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// The step of JUCE's own message loop (MessageManager::runDispatchLoop):
// waits for the next message and dispatches it.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using Clock = std::chrono::steady_clock;
using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
constexpr const char* databaseName = "holtHarkwell_searchbench";
constexpr int runs = 40;
constexpr int warmUps = 3;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

struct Stats
{
    double p50, p95;
};

Stats percentiles (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    auto at = [&v] (double q) { return v[std::min (v.size() - 1, static_cast<size_t> (q * static_cast<double> (v.size())))]; };
    return { at (0.5), at (0.95) };
}

std::string loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

/** No cloud sounds in the generated catalogue: nothing to refresh. */
struct NoRefresh : CloudSoundRefresher
{
    TimerDeleteThreadJobBase* refreshSounds (const juce::Array<MarlSound>&, std::function<void (juce::Array<MarlSound>)> reply) override
    {
        reply ({});
        return nullptr;
    }
    void withdraw (TimerDeleteThreadJobBase*) override {}
};

/** Counts the answers and notes when the last one came: the timed span
    ends at the searchResultsReady call itself. */
struct BlockWatcher : MarlSearchListener
{
    void searchResultsReady (const juce::Array<MarlSound, juce::CriticalSection>& results, MarlSearchManager*) override
    {
        answeredAt = Clock::now();
        ++answers;
        lastSize = results.size();
    }
    int answers = 0;
    int lastSize = 0;
    Clock::time_point answeredAt;
};

/** A tick that wakes the message loop now and then, so that a wait for an
    answer that never comes still ends. */
struct LoopTick : juce::Timer
{
    LoopTick() { startTimer (100); }
    ~LoopTick() override { stopTimer(); }
    void timerCallback() override {}
};

/** Runs the message loop as the application's own loop does: it sleeps until
    a message is posted and handles it at once. (runDispatchLoopUntil polls,
    sleeping a millisecond whenever the queue is empty, which would add up to
    a millisecond to every hand-over to the message thread.) */
bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
    LoopTick tick;
    while (! done())
    {
        if (Clock::now() > end)
            return false;
        juce::dispatchNextMessageOnSystemQueue (false);
    }
    return true;
}

/** Fills the catalogue unless it already holds n sounds. */
void ensureCatalogue (mongocxx::client& client, MarlDatabase& db, int64_t n)
{
    auto sounds = client[databaseName]["sounds"];
    if (sounds.estimated_document_count() == n)
    {
        // A catalogue made by an older build gets the indexes added since.
        const auto indexStart = Clock::now();
        db.ensureSoundsCollectionIndexes (client[databaseName], "sounds");
        std::printf ("indexes checked in %.1f s\n", msSince (indexStart) / 1000);
        return;
    }
    std::printf ("generating %lld sounds...\n", static_cast<long long> (n));
    std::fflush (stdout);
    sounds.drop();
    const auto start = Clock::now();
    docserver::bench::CatalogueGenerator generator;
    std::vector<bsoncxx::document::value> batch;
    for (int64_t i = 0; i < n; ++i)
    {
        bson_t doc;
        bson_init (&doc);
        const auto searchable = generator.make (i, &doc);
        BSON_APPEND_UTF8 (&doc, "marlUUID", ("bench-" + std::to_string (i)).c_str());
        // The completions' words: the searchable text's distinct words in lower case.
        std::set<std::string> words;
        juce::StringArray tokens;
        tokens.addTokens (juce::String::fromUTF8 (searchable.c_str()).toLowerCase(), " ", {});
        for (const auto& t : tokens)
            if (t.isNotEmpty())
                words.insert (t.toStdString());
        bson_t list;
        BSON_APPEND_ARRAY_BEGIN (&doc, "searchableTokens", &list);
        int k = 0;
        for (const auto& w : words)
        {
            const auto key = std::to_string (k++);
            BSON_APPEND_UTF8 (&list, key.c_str(), w.c_str());
        }
        bson_append_array_end (&doc, &list);
        batch.emplace_back (bson_get_data (&doc), doc.len);
        bson_destroy (&doc);
        if (batch.size() == 1000)
        {
            sounds.insert_many (batch, false);
            batch.clear();
        }
    }
    if (! batch.empty())
        sounds.insert_many (batch, false);
    std::printf ("inserted in %.1f s\n", msSince (start) / 1000);
    const auto indexStart = Clock::now();
    db.ensureSoundsCollectionIndexes (client[databaseName], "sounds");
    std::printf ("indexes in %.1f s\n", msSince (indexStart) / 1000);
}

struct Query
{
    std::string label;
    std::string words;
};
} // namespace

int main()
{
    const auto* nText = std::getenv ("SEARCH_BENCH_N");
    const int64_t n = nText != nullptr ? std::atoll (nText) : 1000000;
    const char* dirText = std::getenv ("SEARCH_BENCH_DIR");
    const std::string folder = dirText != nullptr ? dirText : "/tmp/harkwell-search-bench";
    const std::string dbPath = folder + "/db";
    juce::File (dbPath).createDirectory();

    const auto appData = juce::File (folder).getChildFile ("appdata");
    appData.createDirectory();
    setenv ("HARKWELL_APPDATA_DIR", appData.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", appData.getFullPathName().toRawUTF8(), 1);
    juce::MessageManager::getInstance();

    // The server runs from a copy outside the bundle: an application started
    // meanwhile on this machine stops stray servers whose path names the
    // product, and would stop this one.
    {
        const auto bundled = juce::File (docserver::test::ServerProcess::executable());
        const auto privateBundle = juce::File (folder).getChildFile ("server");
        const auto copy = privateBundle.getChildFile ("Contents/Resources/mongod");
        copy.getParentDirectory().createDirectory();
        if (! bundled.copyFileTo (copy) || ! copy.setExecutePermission (true))
        {
            std::fprintf (stderr, "cannot copy %s\n", bundled.getFullPathName().toRawUTF8());
            return 1;
        }
        setenv ("HARKWELL_BUNDLE_DIR", privateBundle.getFullPathName().toRawUTF8(), 1);
    }

    const int port = docserver::test::ServerProcess::freePort();
    docserver::test::ServerProcess server;
    if (! server.startAndWait (dbPath, port, folder + "/mongo.log"))
    {
        std::fprintf (stderr, "the document server did not start\n");
        return 1;
    }

    int exitCode = 0;
    {
        MarlDatabase db;
        MarlDatabaseTestAccess::processSweep (db).marker = "search-bench-sweep-nothing";
        MarlDatabaseTestAccess::portUsedForMongod (db) = port;
        MarlDatabaseTestAccess::pool (db) = std::make_shared<mongocxx::pool> (mongocxx::uri (MarlDatabase::buildOwnServerConnectionString (port, 60000).toStdString()));
        MarlDatabaseTestAccess::client (db) = MarlDatabaseTestAccess::pool (db)->acquire();
        db.setCurrentDatabaseName (databaseName);
        // The bench signs in as the generator's user.
        MarlDatabaseTestAccess::account (db).getUserId = [] { return juce::String ("local"); };
        MarlDatabaseTestAccess::account (db).getStatus = [] { return MarlDatabase::signedInStatus; };
        MarlDatabaseTestAccess::initState (db) = MarlDatabase::initStateCompleted;

        auto raw = MarlDatabaseTestAccess::pool (db)->acquire();
        ensureCatalogue (*raw, db, n);
        auto rawSounds = (*raw)[databaseName]["sounds"];

        docserver::bench::CatalogueGenerator generator;
        const std::vector<Query> queries = {
            { "1 common", generator.word (0) },
            { "2 common", generator.word (1) + " " + generator.word (3) },
            { "3 common", generator.word (2) + " " + generator.word (4) + " " + generator.word (5) },
            { "1 rare", generator.word (800) },
            { "2 rare", generator.word (900) + " " + generator.word (20) },
            { "3 rare", generator.word (1000) + " " + generator.word (30) + " " + generator.word (7) },
        };

        Remapper remapper;
        NoRefresh refresher;
        MarlSearchManager manager;
        manager.remapper = &remapper;
        BlockWatcher watcher;
        manager.addListener (&watcher);
        auto* source = new LocalSource (&refresher, &db);
        source->enabled = true;
        manager.sources.add (source);

        auto* options = Options::getInstance();

        auto typed = [&] (const std::string& text) {
            const auto start = Clock::now();
            const int before = watcher.answers;
            manager.resetSearchQuery (SearchFieldParser::queryFromText ({}, juce::String::fromUTF8 (text.c_str())));
            manager.getNextBlock();
            if (! pumpUntil ([&] { return watcher.answers > before; }))
            {
                std::fprintf (stderr, "no answer for %s\n", text.c_str());
                return msSince (start);
            }
            return std::chrono::duration<double, std::milli> (watcher.answeredAt - start).count();
        };

        // limit 50, or the job's options (limit 100000, batches of 50, the
        // first 50 read and turned into records).
        auto rawFind = [&] (bsoncxx::document::view filter, std::optional<bsoncxx::document::value> sort, bool asTheJob = false) {
            const auto start = Clock::now();
            mongocxx::options::find o;
            o.limit = asTheJob ? 100000 : 50;
            o.batch_size = 50;
            if (sort)
                o.sort = *sort;
            int count = 0;
            auto cursor = rawSounds.find (filter, o);
            for (auto it = cursor.begin(); it != cursor.end();)
            {
                if (asTheJob)
                    juce::ignoreUnused (SoundDocument::readRecord (*it));
                if (++count == 50)
                    break;
                ++it;
            }
            return msSince (start);
        };

        auto measure = [&] (const std::function<double()>& once) {
            for (int i = 0; i < warmUps; ++i)
                once();
            std::vector<double> times;
            for (int i = 0; i < runs; ++i)
                times.push_back (once());
            return percentiles (times);
        };

        // Several kinds of query timed in turns, one of each per round, so
        // that each follows the others' work rather than a run of its own.
        // Before each one the message loop runs for a while, so that what
        // the application still does after its answer (freeing, the path
        // remapper's walk of the new rows) is over and is not charged to
        // the raw query that comes next.
        auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };
        auto measureInTurns = [&] (const std::vector<std::function<double()>>& kinds) {
            for (int i = 0; i < warmUps; ++i)
                for (const auto& once : kinds)
                {
                    settle();
                    once();
                }
            std::vector<std::vector<double>> times (kinds.size());
            for (int i = 0; i < runs; ++i)
                for (size_t k = 0; k < kinds.size(); ++k)
                {
                    settle();
                    times[k].push_back (kinds[k]());
                }
            std::vector<Stats> stats;
            for (const auto& t : times)
                stats.push_back (percentiles (t));
            return stats;
        };

        std::printf ("\ncatalogue: %lld sounds; load average before: %s\n", static_cast<long long> (n), loadAverage().c_str());
        std::printf ("%-10s %-34s %19s %19s %19s %19s %9s %9s\n", "query", "mode", "app p50/p95 ms", "raw same filter", "raw $text", "raw $text by score",
                     "app/same", "app/text");

        // SEARCH_BENCH_QUERIES=0 skips the query table (for the block and
        // autocomplete figures alone).
        const auto* queriesText = std::getenv ("SEARCH_BENCH_QUERIES");
        const bool runQueries = queriesText == nullptr || std::string (queriesText) != "0";
        bool targetsMet = true;
        // SEARCH_BENCH_LABELS="1 rare,2 rare" runs only those rows.
        const auto* labelsText = std::getenv ("SEARCH_BENCH_LABELS");
        const auto labels = juce::StringArray::fromTokens (labelsText != nullptr ? labelsText : "", ",", "");
        // SEARCH_BENCH_MODES="quoted" or "plain" runs only those modes.
        const auto* modesText = std::getenv ("SEARCH_BENCH_MODES");
        const auto modeNames = juce::StringArray::fromTokens (modesText != nullptr ? modesText : "", ",", "");
        // SEARCH_BENCH_EXTRAS=0 skips the 20th block and the autocomplete.
        const auto* extrasText = std::getenv ("SEARCH_BENCH_EXTRAS");
        const bool runExtras = extrasText == nullptr || std::string (extrasText) != "0";
        for (const auto& q : queries)
        {
            if (! runQueries)
                break;
            if (! labels.isEmpty() && ! labels.contains (juce::String (q.label)))
                continue;
            struct Mode
            {
                const char* name;
                std::string typedText;
                bool thesaurus;
            };
            juce::StringArray quoted;
            quoted.addTokens (juce::String (q.words), " ", {});
            for (auto& w : quoted)
                w = "\"" + w + "\"";
            const Mode modes[] = {
                { "quoted ($text)", quoted.joinIntoString (" ").toStdString(), false },
                { "plain (regex, thesaurus off)", q.words, false },
                { "plain (regex, thesaurus on)", q.words, true },
            };
            // The raw $text of the same words: the search text the application
            // sends for the quoted words ("a" "b": every word must be there).
            Search::Query quotedQuery = SearchFieldParser::queryFromText ({}, juce::String::fromUTF8 (modes[0].typedText.c_str()));
            Search::Query textOnly;
            textOnly.terms = quotedQuery.terms;
            const auto searchText = RegExBuilder::buildTextSearchForQuery (textOnly).toStdString();
            const auto textSearch = make_document (kvp ("$text", make_document (kvp ("$search", searchText))));
            const auto rawScore = measure ([&] {
                return rawFind (textSearch.view(), make_document (kvp ("score", make_document (kvp ("$meta", "textScore")))));
            });

            for (const auto& mode : modes)
            {
                if (! modeNames.isEmpty() && ! modeNames.contains (juce::String (mode.name).upToFirstOccurrenceOf (" ", false, false)))
                    continue;
                options->writeBoolOption (Options::optionThesaurusEnabled, mode.thesaurus);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
                const auto query = SearchFieldParser::queryFromText ({}, juce::String::fromUTF8 (mode.typedText.c_str()));
                LocalQueryDocument::Settings settings = LocalQueryDocument::Settings::fromOptions();
                const auto filter = LocalQueryDocument::build (query, LocalQueryDocument::SystemAndUser, "local", settings);
                // The raw queries and the application's typed query in turns:
                // timed back to back, the raw queries would each run right
                // after themselves while the application's runs after its own
                // work (freeing the last rows, building records).
                const auto inTurns = measureInTurns ({ [&] { return rawFind (textSearch.view(), std::nullopt); },
                                                       [&] { return rawFind (filter.filter.view(), std::nullopt); },
                                                       [&] { return typed (mode.typedText); } });
                const auto& rawText = inTurns[0];
                const auto& rawSame = inTurns[1];
                const auto& app = inTurns[2];
                const auto asJob = measure ([&] { return rawFind (filter.filter.view(), std::nullopt, true); });
                const auto building = measure ([&] {
                    const auto start = Clock::now();
                    LocalQueryDocument::buildAndLog (query, LocalQueryDocument::SystemAndUser, "local");
                    return msSince (start);
                });
                const double vsSame = app.p50 / rawSame.p50;
                const double vsText = app.p50 / rawText.p50;
                std::printf ("%-10s %-34s %9.1f /%8.1f %9.1f /%8.1f %9.1f /%8.1f %9.1f /%8.1f %8.2fx %8.2fx   (job's find and records %.1f, document %.2f)\n",
                             q.label.c_str(), mode.name, app.p50, app.p95, rawSame.p50, rawSame.p95, rawText.p50, rawText.p95, rawScore.p50,
                             rawScore.p95, vsSame, vsText, asJob.p50, building.p50);
                if (mode.typedText[0] == '"')
                {
                    // (1 rare word quoted: no ratio to the raw $text, whose 0.7-1.0 ms
                    // is less than the thread hand-offs of the search road.)
                    if ((vsText > 1.5 && q.label != "1 rare") || (q.label == "1 common" && app.p50 >= 100) || (q.label == "1 rare" && app.p50 >= 100))
                        targetsMet = false;
                }
                else if (vsSame > 1.5)
                {
                    targetsMet = false;
                }
            }
            std::fflush (stdout);
        }
        options->writeBoolOption (Options::optionThesaurusEnabled, true);

        // The 20th block of a common word: every answer copies the whole list to each listener.
        if (runExtras)
        {
            std::vector<double> times;
            for (int r = 0; r < 10; ++r)
            {
                typed (generator.word (0));
                double last = 0;
                for (int block = 2; block <= 20; ++block)
                {
                    const auto start = Clock::now();
                    const int before = watcher.answers;
                    manager.getNextBlock();
                    pumpUntil ([&] { return watcher.answers > before; });
                    last = std::chrono::duration<double, std::milli> (watcher.answeredAt - start).count();
                }
                times.push_back (last);
            }
            const auto s = percentiles (times);
            std::printf ("\n20th block of \"%s\" (%d results held): p50 %.1f ms, p95 %.1f ms\n", generator.word (0).c_str(), watcher.lastSize, s.p50, s.p95);
            std::fflush (stdout);
        }

        // Autocomplete: prefixes of 1, 2 and 3 letters of a common and of a
        // rare word, from the request until the completions were taken over
        // on the message thread (the kick runs at once here; in the
        // application timer 1 runs it within 60 ms), beside the raw
        // aggregate of the same pipeline over libmongoc (the server reading
        // the same index keys and the wire, without the application's thread).
        if (runExtras)
        {
            int messages = 0;
            struct Counter : juce::ChangeListener
            {
                int* n;
                void changeListenerCallback (juce::ChangeBroadcaster*) override { ++*n; }
            } counter;
            counter.n = &messages;
            db.getAutocompleteBroadcaster().addChangeListener (&counter);
            const auto field = std::string ("searchableTokens");
            auto rawWords = [&] (const juce::String& prefix) {
                const auto start = Clock::now();
                const auto holdsPrefix = make_document (kvp (field, bsoncxx::types::b_regex { AutocompleteThread::patternFor (prefix).toStdString(), {} }));
                const auto pipeline = bsoncxx::builder::basic::make_array (
                    make_document (kvp ("$match", holdsPrefix.view())), make_document (kvp ("$unwind", "$" + field)),
                    make_document (kvp ("$match", holdsPrefix.view())), make_document (kvp ("$group", make_document (kvp ("_id", "$" + field)))),
                    make_document (kvp ("$sort", make_document (kvp ("_id", 1)))));
                int count = 0;
                for (const auto& doc : rawSounds.aggregate (pipeline.view()))
                {
                    juce::ignoreUnused (doc);
                    ++count;
                }
                return msSince (start);
            };
            const auto common = juce::String (generator.word (0));
            const auto rare = juce::String (generator.word (5000));
            std::printf ("\nautocomplete (%d runs each, load %s):\n", runs, loadAverage().c_str());
            for (const auto& [label, word] : { std::pair { "common", common }, std::pair { "rare", rare } })
                for (int letters = 1; letters <= 3; ++letters)
                {
                    const auto prefix = word.substring (0, letters);
                    auto app = [&] {
                        const int before = messages;
                        const auto start = Clock::now();
                        db.requestAutocomplete (prefix);
                        db.autocompleteKick();
                        pumpUntil ([&] { return messages > before; }, 60000);
                        return msSince (start);
                    };
                    const auto inTurns = measureInTurns ({ [&] { return rawWords (prefix); }, app });
                    const auto& rawTimes = inTurns[0];
                    const auto& took = inTurns[1];
                    const bool met = letters == 1 ? took.p95 <= 150 : (took.p50 <= 30 && took.p95 <= 60);
                    if (! met)
                        targetsMet = false;
                    std::printf ("  %-6s \"%s\" (%d completions): request to takeover p50 %.1f ms, p95 %.1f ms; raw aggregate p50 %.1f ms, p95 %.1f ms%s\n",
                                 label, prefix.toRawUTF8(), db.getAutocompleteResults().size(), took.p50, took.p95, rawTimes.p50, rawTimes.p95, met ? "" : "  TARGET MISSED");
                    std::fflush (stdout);
                }
            db.getAutocompleteBroadcaster().removeChangeListener (&counter);
        }

        std::printf ("load average after: %s\n", loadAverage().c_str());
        std::printf ("targets %s\n", targetsMet ? "met" : "NOT met");
        exitCode = targetsMet ? 0 : 2;

        manager.sources.clear();
        remapper.updater.stopThread (2000);
    }

    // A clean stop leaves the server's index image for the next run.
    server.signal (SIGTERM);
    // Saving the index image of a large catalogue can take minutes under load.
    server.waitForExit (900000);
    return exitCode;
}
