// Storage failures seen over the wire. With test commands enabled, the
// "storageWriteFailure" fail point makes the server's storage writes fail:
// every write command must then answer with an error (never a result that
// claims success), the server keeps serving, and after kill -9 and a restart
// the data folder holds exactly the writes that were acknowledged.

#include "DriverTestBase.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>

namespace docserver::test {
namespace {
// Without this parameter the server does not know configureFailPoint at all, as the last test
// checks. Restarts after a kill leave it out.
const std::vector<std::string> testCommands{"--setParameter", "enableTestCommands=1"};

/** The documents of a command reply's first batch. */
std::vector<Doc> firstBatch(const Doc& reply)
{
    // An empty list comes back when the reply has no cursor.firstBatch array, so a failed command
    // looks like an empty result here; callers check the command itself.
    std::vector<Doc> out;
    bson_iter_t it, batch;
    // After the recursion the iterator it no longer walks the reply but the elements of the batch.
    if (bson_iter_init(&it, reply.get()) && bson_iter_find_descendant(&it, "cursor.firstBatch", &batch) && BSON_ITER_HOLDS_ARRAY(&batch) && bson_iter_recurse(&batch, &it))
    {
        while (bson_iter_next(&it))
        {
            uint32_t len = 0;
            const uint8_t* data = nullptr;
            bson_iter_document(&it, &len, &data);
            // The bytes belong to the reply, which callers reuse for later commands, so each
            // element is copied into a document of its own.
            out.emplace_back(bson_new_from_data(data, len));
        }
    }
    return out;
}

/** What the database holds: per collection, its index names and its
    documents in _id order, as text. Reads only, so it works while writes fail. */
std::map<std::string, std::string> contentsOf(Client& client, const std::string& db)
{
    // Only first batches are read, so a collection must fit into one. The largest in these tests
    // holds 19 documents.
    std::map<std::string, std::string> out;
    Doc reply;
    EXPECT_TRUE(client.command(db, R"({"listCollections": 1, "nameOnly": true})", reply)) << reply.str();
    for (const auto& entry : firstBatch(reply))
    {
        const std::string name = text(entry.get(), "name");
        Doc indexes, documents;
        EXPECT_TRUE(client.command(db, R"({"listIndexes": ")" + name + "\"}", indexes)) << indexes.str();
        EXPECT_TRUE(client.command(db, R"({"find": ")" + name + R"(", "sort": {"_id": 1}})", documents)) << documents.str();
        std::vector<std::string> indexNames;
        for (const auto& index : firstBatch(indexes))
            indexNames.push_back(text(index.get(), "name"));
        // Sorting makes the text independent of the order in which the server lists indexes.
        // Documents get their fixed order from the sort in the find command.
        std::sort(indexNames.begin(), indexNames.end());
        std::string content = "indexes " + joined(indexNames) + " documents";
        for (const auto& doc : firstBatch(documents))
            content += " " + doc.str();
        out[name] = content;
    }
    return out;
}

/** The contents as contentsOf writes them, from index names and documents in JSON. */
std::string contents(const std::vector<std::string>& indexNames, const std::vector<std::string>& documentsJson)
{
    // Must build the same text as contentsOf, which compares by plain string equality. The caller
    // therefore passes index names sorted and documents in _id order; sending the JSON through Doc
    // evens out spacing.
    std::string content = "indexes " + joined(indexNames) + " documents";
    for (const auto& json : documentsJson)
        content += " " + Doc(json).str();
    return content;
}

/** Success when the reply tells the client its write failed: ok 0, or write
    errors with nothing counted as written. */
::testing::AssertionResult isWriteFailure(bool commandOk, const Doc& reply)
{
    // A refused command must also carry a positive error code, so that a client can tell what went
    // wrong.
    if (!commandOk)
        return number(reply.get(), "code") > 0 ? ::testing::AssertionSuccess()
                                               : ::testing::AssertionFailure() << "no error code: " << reply.str();
    // Write errors arrive in a reply that is itself ok, so the counters decide: an entry in
    // writeErrors next to n of 1 would still claim a write. The nModified test is negated so that
    // any value not above 0 passes, NaN included.
    if (hasPath(reply.get(), "writeErrors") && number(reply.get(), "n") == 0 && !hasPath(reply.get(), "upserted") && !(number(reply.get(), "nModified") > 0))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the server claims success: " << reply.str();
}

// Stands apart from DriverTest because these tests need servers they can start with special
// parameters, kill and start again. Each test has one data folder, and all servers it starts open
// that folder, which is what lets a restarted one show what survived.
class FailPointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the paths below may stay
        // unset.
        if (std::getenv("DOCSERVER_TEST_URI") != nullptr)
            GTEST_SKIP() << "the storage fail point is this server's own";
        dbPath = folder.getChildFile("db").getFullPathName().toStdString();
        folder.getChildFile("db").createDirectory();
        logPath = folder.getChildFile("mongo.log").getFullPathName().toStdString();
    }

    /** mongod on the test's folder with the extra arguments; another port
        when a parallel test took the free one first. */
    std::unique_ptr<ServerProcess> startServer(const std::vector<std::string>& extra)
    {
        // Another process can take the port between freePort and the server's bind, so each of the
        // five attempts picks a new port and a new process object. The data folder stays the same.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            auto server = std::make_unique<ServerProcess>();
            if (server->startAndWait(dbPath, ServerProcess::freePort(), logPath, extra))
                return server;
        }
        // This marks the test as failed but does not end it, so callers must check for null before
        // they use the server.
        ADD_FAILURE() << "mongod did not start";
        return nullptr;
    }

    /** Sets the storage fail point's mode (JSON) and returns the reply's count. */
    static double setStorageFailure(Client& client, const std::string& modeJson)
    {
        // The command is sent to admin because it is refused on other databases. The count in the
        // reply covers the failures up to this request: arming a fresh server gives 0, and
        // switching off after one failed write gives 1.
        Doc reply;
        EXPECT_TRUE(client.command("admin", R"({"configureFailPoint": "storageWriteFailure", "mode": )" + modeJson + "}", reply))
            << reply.str();
        EXPECT_TRUE(hasPath(reply.get(), "count")) << reply.str();
        return number(reply.get(), "count");
    }

    harkwell::test::TemporaryFolder folder;
    std::string dbPath, logPath;
};

