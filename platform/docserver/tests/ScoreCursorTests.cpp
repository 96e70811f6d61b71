// A find by text score read through getMore: every batch size gives the
// order of the full sort (the aggregation's blocking sort of the same
// matches), also with skip and limit.

#include "DriverTestBase.h"

namespace docserver::test {
namespace {
class ScoreCursorTest : public DriverTest
{
};

std::string idOf(const bson_t* doc)
{
    bson_iter_t it;
    return bson_iter_init_find(&it, doc, "_id") ? std::to_string(bson_iter_as_int64(&it)) : "(no _id)";
}

TEST_F(ScoreCursorTest, GetMoreOfEveryBatchSizeFollowsTheFullSort)
{
    run(R"({"createIndexes": "s", "indexes": [{"key": {"searchable": "text"}, "name": "searchable_text"}]})");
    std::string docs;
    for (int i = 0; i < 700; ++i)
        docs += std::string(docs.empty() ? "" : ",") + R"({"_id": )" + std::to_string(i) + R"(, "odd": )" + std::to_string(i % 3 == 1 ? 1 : 0) + R"(, "searchable": ")" + (i % 7 == 0 ? "wind wind " : "") + (i % 5 == 0 ? "rain " : "") + "wind\"}";
    insertMany("s", "[" + docs + "]");

    const std::string filter = R"({"$text": {"$search": "wind rain"}, "odd": 0})";
    Doc pipeline("[{\"$match\": " + filter + R"(}, {"$sort": {"score": {"$meta": "textScore"}}}])");
    const auto whole = drainCursor(mongoc_collection_aggregate(collection("s"), MONGOC_QUERY_NONE, pipeline.get(), nullptr, nullptr), idOf);
    ASSERT_EQ(whole.size(), 467u) << joined(whole);

    struct Case
    {
        int skip, limit, batchSize;
    };
    // batches that end inside the first piece of candidates, on its edge
    // and across the later ones; the application's own limit
    const Case cases[] = {{0, 0, 1}, {0, 0, 7}, {0, 0, 50}, {0, 0, 128}, {0, 0, 129}, {0, 0, 1000}, {0, 100000, 50}, {30, 200, 50}, {100, 0, 64}, {460, 50, 3}, {0, 5, 2}};
    for (const auto& c : cases)
    {
        std::string options = R"({"sort": {"score": {"$meta": "textScore"}}, "batchSize": )" + std::to_string(c.batchSize);
        if (c.skip > 0)
            options += R"(, "skip": )" + std::to_string(c.skip);
        if (c.limit > 0)
            options += R"(, "limit": )" + std::to_string(c.limit);
        options += "}";
        const auto from = whole.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(whole.size(), static_cast<size_t>(c.skip)));
        const auto to = c.limit == 0 ? whole.end() : whole.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(whole.size(), static_cast<size_t>(c.skip + c.limit)));
        EXPECT_EQ(joined(findIds("s", filter, options)), joined({from, to})) << options;
    }
}
} // namespace
} // namespace docserver::test
