// Benchmarks of the document server over a generated catalogue with the
// application's index set: bulk upserts beside a raw SQLite insert of the same
// documents, the store's upsert and two-field lookups at several catalogue
// sizes, $text against SQLite FTS5 and regex search against a raw PCRE2-JIT
// scan. DOCSERVER_BENCH_N sets the number of documents (default 1,000,000);
// DOCSERVER_BENCH_GROWTH_ONLY=1 stops after the bulk upserts and the
// per-operation times at each catalogue size. DOCSERVER_BENCH_ONLY=search
// runs, after the bulk upserts, only the searches ($text, regex, equality),
// and DOCSERVER_BENCH_ONLY=regex only the regex searches; the per-operation
// times, the raw SQLite insert, the restart and the memory figures are left
// out; DOCSERVER_BENCH_ONLY=text runs only the $text searches (with FTS5's
// and, when built with it, Xapian's); DOCSERVER_BENCH_TEXT_REFERENCES=0 leaves
// FTS5 and Xapian out (their filling takes most of a large run's time), and
// DOCSERVER_BENCH_TEXT_QUERIES sets how many searches of each length run
// (default 40; more for a profile of the server).
// DOCSERVER_BENCH_REGEX_QUERIES sets how many regex queries run
// (default 8) and DOCSERVER_BENCH_REGEX_REPEATS how many times each one's
// full count and raw scan run, in turns (default 3). DOCSERVER_BENCH_OPERATIONS sets how many rounds of the
// store's upsert and two lookups are timed at each catalogue size (default
// 300, about a tenth of a second, where one burst of other work on a shared
// machine moves the window's p50; a few thousand average such bursts out).
// Beside the per-operation p50s at each size, the server's own CPU time per
// round (all its threads) tells what the server spends from what the
// operations waited for on a busy machine.

#include "CatalogueGenerator.h"
#include "ServerProcess.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <sqlite3.h>
#if DOCSERVER_BENCH_XAPIAN
#include <xapian.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace docserver;
using Clock = std::chrono::steady_clock;

