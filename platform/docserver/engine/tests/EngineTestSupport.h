#pragma once

#include "Engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace docserver::test {

/** A BSON document from (relaxed extended) JSON; fails the test when invalid. */
Document json(const std::string& text);
/** Relaxed extended JSON of a document. */
std::string toJson(const bson_t* doc);
/** The int _id values of every document of a cursor. */
std::vector<int> ids(Cursor& cursor);
std::vector<std::string> jsonOf(Cursor& cursor);
/** {key: {key: ... {key: 1}}} nested depth times (JSON parsers refuse deep input). */
Document nested(const char* key, int depth);

/** An engine on a fresh data folder with the collection "test.c". */
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    void reopen();
    void insertAll(const std::vector<std::string>& docs, Collection* into = nullptr);
    /** Applies the update to every matching document of coll; fails the test on an error. */
    void updateAll(const std::string& filter, const std::string& update);
    /** Removes the matching documents of coll (at most one unless multi);
        returns how many; fails the test on an error. */
    int64_t removeWhere(const std::string& filter, bool multi = true);
    std::vector<int> findIds(const std::string& filter, const std::string& sort = "{}", int64_t skip = 0, int64_t limit = 0);
    /** The matching documents of coll (or of in) as JSON. */
    std::vector<std::string> findJson(const std::string& filter, const std::string& projection = "{}", const std::string& sort = "{}",
                                      Collection* in = nullptr);
    Status findStatus(const std::string& filter, const std::string& sort = "{}", const std::string& projection = "{}");
    std::string onlyDocument(const std::string& filter);
    std::vector<std::string> aggregate(const std::string& pipeline, Status* statusOut = nullptr, const std::string& collection = "c");

    /** A private folder made with mkdtemp (unique even across test processes
        running in parallel), removed in TearDown. */
    std::string folder;
    std::unique_ptr<Engine> engine;
    Database* db = nullptr;
    Collection* coll = nullptr;
};

} // namespace docserver::test
