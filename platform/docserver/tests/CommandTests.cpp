// Every command of the server through libmongoc, with the reply shapes
// mongod gives.

#include "DriverTestBase.h"

#include <atomic>
#include <thread>

namespace docserver::test {
namespace {
// Adds nothing to DriverTest, whose helpers do the work. The tests pass false as the last argument
// of run or runOn where they expect the command itself to fail and then look at the error code.
class CommandTest : public DriverTest
{
};

// Checks what a driver needs before anything else works: the handshake in its old and new forms,
// the version and the status figures.
TEST_F(CommandTest, HandshakeAndServerDescription)
{
    Doc hello = runOn("admin", R"({"hello": 1})");
    EXPECT_EQ(number(hello.get(), "isWritablePrimary"), 1);
    EXPECT_EQ(number(hello.get(), "maxWireVersion"), 9);
    EXPECT_EQ(number(hello.get(), "maxBsonObjectSize"), 16777216);
    // Both spellings of the old command are accepted, and the reply field is lower case in each
    // case.
    Doc isMaster = runOn("admin", R"({"ismaster": 1})");
    EXPECT_EQ(number(isMaster.get(), "ismaster"), 1);
    Doc isMaster2 = runOn("admin", R"({"isMaster": 1})");
    EXPECT_EQ(number(isMaster2.get(), "ismaster"), 1);

    Doc build = runOn("admin", R"({"buildInfo": 1})");
    EXPECT_EQ(text(build.get(), "version"), "4.4.18");
    // Paths are dotted, with array positions as numbers: versionArray.2 is the third part of
    // 4.4.18.
    EXPECT_EQ(number(build.get(), "versionArray.2"), 18);
    Doc status = runOn("admin", R"({"serverStatus": 1})");
    EXPECT_EQ(text(status.get(), "version"), "4.4.18");
    // The connection that asks is itself counted, so 1 is the least possible. Resident memory is
    // in whole MiB, so 0 would mean it could not be read.
    EXPECT_GE(number(status.get(), "connections.current"), 1);
    EXPECT_GE(number(status.get(), "mem.resident"), 1);
    runOn("admin", R"({"ping": 1})");
    runOn("admin", R"({"endSessions": [{"id": {"$binary": {"base64": "AAAAAAAAAAAAAAAAAAAAAA==", "subType": "04"}}}]})");

    if (!server->isExternal())
    {
        Doc opts = runOn("admin", R"({"getCmdLineOpts": 1})");
        EXPECT_NE(text(opts.get(), "parsed.storage.dbPath"), "<missing>");
        EXPECT_EQ(number(opts.get(), "parsed.net.port"), server->port());
        EXPECT_TRUE(hasPath(opts.get(), "argv.0"));
    }
    // Sent to the test's own database instead of admin, which is refused with 13, Unauthorized.
    Doc notAdmin = run(R"({"getCmdLineOpts": 1})", false);
    EXPECT_EQ(number(notAdmin.get(), "code"), 13);
}

// Follows one database from its first collection to its removal. alpha is made by an explicit
// create and beta by an insert, so both ways of making a collection are covered.
TEST_F(CommandTest, DatabasesAndCollections)
{
    run(R"({"create": "alpha"})");
    insertMany("beta", R"([{"_id": 1}])");
    Doc exists = run(R"({"create": "alpha"})", false);
    EXPECT_EQ(number(exists.get(), "code"), 48);
    EXPECT_EQ(text(exists.get(), "codeName"), "NamespaceExists");

    // The driver's own helpers.
    bson_error_t error;
    char** names = mongoc_client_get_database_names_with_opts(client->get(), nullptr, &error);
    ASSERT_NE(names, nullptr) << error.message;
    bool found = false;
    // The list ends with a null pointer, and bson_strfreev frees the strings together with the
    // array.
    for (char** n = names; *n != nullptr; ++n)
        found = found || dbName == *n;
    bson_strfreev(names);
    EXPECT_TRUE(found);

    Doc list = runOn("admin", R"({"listDatabases": 1})");
    // The sizes appear only because nameOnly is not set in this request.
    EXPECT_TRUE(hasPath(list.get(), "totalSize"));
    EXPECT_TRUE(hasPath(list.get(), "databases.0.sizeOnDisk"));
    EXPECT_TRUE(hasPath(list.get(), "databases.0.empty"));
    // The filter works together with nameOnly because the name is still part of the entry. The
    // missing second element proves that the other databases were left out.
    Doc filtered = runOn("admin", R"({"listDatabases": 1, "nameOnly": true, "filter": {"name": ")" + dbName + R"("}})");
    EXPECT_EQ(text(filtered.get(), "databases.0.name"), dbName);
    EXPECT_FALSE(hasPath(filtered.get(), "databases.1"));

    mongoc_database_t* database = mongoc_client_get_database(client->get(), dbName.c_str());
    char** collectionNames = mongoc_database_get_collection_names_with_opts(database, nullptr, &error);
    ASSERT_NE(collectionNames, nullptr) << error.message;
    int count = 0;
    for (char** n = collectionNames; *n != nullptr; ++n)
        ++count;
    bson_strfreev(collectionNames);
    // alpha and beta, and no internal collection besides them.
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(mongoc_database_has_collection(database, "alpha", &error));
    EXPECT_FALSE(mongoc_database_has_collection(database, "gamma", &error));
    mongoc_database_destroy(database);

    Doc listed = run(R"({"listCollections": 1, "filter": {"name": "beta"}})");
    EXPECT_EQ(text(listed.get(), "cursor.firstBatch.0.name"), "beta");
    EXPECT_EQ(text(listed.get(), "cursor.firstBatch.0.type"), "collection");
    EXPECT_EQ(text(listed.get(), "cursor.ns"), dbName + ".$cmd.listCollections");

    Doc dropped = run(R"({"drop": "beta"})");
    // Only the index on _id existed, so the count before the drop is 1.
    EXPECT_EQ(number(dropped.get(), "nIndexesWas"), 1);
    EXPECT_EQ(text(dropped.get(), "ns"), dbName + ".beta");
    // The first drop must have taken effect: the second finds no collection and gives 26,
    // NamespaceNotFound.
    Doc missing = run(R"({"drop": "beta"})", false);
    EXPECT_EQ(number(missing.get(), "code"), 26);

    run(R"({"dropDatabase": 1})");
    // With its last data gone the database is no longer listed, so the filter leaves an empty
    // array.
    Doc after = runOn("admin", R"({"listDatabases": 1, "filter": {"name": ")" + dbName + R"("}})");
    EXPECT_FALSE(hasPath(after.get(), "databases.0"));
}

// Takes a collection's indexes through making, listing, enforcing and dropping. The expected
// counts build on each other, so a step moved or added changes the numbers after it.
TEST_F(CommandTest, Indexes)
{
    Doc created = run(R"({"createIndexes": "snd", "indexes": [
        {"key": {"name": 1}, "name": "name_1", "unique": true},
        {"key": {"a": 1, "b": -1}, "name": "a_1_b_-1"},
        {"key": {"searchable": "text"}, "name": "searchable_text"}]})");
    // snd did not exist, so it is made here with its _id index: 1 index before, and 4 after the
    // three new ones.
    EXPECT_EQ(number(created.get(), "createdCollectionAutomatically"), 1);
    EXPECT_EQ(number(created.get(), "numIndexesBefore"), 1);
    EXPECT_EQ(number(created.get(), "numIndexesAfter"), 4);
    // Asking for an identical index changes nothing: the count stays 4 and a note says so.
    Doc again = run(R"({"createIndexes": "snd", "indexes": [{"key": {"name": 1}, "name": "name_1", "unique": true}]})");
    EXPECT_EQ(text(again.get(), "note"), "all indexes already exist");
    EXPECT_EQ(number(again.get(), "numIndexesAfter"), 4);

