#include "EngineTestSupport.h"

#include "TextIndex.h"
#include "TextTokenizer.h"

namespace docserver::test {
namespace {

TEST(EngineTextTokenizerTest, FoldsStemsAndDropsStopWords)
{
    std::vector<std::string> terms;
    const std::string text = "The Dogs were Barking at the CAFÉ's façade, running!";
    TextTokenizer::terms(text.data(), text.size(), terms);
    EXPECT_EQ(terms, (std::vector<std::string>{"dog", "bark", "cafe", "facad", "run"}));
    const std::string mixed = "ÀÉÎõü Straße";
    EXPECT_EQ(TextTokenizer::fold(mixed.data(), mixed.size()), "aeiou straße");

    const TextQuery q = TextQuery::parse("dogs \"big cat\" -mouse -\"small bird\" the");
    EXPECT_EQ(q.terms, (std::vector<std::string>{"dog", "big", "cat"}));
    EXPECT_EQ(q.negatedTerms, std::vector<std::string>{"mous"});
    EXPECT_EQ(q.phrases, std::vector<std::string>{"big cat"});
    EXPECT_EQ(q.negatedPhrases, std::vector<std::string>{"small bird"});
}

class EngineTextSearchTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Document spec = json(R"({"key": {"searchable": "text"}, "name": "searchable_text"})");
        bool created;
        ASSERT_TRUE(coll->createIndex(spec.get(), created).ok());
        insertAll({
            R"({"_id": 1, "searchable": "dog barking loudly in the yard"})",
            R"({"_id": 2, "searchable": "Dogs bark, dog barks: DOG"})",
            R"({"_id": 3, "searchable": "cat meowing"})",
            R"({"_id": 4, "searchable": "big cat purring near a dog"})",
            R"({"_id": 5, "searchable": "Café crowd ambience"})",
            R"({"_id": 6, "other": "dog"})",
        });
    }
};

TEST_F(EngineTextSearchTest, TermsPhrasesAndNegations)
{
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"dog", {1, 2, 4}},
        {"DOGS", {1, 2, 4}},
        {"barked", {1, 2}},
        {"cat dog", {1, 2, 3, 4}},
        {"dog -cat", {1, 2}},
        {"\"big cat\"", {4}},
        {"cat \"big cat\"", {4}},
        {"\"cat meow\" dog", {3}},
        {"dog -\"in the yard\"", {2, 4}},
        {"cafe", {5}},
        {"CAFÉ", {5}},
        {"the", {}},
        {"-dog", {}},
        {"nothing", {}},
    };
    for (auto& c : cases)
    {
        bson_t* f = BCON_NEW("$text", "{", "$search", BCON_UTF8(c.first), "}");
        FindOptions o;
        o.filter = f;
        Status st;
        auto cur = coll->find(o, st);
        ASSERT_TRUE(cur) << st.message;
        auto got = ids(*cur);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.second) << c.first;
        bson_destroy(f);
    }
}

TEST_F(EngineTextSearchTest, ScoreSortsAndProjects)
{
    auto docs = findJson(R"({"$text": {"$search": "dog"}})", R"({"score": {"$meta": "textScore"}, "_id": 1})",
                         R"({"score": {"$meta": "textScore"}})");
    ASSERT_EQ(docs.size(), 3u);
    // the document saying "dog" most often ranks first
    EXPECT_EQ(docs[0].rfind("{ \"_id\" : 2, \"score\" : ", 0), 0u) << docs[0];
    EXPECT_EQ(findIds(R"({"$text": {"$search": "dog"}, "_id": {"$ne": 2}})", R"({"score": {"$meta": "textScore"}})").size(), 2u);
    // score without $text is an error
    EXPECT_NE(findStatus("{}", R"({"score": {"$meta": "textScore"}})").code, 0);
}

TEST_F(EngineTextSearchTest, AFirstBlockByScoreIsTheStartOfTheWholeOrder)
{
    // many candidates with tied scores, some rejected by the rest of the filter
    std::vector<std::string> docs;
    for (int i = 100; i < 400; ++i)
        docs.push_back("{\"_id\": " + std::to_string(i) + ", \"odd\": " + std::to_string(i % 2) + ", \"searchable\": \"" +
                       std::string(i % 3 == 0 ? "wind wind " : "") + (i % 5 == 0 ? "rain " : "") + "wind\"}");
    insertAll(docs);
    const std::string filter = R"({"$text": {"$search": "wind rain"}, "odd": 0})";
    const std::string byScore = R"({"score": {"$meta": "textScore"}})";
    const std::vector<int> whole = findIds(filter, byScore);
    ASSERT_EQ(whole.size(), 150u);
    for (auto [skip, limit] : std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {0, 7}, {5, 10}, {0, 149}, {140, 50}, {0, 500}})
    {
        const auto first = whole.begin() + std::min<int64_t>(skip, 150);
        const std::vector<int> expected(first, whole.begin() + std::min<int64_t>(skip + limit, 150));
        EXPECT_EQ(findIds(filter, byScore, skip, limit), expected) << skip << " " << limit;
    }
}

TEST_F(EngineTextSearchTest, IndexFollowsWrites)
{
    Document q = json(R"({"_id": 3})"), u = json(R"({"$set": {"searchable": "dog now"}})");
    UpdateSpec spec;
    spec.q = q.get();
    spec.u = u.get();
    UpdateResult r;
    ASSERT_TRUE(coll->update(spec, r).ok());
    EXPECT_EQ(findIds(R"({"$text": {"$search": "cat"}})"), std::vector<int>{4});
    EXPECT_EQ(findIds(R"({"$text": {"$search": "dog"}})"), (std::vector<int>{1, 2, 3, 4}));
    int64_t n = 0;
    Document dq = json(R"({"_id": {"$in": [1, 2]}})");
    ASSERT_TRUE(coll->remove(dq.get(), true, n).ok());
    EXPECT_EQ(findIds(R"({"$text": {"$search": "dog"}})"), (std::vector<int>{3, 4}));
    // many rewrites of one document: stale postings are swept, answers stay right
    for (int i = 0; i < 3000; ++i)
    {
        Document uu = json("{\"$set\": {\"searchable\": \"word" + std::to_string(i) + " dog\"}}");
        spec.u = uu.get();
        ASSERT_TRUE(coll->update(spec, r).ok());
    }
    EXPECT_EQ(findIds(R"({"$text": {"$search": "word2999"}})"), std::vector<int>{3});
    EXPECT_EQ(findIds(R"({"$text": {"$search": "word10"}})"), std::vector<int>{});
    int64_t count = 0;
    Document cf = json(R"({"$text": {"$search": "dog"}})");
    ASSERT_TRUE(coll->count(cf.get(), 0, 0, count).ok());
    EXPECT_EQ(count, 2);
}

} // namespace
} // namespace docserver::test