TEST_F(FailPointTest, WritesFailCleanlyWhileStorageFailsAndOnlyAcknowledgedOnesSurviveKill9)
{
    // Each case sends a write that must fail and then a similar one that must succeed. The state
    // is compared after each failure, at the end of each mode, and once more after kill -9 and a
    // restart.
    struct WriteCase
    {
        const char* what;
        const char* failing;    // while storage fails: an error reply, nothing changed
        const char* afterwards; // then, on the same connection: acknowledged
    };
    // The cases run in this order on the same collection c and build on each other. For
    // dropIndexes and drop both commands are identical: the second can succeed only if the failed
    // first one left the index or collection in place.
    const WriteCase cases[] = {
        {"insert", R"({"insert": "c", "documents": [{"_id": 10, "v": 10}]})",
         R"({"insert": "c", "documents": [{"_id": 11, "v": 11}]})"},
        {"insert into a new collection", R"({"insert": "fresh", "documents": [{"_id": 1}]})",
         R"({"insert": "made", "documents": [{"_id": 1}]})"},
        {"update", R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"v": 100}}}]})",
         R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"w": 1}}}]})"},
        {"multi update", R"({"update": "c", "updates": [{"q": {}, "u": {"$inc": {"v": 1000}}, "multi": true}]})",
         R"({"update": "c", "updates": [{"q": {"_id": 2}, "u": {"$inc": {"v": 1}}}]})"},
        {"upsert", R"({"update": "c", "updates": [{"q": {"_id": 30}, "u": {"$set": {"v": 30}}, "upsert": true}]})",
         R"({"update": "c", "updates": [{"q": {"_id": 31}, "u": {"$set": {"v": 31}}, "upsert": true}]})"},
        {"delete", R"({"delete": "c", "deletes": [{"q": {"_id": 2}, "limit": 1}]})",
         R"({"delete": "c", "deletes": [{"q": {"_id": 3}, "limit": 1}]})"},
        {"createIndexes", R"({"createIndexes": "c", "indexes": [{"key": {"f": 1}, "name": "f_1"}]})",
         R"({"createIndexes": "c", "indexes": [{"key": {"g": 1}, "name": "g_1"}]})"},
        {"dropIndexes", R"({"dropIndexes": "c", "index": "v_1"})", R"({"dropIndexes": "c", "index": "v_1"})"},
        {"create", R"({"create": "failed"})", R"({"create": "empty"})"},
        {"drop", R"({"drop": "gone"})", R"({"drop": "gone"})"},
    };
    // The sum of the setup and the afterwards commands. In c, document 2 starts with v 2 and gains
    // 1, document 3 is deleted, 11 and 31 are added, and index g_1 takes the place of v_1. The
    // names fresh and failed must not appear, since only failing commands used them, and gone has
    // been dropped.
    const std::map<std::string, std::string> acknowledged = {
        {"c", contents({"_id_", "g_1"}, {R"({"_id": 1, "v": 1, "w": 1})", R"({"_id": 2, "v": 3})",
                                         R"({"_id": 11, "v": 11})", R"({"_id": 31, "v": 31})"})},
        {"empty", contents({"_id_"}, {})},
        {"made", contents({"_id_"}, {R"({"_id": 1})"})},
    };
    // Every storage write fails until turned off; or only the next one, so
    // that a command's later writes (the commit) succeed and the failed
    // statement itself must be reported.
    struct Mode
    {
        const char* db;
        const char* mode;
        bool turnOff;
    };
    // Each mode has a database of its own, so both can start from the same documents on one
    // server. The mode "once" needs no turning off: the failing command must use up its single
    // failure, or the command after it would fail instead.
    const Mode modes[] = {{"always", R"("alwaysOn")", true}, {"once", R"({"times": 1})", false}};

    auto server = startServer(testCommands);
    ASSERT_NE(server, nullptr);
    Client client(server->uri());
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(mode.mode);
        Doc reply;
        // The setup runs while the fail point is off, so these writes count as acknowledged.
        ASSERT_TRUE(client.command(mode.db, R"({"insert": "c", "documents": [{"_id": 1, "v": 1}, {"_id": 2, "v": 2}, {"_id": 3, "v": 3}]})", reply));
        ASSERT_TRUE(client.command(mode.db, R"({"createIndexes": "c", "indexes": [{"key": {"v": 1}, "name": "v_1"}]})", reply));
        ASSERT_TRUE(client.command(mode.db, R"({"create": "gone"})", reply));
        for (const auto& write : cases)
        {
            SCOPED_TRACE(write.what);
            // Taken before the fail point is armed and compared while "always" is still in force,
            // so the comparison also proves that reads do not depend on storage writes.
            const auto before = contentsOf(client, mode.db);
            setStorageFailure(client, mode.mode);
            const bool ok = client.command(mode.db, write.failing, reply);
            EXPECT_TRUE(isWriteFailure(ok, reply));
            EXPECT_EQ(contentsOf(client, mode.db), before) << "reads are served and show no trace of the failed write";
            if (mode.turnOff)
                setStorageFailure(client, R"("off")");
            // Uses the same client as the failed write, which shows that the failure left neither
            // the connection nor the server stuck.
            EXPECT_TRUE(client.command(mode.db, write.afterwards, reply)) << reply.str();
            EXPECT_FALSE(hasPath(reply.get(), "writeErrors")) << reply.str();
        }
        EXPECT_EQ(contentsOf(client, mode.db), acknowledged);
    }

    // SIGKILL gives the server no chance to flush or shut down, so what is found later was already
    // stored when it was acknowledged.
    server->signal(SIGKILL);
    // An end by signal is reported as -2 minus the signal number, so -11 for SIGKILL, which is 9.
    // The wait also ensures that the old process is gone before a new one opens the folder.
    EXPECT_EQ(server->waitForExit(10000), -2 - SIGKILL);
    auto restarted = startServer({});
    ASSERT_NE(restarted, nullptr);
    // The old client is tied to the dead server, and the restarted one may listen on another port,
    // so a new client is needed.
    Client again(restarted->uri());
    for (const auto& mode : modes)
        EXPECT_EQ(contentsOf(again, mode.db), acknowledged) << mode.mode;
}