    Doc list = run(R"({"listIndexes": "snd"})");
    EXPECT_EQ(text(list.get(), "cursor.firstBatch.0.name"), "_id_");
    EXPECT_EQ(number(list.get(), "cursor.firstBatch.1.unique"), 1);

    insertMany("snd", R"([{"name": "a"}])");
    // Inserts are ordered by default: "b" is stored, "a" breaks the unique index at position 1,
    // and "c" is not tried, which leaves n at 1.
    Doc dup = run(R"({"insert": "snd", "documents": [{"name": "b"}, {"name": "a"}, {"name": "c"}]})");
    EXPECT_EQ(number(dup.get(), "n"), 1);
    EXPECT_EQ(number(dup.get(), "writeErrors.0.index"), 1);
    EXPECT_EQ(number(dup.get(), "writeErrors.0.code"), 11000);
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(text(dup.get(), "writeErrors.0.errmsg").rfind("E11000 duplicate key error", 0), 0u);

    // An index specification must have a name; the server does not make one up from the key.
    Doc bad = run(R"({"createIndexes": "snd", "indexes": [{"key": {"x": 1}}]})", false);
    EXPECT_EQ(number(bad.get(), "code"), 40414);

    // nIndexesWas is the count before the drop, so it reads 4 here and 3 for the next drop, which
    // picks its index by key instead of by name.
    Doc dropped = run(R"({"dropIndexes": "snd", "index": "a_1_b_-1"})");
    EXPECT_EQ(number(dropped.get(), "nIndexesWas"), 4);
    Doc byKey = run(R"({"dropIndexes": "snd", "index": {"name": 1}})");
    EXPECT_EQ(number(byKey.get(), "nIndexesWas"), 3);
    Doc notFound = run(R"({"dropIndexes": "snd", "index": "nope"})", false);
    EXPECT_EQ(number(notFound.get(), "code"), 27);
    // The star drops every index except the one on _id, so the list below has no second entry.
    run(R"({"dropIndexes": "snd", "index": "*"})");
    Doc only = run(R"({"listIndexes": "snd"})");
    EXPECT_FALSE(hasPath(only.get(), "cursor.firstBatch.1"));
    Doc noColl = run(R"({"listIndexes": "nothere"})", false);
    EXPECT_EQ(number(noColl.get(), "code"), 26);
}

