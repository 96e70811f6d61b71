// Maintenance benchmark, whole operations against the tools they stand
// beside (medians of paired runs):
//  - relink of 1,000 missing sounds in a tree of 50,000 files, from the start
//    request to the end message, against one `find` of the tree: <= 3x;
//  - CSV export of 100,000 sounds through MongoExporter against mongoexport
//    run directly with the same arguments: <= 1.2x;
//  - batch metadata write of 1,000 WAV files, from the start request to the
//    end message, against the write-back of each file on its own: <= 1.2x.
// HARKWELL_MAINTENANCE_BENCH_SCALE (a fraction) shrinks every size for a
// quick run; the figures that count are those at full size.
// HARKWELL_MAINTENANCE_BENCH_ONLY (relink, export or write) runs one of them.

#include <BatchOperation.h>
#include <MarlDatabaseTestAccess.h>
#include <DatabaseFieldNames.h>
#include <MarlSearchManager.h>
#include <MongoExporter.h>
#include <PrivateServerBundle.h>
#include <StoreTestServer.h>
#include <TemporaryFolder.h>
#include <sound/MarlSound.h>
#include <writeback/MetadataWriteBack.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Reads the variable anew at each call. Text that is no number gives 0 from atof and, like a value
// below 0 or above 1, falls back to full size: "0.1" gives 0.1, "5" gives 1.0.
double scale()
{
    const auto* text = std::getenv ("HARKWELL_MAINTENANCE_BENCH_SCALE");
    const double s = text != nullptr ? std::atof (text) : 1.0;
    return s > 0.0 && s <= 1.0 ? s : 1.0;
}

/** Whether the measure of that name runs (all of them unless one is chosen). */
bool chosen (const char* name)
{
    // An empty variable counts as unset. The comparison is exact and case-sensitive, so a text
    // other than the three names in main runs no measure at all.
    const auto* only = std::getenv ("HARKWELL_MAINTENANCE_BENCH_ONLY");
    return only == nullptr || *only == 0 || std::strcmp (only, name) == 0;
}

// The product is truncated, then held at 1 or more: at scale 0.0001, 1,000 becomes 0 and is raised
// to 1. benchRelink divides by such a size, so it must not be zero.
int scaled (int n) { return juce::jmax (1, (int) (n * scale())); }

// Takes its argument by value, so sorting leaves the caller's order alone. Five runs give the
// third smallest; an even count gives the upper of the two middle values.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Seconds from a high-resolution counter with an arbitrary origin: only differences between two
// calls mean anything.
double now() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

/** Runs a command to its end, its output read and dropped; seconds taken. */
double timeCommand (const juce::StringArray& args)
{
    const auto start = now();
    juce::ChildProcess child;
    if (! child.start (args))
        return -1.0;
    // The output is drained before the wait. A child such as `find` on a large tree would
    // otherwise fill the pipe and block, and the wait, which has no timeout, would not return.
    child.readAllProcessOutput();
    child.waitForProcessToFinish (-1);
    return now() - start;
}

// Change messages arrive on the message thread, the same thread that polls the flag in timeBatch,
// so a plain bool is enough.
struct EndListener : juce::ChangeListener
{
    bool ended = false;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ended = true; }
};

/** Starts the batch and pumps the message loop until its end; seconds taken. */
double timeBatch (MarlDatabase& db, MarlSearchManager& manager, int operation, const juce::String& text, int rows)
{
    EndListener end;
    db.getFirstBatchBroadcaster().addChangeListener (&end);
    db.getSecondBatchBroadcaster().addChangeListener (&end);
    // Selects the rows 0 to rows - 1, which are indexes into manager.results. storeAsResults must
    // have filled at least that many.
    juce::SparseSet<int> selected;
    selected.addRange ({ 0, rows });
    // The clock starts before the request, so whatever startBatchThread does before it returns
    // counts as part of the operation.
    const auto start = now();
    if (! db.startBatchThread (selected, operation, nullptr, text, &manager.results))
        return -1.0;
    // The end message can only be delivered while this thread dispatches messages, so sleeping
    // here would wait for ever. Each turn pumps for about 1 ms, which is also the resolution of
    // the result.
    while (! end.ended)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    const auto taken = now() - start;
    db.getFirstBatchBroadcaster().removeChangeListener (&end);
    db.getSecondBatchBroadcaster().removeChangeListener (&end);
    return taken;
}

// Builds one record whose uuid is the key storeAsResults looks it up by. The description holds
// commas and double quotes, so its CSV field has to be quoted and escaped, which makes the export
// do more than copy plain text.
MarlSound record (int i, const juce::String& path)
{
    MarlSound s;
    const auto n = juce::String (i);
    s.setProperty (metadata::uuid, "bench-" + n);
    s.setProperty (metadata::filePath, path);
    s.setProperty (metadata::filename, juce::File (path).getFileName());
    s.setProperty (metadata::userId, harkwell::test::StoreTestServer::userId);
    s.setProperty (metadata::category, "IMPACT");
    s.setProperty (metadata::description, "Heavy metal impact, take \"" + n + "\", long ring out");
    s.setProperty (metadata::library, "Bench Library");
    s.setProperty (metadata::sampleRate, 48000);
    s.setProperty (metadata::dirty, 1);
    // The collection id is the one the query in benchExport filters on; changing it in one place
    // only would leave the export without matches.
    s.setProperty (metadata::userLib, juce::Array<juce::var> { "benchCollection" });
    // Both refreshes come after the last setProperty, so that they work on the complete record.
    s.refreshNormalizedFields();
    s.refreshSearchableFields();
    return s;
}

