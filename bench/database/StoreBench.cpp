// Library store benchmark: bulk upsert of 100,000 generated records through
// the store's queue and flush into a catalogue with the application's index
// set, the time per record of each block of 10,000 (growth with the
// catalogue's size shows there), and lookups by path and by id (p50). Every
// fourth record is a cached cloud sound of the signed-in user (path marker
// "CloudCache", shared by all of them), as a first sync of cloud collections
// stores them.
// Targets: at least 25,000 records per second; lookups under 1 ms p50.
// Beside them, the store client's own share of a record's cost, without the
// server: the copy the queue takes of the record, and writing its upsert
// filter and update and appending them to a bulk write that is never sent
// (the flush's work on the calling thread).

#include "BenchCatalogue.h"
#include <MarlDatabaseTestAccess.h>

#include <SoundDocumentWriter.h>

#include <DatabaseFieldNames.h>
#include <sound/MarlSound.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using harkwell::bench::loadAverage;
using harkwell::bench::median;

namespace
{
// The catalogue size can be lowered for a quick run with
// HARKWELL_STORE_BENCH_RECORDS; the figures that count are those of 100,000.
int recordCountFromEnvironment()
{
    const auto* text = std::getenv ("HARKWELL_STORE_BENCH_RECORDS");
    const int n = text != nullptr ? std::atoi (text) : 0;
    return n > 0 ? n : 100000;
}

constexpr int lookupCount = 2000;

bool isCloudRecord (int i)
{
    return i % 4 == 3;
}

MarlSound generatedRecord (int i)
{
    MarlSound s;
    const auto n = juce::String (i);
    s.setProperty (metadata::uuid, juce::String::toHexString (juce::int64 (i) * 2654435761LL) + "-" + n);
    s.setProperty (metadata::filename, "Impact_Metal_" + n + ".wav");
    s.setProperty (metadata::filePath, isCloudRecord (i) ? juce::String ("CloudCache") : "/Volumes/Library/Impacts/Metal/Impact_Metal_" + n + ".wav");
    s.setProperty (metadata::userId, "benchUser");
    s.setProperty (metadata::category, "IMPACT");
    s.setProperty (metadata::subcategory, "METAL");
    s.setProperty (metadata::description, "Heavy metal impact with long ring out, take " + n);
    s.setProperty (metadata::keywords, "impact metal hit ring");
    s.setProperty (metadata::library, "Bench Library");
    s.setProperty (metadata::sampleRate, 96000);
    s.setProperty (metadata::bitDepth, 24);
    s.setProperty (metadata::channelNumber, 2);
    s.setProperty (metadata::durationSeconds, 3.5 + (i % 17));
    s.setProperty (metadata::fileModified, (juce::int64) 1700000000000 + i);
    s.setProperty (metadata::timeAdded, (juce::int64) 1700000000000 + i);
    s.setProperty (metadata::dirty, 0);
    s.setProperty (metadata::documentVersion, 14);
    s.setProperty (metadata::userLib, juce::Array<juce::var> { "benchCollection" });
    s.refreshNormalizedFields();
    s.refreshSearchableFields();
    s.setProperty (metadata::searchableTokens, 1);
    return s;
}

} // namespace

