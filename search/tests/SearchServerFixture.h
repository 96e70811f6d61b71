#pragma once

#include "SearchTestSupport.h"

#include <StoreTestServer.h>
#include <driver/BsonBuilder.h>

#include <gtest/gtest.h>

#include <set>

namespace harkwell::test
{
/** A document server with a connected database object, for the search
    tests that need one. */
class SearchServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        server = std::make_unique<StoreTestServer>();
        if (! server->isRunning())
            FAIL() << server->skipReason;
    }

    void TearDown() override { server.reset(); }

    MarlDatabase& db() { return server->database(); }
    mongocxx::collection sounds() { return server->collection ("sounds"); }

    /** The application's indexes on "sounds". */
    void createApplicationIndexes()
    {
        auto entry = db().getPool()->acquire();
        db().ensureSoundsCollectionIndexes ((*entry).database (db().getCurrentDatabaseName().toStdString()), "sounds");
    }

    /** The marlUUIDs of the documents a filter finds. */
    std::set<std::string> idsFound (bsoncxx::document::view filter)
    {
        std::set<std::string> ids;
        for (const auto& d : sounds().find (filter))
            ids.emplace (d["marlUUID"].get_string());
        return ids;
    }

    std::unique_ptr<StoreTestServer> server;
};
} // namespace harkwell::test