// Runs a table of write commands and compares counts and error positions. The rows share one
// collection and rely on what earlier rows left in it, so their order is part of the test.
TEST_F(CommandTest, WritesCountAndReportErrorsOrderedAndUnordered)
{
    insertMany("w", R"([{"_id": 1, "v": 1}, {"_id": 2, "v": 2}, {"_id": 3, "v": 3}])");

    struct Case
    {
        const char* command;
        int n;
        // -1 leaves the field unchecked, for commands whose reply has no such count.
        int nModified;
        // -1 demands that the reply has no writeErrors at all.
        int errorIndex;
        // -1 leaves upserts unchecked; it does not demand that there are none.
        int upsertedIndex;
    };
    // In the third row documents 2 and 3 match $gte 2, but 2 already holds the value, so n is 2
    // and nModified 1. In the fourth an upsert and a match both count in n, while only the match
    // counts as modified. The same pair of updates then runs twice: ordered it stops at the bad
    // $inc with n 0, unordered it goes on and reaches 1.
    const Case cases[] = {
        {R"({"insert": "w", "documents": [{"_id": 4}, {"_id": 1}, {"_id": 5}]})", 1, -1, 1, -1},
        {R"({"insert": "w", "documents": [{"_id": 6}, {"_id": 1}, {"_id": 7}], "ordered": false})", 2, -1, 1, -1},
        {R"({"update": "w", "updates": [{"q": {"v": {"$gte": 2}}, "u": {"$set": {"v": 2}}, "multi": true}]})", 2, 1, -1, -1},
        {R"({"update": "w", "updates": [{"q": {"_id": 99}, "u": {"$set": {"v": 9}}, "upsert": true},
                                           {"q": {"_id": 1}, "u": {"$inc": {"v": 1}}}]})",
         2, 1, -1, 0},
        {R"({"update": "w", "updates": [{"q": {"_id": 1}, "u": {"$inc": {"v": "x"}}}, {"q": {"_id": 2}, "u": {"$set": {"w": 1}}}]})", 0, 0, 0, -1},
        {R"({"update": "w", "updates": [{"q": {"_id": 1}, "u": {"$inc": {"v": "x"}}}, {"q": {"_id": 2}, "u": {"$set": {"w": 1}}}], "ordered": false})", 1, 1, 0, -1},
        {R"({"delete": "w", "deletes": [{"q": {"_id": {"$in": [4, 6, 7]}}, "limit": 0}]})", 3, -1, -1, -1},
        {R"({"delete": "w", "deletes": [{"q": {}, "limit": 1}]})", 1, -1, -1, -1},
        {R"({"delete": "absent", "deletes": [{"q": {}, "limit": 0}]})", 0, -1, -1, -1},
        {R"({"update": "absent", "updates": [{"q": {"a": 1}, "u": {"$set": {"b": 1}}}]})", 0, 0, -1, -1},
    };
    for (const auto& c : cases)
    {
        // Refused statements do not make the command fail: the errors are part of an ordinary
        // reply.
        Doc reply = run(c.command);
        EXPECT_EQ(number(reply.get(), "n"), c.n) << c.command << " → " << reply.str();
        if (c.nModified >= 0)
        {
            EXPECT_EQ(number(reply.get(), "nModified"), c.nModified) << c.command;
        }
        if (c.errorIndex >= 0)
        {
            EXPECT_EQ(number(reply.get(), "writeErrors.0.index"), c.errorIndex) << c.command;
        }
        else
        {
            EXPECT_FALSE(hasPath(reply.get(), "writeErrors")) << c.command << " → " << reply.str();
        }
        if (c.upsertedIndex >= 0)
        {
            EXPECT_EQ(number(reply.get(), "upserted.0.index"), c.upsertedIndex) << c.command;
            EXPECT_TRUE(hasPath(reply.get(), "upserted.0._id")) << c.command;
        }
    }

    // A limit must be 0 or 1. A bad one belongs to its statement and is listed in writeErrors,
    // whereas the empty batch below fails the whole command with 16.
    Doc badLimit = run(R"({"delete": "w", "deletes": [{"q": {}, "limit": 5}]})");
    EXPECT_EQ(number(badLimit.get(), "writeErrors.0.code"), 9);
    Doc empty = run(R"({"insert": "w", "documents": []})", false);
    EXPECT_EQ(number(empty.get(), "code"), 16);
}