TEST_F(FailPointTest, ALargeUpdateCommandReportsAFailedWriteAtItsStatement)
{
    // Commands this large store their writes behind the statements: a
    // storage write that fails must still be reported for its own statement,
    // with nothing of it counted, and an ordered command must stop there.
    auto server = startServer(testCommands);
    ASSERT_NE(server, nullptr);
    Client client(server->uri());
    // Statement 0 sets v to 1 on document 1, which already holds it, and so on up to statement 4.
    // Statement i from 5 on upserts _id 100 + i, so statement 5 makes 105 and statement 19 makes
    // 119.
    std::string updates;
    // statements 0-4 match a stored document and change nothing (no write),
    // statement 5's insert is the first write, statements 6-19 insert too
    for (int i = 0; i < 20; ++i)
        updates += (i > 0 ? "," : "") + (i < 5 ? R"({"q": {"_id": )" + std::to_string(i + 1) + R"(}, "u": {"$set": {"v": )" + std::to_string(i + 1) + "}}}"
                                               : R"({"q": {"_id": )" + std::to_string(100 + i) + R"(}, "u": {"$set": {"v": )" + std::to_string(i) + R"(}}, "upsert": true})");
    std::map<std::string, std::string> acknowledged;
    // Both rounds send the same statements to one server but to separate databases, so the second
    // starts from the same five documents.
    for (const bool ordered : {true, false})
    {
        SCOPED_TRACE(ordered ? "ordered" : "unordered");
        const std::string db = ordered ? "ordered" : "unordered";
        Doc reply;
        ASSERT_TRUE(client.command(db, R"({"insert": "c", "documents": [{"_id": 1, "v": 1}, {"_id": 2, "v": 2}, {"_id": 3, "v": 3},
                                                                         {"_id": 4, "v": 4}, {"_id": 5, "v": 5}]})",
                                   reply));
        std::vector<std::string> expected;
        for (int i = 1; i <= 5; ++i)
            expected.push_back(R"({"_id": )" + std::to_string(i) + R"(, "v": )" + std::to_string(i) + "}");
        // Armed after the inserts, so that the one failure is left for the update. The first five
        // statements write nothing and must not use it up.
        setStorageFailure(client, R"({"times": 1})");
        // The command as a whole still answers ok; the failure shows only in writeErrors.
        ASSERT_TRUE(client.command(db, R"({"update": "c", "ordered": )" + std::string(ordered ? "true" : "false") + R"(, "updates": [)" + updates + "]}", reply));
        EXPECT_EQ(number(reply.get(), "writeErrors.0.index"), 5) << reply.str();
        EXPECT_FALSE(hasPath(reply.get(), "writeErrors.1")) << reply.str();
        EXPECT_EQ(number(reply.get(), "nModified"), 0) << reply.str();
        if (ordered)
        {
            // n counts matched documents even when nothing changes, so statements 0 to 4 give 5.
            // Statement 5 stops the command, and no upsert follows.
            EXPECT_EQ(number(reply.get(), "n"), 5) << reply.str();
            EXPECT_FALSE(hasPath(reply.get(), "upserted")) << reply.str();
        }
        else
        {
            // Statements 6 to 19 still run, which adds 14 upserts to the 5 matches. Positions in
            // upserted count successes while index names the statement, so entry 0 is statement 6
            // and entry 13 is statement 19 with _id 119.
            EXPECT_EQ(number(reply.get(), "n"), 5 + 14) << reply.str();
            EXPECT_EQ(number(reply.get(), "upserted.0.index"), 6) << reply.str();
            EXPECT_EQ(number(reply.get(), "upserted.13.index"), 19) << reply.str();
            EXPECT_EQ(number(reply.get(), "upserted.13._id"), 119) << reply.str();
            EXPECT_FALSE(hasPath(reply.get(), "upserted.14")) << reply.str();
            // Starts at 6 because statement 5 failed, so document 105 must not exist. The new ids
            // follow the first five, which keeps the list in _id order as contents needs.
            for (int i = 6; i < 20; ++i)
                expected.push_back(R"({"_id": )" + std::to_string(100 + i) + R"(, "v": )" + std::to_string(i) + "}");
        }
        acknowledged[db] = contents({"_id_"}, expected);
        EXPECT_EQ(contentsOf(client, db)["c"], acknowledged[db]);
    }

    // Both databases are checked again after the kill, so a write stored late but already
    // acknowledged would be noticed as missing.
    server->signal(SIGKILL);
    EXPECT_EQ(server->waitForExit(10000), -2 - SIGKILL);
    auto restarted = startServer({});
    ASSERT_NE(restarted, nullptr);
    Client again(restarted->uri());
    for (const auto& [db, content] : acknowledged)
        EXPECT_EQ(contentsOf(again, db)["c"], content) << db;
}

