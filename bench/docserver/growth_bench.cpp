// Per-operation cost of the store's writes and lookups inside the document
// server's engine (no wire, no client), at several catalogue sizes, with the
// application's index set on "sounds". It shows what of the growth that
// docserver_bench reports belongs to the engine, and it is quick to profile:
//
//   docserver_growth_bench [size ...]      (default 5000 40000 1000000)
//
// The catalogue is filled through bulk upserts by filePath (as docserver_bench
// does); at each size, 2,000 store upserts of new sounds and as many lookups by
// userId + filePath and by userLib + soundID are timed one by one, after 100
// of each that are not counted.

#include "CatalogueGenerator.h"

#include "Engine.h"
#include "HugePageHeap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using docserver::bench::CatalogueGenerator;

// Fractional microseconds, so a lookup that takes 0.4 us does not round down to 0.
double usSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. With
// an even count it returns the upper of the two middle values: for 2,000 samples that is v[1000],
// the 1,001st smallest.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

/** The store's upsert filter for a local sound (MarlDatabase::createUpsertFilter). */
bson_t* storeUpsertFilter (const std::string& uuid, const std::string& path)
{
    const char* user = CatalogueGenerator::userId;
    // Three alternatives: the user's document with this marlUUID, the same narrowed to the path
    // "CloudCache", or the user's document with this filePath unless that path is "Cloud" or
    // "CloudCache". Whatever the second matches, the first matches too. The caller owns the result
    // and must bson_destroy it.
    return BCON_NEW ("$or", "[",
                     "{", "$and", "[", "{", "userId", BCON_UTF8 (user), "}", "{", "marlUUID", BCON_UTF8 (uuid.c_str()), "}", "]", "}",
                     "{", "$and", "[", "{", "marlUUID", BCON_UTF8 (uuid.c_str()), "}", "{", "userId", "{", "$eq", BCON_UTF8 (user), "}", "}",
                     "{", "filePath", "{", "$eq", BCON_UTF8 ("CloudCache"), "}", "}", "]", "}",
                     "{", "$and", "[", "{", "userId", BCON_UTF8 (user), "}", "{", "filePath", BCON_UTF8 (path.c_str()), "}",
                     "{", "filePath", "{", "$nin", "[", BCON_UTF8 ("Cloud"), BCON_UTF8 ("CloudCache"), "]", "}", "}", "]", "}",
                     "]");
}

// Returns 0 or 1 because of the limit below. An error is printed, not returned, so a failed lookup
// shows up in the caller only as a lower count.
int64_t drain (docserver::Collection& sounds, const bson_t* filter)
{
    docserver::FindOptions options;
    options.filter = filter;
    options.limit = 1;
    docserver::Status st;
    auto cursor = sounds.find (options, st);
    int64_t n = 0;
    docserver::Document doc;
    while (cursor != nullptr && cursor->next (doc, st))
        ++n;
    if (! st.ok())
        std::fprintf (stderr, "find: %s\n", st.message.c_str());
    return n;
}
} // namespace