// Sends the same mixed bulk twice through the driver, ordered and then unordered, with a duplicate
// _id as its second operation.
TEST_F(CommandTest, BulkOperationsThroughTheDriver)
{
    mongoc_collection_t* coll = collection("bulk");
    for (const bool ordered : {true, false})
    {
        Doc options(ordered ? R"({"ordered": true})" : R"({"ordered": false})");
        mongoc_bulk_operation_t* bulk = mongoc_collection_create_bulk_operation_with_opts(coll, options.get());
        Doc a(R"({"_id": "a", "n": 1})"), dupe(R"({"_id": "a"})"), b(R"({"_id": "b", "n": 2})");
        Doc sel(R"({"_id": "c"})"), upd(R"({"$set": {"n": 3}, "$setOnInsert": {"fresh": true}})"), upsert(R"({"upsert": true})");
        Doc delSel(R"({"_id": "b"})");
        mongoc_bulk_operation_insert_with_opts(bulk, a.get(), nullptr, nullptr);
        mongoc_bulk_operation_insert_with_opts(bulk, dupe.get(), nullptr, nullptr);
        mongoc_bulk_operation_insert_with_opts(bulk, b.get(), nullptr, nullptr);
        mongoc_bulk_operation_update_one_with_opts(bulk, sel.get(), upd.get(), upsert.get(), nullptr);
        mongoc_bulk_operation_remove_one_with_opts(bulk, delSel.get(), nullptr, nullptr);
        bson_t reply;
        bson_error_t error;
        // The driver returns 0 when any operation failed and still fills in the reply, which has
        // to be destroyed in either case.
        const uint32_t ok = mongoc_bulk_operation_execute(bulk, &reply, &error);
        EXPECT_EQ(ok, 0u) << "the duplicate _id is an error";
        EXPECT_EQ(error.code, 11000u);
        if (ordered)
        {
            // Only "a" went in: the duplicate stops the insert of "b" and also the update and the
            // removal queued behind it.
            EXPECT_EQ(number(&reply, "nInserted"), 1);
            EXPECT_EQ(number(&reply, "nUpserted"), 0);
        }
        else
        {
            // Here "a" and "b" are stored, "c" is upserted and "b" removed again; only the
            // duplicate at position 1 is reported.
            EXPECT_EQ(number(&reply, "nInserted"), 2);
            EXPECT_EQ(number(&reply, "nUpserted"), 1);
            EXPECT_EQ(number(&reply, "nRemoved"), 1);
            EXPECT_EQ(number(&reply, "writeErrors.0.index"), 1);
        }
        bson_destroy(&reply);
        mongoc_bulk_operation_destroy(bulk);
        // Empties the collection, or the second round would find "a" already there and its counts
        // would be off.
        run(R"({"delete": "bulk", "deletes": [{"q": {}, "limit": 0}]})");
    }
}

TEST_F(CommandTest, LargeUpdateCommandsSeeTheirOwnWritesAndStopAtARefusal)
{
    // Commands this large are prepared on other threads while they run:
    // every statement must still see what the statements before it wrote,
    // and an ordered command must stop at the first refusal.
    run(R"({"createIndexes": "big", "indexes": [{"key": {"u": 1}, "name": "u_1", "unique": true},
                                                  {"key": {"p": 1}, "name": "p_1"}, {"key": {"tags": 1}, "name": "tags_1"}]})");
    // Builds one upsert that finds its document by path and gives it an id, a number and two tags.
    // For example, path 7 with id157 and n 157 gets the tags "t1" and "all", since 157 % 3 is 1.
    auto upsert = [](int path, const std::string& id, int n) {
        return R"({"q": {"p": "path)" + std::to_string(path) + R"("}, "u": {"$set": {"u": ")" + id + R"(", "n": )" + std::to_string(n) + R"(, "tags": ["t)" + std::to_string(n % 3) + R"(", "all"]}}, "upsert": true})";
    };
    for (const bool ordered : {true, false})
    {
        SCOPED_TRACE(ordered ? "ordered" : "unordered");
        // Both rounds use the same ids, so the second must start from an empty collection; its
        // indexes stay.
        run(R"({"delete": "big", "deletes": [{"q": {}, "limit": 0}]})");
        std::string updates;
        // 150 new paths, then 50 of them again (updated, not inserted)
        for (int i = 0; i < 200; ++i)
            updates += (i > 0 ? "," : "") + upsert(i % 150, "id" + std::to_string(i), i);
        // a new path with an id path 60 holds: refused
        updates += "," + upsert(500, "id60", 500);
        // more new paths: stored only when the command is unordered
        for (int i = 0; i < 20; ++i)
            updates += "," + upsert(600 + i, "late" + std::to_string(i), 600 + i);
        // The command holds 200 + 1 + 20 = 221 statements, far above the 16 from which update
        // prepares statements ahead, and the collection exists because its indexes were made
        // first.
        Doc reply = run(R"({"update": "big", "ordered": )" + std::string(ordered ? "true" : "false") + R"(, "updates": [)" + updates + "]}");
        const int late = ordered ? 0 : 20;
        // 150 upserts and 50 updates of existing documents make 200; the late ones add 20 when the
        // command goes on after the refusal.
        EXPECT_EQ(number(reply.get(), "n"), 200 + late);
        EXPECT_EQ(number(reply.get(), "nModified"), 50);
        // The refused statement follows statements 0 to 199. Path 60 is written only once, so it
        // still holds id60 when the new path asks for it.
        EXPECT_EQ(number(reply.get(), "writeErrors.0.index"), 200);
        EXPECT_EQ(number(reply.get(), "writeErrors.0.code"), 11000);
        EXPECT_FALSE(hasPath(reply.get(), "writeErrors.1"));
        // The first 150 statements each made a document, so entry and statement numbers agree. A
        // further entry can only come from the late statements.
        EXPECT_EQ(number(reply.get(), "upserted.149.index"), 149);
        EXPECT_EQ(hasPath(reply.get(), "upserted.150"), !ordered);

        EXPECT_EQ(findIds("big", "{}").size(), static_cast<size_t>(150 + late));
        // Path 7 is written by statement 7 and again by 157, so the later values must have won.
        EXPECT_EQ(findAll("big", R"({"p": "path7"})", R"({"projection": {"_id": 0, "u": 1, "n": 1}})"),
                  std::vector<std::string>{R"({ "u" : "id157", "n" : 157 })"});
        EXPECT_EQ(findAll("big", R"({"u": "id7"})").size(), 0u) << "the second upsert of path7 replaced its id";
        EXPECT_EQ(findIds("big", R"({"tags": "all"})").size(), static_cast<size_t>(150 + late));
        // through the array index, by equality and by range: each bound may
        // hold for another element of the array ("t2" > "t0", "all" < "t2"),
        // which an index whose field holds arrays must not narrow away
        size_t withT1 = 0, withT1OrT2 = 0;
        auto count = [&](int n) { withT1 += n % 3 == 1 ? 1 : 0; withT1OrT2 += n % 3 != 0 ? 1 : 0; };
        // Works out the number each path ends with: the first 50 were written again with 150 +
        // path, the others keep their first number. The tag follows from that number.
        for (int path = 0; path < 150; ++path)
            count(path < 50 ? 150 + path : path);
        for (int i = 0; i < late; ++i)
            count(600 + i);
        EXPECT_EQ(findIds("big", R"({"tags": "t1"})").size(), withT1);
        // A document tagged "t2" matches although no single tag lies between the bounds: "t2" is
        // above "t0" and "all" is below "t2". One tagged "t0" does not, as neither of its tags is
        // above "t0".
        EXPECT_EQ(findIds("big", R"({"tags": {"$gt": "t0", "$lt": "t2"}})").size(), withT1OrT2);
        EXPECT_EQ(findAll("big", R"({"u": "late3"})").size(), static_cast<size_t>(ordered ? 0 : 1));
    }

    // only new documents: their index keys were all made ahead of the statements
    run(R"({"createIndexes": "fresh", "indexes": [{"key": {"tags": 1}, "name": "tags_1"}]})");
    std::string updates;
    for (int i = 0; i < 30; ++i)
        updates += (i > 0 ? "," : "") + upsert(i, "id" + std::to_string(i), i);
    // 30 statements are again enough for preparing ahead, this time without an update or a refusal
    // among them.
    Doc reply = run(R"({"update": "fresh", "updates": [)" + updates + "]}");
    EXPECT_EQ(number(reply.get(), "n"), 30);
    // Of the numbers 0 to 29, ten leave 1 when divided by 3 and ten leave 2, which gives 10 and
    // then 20.
    EXPECT_EQ(findIds("fresh", R"({"tags": "t1"})").size(), 10u);
    EXPECT_EQ(findIds("fresh", R"({"tags": {"$gt": "t0", "$lt": "t2"}})").size(), 20u);
}

