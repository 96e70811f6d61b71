/*
 * Shared fixture code that runs every test against a live server through the real driver. SetUp
 * opens a client on the suite's shared server and empties a database named after the test; run,
 * insertMany, findAll and findIds then work on that database. Collection handles gather in one
 * list and are released in TearDown before the client they came from. The find helpers pass their
 * cursor to drainCursor, which turns documents and a final failure alike into text, so a test
 * compares one list of strings.
 */
#include "DriverTestBase.h"

namespace docserver::test {
std::unique_ptr<TestServer> DriverTest::server;

void DriverTest::SetUp()
{
    ASSERT_TRUE(server != nullptr && server->ok());
    client = std::make_unique<Client>(server->uri());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dbName = std::string("t_") + info->name();
    // Server database names must stay under 64 bytes. With the "t_" prefix, 58 characters of the
    // test name remain, so two names alike that far would share a database.
    if (dbName.size() > 60)
        dbName.resize(60);
    Doc reply;
    client->command(dbName, R"({"dropDatabase": 1})", reply);
}

void DriverTest::TearDown()
{
    // The handles point into the client, so they must go before client.reset().
    for (auto* c : collections)
        mongoc_collection_destroy(c);
    collections.clear();
    client.reset();
}

Doc DriverTest::run(const std::string& commandJson, bool expectOk)
{
    return runOn(dbName, commandJson, expectOk);
}

Doc DriverTest::runOn(const std::string& db, const std::string& commandJson, bool expectOk)
{
    Doc reply;
    bson_error_t error;
    const bool ok = client->command(db, commandJson, reply, &error);
    if (expectOk)
    {
        EXPECT_TRUE(ok) << commandJson << " → " << error.message << " " << reply.str();
    }
    return reply;
}

mongoc_collection_t* DriverTest::collection(const std::string& name)
{
    collections.push_back(mongoc_client_get_collection(client->get(), dbName.c_str(), name.c_str()));
    return collections.back();
}

void DriverTest::insertMany(const std::string& name, const std::string& jsonArray)
{
    Doc reply = run(R"({"insert": ")" + name + R"(", "documents": )" + jsonArray + "}");
    // A command can answer ok and still list failed documents, so run's own check is not enough
    // here.
    EXPECT_FALSE(hasPath(reply.get(), "writeErrors")) << reply.str();
}

std::vector<std::string> drainCursor(mongoc_cursor_t* cursor, const std::function<std::string(const bson_t*)>& render)
{
    std::vector<std::string> out;
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor, &doc))
        out.push_back(render(doc));
    // mongoc_cursor_next returns false at the end and on failure alike; only this call tells them
    // apart.
    bson_error_t error;
    if (mongoc_cursor_error(cursor, &error))
        out.push_back(std::string("ERROR ") + std::to_string(error.code) + ": " + error.message);
    mongoc_cursor_destroy(cursor);
    return out;
}

std::string relaxedJson(const bson_t* doc)
{
    char* s = bson_as_relaxed_extended_json(doc, nullptr);
    std::string out = s != nullptr ? s : "";
    bson_free(s);
    return out;
}

std::vector<std::string> DriverTest::findAll(const std::string& name, const std::string& filterJson, const std::string& optionsJson)
{
    Doc filter(filterJson), options(optionsJson);
    return drainCursor(mongoc_collection_find_with_opts(collection(name), filter.get(), options.get(), nullptr), relaxedJson);
}

std::vector<std::string> DriverTest::findIds(const std::string& name, const std::string& filterJson, const std::string& optionsJson)
{
    Doc filter(filterJson), options(optionsJson);
    auto idText = [](const bson_t* doc) -> std::string {
        bson_iter_t it;
        if (!bson_iter_init_find(&it, doc, "_id"))
            return "(no _id)";
        // A bare value has no JSON form of its own, so it is wrapped in a document and cut out
        // again. For an _id of 12 the text is { "v" : 12 }, 12 characters long, and substr(8, 2)
        // leaves 12.
        bson_t wrapper;
        bson_init(&wrapper);
        bson_append_iter(&wrapper, "v", 1, &it);
        const std::string t = relaxedJson(&wrapper);
        bson_destroy(&wrapper);
        return t.substr(8, t.size() - 10); // { "v" : X } → X
    };
    auto ids = drainCursor(mongoc_collection_find_with_opts(collection(name), filter.get(), options.get(), nullptr), idText);
    // Only the code is kept, so "ERROR 2: some text" becomes "ERROR 2" and tests need not depend
    // on the wording.
    for (auto& id : ids)
        if (id.rfind("ERROR ", 0) == 0)
            id = id.substr(0, id.find(':'));
    return ids;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i > 0 ? ", " : "") + items[i];
    return out + "]";
}
} // namespace docserver::test