int main (int argc, char** argv)
{
    // the server's heap, as mongod sets it up
    docserver::reexecWithHugePageHeap (argv);
    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back (std::atoll (argv[i]));
    if (sizes.empty())
        sizes = { 5000, 40000, 1000000 };
    // The catalogue only grows, so sizes must run upwards: arguments 40000 5000 are measured as
    // 5000, then 40000. The closing ratio also relies on this order.
    std::sort (sizes.begin(), sizes.end());

    char folderTemplate[] = "/tmp/dsgrowth-XXXXXX";
    const std::string folder = ::mkdtemp (folderTemplate);
    docserver::Status st;
    auto engine = docserver::Engine::open (folder, st);
    if (! engine)
    {
        std::fprintf (stderr, "open: %s\n", st.message.c_str());
        return 1;
    }
    docserver::Collection* sounds = engine->getDatabase ("harkwell", true)->getCollection ("sounds", true, st);
    // The indexes exist before the first document, so the bulk fill and the timed upserts both pay
    // for keeping them up to date.
    for (const char* json : docserver::bench::soundIndexSpecs)
    {
        bson_t* spec = bson_new_from_json (reinterpret_cast<const uint8_t*> (json), -1, nullptr);
        bool created = false;
        st = sounds->createIndex (spec, created);
        bson_destroy (spec);
        if (! st.ok())
            std::fprintf (stderr, "createIndex: %s\n", st.message.c_str());
    }

    CatalogueGenerator generator, newSounds (7);
    // stored counts bulk documents only. The upserts of earlier sizes, 2,100 each, stay in the
    // collection, so with the defaults the 40,000 step starts with 42,100 documents. New sounds
    // take ids from 1,000,000,000 upwards, clear of the bulk ids, and the counter runs on across
    // sizes so that none repeats.
    int64_t stored = 0, nextNewSound = 1000000000;
    std::printf ("documents | store upsert p50 us | by userId + filePath p50 us | by userLib + soundID p50 us\n");
    std::vector<std::vector<double>> rows;
    for (const int64_t size : sizes)
    {
        while (stored < size)
        {
            // Batches of at most 1,000; going from 5,000 to 40,000 takes 35 of them.
            const int64_t end = std::min (size, stored + 1000);
            std::vector<bson_t*> filters, updates;
            std::vector<docserver::UpdateSpec> specs;
            for (int64_t i = stored; i < end; ++i)
            {
                bson_t doc;
                bson_init (&doc);
                generator.make (i, &doc);
                filters.push_back (BCON_NEW ("filePath", BCON_UTF8 (CatalogueGenerator::filePath (i).c_str())));
                bson_t* update = bson_new();
                BSON_APPEND_DOCUMENT (update, "$set", &doc);
                // The append copied doc into update, so it can be released here.
                bson_destroy (&doc);
                updates.push_back (update);
                docserver::UpdateSpec spec;
                // The spec only points at the filter and the update; the two vectors own them
                // until after the commit.
                spec.q = filters.back();
                spec.u = update;
                spec.upsert = true;
                specs.push_back (spec);
            }
            auto batch = sounds->beginBatch();
            auto prepared = sounds->prepareUpdates (specs);
            for (size_t k = 0; k < specs.size(); ++k)
            {
                docserver::UpdateResult result;
                // prepared is matched to specs by position, so neither may be reordered between
                // prepareUpdates and this loop.
                st = sounds->update (specs[k], result, prepared.at (k));
                if (! st.ok())
                    std::fprintf (stderr, "bulk upsert: %s\n", st.message.c_str());
            }
            batch->commit();
            for (auto* b : filters)
                bson_destroy (b);
            for (auto* b : updates)
                bson_destroy (b);
            stored = end;
        }

        std::fprintf (stderr, "measuring at %lld documents\n", static_cast<long long> (size));
        // the first operations after the bulk writes run on cold code and
        // caches at every size: they are not counted
        constexpr int warmUp = 100, operations = 2000;
        // Seeded with the size, so repeated runs at one size look up the same documents.
        std::mt19937_64 choose (static_cast<uint64_t> (size));
        std::vector<double> upserts, byPath, byLib;
        int64_t found = 0;
        // Runs from -100 to 1999; the negative passes do the same work but leave no sample.
        for (int q = -warmUp; q < operations; ++q)
        {
            const bool counted = q >= 0;
            const int64_t id = nextNewSound++;
            bson_t doc;
            bson_init (&doc);
            newSounds.make (id, &doc);
            bson_t* filter = storeUpsertFilter (CatalogueGenerator::uuid (id), CatalogueGenerator::filePath (id));
            bson_t update;
            bson_init (&update);
            BSON_APPEND_DOCUMENT (&update, "$set", &doc);
            docserver::UpdateSpec spec;
            spec.q = filter;
            spec.u = &update;
            spec.upsert = true;
            docserver::UpdateResult result;
            auto start = Clock::now();
            st = sounds->update (spec, result);
            // usSince is evaluated before push_back runs, so growing the vector is not part of the
            // sample.
            if (counted)
                upserts.push_back (usSince (start));
            // An upsert that matched an existing document would time an update instead of an
            // insert, so it is reported as well.
            if (! st.ok() || ! result.upserted)
                std::fprintf (stderr, "store upsert: %s\n", st.message.c_str());
            bson_destroy (&update);
            bson_destroy (filter);
            bson_destroy (&doc);

            // Picks among the bulk documents, 0 to size - 1, so each lookup by path should find
            // its document; the check on found depends on that.
            const auto i = static_cast<int64_t> (choose() % static_cast<uint64_t> (size));
            filter = BCON_NEW ("userId", BCON_UTF8 (CatalogueGenerator::userId), "filePath", BCON_UTF8 (CatalogueGenerator::filePath (i).c_str()));
            start = Clock::now();
            const int64_t n = drain (*sounds, filter);
            if (counted)
            {
                found += n;
                byPath.push_back (usSince (start));
            }
            bson_destroy (filter);

            const std::string lib = "coll" + std::to_string (choose() % 50);
            filter = BCON_NEW ("userLib", BCON_UTF8 (lib.c_str()), "soundID", BCON_INT64 (i));
            start = Clock::now();
            // The count is dropped: lib is drawn independently of i, so the pair need not exist.
            drain (*sounds, filter);
            if (counted)
                byLib.push_back (usSince (start));
            bson_destroy (filter);
        }
        if (found != operations)
            std::fprintf (stderr, "lookups by userId + filePath found %lld of %d\n", static_cast<long long> (found), operations);
        // Column order matters: the table row and the final ratios read these values by index.
        rows.push_back ({ static_cast<double> (size), median (upserts), median (byPath), median (byLib) });
        std::printf ("%9lld | %19.1f | %26.1f | %27.1f\n", static_cast<long long> (size), rows.back()[1], rows.back()[2], rows.back()[3]);
        // Shows the row at once even when stdout is a pipe, before the next, longer fill.
        std::fflush (stdout);
    }
    // A ratio needs two sizes. Medians of 20 us at the smallest and 26 us at the largest print as
    // 1.30.
    if (rows.size() > 1)
        std::printf ("largest / smallest: upsert %.2f, by userId + filePath %.2f, by userLib + soundID %.2f\n",
                     rows.back()[1] / rows.front()[1], rows.back()[2] / rows.front()[2], rows.back()[3] / rows.front()[3]);
    // The engine is closed before its folder is deleted.
    engine.reset();
    const std::string cleanup = "rm -rf '" + folder + "'";
    [[maybe_unused]] const int r = std::system (cleanup.c_str());
    return 0;
}