// Runs the same statements as one large command and as many small ones in a second collection,
// then compares errors, totals and stored documents. The small commands serve as the reference, so
// no expected values are written down.
TEST_F(CommandTest, LargeUpdateCommandsReadEachStatementAsASmallOneDoes)
{
    // A large command's statements are read once, ahead of running them:
    // each form must give what the same statement gives in a command of its
    // own, refusals included.
    const std::vector<std::string> forms = {
        R"({"q": {"k": 1}, "u": {"$set": {"v": 1}}, "upsert": 1})",
        R"({"q": {"k": 2}, "u": {"$set": {"v": 2}}, "upsert": "yes"})",
        R"({"q": {"k": 3}, "u": {"$set": {"v": 3}}, "upsert": null})",
        R"({"q": {"k": 4}, "u": {"$set": {"v": 4}}, "upsert": true, "multi": {"x": 1}})",
        R"({"q": {}, "u": {"$inc": {"n": 1}}, "multi": 2.5})",
        R"({"q": {"k": 5}, "u": {"$set": {"a": [{"x": 1}]}}, "upsert": true, "arrayFilters": {"e": 1}})",
        R"({"q": {"k": 6}, "u": {"$set": {"a": [{"x": 1}]}}, "upsert": true, "arrayFilters": []})",
        R"({"q": {"k": 7}, "u": [{"$set": {"v": 7}}], "upsert": true})",
        R"({"q": {"k": 8}, "u": {"v": 8}, "upsert": false})",
        R"({"q": {"k": 9}, "u": {"$set": {"v": 9}}, "upsert": true, "multi": false, "extra": 1})",
    };
    // (statements are read ahead only for a collection that exists)
    run(R"({"create": "large"})");
    run(R"({"create": "small"})");
    std::vector<std::string> statements;
    // A plain upsert is put before each form. This doubles the ten forms to 20 statements, past
    // the 16 needed for reading ahead, and gives the multi update documents to work on.
    for (size_t i = 0; i < forms.size(); ++i)
    {
        statements.push_back(R"({"q": {"k": )" + std::to_string(100 + i) + R"(}, "u": {"$set": {"v": 0, "n": 0}}, "upsert": true})");
        statements.push_back(forms[i]);
    }
    ASSERT_GE(statements.size(), 16u);
    std::string all;
    for (auto& s : statements)
        all += (all.empty() ? "" : ",") + s;
    // Unordered, so that a refused form does not keep the later ones from running.
    Doc large = run(R"({"update": "large", "ordered": false, "updates": [)" + all + "]}");

    int64_t n = 0, modified = 0;
    for (size_t i = 0; i < statements.size(); ++i)
    {
        SCOPED_TRACE(statements[i]);
        // One statement per command stays below the limit for preparing ahead. They run in the
        // same order as in the large command, since later forms act on documents made by earlier
        // ones.
        Doc small = run(R"({"update": "small", "updates": [)" + statements[i] + "]}");
        n += static_cast<int64_t>(number(small.get(), "n"));
        modified += static_cast<int64_t>(number(small.get(), "nModified"));
        // the large command's error at this statement, if any
        double code = 0;
        // Errors are listed only for refused statements, so the entry is searched by its index
        // field. The code stays 0 when there is none, which then has to agree with the small
        // command.
        for (int e = 0; hasPath(large.get(), ("writeErrors." + std::to_string(e)).c_str()); ++e)
            if (number(large.get(), ("writeErrors." + std::to_string(e) + ".index").c_str()) == static_cast<double>(i))
                code = number(large.get(), ("writeErrors." + std::to_string(e) + ".code").c_str());
        EXPECT_EQ(code, hasPath(small.get(), "writeErrors.0") ? number(small.get(), "writeErrors.0.code") : 0.0);
    }
    EXPECT_EQ(number(large.get(), "n"), static_cast<double>(n));
    EXPECT_EQ(number(large.get(), "nModified"), static_cast<double>(modified));
    // The _id values are generated by each upsert and differ between the collections, so they are
    // left out. Sorting by k gives both lists the same order.
    const std::string options = R"({"projection": {"_id": 0}, "sort": {"k": 1}})";
    EXPECT_EQ(findAll("large", "{}", options), findAll("small", "{}", options));
}

