#include "MaintenanceTestSupport.h"
#include <MarlDatabaseTestAccess.h>

#include <InMemoryCatalogue.h>
#include <MarlCSVScanner.h>
#include <MongoExporter.h>
#include <metadata/MarlMetadata.h>
#include <StoreTestFixture.h>

#include <unistd.h>

using namespace maintenance::test;

namespace
{
// The sounds' paths, the exported files and the fake tools share one temporary folder, so a single
// search of it finds what an export left behind.
class MongoExporterTest : public harkwell::test::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so this one has to stop
        // by itself.
        if (IsSkipped())
            return;
        juce::MessageManager::getInstance();
    }

    MarlSound sound (const juce::String& id, const juce::String& description)
    {
        auto s = localSound (id, temp.getChildFile (id + ".wav").getFullPathName());
        s.setProperty (metadata::description, description);
        s.setProperty (metadata::category, "DOORS");
        return s;
    }

    // Sounds are only queued until the flush writes them, so a test must call this before it
    // exports. A failed ASSERT here leaves this helper, not the calling test.
    void store (const juce::Array<MarlSound>& list)
    {
        for (auto s : list)
            db().addQueuedSound (s);
        ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));
    }

    // The tool can be replaced, which lets the failure cases run scripts in its place against the
    // same server and collection.
    bool exportTo (const juce::File& target, const juce::String& query, const juce::File& tool = MongoExporter::getExecutable())
    {
        return MongoExporter::exportToFileWith (tool, target, db().getCurrentDatabaseName(), MarlDatabaseTestAccess::portUsedForMongod (db()).load(), "sounds", query);
    }

    /** Files in the temporary folder whose name ends with "_tmp". */
    int leftoverTemporaries() { return temp.get().findChildFiles (juce::File::findFiles, false, "*_tmp").size(); }

    harkwell::test::TemporaryFolder temp;
};

// Drops the header, because the export carries its own column names there while a direct run of
// the tool does not. Text without a line break gives an empty string.
juce::String afterFirstLine (const juce::String& text)
{
    return text.fromFirstOccurrenceOf ("\n", false, false);
}
} // namespace

TEST (MongoExporterQuery, LegacyRegularExpressionsAreRewrittenAndTheRestKept)
{
    struct Case
    {
        const char* legacy;
        const char* canonical; // empty: the rewrite fails
    };
    // The empty query is a success with an empty result. A missing "$options" becomes an empty
    // "options", and expressions nested inside "$and" and "$or" are rewritten too.
    const Case cases[] = {
        { "", "" },
        { R"({"a": {"$regex": "^do\"or", "$options": "i"}})", R"({"a":{"$regularExpression":{"pattern":"^do\"or","options":"i"}}})" },
        { R"({"a": {"$regex": "x"}})", R"({"a":{"$regularExpression":{"pattern":"x","options":""}}})" },
        { R"({"$and": [{"userId": "u"}, {"$or": [{"b": {"$regex": "y", "$options": "m"}}]}]})",
          R"({"$and":[{"userId":"u"},{"$or":[{"b":{"$regularExpression":{"pattern":"y","options":"m"}}}]}]})" },
        // An operator object with more than the two keys is left alone.
        { R"({"a": {"$regex": "x", "$options": "i", "$ne": "z"}})", R"({"a":{"$regex":"x","$options":"i","$ne":"z"}})" },
        { R"({"n": 5, "userLib": {"$in": ["c1", "c2"]}})", R"({"n":5,"userLib":{"$in":["c1","c2"]}})" },
    };
    for (const auto& c : cases)
    {
        juce::String out;
        EXPECT_TRUE (MongoExporter::rewriteRegularExpressions (c.legacy, out).wasOk()) << c.legacy;
        // Spaces are stripped from the output, so the expected texts must contain none, not even
        // inside a pattern.
        EXPECT_EQ (out.removeCharacters (" "), juce::String (c.canonical)) << c.legacy;
    }

    juce::String out;
    // Broken JSON fails, and so does valid JSON whose top level is an array rather than an object.
    EXPECT_TRUE (MongoExporter::rewriteRegularExpressions ("{not json", out).failed());
    EXPECT_TRUE (MongoExporter::rewriteRegularExpressions ("[1, 2]", out).failed());
}