namespace
{
double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

struct Stats
{
    double p50, p95;
};
/** The middle value (the mean of the two middle ones of an even count). */
double median (std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort (v.begin(), v.end());
    const size_t half = v.size() / 2;
    return v.size() % 2 != 0 ? v[half] : (v[half - 1] + v[half]) / 2;
}
Stats percentiles (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    auto at = [&v] (double q) { return v[std::min (v.size() - 1, static_cast<size_t> (q * static_cast<double> (v.size())))]; };
    return { at (0.5), at (0.95) };
}

long residentKiB (int pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    while (std::getline (in, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return -1;
}

/** CPU seconds (user and system) a process has used so far. */
double cpuSeconds (int pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            user = std::atof (field.c_str());
        if (i == 15)
            system = std::atof (field.c_str());
    }
    return (user + system) / static_cast<double> (sysconf (_SC_CLK_TCK));
}

/** CPU time (nanoseconds) that every thread of a process has run so far,
    from the scheduler's own account: unlike /proc/<pid>/stat it is not
    rounded to clock ticks, so it resolves a few hundred operations. */
long long threadsCpuNs (int pid)
{
    long long total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/" + std::to_string (pid) + "/task", error))
    {
        std::ifstream in (task.path() / "schedstat");
        long long onCpu = 0;
        if (in >> onCpu)
            total += onCpu;
    }
    return total;
}

/** Runs the server from a copy of the bundle's below the benchmark's own
    folder: another process's tests sweep the servers that run from the
    build's bundle, and the copy's path does not name the product. */
bool usePrivateServerCopy (const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path bundled = docserver::test::ServerProcess::executable();
    const fs::path copy = fs::path (folder) / "server" / "Contents" / "Resources" / "mongod";
    std::error_code error;
    fs::create_directories (copy.parent_path(), error);
    if (! error)
        fs::copy_file (bundled, copy, fs::copy_options::overwrite_existing, error);
    if (error)
    {
        std::fprintf (stderr, "cannot copy the server %s: %s\n", bundled.c_str(), error.message().c_str());
        return false;
    }
    setenv ("HARKWELL_BUNDLE_DIR", (fs::path (folder) / "server").c_str(), 1);
    return true;
}

/** The server ended during the run: keeps its output and log in the
    benchmark's folder (which is not deleted) and says where they are. */
int keepServerRemains (docserver::test::ServerProcess& server, const std::string& folder)
{
    const int status = server.waitForExit (5000);
    const std::string kept = folder + "/server-output.txt";
    std::ofstream (kept) << server.output();
    std::fprintf (stderr, "the document server ended (status %d%s); its output is in %s, its log in %s/mongo.log\n", status,
                  status <= -2 ? ", killed by a signal" : "", kept.c_str(), folder.c_str());
    return 1;
}

bool ping (mongoc_client_t* client)
{
    bson_t* cmd = BCON_NEW ("ping", BCON_INT32 (1));
    bson_error_t error;
    const bool ok = mongoc_client_command_simple (client, "admin", cmd, nullptr, nullptr, &error);
    bson_destroy (cmd);
    return ok;
}

/** The store's upsert filter for one record (MarlDatabase::createUpsertFilter):
    by owner and uuid, the signed-in user's cloud cache row, or by owner and
    path (not for a cloud row). */
bson_t* storeUpsertFilter (const std::string& userId, const std::string& uuid, const std::string& path, const std::string& signedIn)
{
    if (path == "Cloud" || path == "CloudCache")
        return BCON_NEW ("$or", "[",
                         "{", "$and", "[", "{", "userId", BCON_UTF8 (userId.c_str()), "}", "{", "marlUUID", BCON_UTF8 (uuid.c_str()), "}", "]", "}",
                         "{", "$and", "[", "{", "marlUUID", BCON_UTF8 (uuid.c_str()), "}", "{", "userId", "{", "$eq", BCON_UTF8 (signedIn.c_str()), "}", "}",
                         "{", "filePath", "{", "$eq", BCON_UTF8 ("CloudCache"), "}", "}", "]", "}",
                         "]");
    return BCON_NEW ("$or", "[",
                     "{", "$and", "[", "{", "userId", BCON_UTF8 (userId.c_str()), "}", "{", "marlUUID", BCON_UTF8 (uuid.c_str()), "}", "]", "}",
                     "{", "$and", "[", "{", "marlUUID", BCON_UTF8 (uuid.c_str()), "}", "{", "userId", "{", "$eq", BCON_UTF8 (signedIn.c_str()), "}", "}",
                     "{", "filePath", "{", "$eq", BCON_UTF8 ("CloudCache"), "}", "}", "]", "}",
                     "{", "$and", "[", "{", "userId", BCON_UTF8 (userId.c_str()), "}", "{", "filePath", BCON_UTF8 (path.c_str()), "}",
                     "{", "filePath", "{", "$nin", "[", BCON_UTF8 ("Cloud"), BCON_UTF8 ("CloudCache"), "]", "}", "}", "]", "}",
                     "]");
}

/** Per-operation times of the store's writes and lookups at one catalogue size. */
struct Growth
{
    int64_t documents = 0;
    double upsertUs = 0, byUserAndPathUs = 0, byLibAndSoundUs = 0;
    double serverCpuUs = 0; // the server's CPU time per round of the three, all its threads
};

/** The server's account of its memory (serverStatus with memoryBreakdown),
    one part a line, in MB and against the raw BSON. */
std::string memoryBreakdown (mongoc_client_t* client, const char* when, int64_t rawBytes)
{
    bson_t* cmd = BCON_NEW ("serverStatus", BCON_INT32 (1), "memoryBreakdown", BCON_INT32 (1));
    bson_t reply;
    bson_error_t error;
    std::string text = std::string ("memory ") + when + ":\n";
    bson_iter_t it, parts;
    if (mongoc_client_command_simple (client, "admin", cmd, nullptr, &reply, &error)
        && bson_iter_init_find (&it, &reply, "memoryBreakdown") && bson_iter_recurse (&it, &parts))
    {
        while (bson_iter_next (&parts))
        {
            bson_iter_t part;
            if (! bson_iter_recurse (&parts, &part))
                continue;
            std::string name;
            int64_t bytes = 0;
            while (bson_iter_next (&part))
            {
                if (std::strcmp (bson_iter_key (&part), "name") == 0)
                    name = bson_iter_utf8 (&part, nullptr);
                else if (std::strcmp (bson_iter_key (&part), "bytes") == 0)
                    bytes = bson_iter_as_int64 (&part);
            }
            char line[256];
            std::snprintf (line, sizeof (line), "  %-56s %9.1f MB  %5.3fx raw BSON\n", name.c_str(), static_cast<double> (bytes) / 1e6,
                           static_cast<double> (bytes) / static_cast<double> (std::max<int64_t> (rawBytes, 1)));
            text += line;
        }
    }
    else
        text += std::string ("  serverStatus failed: ") + error.message + "\n";
    bson_destroy (&reply);
    bson_destroy (cmd);
    return text;
}

/** Runs find and reads every document of the result; returns how many. */
int64_t drain (mongoc_collection_t* coll, const bson_t* filter, const bson_t* options)
{
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts (coll, filter, options, nullptr);
    const bson_t* doc = nullptr;
    int64_t n = 0;
    while (mongoc_cursor_next (cursor, &doc))
        ++n;
    bson_error_t error;
    if (mongoc_cursor_error (cursor, &error))
        std::fprintf (stderr, "query failed: %s\n", error.message);
    mongoc_cursor_destroy (cursor);
    return n;
}

class Fts5
{
public:
    Fts5()
    {
        sqlite3_open (":memory:", &db);
        exec ("CREATE VIRTUAL TABLE fts USING fts5(searchable, tokenize = 'porter unicode61 remove_diacritics 2')");
        exec ("BEGIN");
        sqlite3_prepare_v2 (db, "INSERT INTO fts(rowid, searchable) VALUES (?, ?)", -1, &insert, nullptr);
        sqlite3_prepare_v2 (db, "SELECT rowid FROM fts WHERE fts MATCH ? ORDER BY rank LIMIT 50", -1, &query, nullptr);
    }
    ~Fts5()
    {
        sqlite3_finalize (insert);
        sqlite3_finalize (query);
        sqlite3_close (db);
    }
    void add (int64_t id, const std::string& text)
    {
        sqlite3_bind_int64 (insert, 1, id);
        sqlite3_bind_text (insert, 2, text.c_str(), static_cast<int> (text.size()), SQLITE_STATIC);
        sqlite3_step (insert);
        sqlite3_reset (insert);
    }
    void finish() { exec ("COMMIT"); }
    int search (const std::string& match)
    {
        sqlite3_bind_text (query, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        int n = 0;
        while (sqlite3_step (query) == SQLITE_ROW)
            ++n;
        sqlite3_reset (query);
        return n;
    }

private:
    void exec (const char* sql) { sqlite3_exec (db, sql, nullptr, nullptr, nullptr); }
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* query = nullptr;
};

#if DOCSERVER_BENCH_XAPIAN
/** The same texts in a Xapian database on disk, searched in process: BM25
    (Xapian's default weighting), English stemming, the terms OR-ed, top 50. */
class XapianIndex
{
public:
    explicit XapianIndex (const std::string& folder) : path (folder), db (folder, Xapian::DB_CREATE_OR_OVERWRITE)
    {
        generator.set_stemmer (Xapian::Stem ("english"));
    }
    void add (const std::string& text)
    {
        Xapian::Document doc;
        generator.set_document (doc);
        generator.index_text (text);
        db.add_document (doc);
    }
    void finish()
    {
        db.commit();
        db.close();
        reader = Xapian::Database (path);
        parser.set_database (reader);
        parser.set_stemmer (Xapian::Stem ("english"));
        parser.set_stemming_strategy (Xapian::QueryParser::STEM_SOME);
        parser.set_default_op (Xapian::Query::OP_OR);
    }
    int search (const std::string& words)
    {
        Xapian::Enquire enquire (reader);
        enquire.set_query (parser.parse_query (words));
        const Xapian::MSet found = enquire.get_mset (0, 50);
        int n = 0;
        for (auto it = found.begin(); it != found.end(); ++it)
            ++n;
        return n;
    }

private:
    std::string path;
    Xapian::WritableDatabase db;
    Xapian::TermGenerator generator;
    Xapian::Database reader;
    Xapian::QueryParser parser;
};
#endif

/** CPU time (milliseconds) the calling thread has run so far. */
double threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) * 1000 + static_cast<double> (now.tv_nsec) / 1e6;
}

/** Counts the strings that any of the patterns matches, with PCRE2's JIT. */
int64_t rawScan (const std::vector<std::string>& texts, const std::vector<std::string>& patterns)
{
    std::vector<pcre2_code*> codes;
    for (const auto& p : patterns)
    {
        int err = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* code = pcre2_compile (reinterpret_cast<PCRE2_SPTR> (p.c_str()), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &err, &offset, nullptr);
        pcre2_jit_compile (code, PCRE2_JIT_COMPLETE);
        codes.push_back (code);
    }
    pcre2_match_data* md = pcre2_match_data_create (4, nullptr);
    int64_t n = 0;
    for (const auto& t : texts)
    {
        for (auto* code : codes)
        {
            if (pcre2_jit_match (code, reinterpret_cast<PCRE2_SPTR> (t.data()), t.size(), 0, 0, md, nullptr) >= 0)
            {
                ++n;
                break;
            }
        }
    }
    pcre2_match_data_free (md);
    for (auto* c : codes)
        pcre2_code_free (c);
    return n;
}
} // namespace