// Follows cursors through all their ends: read to the last document, killed, lost with their
// collection, and closed after a single batch.
TEST_F(CommandTest, FindCursorsAcrossGetMoreAndKill)
{
    std::string docs;
    for (int i = 0; i < 250; ++i)
        docs += std::string(docs.empty() ? "" : ",") + R"({"_id": )" + std::to_string(i) + R"(, "k": )" + std::to_string(i % 5) + "}";
    insertMany("cur", "[" + docs + "]");

    Doc first = run(R"({"find": "cur", "sort": {"_id": 1}})");
    EXPECT_EQ(text(first.get(), "cursor.ns"), dbName + ".cur");
    // Without a batchSize the first batch holds 101 documents, _id 0 to 100.
    EXPECT_TRUE(hasPath(first.get(), "cursor.firstBatch.100"));
    EXPECT_FALSE(hasPath(first.get(), "cursor.firstBatch.101"));
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init(&it, first.get()) && bson_iter_find_descendant(&it, "cursor.id", &it));
    // The type matters as well as the value: killCursors accepts ids only as 64-bit integers.
    ASSERT_TRUE(BSON_ITER_HOLDS_INT64(&it));
    const int64_t id = bson_iter_int64(&it);
    ASSERT_NE(id, 0);

    // $numberLong keeps the id 64-bit whatever its size. The same text is used for each getMore,
    // since the id does not change between batches.
    const std::string more = R"({"getMore": {"$numberLong": ")" + std::to_string(id) + R"("}, "collection": "cur", "batchSize": 100})";
    Doc second = run(more);
    // The batches run 0 to 100, 101 to 200 and 201 to 249. The third therefore has 49 documents,
    // the last of them at position 48.
    EXPECT_EQ(number(second.get(), "cursor.nextBatch.0._id"), 101);
    EXPECT_NE(number(second.get(), "cursor.id"), 0);
    Doc third = run(more);
    EXPECT_EQ(number(third.get(), "cursor.nextBatch.48._id"), 249);
    EXPECT_EQ(number(third.get(), "cursor.id"), 0) << "an exhausted cursor reports id 0";
    // Reading to the end removed the cursor, so its old id now gives 43.
    Doc gone = run(more, false);
    EXPECT_EQ(number(gone.get(), "code"), 43);
    EXPECT_EQ(text(gone.get(), "codeName"), "CursorNotFound");

    // killCursors
    Doc open = run(R"({"find": "cur", "batchSize": 2})");
    const double openId = number(open.get(), "cursor.id");
    ASSERT_NE(openId, 0);
    bson_iter_t idIt;
    bson_iter_init(&idIt, open.get());
    bson_iter_find_descendant(&idIt, "cursor.id", &idIt);
    // The id is read again as an integer: a double is enough to compare with 0 but cannot hold
    // every 64-bit value exactly.
    const std::string openText = std::to_string(bson_iter_int64(&idIt));
    // Names one open cursor and one id that was not handed out here, so each of the two lists must
    // get an entry.
    Doc killed = run(R"({"killCursors": "cur", "cursors": [{"$numberLong": ")" + openText + R"("}, {"$numberLong": "12345"}]})");
    EXPECT_TRUE(hasPath(killed.get(), "cursorsKilled.0"));
    EXPECT_TRUE(hasPath(killed.get(), "cursorsNotFound.0"));

    // Dropping the collection closes its cursors.
    Doc open2 = run(R"({"find": "cur", "batchSize": 2})");
    bson_iter_init(&idIt, open2.get());
    bson_iter_find_descendant(&idIt, "cursor.id", &idIt);
    const std::string open2Text = std::to_string(bson_iter_int64(&idIt));
    run(R"({"drop": "cur"})");
    Doc afterDrop = run(R"({"getMore": {"$numberLong": ")" + open2Text + R"("}, "collection": "cur"})", false);
    // Only the failure is checked, not which error code is given.
    EXPECT_EQ(number(afterDrop.get(), "ok"), 0);

    // Through the driver: every document once, in order, with small batches.
    insertMany("cur2", "[" + docs + "]");
    // 250 documents in batches of 7 take 35 full batches and one of 5, so the driver has to send
    // many getMore commands.
    const auto ids = findIds("cur2", "{}", R"({"sort": {"_id": -1}, "batchSize": 7})");
    ASSERT_EQ(ids.size(), 250u);
    EXPECT_EQ(ids.front(), "249");
    EXPECT_EQ(ids.back(), "0");
    // The ids with k 3 are 3, 8, 13 and so on; skipping ten of them leads to 3 + 10 * 5 = 53.
    EXPECT_EQ(findIds("cur2", R"({"k": 3})", R"({"sort": {"_id": 1}, "skip": 10, "limit": 5})"),
              (std::vector<std::string>{"53", "58", "63", "68", "73"}));
    // A negative limit asks for at most that many documents in a single batch.
    EXPECT_EQ(findIds("cur2", "{}", R"({"sort": {"_id": 1}, "limit": -3})").size(), 3u);
    EXPECT_TRUE(findIds("missing", "{}").empty());
    Doc single = run(R"({"find": "cur2", "batchSize": 3, "singleBatch": true})");
    // More documents match than were returned, yet no cursor stays open because a single batch was
    // asked for.
    EXPECT_EQ(number(single.get(), "cursor.id"), 0);
}