TEST_F(FailPointTest, TimesModeFailsTheNextWritesOnlyAndCountsThem)
{
    auto server = startServer(testCommands);
    ASSERT_NE(server, nullptr);
    Client client(server->uri());
    Doc reply;
    ASSERT_TRUE(client.command("t", R"({"create": "c"})", reply));
    // A new server has failed nothing yet, so the count starts at 0.
    EXPECT_EQ(setStorageFailure(client, R"({"times": 1})"), 0);

    // The driver's own write helpers see the failed statement.
    mongoc_collection_t* collection = mongoc_client_get_collection(client.get(), "t", "c");
    bson_error_t error;
    Doc first(R"({"_id": 1})"), second(R"({"_id": 2})");
    EXPECT_FALSE(mongoc_collection_insert_one(collection, first.get(), nullptr, nullptr, &error));
    EXPECT_NE(error.code, 0u);
    // The single failure was spent on the first document, so this insert goes through although the
    // fail point was not switched off.
    EXPECT_TRUE(mongoc_collection_insert_one(collection, second.get(), nullptr, nullptr, &error)) << error.message;
    // Released before client, from which the handle came, leaves scope.
    mongoc_collection_destroy(collection);

    const double afterOne = setStorageFailure(client, R"("off")");
    EXPECT_EQ(afterOne, 1);
    setStorageFailure(client, R"("alwaysOn")");
    // The reply is passed by reference and the command finishes before isWriteFailure runs, so the
    // check sees the new reply whichever argument is evaluated first.
    EXPECT_TRUE(isWriteFailure(client.command("t", R"({"insert": "c", "documents": [{"_id": 3}]})", reply), reply));
    // The count carries on across mode changes. Just an increase is required, because one command
    // may try more than one storage write.
    EXPECT_GT(setStorageFailure(client, R"("off")"), afterOne);
    ASSERT_TRUE(client.command("t", R"({"find": "c"})", reply));
    // Documents 1 and 3 were refused, so document 2 is the one left.
    EXPECT_EQ(firstBatch(reply).size(), 1u);
}