int main()
{
    const char* nText = std::getenv ("DOCSERVER_BENCH_N");
    const int64_t n = nText != nullptr ? std::atoll (nText) : 1000000;
    const char* growthOnlyText = std::getenv ("DOCSERVER_BENCH_GROWTH_ONLY");
    const bool growthOnly = growthOnlyText != nullptr && std::atoi (growthOnlyText) != 0;
    const char* onlyText = std::getenv ("DOCSERVER_BENCH_ONLY");
    const std::string only = onlyText != nullptr ? onlyText : "";
    if (! only.empty() && only != "search" && only != "regex" && only != "text")
    {
        std::fprintf (stderr, "DOCSERVER_BENCH_ONLY is search, regex or text, not %s\n", only.c_str());
        return 1;
    }
    const bool searchOnly = ! only.empty(), regexOnly = only == "regex", textOnly = only == "text";
    const char* referencesText = std::getenv ("DOCSERVER_BENCH_TEXT_REFERENCES");
    const bool references = ! regexOnly && (referencesText == nullptr || std::atoi (referencesText) != 0);
    const char* textQueriesText = std::getenv ("DOCSERVER_BENCH_TEXT_QUERIES");
    const int textQueries = textQueriesText != nullptr ? std::max (1, std::atoi (textQueriesText)) : 40;
    const char* regexQueriesText = std::getenv ("DOCSERVER_BENCH_REGEX_QUERIES");
    const int regexQueries = regexQueriesText != nullptr ? std::max (1, std::atoi (regexQueriesText)) : 8;
    const char* regexRepeatsText = std::getenv ("DOCSERVER_BENCH_REGEX_REPEATS");
    const int regexRepeats = regexRepeatsText != nullptr ? std::max (1, std::atoi (regexRepeatsText)) : 3;
    const char* operationsText = std::getenv ("DOCSERVER_BENCH_OPERATIONS");
    const int operations = operationsText != nullptr ? std::max (1, std::atoi (operationsText)) : 300;
    char folderTemplate[] = "/tmp/dsbench-XXXXXX";
    const std::string folder = ::mkdtemp (folderTemplate);
    const std::string dbPath = folder + "/db";
    const std::string command = "mkdir -p '" + dbPath + "'";
    if (std::system (command.c_str()) != 0 || ! usePrivateServerCopy (folder))
        return 1;
    const int port = docserver::test::ServerProcess::freePort();

    auto server = std::make_unique<docserver::test::ServerProcess>();
    if (! server->startAndWait (dbPath, port, folder + "/mongo.log"))
    {
        std::fprintf (stderr, "server did not start\n");
        return 1;
    }
    mongoc_init();
    mongoc_client_t* client = mongoc_client_new (server->uri().c_str());
    mongoc_collection_t* coll = mongoc_client_get_collection (client, "harkwell", "sounds");

    {
        // the application's index set (MarlDatabase::ensureSoundsCollectionIndexes)
        std::string json = R"({"createIndexes": "sounds", "indexes": [)";
        for (const char* spec : bench::soundIndexSpecs)
            json += (json.back() == '[' ? "" : ", ") + std::string (spec);
        json += "]}";
        bson_t* cmd = bson_new_from_json (reinterpret_cast<const uint8_t*> (json.c_str()), -1, nullptr);
        bson_error_t error;
        if (! mongoc_client_command_simple (client, "harkwell", cmd, nullptr, nullptr, &error))
            std::fprintf (stderr, "createIndexes: %s\n", error.message);
        bson_destroy (cmd);
    }

    // 1. Bulk upserts, ordered batches of 1000; at 5,000 and 40,000
    //    documents and at the end, the store's single upserts and lookups.
    bench::CatalogueGenerator generator, newSounds (7);
    std::vector<std::string> texts;
    texts.reserve (static_cast<size_t> (n));
    int64_t rawBytes = 0;
    std::vector<Growth> growth;
    int64_t nextNewSound = 1000000000;
    auto measureGrowth = [&] (int64_t documents) {
        // the first operations after the bulk writes run on cold code and
        // caches at every size: they are not counted
        constexpr int warmUp = 30;
        std::mt19937_64 choose (static_cast<uint64_t> (documents));
        std::vector<double> upserts, byPath, byLib;
        long long serverCpuAtStart = 0;
        for (int q = -warmUp; q < operations; ++q)
        {
            const bool counted = q >= 0;
            if (q == 0)
                serverCpuAtStart = threadsCpuNs (server->processId());
            // a new sound through the store's filter (what a scan sends)
            const int64_t id = nextNewSound++;
            bson_t doc;
            bson_init (&doc);
            texts.push_back (newSounds.make (id, &doc));
            bson_t* filter = storeUpsertFilter (bench::CatalogueGenerator::userId, bench::CatalogueGenerator::uuid (id),
                                                bench::CatalogueGenerator::filePath (id), bench::CatalogueGenerator::userId);
            bson_t update;
            bson_init (&update);
            BSON_APPEND_DOCUMENT (&update, "$set", &doc);
            bson_t* options = BCON_NEW ("upsert", BCON_BOOL (true));
            bson_error_t error;
            auto start = Clock::now();
            if (! mongoc_collection_update_one (coll, filter, &update, options, nullptr, &error))
                std::fprintf (stderr, "upsert failed: %s\n", error.message);
            if (counted)
                upserts.push_back (msSince (start) * 1000);
            bson_destroy (options);
            bson_destroy (&update);
            bson_destroy (filter);
            bson_destroy (&doc);

            // a stored sound by owner and path, and by collection and cloud id
            const auto i = static_cast<int64_t> (choose() % static_cast<uint64_t> (documents));
            bson_t* limit = BCON_NEW ("limit", BCON_INT64 (1));
            filter = BCON_NEW ("userId", BCON_UTF8 (bench::CatalogueGenerator::userId), "filePath", BCON_UTF8 (bench::CatalogueGenerator::filePath (i).c_str()));
            start = Clock::now();
            if (drain (coll, filter, limit) != 1)
                std::fprintf (stderr, "lookup by owner and path found nothing\n");
            if (counted)
                byPath.push_back (msSince (start) * 1000);
            bson_destroy (filter);
            const std::string lib = "coll" + std::to_string (choose() % 50);
            filter = BCON_NEW ("userLib", BCON_UTF8 (lib.c_str()), "soundID", BCON_INT64 (i));
            start = Clock::now();
            drain (coll, filter, limit);
            if (counted)
                byLib.push_back (msSince (start) * 1000);
            bson_destroy (filter);
            bson_destroy (limit);
        }
        const double serverCpuUs = static_cast<double> (threadsCpuNs (server->processId()) - serverCpuAtStart) / 1000 / operations;
        growth.push_back ({ documents, percentiles (upserts).p50, percentiles (byPath).p50, percentiles (byLib).p50, serverCpuUs });
    };
    // The next batches' documents are generated and appended to their bulk
    // operations on threads of their own while the current batch runs, so
    // the figure holds the wait for the server and not the generation of
    // test data (the raw SQLite insert below does not time it either). One
    // thread could not keep ahead of the server; several do, each building
    // whole batches from the random draws the generator hands out in
    // order, so that the documents are those one thread would make. A
    // checksum of every document sent, in order, is printed to show that.
    // Waiting for a batch that is not ready yet is counted.
    struct Batch
    {
        mongoc_bulk_operation_t* bulk = nullptr;
        std::vector<std::string> texts;
        int64_t bytes = 0;
        uint64_t checksum = 0;
        bool drawsMatched = true; // every document took exactly the draws handed out for it
    };
    constexpr int64_t batchSize = 1000;
    constexpr int64_t batchesAhead = 4;
    constexpr int producerCount = 3;
    constexpr uint64_t checksumStep = 0x100000001B3ULL;
    std::mutex batchMutex;
    std::condition_variable batchReady, batchTaken;
    std::map<int64_t, Batch> readyBatches; // by first document
    int64_t nextToBuild = 0, nextToSend = 0;
    bool stopProducing = false;
    const auto produce = [&] {
        bson_t* upsert = BCON_NEW ("upsert", BCON_BOOL (true));
        std::vector<uint64_t> draws;
        std::vector<size_t> firstDraw;
        for (;;)
        {
            int64_t base = 0;
            {
                std::unique_lock<std::mutex> lock (batchMutex);
                batchTaken.wait (lock, [&] { return stopProducing || nextToBuild >= n || nextToBuild < nextToSend + batchesAhead * batchSize; });
                if (stopProducing || nextToBuild >= n)
                    break;
                base = nextToBuild;
                nextToBuild += batchSize;
                // the draws are taken under the lock: batch by batch, in order
                draws.clear();
                firstDraw.clear();
                for (int64_t i = base; i < std::min (n, base + batchSize); ++i)
                {
                    firstDraw.push_back (draws.size());
                    generator.drawNext (draws);
                }
                firstDraw.push_back (draws.size());
            }
            Batch batch;
            batch.bulk = mongoc_bulk_operation_new (true);
            for (int64_t i = base; i < std::min (n, base + batchSize); ++i)
            {
                const auto k = static_cast<size_t> (i - base);
                bson_t doc;
                bson_init (&doc);
                std::string text;
                batch.drawsMatched = generator.makeFrom (i, draws.data() + firstDraw[k], firstDraw[k + 1] - firstDraw[k], &doc, text) && batch.drawsMatched;
                batch.texts.push_back (std::move (text));
                batch.bytes += doc.len + 17; // + the _id an insert adds
                batch.checksum = batch.checksum * checksumStep
                                 + std::hash<std::string_view>() (std::string_view (reinterpret_cast<const char*> (bson_get_data (&doc)), doc.len));
                bson_t* selector = BCON_NEW ("filePath", BCON_UTF8 (bench::CatalogueGenerator::filePath (i).c_str()));
                bson_t update;
                bson_init (&update);
                BSON_APPEND_DOCUMENT (&update, "$set", &doc);
                mongoc_bulk_operation_update_one_with_opts (batch.bulk, selector, &update, upsert, nullptr);
                bson_destroy (&update);
                bson_destroy (selector);
                bson_destroy (&doc);
            }
            std::lock_guard<std::mutex> lock (batchMutex);
            readyBatches.emplace (base, std::move (batch));
            batchReady.notify_all();
        }
        bson_destroy (upsert);
    };
    std::vector<std::thread> producers;
    for (int p = 0; p < producerCount; ++p)
        producers.emplace_back (produce);
    uint64_t sentChecksum = 0;
    bool drawsMatched = true;
    double upsertMs = 0, upsertServerCpu = 0, waitedForBatchesMs = 0;
    int64_t failedBatches = 0;
    for (int64_t base = 0; base < n; base += batchSize)
    {
        const auto batchStart = Clock::now();
        const double cpuBefore = cpuSeconds (server->processId());
        Batch batch;
        {
            std::unique_lock<std::mutex> lock (batchMutex);
            const auto waitStart = Clock::now();
            batchReady.wait (lock, [&] { return readyBatches.count (base) != 0; });
            waitedForBatchesMs += msSince (waitStart);
            auto ready = readyBatches.find (base);
            batch = std::move (ready->second);
            readyBatches.erase (ready);
            nextToSend = base + batchSize;
            batchTaken.notify_all();
        }
        sentChecksum = sentChecksum * checksumStep + batch.checksum;
        drawsMatched = drawsMatched && batch.drawsMatched;
        mongoc_bulk_operation_set_client (batch.bulk, client);
        mongoc_bulk_operation_set_database (batch.bulk, "harkwell");
        mongoc_bulk_operation_set_collection (batch.bulk, "sounds");
        bson_error_t error;
        const bool ok = mongoc_bulk_operation_execute (batch.bulk, nullptr, &error) != 0;
        mongoc_bulk_operation_destroy (batch.bulk);
        upsertMs += msSince (batchStart);
        upsertServerCpu += cpuSeconds (server->processId()) - cpuBefore;
        for (auto& t : batch.texts)
            texts.push_back (std::move (t));
        rawBytes += batch.bytes;
        if (! ok)
        {
            std::fprintf (stderr, "bulk failed: %s\n", error.message);
            ++failedBatches;
            if (! server->running())
            {
                std::fprintf (stderr, "the server ended after %lld documents\n", static_cast<long long> (base));
                break;
            }
        }
        const int64_t stored = std::min (n, base + batchSize);
        if (! searchOnly && (stored == 5000 || stored == 40000 || (stored == n && n != 5000 && n != 40000)))
            measureGrowth (stored);
    }
    {
        std::lock_guard<std::mutex> lock (batchMutex);
        stopProducing = true;
        batchTaken.notify_all();
    }
    for (auto& producer : producers)
        producer.join();
    for (auto& ready : readyBatches)
        mongoc_bulk_operation_destroy (ready.second.bulk);
    readyBatches.clear();
    if (! server->running())
        return keepServerRemains (*server, folder);
    if (failedBatches > 0)
        std::printf ("bulk upsert: %lld batches failed\n", static_cast<long long> (failedBatches));
    // when this is a good part of the bulk upsert's time, the figure is the
    // benchmark's own document generation and not the server's
    std::printf ("bulk upsert: %.1f s of %.1f s waiting for the next batch to be generated\n", waitedForBatchesMs / 1000, upsertMs / 1000);
    // the same figure for the same documents: runs (and versions of this
    // benchmark) that print the same checksum sent the same bytes
    std::printf ("bulk upsert: checksum of the documents sent %016llx%s\n", static_cast<unsigned long long> (sentChecksum),
                 drawsMatched ? "" : " (NOT the documents of the generator's sequence: its draws were miscounted)");

    const auto printGrowth = [&growth] {
        for (auto& g : growth)
            std::printf ("at %lld documents: store upsert (new sound) p50 %.0f us; by userId + filePath p50 %.0f us; by userLib + soundID p50 %.0f us; "
                         "server CPU %.0f us per round of the three\n",
                         static_cast<long long> (g.documents), g.upsertUs, g.byUserAndPathUs, g.byLibAndSoundUs, g.serverCpuUs);
        if (growth.size() > 1)
            std::printf ("largest / smallest catalogue: upsert %.2f, by userId + filePath %.2f, by userLib + soundID %.2f (target <= 1.5)\n",
                         growth.back().upsertUs / growth.front().upsertUs, growth.back().byUserAndPathUs / growth.front().byUserAndPathUs,
                         growth.back().byLibAndSoundUs / growth.front().byLibAndSoundUs);
    };
    if (growthOnly)
    {
        std::printf ("\nDocument server benchmark, %lld documents: bulk upsert %.0f docs/s\n", static_cast<long long> (n),
                     static_cast<double> (n) / (upsertMs / 1000));
        std::printf ("bulk upsert, the server's CPU time: %.1f us per document\n", upsertServerCpu * 1e6 / static_cast<double> (n));
        printGrowth();
        mongoc_collection_destroy (coll);
        mongoc_client_destroy (client);
        server->signal (SIGTERM);
        server->waitForExit (120000);
        const std::string cleanup = "rm -rf '" + folder + "'";
        [[maybe_unused]] const int r = std::system (cleanup.c_str());
        return 0;
    }

    // The same documents into a bare SQLite table (WAL, as the server's
    // storage keeps them), 1000 per transaction: the storage's own limit.
    double rawInsertMs = 0;
    if (! searchOnly)
    {
        sqlite3* raw = nullptr;
        sqlite3_open ((folder + "/raw.sqlite").c_str(), &raw);
        sqlite3_exec (raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE docs (rid INTEGER PRIMARY KEY, doc BLOB NOT NULL)",
                      nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2 (raw, "INSERT INTO docs (rid, doc) VALUES (?, ?)", -1, &insert, nullptr);
        bench::CatalogueGenerator again;
        std::vector<bson_t*> batch;
        for (int64_t base = 0; base < n; base += 1000)
        {
            for (int64_t i = base; i < std::min (n, base + 1000); ++i)
            {
                bson_t* doc = bson_new();
                bson_oid_t oid;
                bson_oid_init (&oid, nullptr);
                BSON_APPEND_OID (doc, "_id", &oid);
                again.make (i, doc);
                batch.push_back (doc);
            }
            const auto start = Clock::now();
            sqlite3_exec (raw, "BEGIN", nullptr, nullptr, nullptr);
            int64_t rid = base + 1;
            for (bson_t* doc : batch)
            {
                sqlite3_bind_int64 (insert, 1, rid++);
                sqlite3_bind_blob (insert, 2, bson_get_data (doc), static_cast<int> (doc->len), SQLITE_STATIC);
                sqlite3_step (insert);
                sqlite3_reset (insert);
            }
            sqlite3_exec (raw, "COMMIT", nullptr, nullptr, nullptr);
            rawInsertMs += msSince (start);
            for (bson_t* doc : batch)
                bson_destroy (doc);
            batch.clear();
        }
        sqlite3_finalize (insert);
        sqlite3_close (raw);
        std::remove ((folder + "/raw.sqlite").c_str());
        std::remove ((folder + "/raw.sqlite-wal").c_str());
        std::remove ((folder + "/raw.sqlite-shm").c_str());
    }

    // The same texts in SQLite FTS5 (and in Xapian, on a thread of its own meanwhile).
#if DOCSERVER_BENCH_XAPIAN
    // the documents a Xapian database holds in memory before it writes them out
    setenv ("XAPIAN_FLUSH_THRESHOLD", "200000", 0);
    XapianIndex xapian (folder + "/xapian");
    std::thread xapianFill ([&] {
        if (references)
            for (const auto& t : texts)
                xapian.add (t);
        xapian.finish();
    });
#endif
    Fts5 fts;
    if (references)
        for (size_t i = 0; i < texts.size(); ++i)
            fts.add (static_cast<int64_t> (i + 1), texts[i]);
    fts.finish();
#if DOCSERVER_BENCH_XAPIAN
    xapianFill.join();
#endif

    // 2. $text of 1, 2, 3 terms sorted by textScore, first block of 50.
    std::mt19937_64 pick (7);
    Stats textStats[3] {}, ftsStats[3] {}, xapianStats[3] {};
    for (int terms = 1; terms <= (regexOnly ? 0 : 3); ++terms)
    {
        std::vector<double> ours, theirs, xapianTimes;
        for (int q = 0; q < textQueries; ++q)
        {
            std::string search, match;
            for (int t = 0; t < terms; ++t)
            {
                const std::string& w = generator.word (pick() % 150);
                search += (t > 0 ? " " : "") + w;
                match += (t > 0 ? " OR " : "") + ("\"" + w + "\"");
            }
            bson_t* filter = BCON_NEW ("$text", "{", "$search", BCON_UTF8 (search.c_str()), "}");
            bson_t* options = BCON_NEW ("projection", "{", "score", "{", "$meta", BCON_UTF8 ("textScore"), "}", "}",
                                        "sort", "{", "score", "{", "$meta", BCON_UTF8 ("textScore"), "}", "}",
                                        "limit", BCON_INT64 (50));
            auto start = Clock::now();
            drain (coll, filter, options);
            ours.push_back (msSince (start));
            bson_destroy (filter);
            bson_destroy (options);
            if (! references)
                continue;
            start = Clock::now();
            fts.search (match);
            theirs.push_back (msSince (start));
#if DOCSERVER_BENCH_XAPIAN
            start = Clock::now();
            xapian.search (search);
            xapianTimes.push_back (msSince (start));
#endif
        }
        textStats[terms - 1] = percentiles (ours);
        if (! theirs.empty())
            ftsStats[terms - 1] = percentiles (theirs);
        if (! xapianTimes.empty())
            xapianStats[terms - 1] = percentiles (xapianTimes);
    }

    // 3. Regex: $in of (?i) look-ahead patterns over "searchable". Each
    //    query's full count and the raw scan of the same strings with the
    //    same patterns run in turns, regexRepeats times each, so that both
    //    meet the machine in the same state (a burst of other work, a slower
    //    stretch of a shared host); each side's figure for the query is the
    //    median of its runs, and the ratio is taken query by query, both
    //    sides having done the same work. Beside the wall times, the CPU
    //    times: the server's in each count (all its threads) against the
    //    raw scan's own, which a busy machine stretches far less than wall
    //    times; and the server's while the raw scans ran: it should be idle
    //    then, and work of its own there (an index image taken in the
    //    background) would show.
    std::vector<double> firstBlock, fullCount, fullCountCpu, scan, scanCpu, regexRatios;
    double serverCpuDuringScansMs = 0;
    int64_t mismatches = 0;
    for (int q = 0; q < (textOnly ? 0 : regexQueries); ++q)
    {
        std::vector<std::string> patterns;
        for (int p = 0; p < 2; ++p)
            patterns.push_back ("(?i)^(?=.*\\b" + generator.word (pick() % 60) + ")(?=.*\\b" + generator.word (pick() % 200) + ")");
        bson_t* filter = bson_new();
        bson_t field, in;
        BSON_APPEND_DOCUMENT_BEGIN (filter, "searchable", &field);
        BSON_APPEND_ARRAY_BEGIN (&field, "$in", &in);
        for (size_t p = 0; p < patterns.size(); ++p)
            BSON_APPEND_REGEX (&in, std::to_string (p).c_str(), patterns[p].c_str(), "");
        bson_append_array_end (&field, &in);
        bson_append_document_end (filter, &field);

        bson_t* limit = BCON_NEW ("limit", BCON_INT64 (50));
        auto start = Clock::now();
        drain (coll, filter, limit);
        firstBlock.push_back (msSince (start));
        bson_destroy (limit);

        std::vector<double> counts, countsCpu, scans, scansCpu;
        bool countsMatched = true;
        for (int r = 0; r < regexRepeats; ++r)
        {
            // the process's own account (clock ticks): it keeps the time of
            // threads that ended, which the per-thread one loses
            double serverCpu = cpuSeconds (server->processId());
            start = Clock::now();
            bson_error_t error;
            const int64_t count = mongoc_collection_count_documents (coll, filter, nullptr, nullptr, nullptr, &error);
            counts.push_back (msSince (start));
            countsCpu.push_back ((cpuSeconds (server->processId()) - serverCpu) * 1000);

            serverCpu = cpuSeconds (server->processId());
            const double ownCpu = threadCpuMs();
            start = Clock::now();
            const int64_t rawCount = rawScan (texts, patterns);
            scans.push_back (msSince (start));
            scansCpu.push_back (threadCpuMs() - ownCpu);
            serverCpuDuringScansMs += (cpuSeconds (server->processId()) - serverCpu) * 1000;
            countsMatched = countsMatched && rawCount == count;
        }
        bson_destroy (filter);
        fullCount.push_back (median (counts));
        fullCountCpu.push_back (median (countsCpu));
        scan.push_back (median (scans));
        scanCpu.push_back (median (scansCpu));
        regexRatios.push_back (fullCount.back() / std::max (scan.back(), 1e-3));
        if (! countsMatched)
            ++mismatches;
    }

    // 4. Equality lookups on indexed fields.
    std::vector<double> byPath, byCategory;
    for (int q = 0; q < (regexOnly || textOnly ? 0 : 200); ++q)
    {
        const auto i = static_cast<int64_t> (pick() % static_cast<uint64_t> (n));
        bson_t* filter = BCON_NEW ("filePath", BCON_UTF8 (bench::CatalogueGenerator::filePath (i).c_str()));
        auto start = Clock::now();
        drain (coll, filter, nullptr);
        byPath.push_back (msSince (start));
        bson_destroy (filter);

        const std::string category = generator.word (pick() % 40);
        filter = BCON_NEW ("category", BCON_UTF8 (category.c_str()));
        bson_t* limit = BCON_NEW ("limit", BCON_INT64 (50));
        start = Clock::now();
        drain (coll, filter, limit);
        byCategory.push_back (msSince (start));
        bson_destroy (filter);
        bson_destroy (limit);
    }

    const long rssKiB = residentKiB (server->processId());
    const std::string memoryAfterQueries = searchOnly ? "" : memoryBreakdown (client, "after the queries", rawBytes);
    mongoc_collection_destroy (coll);
    mongoc_client_destroy (client);
    if (! server->running())
        return keepServerRemains (*server, folder);

    const auto text = [] (const Stats& s) { return std::to_string (s.p50) + " / " + std::to_string (s.p95); };
    const auto printText = [&] {
        if (! regexOnly && ! references)
        {
            for (int t = 0; t < 3; ++t)
                std::printf ("$text %d term(s), by textScore, first 50: p50/p95 %s ms   (FTS5 and Xapian left out)\n", t + 1, text (textStats[t]).c_str());
            return;
        }
        for (int t = 0; t < (regexOnly ? 0 : 3); ++t)
            std::printf ("$text %d term(s), by textScore, first 50: p50/p95 %s ms   FTS5: %s ms   ratio p50 %.2f\n", t + 1,
                         text (textStats[t]).c_str(), text (ftsStats[t]).c_str(), textStats[t].p50 / std::max (ftsStats[t].p50, 1e-3));
#if DOCSERVER_BENCH_XAPIAN
        for (int t = 0; t < (regexOnly ? 0 : 3); ++t)
            std::printf ("$text %d term(s) against Xapian (BM25, on disk, in process, top 50): Xapian p50/p95 %s ms   ratio p50 %.2f   p95 %.2f\n", t + 1,
                         text (xapianStats[t]).c_str(), textStats[t].p50 / std::max (xapianStats[t].p50, 1e-3),
                         textStats[t].p95 / std::max (xapianStats[t].p95, 1e-3));
#else
        if (! regexOnly)
            std::printf ("$text against Xapian: left out (built without Xapian; scripts/install-deps.sh --bench installs libxapian-dev)\n");
#endif
    };
    const auto printRegex = [&] {
        const Stats fb = percentiles (firstBlock), fc = percentiles (fullCount), rs = percentiles (scan);
        std::printf ("regex $in of look-aheads: first 50 p50/p95 %s ms; full count p50/p95 %s ms; raw PCRE2-JIT scan p50 %.1f ms; ratio %.2f; count mismatches %lld\n",
                     text (fb).c_str(), text (fc).c_str(), rs.p50, median (regexRatios), static_cast<long long> (mismatches));
        std::vector<double> cpuRatios;
        for (size_t q = 0; q < fullCountCpu.size(); ++q)
            cpuRatios.push_back (fullCountCpu[q] / std::max (scanCpu[q], 1e-3));
        std::printf ("regex full count against the raw scan, each query's figures the median of %d runs in turns: ratio per query min/median/max %.2f / %.2f / %.2f; "
                     "CPU time: the server's per count p50 %.0f ms, the raw scan's %.0f ms, ratio per query median %.2f; the server's CPU while the raw scans ran %.0f ms\n",
                     regexRepeats, regexRatios.empty() ? 0 : *std::min_element (regexRatios.begin(), regexRatios.end()), median (regexRatios),
                     regexRatios.empty() ? 0 : *std::max_element (regexRatios.begin(), regexRatios.end()),
                     median (fullCountCpu), median (scanCpu), median (cpuRatios), serverCpuDuringScansMs);
    };
    if (searchOnly)
    {
        server->signal (SIGTERM);
        server->waitForExit (120000);
        std::printf ("\nDocument server benchmark, %lld documents (raw BSON %.1f MB), searches only\n", static_cast<long long> (n), rawBytes / 1e6);
        printText();
        if (! textOnly)
            printRegex();
        if (! regexOnly && ! textOnly)
            std::printf ("equality on filePath: p50/p95 %s ms; on category, first 50: %s ms\n", text (percentiles (byPath)).c_str(), text (percentiles (byCategory)).c_str());
        const std::string cleanup = "rm -rf '" + folder + "'";
        [[maybe_unused]] const int r = std::system (cleanup.c_str());
        return mismatches == 0 ? 0 : 2;
    }

    // 5. Start-up on the existing folder: until the first ping answers.
    server->signal (SIGTERM);
    server->waitForExit (120000);
    server = std::make_unique<docserver::test::ServerProcess>();
    const auto startupStart = Clock::now();
    server->startAndWait (dbPath, port, folder + "/mongo.log");
    // The port is bound before the data is loaded; one patient ping waits for the load.
    const std::string patient = "mongodb://127.0.0.1:" + std::to_string (port) + "/?directConnection=true"
                                                                                 "&connectTimeoutMS=600000&socketTimeoutMS=600000&serverSelectionTimeoutMS=600000";
    client = mongoc_client_new (patient.c_str());
    while (! ping (client) && msSince (startupStart) < 600000)
    {
    }
    const double startupMs = msSince (startupStart);
    const long rssAfterRestart = residentKiB (server->processId());
    const std::string memoryAfterRestart = memoryBreakdown (client, "after the restart", rawBytes);
    mongoc_client_destroy (client);
    server->signal (SIGTERM);
    server->waitForExit (60000);

    std::printf ("\nDocument server benchmark, %lld documents (raw BSON %.1f MB)\n", static_cast<long long> (n), rawBytes / 1e6);
    std::printf ("bulk upsert (ordered, 1000 per batch): %.0f docs/s (%.1f s); raw SQLite insert of the same documents (1000 per transaction): %.0f docs/s; ratio %.2f (target >= 20000 docs/s)\n",
                 static_cast<double> (n) / (upsertMs / 1000), upsertMs / 1000, static_cast<double> (n) / (rawInsertMs / 1000), rawInsertMs / upsertMs);
    std::printf ("bulk upsert, the server's CPU time: %.1f us per document (%.0f documents per CPU second)\n",
                 upsertServerCpu * 1e6 / static_cast<double> (n), static_cast<double> (n) / std::max (upsertServerCpu, 1e-9));
    printGrowth();
    printText();
    printRegex();
    std::printf ("equality on filePath: p50/p95 %s ms; on category, first 50: %s ms\n", text (percentiles (byPath)).c_str(), text (percentiles (byCategory)).c_str());
    std::printf ("start-up on the existing folder: %.2f s\n", startupMs / 1000);
    std::printf ("resident memory: %.1f MB after the queries (%.2fx raw BSON), %.1f MB after restart (%.2fx)\n",
                 rssKiB * 1024.0 / 1e6, rssKiB * 1024.0 / static_cast<double> (rawBytes), rssAfterRestart * 1024.0 / 1e6,
                 rssAfterRestart * 1024.0 / static_cast<double> (rawBytes));
    std::printf ("%s%s", memoryAfterQueries.c_str(), memoryAfterRestart.c_str());

    const std::string cleanup = "rm -rf '" + folder + "'";
    [[maybe_unused]] const int r = std::system (cleanup.c_str());
    return mismatches == 0 ? 0 : 2;
}
