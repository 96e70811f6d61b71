/*
 * Gives each gtest test its own mongod with a connected database object, plus helpers that build
 * records and read back what was stored. SetUp starts the server before the test body and TearDown
 * destroys it, so no catalogue content passes from one test to the next. Records go in through
 * db(), while sounds() reads through a second client.
 */
#pragma once

#include "StoreTestServer.h"
#include "driver/BsonBuilder.h"

#include <DatabaseFieldNames.h>
#include <collections/CollectionInfo.h>
#include <sound/MarlSound.h>
#include <gtest/gtest.h>

namespace harkwell::test
{
/** Each test gets its own document server and a connected database object. */
class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<StoreTestServer>();
        // After a fatal failure here gtest leaves out the test body but still runs TearDown.
        if (! server->isRunning())
            FAIL() << server->skipReason;
    }

    void TearDown() override { server.reset(); }

    MarlDatabase& db() { return server->database(); }
    mongocxx::collection sounds() { return server->collection ("sounds"); }

public:
    /** A local sound of the signed-in user with an id and a path. */
    static MarlSound localSound (const juce::String& uuid, const juce::String& path, const juce::String& user = StoreTestServer::userId)
    {
        MarlSound s;
        s.setProperty (metadata::uuid, uuid);
        s.setProperty (metadata::filePath, path);
        s.setProperty (metadata::filename, juce::File (path).getFileName());
        s.setProperty (metadata::userId, user);
        return s;
    }

protected:
    /** The stored documents matching a filter. */
    std::vector<bsoncxx::document::value> find (mongocxx::collection coll, bsoncxx::document::view filter = {})
    {
        std::vector<bsoncxx::document::value> docs;
        // The cursor's views last just until it advances, so each document is copied into an
        // owning value.
        for (const auto& d : coll.find (filter))
            docs.emplace_back (d);
        return docs;
    }

    static std::vector<std::string> strings (const bsoncxx::document::element& e)
    {
        std::vector<std::string> out;
        // A missing field or one of another type gives an empty list.
        if (e && e.type() == bsoncxx::type::k_array)
            for (const auto& item : e.get_array())
                out.emplace_back (item.get_string());
        return out;
    }

    std::unique_ptr<StoreTestServer> server;
};
} // namespace harkwell::test