TEST_F(FailPointTest, RefusesBadRequestsAsMongodDoes)
{
    auto server = startServer(testCommands);
    ASSERT_NE(server, nullptr);
    Client client(server->uri());

    struct BadRequest
    {
        const char* db;
        const char* command;
        int code;
        const char* message;
    };
    // Each entry breaks one rule: an unknown name, the wrong database, a missing or unknown mode,
    // a wrong type, or a number out of range. The value 2147483648 is one more than a signed
    // 32-bit integer can hold. A null message means that only the code is compared.
    const BadRequest cases[] = {
        {"admin", R"({"configureFailPoint": "noSuchPoint", "mode": "alwaysOn"})", 266, "noSuchPoint not found"},
        {"t", R"({"configureFailPoint": "storageWriteFailure", "mode": "alwaysOn"})", 13,
         "configureFailPoint may only be run against the admin database."},
        {"admin", R"({"configureFailPoint": "storageWriteFailure"})", 20, "When setting a failpoint, you must supply a 'mode'"},
        {"admin", R"({"configureFailPoint": "storageWriteFailure", "mode": "sometimes"})", 2, "unknown mode: sometimes"},
        {"admin", R"({"configureFailPoint": "storageWriteFailure", "mode": 1})", 14, "'mode' must be a string or JSON object"},
        {"admin", R"({"configureFailPoint": "storageWriteFailure", "mode": {"times": -1}})", 2,
         "'times' option to 'mode' must be positive"},
        {"admin", R"({"configureFailPoint": "storageWriteFailure", "mode": {"times": 2147483648}})", 2,
         "'times' option to 'mode' is too large"},
        {"admin", R"({"configureFailPoint": "storageWriteFailure", "mode": {"times": "2"}})", 14,
         "Expected field \"times\" to have numeric type, but found string"},
        {"admin", R"({"configureFailPoint": "storageWriteFailure", "mode": {"often": 2}})", 2,
         "'mode' must be one of 'off', 'alwaysOn', '{times:n}', '{skip:n}' or '{activationProbability:p}'"},
        {"admin", R"({"configureFailPoint": "storageWriteFailure", "mode": {"skip": 2}})", 2, nullptr},
        {"admin", R"({"configureFailPoint": "storageWriteFailure", "mode": "alwaysOn", "data": 3})", 14,
         "the 'data' option must be a JSON object"},
    };
    for (const auto& bad : cases)
    {
        SCOPED_TRACE(bad.command);
        Doc reply;
        EXPECT_FALSE(client.command(bad.db, bad.command, reply));
        EXPECT_EQ(number(reply.get(), "code"), bad.code) << reply.str();
        if (bad.message != nullptr)
        {
            EXPECT_EQ(text(reply.get(), "errmsg"), bad.message);
        }
    }
    Doc reply;
    client.command("admin", R"({"configureFailPoint": "nope", "mode": "off"})", reply);
    // An unknown name is refused even with the mode "off", which would change nothing.
    EXPECT_EQ(text(reply.get(), "codeName"), "FailPointSetFailed");
    // none of them turned the fail point on
    EXPECT_TRUE(client.command("t", R"({"insert": "c", "documents": [{"_id": 1}]})", reply));
    EXPECT_FALSE(hasPath(reply.get(), "writeErrors")) << reply.str();
}