TEST (MongoExporterFields, UuidFirstNoTwinsNoExcludedFieldsAndNamesAsHeader)
{
    const auto fields = MongoExporter::getExportFields();
    EXPECT_EQ (fields[0], "marlUUID");
    // The search starts at index 1, past the first entry, so -1 means the id is not listed twice.
    EXPECT_EQ (fields.indexOf ("marlUUID", false, 1), -1);
    EXPECT_TRUE (fields.contains ("description"));
    for (const auto& f : fields)
    {
        EXPECT_FALSE (f.endsWith ("_normalized")) << f;
        // The id is exported whatever the exclude list says about it.
        if (f != "marlUUID")
        {
            EXPECT_FALSE (MarlMetadata::getExportExcludeFields().contains (f)) << f;
        }
    }
    // The header must have one name per field or the columns would shift; the quote character
    // keeps a comma inside a quoted name from splitting it.
    EXPECT_EQ (juce::StringArray::fromTokens (MongoExporter::getHeaderLine(), ",", "\"").size(), fields.size());

    // Separate entries, never one shell line.
    const auto args = MongoExporter::buildArguments (juce::File ("/x/mongoexport"), "db; rm -rf /", 27100, "sounds",
                                                     R"({"a": "b c"})", juce::File ("/t/out file.csv_tmp"));
    EXPECT_EQ (args[0], "/x/mongoexport");
    EXPECT_TRUE (args.contains ("db; rm -rf /"));
    EXPECT_TRUE (args.contains (R"({"a": "b c"})"));
    EXPECT_TRUE (args.contains ("/t/out file.csv_tmp"));
    // Without "--type" indexOf gives -1, so this would compare the tool's path and fail.
    EXPECT_EQ (args[args.indexOf ("--type") + 1], "csv");
}

TEST_F (MongoExporterTest, ExportMatchesTheToolAndReadsBackThroughTheCsvImporter)
{
    // Quotes, a comma and a line break are what CSV has to quote; one sound's id below has the
    // first two as well.
    const juce::String tricky = "Door \"slam\", hard\nsecond line";
    store ({ sound ("e-1", tricky), sound ("e-2", "door creak"), sound ("e-3", "Window, \"open\""), sound ("e,\"4\"", "Door knock") });

    // Matches "Door" and "door" at the start of a description, so three of the four sounds are
    // exported and "Window" is not.
    const juce::String legacyQuery = R"({"description": {"$regex": "^door", "$options": "i"}})";
    const auto target = temp.getChildFile ("export.csv");
    ASSERT_TRUE (exportTo (target, legacyQuery));
    EXPECT_EQ (leftoverTemporaries(), 0);

    // The same rows as a direct call of the tool with the same arguments.
    juce::String canonical;
    ASSERT_TRUE (MongoExporter::rewriteRegularExpressions (legacyQuery, canonical).wasOk());
    const auto direct = temp.getChildFile ("direct.csv");
    // Starts as a failure, so a run that never sets it cannot pass.
    int exitCode = -1;
    run (MongoExporter::buildArguments (MongoExporter::getExecutable(), db().getCurrentDatabaseName(), MarlDatabaseTestAccess::portUsedForMongod (db()).load(),
                                        "sounds", canonical, direct),
         &exitCode);
    ASSERT_EQ (exitCode, 0);
    const auto ours = target.loadFileAsString();
    EXPECT_EQ (afterFirstLine (ours), afterFirstLine (direct.loadFileAsString()));
    EXPECT_TRUE (ours.startsWith (MongoExporter::getHeaderLine() + "\n"));
    EXPECT_TRUE (ours.startsWith ("UUID,"));
    EXPECT_FALSE (ours.contains ("Window"));

    // The importer finds the columns by their names and each sound by its id.
    scanning::test::InMemoryCatalogue catalogue;
    for (auto id : { "e-1", "e-2", "e,\"4\"" })
    {
        // These sounds have no description or category, so the values checked at the end can only
        // come from the CSV file.
        MarlSound s;
        s.setProperty (metadata::uuid, id);
        s.setProperty (metadata::userId, harkwell::test::StoreTestServer::userId);
        s.setProperty (metadata::filePath, temp.getChildFile (juce::String (id) + ".wav").getFullPathName());
        catalogue.addQueuedSound (s);
    }
    catalogue.flushToMongo ({});

    MarlCSVScanner importer;
    importer.database = &catalogue;
    importer.csvFile = target;
    importer.startThread();
    // The results are read only after the importer's thread has ended.
    ASSERT_TRUE (pumpUntil ([&] { return ! importer.isThreadRunning(); }));
    EXPECT_EQ (importer.numRowsImported, 3);
    EXPECT_EQ (catalogue.findDocument ("e-1", {}).getProperty (metadata::description).toString(), tricky);
    EXPECT_EQ (catalogue.findDocument ("e,\"4\"", {}).getProperty (metadata::description).toString(), "Door knock");
    EXPECT_EQ (catalogue.findDocument ("e-2", {}).getProperty (metadata::category).toString(), "DOORS");
}