// Compares the count and distinct commands with the driver's own counting helper, on missing
// collections too, where the answer is 0 or empty and not an error.
TEST_F(CommandTest, CountDistinctAndCountDocuments)
{
    insertMany("c", R"([{"_id": 1, "t": "a", "tags": ["x", "y"]}, {"_id": 2, "t": "b", "tags": ["y"]},
                         {"_id": 3, "t": "a"}, {"_id": 4, "t": "c", "tags": "z"}])");
    EXPECT_EQ(number(run(R"({"count": "c"})").get(), "n"), 4);
    EXPECT_EQ(number(run(R"({"count": "c", "query": {"t": "a"}})").get(), "n"), 2);
    // Four documents less one skipped leave three, and the limit cuts them to 2.
    EXPECT_EQ(number(run(R"({"count": "c", "skip": 1, "limit": 2})").get(), "n"), 2);
    EXPECT_EQ(number(run(R"({"count": "none"})").get(), "n"), 0);

    Doc values = run(R"({"distinct": "c", "key": "tags"})");
    // Arrays are taken apart: ["x", "y"], ["y"] and "z" give three distinct values. The document
    // without tags adds none.
    EXPECT_TRUE(hasPath(values.get(), "values.2"));
    EXPECT_FALSE(hasPath(values.get(), "values.3"));
    Doc filtered = run(R"({"distinct": "c", "key": "t", "query": {"_id": {"$lt": 3}}})");
    // Ids 1 and 2 hold "a" and "b", so there is no third value.
    EXPECT_FALSE(hasPath(filtered.get(), "values.2"));
    Doc none = run(R"({"distinct": "none", "key": "t"})");
    EXPECT_FALSE(hasPath(none.get(), "values.0"));

    // count_documents sends an aggregate with $match/$skip/$limit/$group.
    mongoc_collection_t* coll = collection("c");
    bson_error_t error;
    Doc filter(R"({"t": "a"})"), opts(R"({"skip": 0, "limit": 10})"), all("{}");
    EXPECT_EQ(mongoc_collection_count_documents(coll, filter.get(), opts.get(), nullptr, nullptr, &error), 2) << error.message;
    EXPECT_EQ(mongoc_collection_count_documents(coll, all.get(), nullptr, nullptr, nullptr, &error), 4) << error.message;
    EXPECT_EQ(mongoc_collection_count_documents(collection("none"), all.get(), nullptr, nullptr, nullptr, &error), 0) << error.message;
    EXPECT_EQ(mongoc_collection_estimated_document_count(coll, nullptr, nullptr, nullptr, &error), 4) << error.message;
}