int main()
{
    juce::MessageManager::getInstance();
    const int recordCount = recordCountFromEnvironment();
    int result = 0;
    {
        harkwell::bench::BenchCatalogue catalogue ("store-bench", "benchUser", "holtHarkwell_bench");
        if (! catalogue.isRunning())
        {
            std::printf ("store_bench: %s\n", catalogue.failure.toRawUTF8());
            return 1;
        }
        auto& db = catalogue.database();

        auto sounds = (**MarlDatabaseTestAccess::client (db)).database ("holtHarkwell_bench")["sounds"];
        db.ensureSoundsCollectionIndexes ((**MarlDatabaseTestAccess::client (db)).database ("holtHarkwell_bench"), "sounds");
        // STORE_BENCH_WITHOUT_WORDS_INDEX=1 leaves out the index of the
        // completions' words, for a run to set beside one with it.
        if (const char* without = std::getenv ("STORE_BENCH_WITHOUT_WORDS_INDEX"); without != nullptr && std::string (without) == "1")
        {
            (**MarlDatabaseTestAccess::client (db)).database ("holtHarkwell_bench").run_command (bsoncxx::from_json (R"({"dropIndexes": "sounds", "index": "searchableTokens_1"})").view());
            std::printf ("store_bench: without the index on searchableTokens\n");
        }

        std::vector<MarlSound> records;
        records.reserve (static_cast<size_t> (recordCount));
        for (int i = 0; i < recordCount; ++i)
            records.push_back (generatedRecord (i));

        // each block of 10,000 is queued and flushed once (the queue's own
        // flush starts only above 10,000), so every block holds one flush
        constexpr int block = 10000;
        // The load goes beside the figures: a loaded machine gives busy ones.
        std::printf ("store_bench: load before the upserts %s\n", loadAverage().toRawUTF8());
        const auto start = std::chrono::steady_clock::now();
        auto blockStart = start;
        std::vector<double> blockMicros;
        for (size_t i = 0; i < records.size(); ++i)
        {
            db.addQueuedSound (records[i]);
            if ((i + 1) % block == 0 || i + 1 == records.size())
            {
                db.flushToMongo (db.getCurrentDatabaseName());
                const auto now = std::chrono::steady_clock::now();
                const auto count = (i % block) + 1;
                blockMicros.push_back (std::chrono::duration<double, std::micro> (now - blockStart).count() / double (count));
                blockStart = now;
            }
        }
        const bool flushed = db.getNumQueuedSounds() == 0;
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        const auto stored = sounds.count_documents ({});
        const double perSecond = recordCount / seconds;
        std::printf ("store_bench: bulk upsert of %d records: %.2f s, %.0f records/s (stored %lld, flush %s; target >= 25000/s)\n",
                     recordCount, seconds, perSecond, (long long) stored, flushed ? "ok" : "FAILED");
        std::printf ("store_bench: microseconds per record by block of %d:", block);
        for (auto us : blockMicros)
            std::printf (" %.1f", us);
        std::printf ("\n");
        if (blockMicros.size() > 2)
            std::printf ("store_bench: last block / first block: %.2f\n", blockMicros.back() / blockMicros.front());

        std::vector<double> byPath, byId;
        juce::Random random (42);
        for (int i = 0; i < lookupCount; ++i)
        {
            int pick = random.nextInt (recordCount);
            if (isCloudRecord (pick))
                pick = pick - 1; // a local sound: cloud sounds share their path
            const auto& r = records[(size_t) pick];
            auto t0 = std::chrono::steady_clock::now();
            auto a = db.findDocument ({}, r.getProperty (metadata::filePath).toString());
            auto t1 = std::chrono::steady_clock::now();
            auto b = db.findDocument (r.getProperty (metadata::uuid).toString(), {});
            auto t2 = std::chrono::steady_clock::now();
            byPath.push_back (std::chrono::duration<double, std::milli> (t1 - t0).count());
            byId.push_back (std::chrono::duration<double, std::milli> (t2 - t1).count());
            if (a.getMetadataTree().getNumProperties() == 0 || b.getMetadataTree().getNumProperties() == 0)
                result = 1;
        }
        std::printf ("store_bench: lookup by path p50 %.3f ms, by id p50 %.3f ms over %d lookups each (target < 1 ms)\n",
                     median (byPath), median (byId), lookupCount);
        // The client alone: best of three passes over all records.
        double copyMicros = 1e9, appendMicros = 1e9;
        for (int pass = 0; pass < 3; ++pass)
        {
            auto t0 = std::chrono::steady_clock::now();
            for (const auto& r : records)
            {
                MarlSound copy (r);
                if (copy.getMetadataTree().getNumProperties() == 0)
                    result = 1;
            }
            auto t1 = std::chrono::steady_clock::now();
            SoundDocumentWriter writer;
            const std::string user = "benchUser";
            for (size_t first = 0; first < records.size(); first += 1000)
            {
                auto bulk = sounds.create_bulk_write();
                for (size_t i = first; i < std::min (records.size(), first + 1000); ++i)
                    writer.appendUpsert (bulk, records[i], user);
            }
            auto t2 = std::chrono::steady_clock::now();
            copyMicros = std::min (copyMicros, std::chrono::duration<double, std::micro> (t1 - t0).count() / recordCount);
            appendMicros = std::min (appendMicros, std::chrono::duration<double, std::micro> (t2 - t1).count() / recordCount);
        }
        std::printf ("store_bench: client alone, microseconds per record: queue copy %.2f, upsert written and appended %.2f\n",
                     copyMicros, appendMicros);
        std::printf ("store_bench: load after %s\n", loadAverage().toRawUTF8());

        if (! flushed || stored != recordCount || perSecond < 25000.0 || median (byPath) >= 1.0 || median (byId) >= 1.0)
            result = 1;
    }
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return result;
}
