// mongoexport end to end against the server.

#include "DriverTestBase.h"
#include "TemporaryFolder.h"

namespace docserver::test {
namespace {
class ExportTest : public DriverTest
{
protected:
    // Runs mongoexport against the suite's server and this test's database. The arguments in extra
    // follow the connection arguments; the exit status is returned and what the tool printed lands
    // in output.
    int exportTool(const std::vector<std::string>& extra, std::string& output)
    {
        std::vector<std::string> argv{ServerProcess::executable("mongoexport"), "--host", "127.0.0.1",
                                      "--port", std::to_string(server->port()), "--db", dbName};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return runProgram(argv, output);
    }
};

TEST_F(ExportTest, WritesCsvWithHeaderQuotingAndNestedFields)
{
    insertMany("sounds", R"([
        {"_id": 1, "name": "Door, slam", "meta": {"sr": 48000}, "desc": "say \"hi\"\nnext", "userLib": ["c1"]},
        {"_id": 2, "name": "Rain", "meta": {}, "userLib": ["c2"]},
        {"_id": 3, "name": "Wind", "meta": {"sr": 44100}, "desc": "plain", "userLib": ["c1", "c2"]}])");
    harkwell::test::TemporaryFolder folder;
    const std::string out = folder.getChildFile("export.csv").getFullPathName().toStdString();
    std::string output;
    // Sound 2 fails both conditions: its userLib lacks c1 and "Rain" does not match ^(d|w). "Door,
    // slam" and "Wind" match although the pattern is lower case, because of the i option.
    const int status = exportTool({"--collection", "sounds", "--type=csv", "--fields", "name,meta.sr,desc,missing",
                                   "--query", R"J({"userLib": {"$in": ["c1"]}, "name": {"$regularExpression": {"pattern": "^(d|w)", "options": "i"}}})J",
                                   "--out", out},
                                  output);
    ASSERT_EQ(status, 0) << output;
    // A comma, a quote or a line break in a value forces quotes around it, and inner quotes are
    // doubled. The field "missing" is in no document, yet it keeps its column, hence the comma at
    // the end of each row.
    EXPECT_EQ(juce::File(out).loadFileAsString().toStdString(),
              "name,meta.sr,desc,missing\n"
              "\"Door, slam\",48000,\"say \"\"hi\"\"\nnext\",\n"
              "Wind,44100,plain,\n");

    // The legacy $regex form the application's driver renders works too.
    const int legacy = exportTool({"--collection", "sounds", "--type=csv", "--fields", "name",
                                   "--query", R"({"name": {"$regex": "^r", "$options": "i"}})", "--out", out},
                                  output);
    ASSERT_EQ(legacy, 0) << output;
    // Both runs write to the same path, so this also shows that the second export replaces the
    // first file instead of appending to it.
    EXPECT_EQ(juce::File(out).loadFileAsString().toStdString(), "name\nRain\n");
}

TEST_F(ExportTest, BadQueryJsonFailsWithAMessageAndWritesNothing)
{
    insertMany("sounds", R"([{"_id": 1}])");
    harkwell::test::TemporaryFolder folder;
    const auto out = folder.getChildFile("bad.csv");
    std::string output;
    // The query text breaks off after the colon, so it cannot be parsed. The absent file shows
    // that the tool gives up before it creates its output.
    const int status = exportTool({"--collection", "sounds", "--type=csv", "--fields", "name",
                                   "--query", "{\"name\": ", "--out", out.getFullPathName().toStdString()},
                                  output);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("not valid JSON"), std::string::npos) << output;
    EXPECT_FALSE(out.exists());
}

TEST_F(ExportTest, UnreachableServerFails)
{
    std::string output;
    // This test starts nothing on the port it picks, so the connection has to fail. It must end in
    // a nonzero status and some message, whose wording is left open.
    const int status = runProgram({ServerProcess::executable("mongoexport"), "--port", std::to_string(ServerProcess::freePort()),
                                   "--db", "x", "--collection", "y", "--type=csv", "--fields", "a"},
                                  output, 60000);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(output.empty());
}
} // namespace
} // namespace docserver::test