// Checks the cursor form of an aggregate reply and that the cursor field is required.
TEST_F(CommandTest, AggregateReplyShapeAndRequiredCursor)
{
    insertMany("ag", R"([{"_id": 1, "g": "a", "n": 2}, {"_id": 2, "g": "b", "n": 3}, {"_id": 3, "g": "a", "n": 4}])");
    Doc reply = run(R"({"aggregate": "ag", "pipeline": [{"$group": {"_id": "$g", "total": {"$sum": "$n"}}}, {"$sort": {"_id": 1}}], "cursor": {}})");
    EXPECT_EQ(text(reply.get(), "cursor.firstBatch.0._id"), "a");
    // Group "a" adds up 2 and 4 from documents 1 and 3.
    EXPECT_EQ(number(reply.get(), "cursor.firstBatch.0.total"), 6);
    // Both groups fit in the first batch, so nothing is left to fetch.
    EXPECT_EQ(number(reply.get(), "cursor.id"), 0);
    Doc noCursor = run(R"({"aggregate": "ag", "pipeline": []})", false);
    EXPECT_EQ(number(noCursor.get(), "code"), 9);
    Doc small = run(R"({"aggregate": "ag", "pipeline": [], "cursor": {"batchSize": 1}})");
    // One of three documents was returned, so the cursor must stay open for the other two.
    EXPECT_NE(number(small.get(), "cursor.id"), 0);
    Doc badStage = run(R"({"aggregate": "ag", "pipeline": [{"$frobnicate": {}}], "cursor": {}})", false);
    EXPECT_EQ(number(badStage.get(), "ok"), 0);
}

// Covers the one parameter that can be set, then a parameter and a command that do not exist.
TEST_F(CommandTest, SetParameterAndUnknownCommands)
{
    Doc set = runOn("admin", R"({"setParameter": 1, "internalQueryMaxBlockingSortMemoryUsageBytes": {"$numberLong": "335544320"}})");
    EXPECT_TRUE(hasPath(set.get(), "was"));
    // Sets the limit to 100 MiB and proves by "was" that the earlier 320 MiB took effect. The
    // first reply is checked only for having the field, as the value before it is not known to the
    // test.
    Doc back = runOn("admin", R"({"setParameter": 1, "internalQueryMaxBlockingSortMemoryUsageBytes": 104857600})");
    EXPECT_EQ(number(back.get(), "was"), 335544320);
    Doc unknown = runOn("admin", R"({"setParameter": 1, "noSuchParameter": 5})", false);
    EXPECT_EQ(number(unknown.get(), "ok"), 0);

    Doc missing = run(R"({"frobnicate": 1})", false);
    EXPECT_EQ(number(missing.get(), "code"), 59);
    EXPECT_EQ(text(missing.get(), "codeName"), "CommandNotFound");
    EXPECT_EQ(text(missing.get(), "errmsg"), "no such command: 'frobnicate'");
}

// A driver session adds its id to the commands sent with these options; an insert and a count must
// work as they do without one.
TEST_F(CommandTest, SessionsArePassedThroughAndIgnored)
{
    mongoc_client_session_t* session = mongoc_client_start_session(client->get(), nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    bson_t opts;
    bson_init(&opts);
    bson_error_t error;
    ASSERT_TRUE(mongoc_client_session_append(session, &opts, &error));
    Doc doc(R"({"_id": 1})");
    EXPECT_TRUE(mongoc_collection_insert_one(collection("s"), doc.get(), &opts, nullptr, &error)) << error.message;
    Doc all("{}");
    EXPECT_EQ(mongoc_collection_count_documents(collection("s"), all.get(), &opts, nullptr, nullptr, &error), 1) << error.message;
    bson_destroy(&opts);
    mongoc_client_session_destroy(session);
}

// Lets 100 threads insert at once, each over its own client, and checks that no write fails or
// gets lost.
TEST_F(CommandTest, APoolOf100ClientsWorksConcurrently)
{
    mongoc_uri_t* uri = mongoc_uri_new(server->uri().c_str());
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_MAXPOOLSIZE, 100);
    mongoc_client_pool_t* pool = mongoc_client_pool_new(uri);
    mongoc_client_pool_set_error_api(pool, MONGOC_ERROR_API_VERSION_2);
    std::vector<mongoc_client_t*> clients;
    // A client must not be used by two threads at a time, so each thread gets its own. All are
    // taken here; the pool size of 100 matches, so no pop has to wait.
    for (int i = 0; i < 100; ++i)
        clients.push_back(mongoc_client_pool_pop(pool));

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 100; ++i)
    {
        // i is captured by value because the loop changes it while threads start. Everything else
        // is shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            mongoc_collection_t* coll = mongoc_client_get_collection(clients[static_cast<size_t>(i)], dbName.c_str(), "pool");
            for (int j = 0; j < 10; ++j)
            {
                bson_t* doc = BCON_NEW("t", BCON_INT32(i), "j", BCON_INT32(j));
                bson_error_t error;
                if (!mongoc_collection_insert_one(coll, doc, nullptr, nullptr, &error))
                    ++failures;
                bson_destroy(doc);
            }
            mongoc_collection_destroy(coll);
        });
    }
    // All threads must be done before their clients go back, and all clients must be back before
    // the pool is destroyed.
    for (auto& t : threads)
        t.join();
    for (auto* c : clients)
        mongoc_client_pool_push(pool, c);
    mongoc_client_pool_destroy(pool);
    mongoc_uri_destroy(uri);
    EXPECT_EQ(failures.load(), 0);
    // 100 threads with 10 documents each make 1000, counted over the fixture's own connection.
    EXPECT_EQ(number(run(R"({"count": "pool"})").get(), "n"), 1000);
}
} // namespace
} // namespace docserver::test