// Only prints. The exit status comes from the comparison each measure makes for itself, so a
// target stands in two places there and both have to change together.
void report (const char* what, double ours, double reference, double target)
{
    const double ratio = reference > 0.0 ? ours / reference : 0.0;
    std::printf ("%-34s %9.3f s against %9.3f s: %5.2fx (target <= %.1fx) %s\n", what, ours, reference, ratio, target,
                 ratio <= target ? "met" : "MISSED");
}

/** Stores the records and makes them the current results. */
void storeAsResults (MarlDatabase& db, MarlSearchManager& manager, const juce::Array<MarlSound>& records)
{
    for (auto r : records)
        db.addQueuedSound (r);
    // The flush has to come before the lookups below, since the results are filled with what
    // findDocument returns and not with the records passed in. They keep the order of `records`,
    // so row i is record i.
    db.flushToMongo (db.getCurrentDatabaseName());
    manager.results.clearQuick();
    for (const auto& r : records)
        manager.results.add (db.findDocument (r.getProperty (metadata::uuid).toString(), {}));
}

bool benchRelink (harkwell::test::StoreTestServer& server, const juce::File& root)
{
    auto& db = server.database();
    // Files are spread 100 to a g folder and 20 g folders to an f folder: file 4,321 lies in
    // f2/g43. At full size that makes 500 g folders in 25 f folders.
    const int files = scaled (50000), missing = scaled (1000), perFolder = 100;
    const auto tree = root.getChildFile ("tree");
    for (int i = 0; i < files; ++i)
    {
        const auto folder = tree.getChildFile ("f" + juce::String (i / perFolder / 20)).getChildFile ("g" + juce::String (i / perFolder));
        // The folder is made once, at its first file, and createDirectory makes the missing parent
        // too. The tree is built a single time, outside the timed part, and serves all five runs.
        if (i % perFolder == 0)
            folder.createDirectory();
        folder.getChildFile ("sound_" + juce::String (i) + ".wav").create();
    }

    std::vector<double> ours, reference;
    for (int run = 0; run < 5; ++run)
    {
        // A fresh database for each run keeps the paths relinked by the run before out of this
        // one.
        server.useFreshDatabase();
        MarlSearchManager manager;
        // With 50,000 files and 1,000 missing the step is 50: record 0 looks for sound_49.wav,
        // record 1 for sound_99.wav and record 999 for sound_49999.wav, the last file made. The
        // folder /gone differs from the tree, but each name exists there exactly once.
        juce::Array<MarlSound> records;
        // Spread over the tree, so the walk cannot stop early.
        for (int i = 0; i < missing; ++i)
            records.add (record (i, "/gone/sound_" + juce::String ((i * (files / missing)) + files / missing - 1) + ".wav"));
        storeAsResults (db, manager, records);

        reference.push_back (timeCommand ({ "find", tree.getFullPathName() }));
        ours.push_back (timeBatch (db, manager, BatchOperation::relink, tree.getFullPathName(), missing));
        const auto status = db.getBatchStatus().value_or (BatchOperation::Status {});
        // A run that relinked fewer sounds did less work, so its time would say nothing; the whole
        // measure fails instead.
        if (status.relinkedFiles != missing)
        {
            std::printf ("relink FAILED: %d of %d relinked\n", status.relinkedFiles, missing);
            return false;
        }
    }
    report ("relink 1,000 in 50,000 files", median (ours), median (reference), 3.0);
    return median (ours) <= 3.0 * median (reference);
}