TEST_F(FailPointTest, IsAnUnknownCommandUnlessTestCommandsAreEnabled)
{
    // The parameter left out, set to 0 and set to false must all behave alike, with the value
    // given either as a separate argument or after an equals sign.
    const std::vector<std::vector<std::string>> startups = {
        {},
        {"--setParameter", "enableTestCommands=0"},
        {"--setParameter=enableTestCommands=false"},
    };
    for (const auto& extra : startups)
    {
        // back() must not be called on an empty list, so the first startup gets a label of its
        // own.
        SCOPED_TRACE(extra.empty() ? "no parameter" : extra.back());
        auto server = startServer(extra);
        ASSERT_NE(server, nullptr);
        Client client(server->uri());
        Doc reply;
        EXPECT_FALSE(client.command("admin", R"({"configureFailPoint": "storageWriteFailure", "mode": "alwaysOn"})", reply));
        // Code 59 is the server's CommandNotFound, the same answer as for any command that does
        // not exist.
        EXPECT_EQ(number(reply.get(), "code"), 59);
        EXPECT_EQ(text(reply.get(), "errmsg"), "no such command: 'configureFailPoint'");
        // All startups share one data folder, so the document carries no _id: each insert gets a
        // generated one and cannot collide with an earlier round's.
        EXPECT_TRUE(client.command("t", R"({"insert": "c", "documents": [{}]})", reply));
        EXPECT_FALSE(hasPath(reply.get(), "writeErrors")) << reply.str();
    }

    // The "--name=value" form enables them too.
    auto server = startServer({"--setParameter=enableTestCommands=1"});
    ASSERT_NE(server, nullptr);
    Client client(server->uri());
    Doc reply;
    // The mode "off" is enough to show that the command is known, without making any write fail.
    EXPECT_TRUE(client.command("admin", R"({"configureFailPoint": "storageWriteFailure", "mode": "off"})", reply)) << reply.str();
}
} // namespace
} // namespace docserver::test