TEST_F (MongoExporterTest, FailuresLeaveTheTargetAndNoTemporaryBehind)
{
    store ({ sound ("f-1", "Door") });
    const auto target = temp.getChildFile ("keep.csv");

    const auto sleeper = temp.getChildFile ("slow-tool");
    // exec puts sleep in the shell's own process, so ending the launched process ends the sleep
    // too.
    sleeper.replaceWithText ("#!/bin/sh\nexec sleep 30\n");
    ASSERT_EQ (::chmod (sleeper.getFullPathName().toRawUTF8(), 0755), 0);
    const auto failing = temp.getChildFile ("failing-tool");
    // The eval picks the last argument: with 12 arguments it expands ${12}. The script writes a
    // partial file at that path before it exits with 1.
    failing.replaceWithText ("#!/bin/sh\necho partial > \"$(eval echo \\${$#})\"\necho broken >&2\nexit 1\n");
    ASSERT_EQ (::chmod (failing.getFullPathName().toRawUTF8(), 0755), 0);
    const auto notExecutable = temp.getChildFile ("plain-file");
    // Would succeed if it were run; it gets no chmod, so only the missing permission can make this
    // case fail.
    notExecutable.replaceWithText ("#!/bin/sh\nexit 0\n");

    struct Case
    {
        const char* what;
        std::function<bool()> attempt;
    };
    // The limit is shared by all exports, so the timeout case puts it back for the export at the
    // end.
    const auto previousLimit = MongoExporter::timeLimitMs().load();
    const std::vector<Case> cases = {
        { "missing tool", [&] { return exportTo (target, {}, temp.getChildFile ("no-such-tool")); } },
        { "tool not executable", [&] { return exportTo (target, {}, notExecutable); } },
        { "tool fails after writing", [&] { return exportTo (target, {}, failing); } },
        { "query not JSON", [&] { return exportTo (target, "{\"a\": "); } },
        { "no server on the port", [&] { return MongoExporter::exportToFile (target, db().getCurrentDatabaseName(), 1, "sounds", {}); } },
        { "tool runs past the limit", [&] {
             MongoExporter::timeLimitMs() = 300;
             const auto started = juce::Time::getMillisecondCounter();
             const bool ok = exportTo (target, {}, sleeper);
             MongoExporter::timeLimitMs() = previousLimit;
             // Far below the script's 30 seconds, which shows the export was cut off and did not
             // wait for the tool.
             EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);
             return ok;
         } },
    };

    for (const auto& c : cases)
    {
        // Written afresh for each case, so damage done by one cannot show up in the next.
        target.replaceWithText ("previous export");
        EXPECT_FALSE (c.attempt()) << c.what;
        EXPECT_EQ (target.loadFileAsString(), "previous export") << c.what;
        EXPECT_EQ (leftoverTemporaries(), 0) << c.what;
        // Also catches leftovers beside the target that do not end in "_tmp".
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles, "keep*"), 1) << c.what;
    }

    // A successful export replaces the old file.
    ASSERT_TRUE (exportTo (target, {}));
    EXPECT_TRUE (target.loadFileAsString().contains ("f-1"));
}