bool benchExport (harkwell::test::StoreTestServer& server, const juce::File& root)
{
    auto& db = server.database();
    server.useFreshDatabase();
    const int count = scaled (100000);
    for (int i = 0; i < count; ++i)
    {
        db.addQueuedSound (record (i, "/Library/Impacts/impact_" + juce::String (i) + ".wav"));
        // Flushes after records 4,999, 9,999 and so on, so the queue does not grow to the full
        // count. The flush after the loop takes the rest: with 12,000 records, the last 2,000.
        if (i % 5000 == 4999)
            db.flushToMongo (db.getCurrentDatabaseName());
    }
    db.flushToMongo (db.getCurrentDatabaseName());

    // Every record made above is meant to match: the collection is the one set in record(), and
    // "impact" is found whatever its case. The user id has to equal StoreTestServer::userId, or
    // both exports come out empty.
    const juce::String query = R"({"$and":[{"userId":"user1"},{"userLib":{"$in":["benchCollection"]}},{"description":{"$regex":"impact","$options":"i"}}]})";
    juce::String canonical;
    MongoExporter::rewriteRegularExpressions (query, canonical);
    const auto target = root.getChildFile ("export.csv");
    const auto direct = root.getChildFile ("direct.csv");
    // The exporter's own argument builder serves the direct run, so the two differ in the output
    // file and in the work around the process. It is called after useFreshDatabase because the
    // arguments carry the current database name.
    const auto args = MongoExporter::buildArguments (MongoExporter::getExecutable(), db.getCurrentDatabaseName(), MarlDatabaseTestAccess::portUsedForMongod (db).load(),
                                                     "sounds", canonical, direct);

    std::vector<double> ours, reference;
    for (int run = 0; run < 3; ++run)
    {
        reference.push_back (timeCommand (args));
        // This time covers the whole call, which is given the query as written; the rewriting for
        // the direct run was done before its clock started.
        const auto start = now();
        if (! MongoExporter::exportToFile (target, db.getCurrentDatabaseName(), MarlDatabaseTestAccess::portUsedForMongod (db).load(), "sounds", query))
        {
            std::printf ("export FAILED\n");
            return false;
        }
        ours.push_back (now() - start);
    }
    report ("CSV export of 100,000 sounds", median (ours), median (reference), 1.2);
    std::printf ("  %lld bytes exported\n", (long long) target.getSize());
    return median (ours) <= 1.2 * median (reference);
}

bool benchWriteMetadata (harkwell::test::StoreTestServer& server, const juce::File& root)
{
    auto& db = server.database();
    const int count = scaled (1000);
    const auto folder = root.getChildFile ("wavs");
    folder.createDirectory();
    juce::WavAudioFormat wav;
    // One second of stereo at 48 kHz; written with 24 bits that is 2 x 48,000 x 3 = 288,000 bytes
    // of samples per file.
    juce::AudioBuffer<float> buffer (2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, std::sin ((float) i * 0.01f) * 0.3f);
    juce::Array<juce::File> files;
    for (int i = 0; i < count; ++i)
    {
        auto file = folder.getChildFile ("take_" + juce::String (i) + ".wav");
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 2, 24, {}, 0));
        // The writer owns the stream once it has been created, so `out` must let go of it or it
        // would be deleted twice. The writer is destroyed at the end of each turn, which completes
        // the WAV header before the file is used.
        out.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        files.add (file);
    }

    std::vector<double> ours, reference;
    for (int run = 0; run < 3; ++run)
    {
        // The database is new for each run but the WAV files are not: both sides write to the same
        // files, and from the second run on these have been written before.
        server.useFreshDatabase();
        MarlSearchManager manager;
        juce::Array<MarlSound> records;
        for (int i = 0; i < count; ++i)
            records.add (record (i, files[i].getFullPathName()));
        storeAsResults (db, manager, records);

        // Each file on its own, as the records benchmark writes one.
        const auto start = now();
        for (int i = 0; i < count; ++i)
        {
            MarlSound copy (records.getReference (i));
            if (! MetadataWriteBack::doMetadataReplacement (files[i], &copy, {}))
            {
                std::printf ("write-back FAILED on %s\n", files[i].getFullPathName().toRawUTF8());
                return false;
            }
        }
        reference.push_back (now() - start);
        ours.push_back (timeBatch (db, manager, BatchOperation::writeMetadata, {}, count));
        const auto status = db.getBatchStatus().value_or (BatchOperation::Status {});
        if (status.failedFiles != 0)
        {
            std::printf ("batch write FAILED on %d files\n", status.failedFiles);
            return false;
        }
    }
    report ("metadata write of 1,000 WAV files", median (ours), median (reference), 1.2);
    return median (ours) <= 1.2 * median (reference);
}
} // namespace

int main()
{
    // Has to outlive everything below: timeBatch needs the message manager this sets up.
    juce::ScopedJuceInitialiser_GUI gui;
    harkwell::test::TemporaryFolder root;
    const auto serverCopy = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("maintenance-bench-server-", "", false);
    // Declared before the server, so it is destroyed after it: the folder is deleted only once the
    // server object is gone, on the early returns as well.
    struct Cleanup
    {
        juce::File f;
        ~Cleanup() { f.deleteRecursively(); }
    } cleanup { serverCopy };
    if (! harkwell::bench::usePrivateBundleWith (serverCopy, { "mongod", "mongoexport" }))
        return 1;
    harkwell::test::StoreTestServer server;
    if (! server.isRunning())
    {
        std::printf ("no document server: %s\n", server.skipReason.toRawUTF8());
        return 1;
    }
    std::printf ("scale %.3f\n", scale());
    bool met = true;
    // The measure stands to the left of &&, so it runs even when an earlier one missed its target;
    // one miss is enough for exit status 1.
    if (chosen ("relink"))
        met = benchRelink (server, root.get()) && met;
    if (chosen ("export"))
        met = benchExport (server, root.get()) && met;
    if (chosen ("write"))
        met = benchWriteMetadata (server, root.get()) && met;
    return met ? 0 : 1;
}
