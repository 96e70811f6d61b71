#pragma once

#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace docserver::test {
/** Base of the black-box suites: one server per suite (own mongod, or
    DOCSERVER_TEST_URI), a libmongoc client, and a database per test named
    after the test so that tests never see each other's data. */
class DriverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = std::make_unique<TestServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override;
    void TearDown() override;

    /** Runs a command on the test database; fails the test when the server
        does not answer ok (unless expectOk is false). */
    Doc run(const std::string& commandJson, bool expectOk = true);
    Doc runOn(const std::string& db, const std::string& commandJson, bool expectOk = true);

    mongoc_collection_t* collection(const std::string& name);
    /** Inserts documents given as a JSON array text. */
    void insertMany(const std::string& name, const std::string& jsonArray);
    /** The documents find returns (all batches), as relaxed JSON texts. */
    std::vector<std::string> findAll(const std::string& name, const std::string& filterJson,
                                     const std::string& optionsJson = "{}");
    /** The _id values (as relaxed JSON of the value) of find's result, in order. */
    std::vector<std::string> findIds(const std::string& name, const std::string& filterJson,
                                     const std::string& optionsJson = "{}");

    static std::unique_ptr<TestServer> server;
    std::unique_ptr<Client> client;
    std::string dbName;
    std::vector<mongoc_collection_t*> collections;
};

/** Every document of the cursor rendered, then "ERROR <code>: <message>"
    when the cursor failed; destroys the cursor. */
std::vector<std::string> drainCursor(mongoc_cursor_t* cursor, const std::function<std::string(const bson_t*)>& render);
std::string relaxedJson(const bson_t* doc);

/** "[1, 2]" style text of a list of id texts, for readable failures. */
std::string joined(const std::vector<std::string>& items);
} // namespace docserver::test
