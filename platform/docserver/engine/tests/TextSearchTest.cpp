#include "EngineTestSupport.h"

#include "TextIndex.h"
#include "TextTokenizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace docserver::test {
namespace {

/** Whether got is the first k of whole (the whole search sorted by
    TextIndex::better), hit for hit: rowid, score and version. */
::testing::AssertionResult firstKOf(const std::vector<TextIndex::Hit>& got, const std::vector<TextIndex::Hit>& whole, size_t k)
{
    const size_t expected = std::min(k, whole.size());
    if (got.size() != expected) return ::testing::AssertionFailure() << got.size() << " hits, not " << expected;
    for (size_t i = 0; i < expected; ++i)
        if (got[i].rowid != whole[i].rowid || got[i].score != whole[i].score || got[i].version != whole[i].version)
            return ::testing::AssertionFailure() << "at " << i << ": rowid " << got[i].rowid << " score " << got[i].score << " version "
                                                 << got[i].version << ", not rowid " << whole[i].rowid << " score " << whole[i].score
                                                 << " version " << whole[i].version;
    return ::testing::AssertionSuccess();
}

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

TEST(EngineTextTokenizerTest, FoldKeepsEveryCharacterAroundRunsOfPlainLetters)
{
    // plain runs are folded in one pass: the characters on either side of
    // each run, a run at either end and a reused buffer must all come out
    // as one character at a time would
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"ABC xyz 09_!", "abc xyz 09_!"},
        {"ÉCOLE", "ecole"},
        {"CAFÉ", "cafe"},
        {"aÀbÉcÎ", "aabeci"},
        {"ß@Z", "ß@z"},
        {"\xff", "\xef\xbf\xbd"}, // an invalid byte becomes U+FFFD: longer than its input
        {"AB\xff"
         "CD\xc3",
         "ab\xef\xbf\xbd"
         "cd\xef\xbf\xbd"},
        {"e\xcc\x81"
         "E",
         "ee"}, // a combining mark is dropped
        {"ΣΑΣ Привет", "σασ привет"},
    };
    std::string reused = "left over from before, longer than any case here";
    for (auto& c : cases)
    {
        EXPECT_EQ(TextTokenizer::fold(c.first.data(), c.first.size()), c.second) << c.first;
        TextTokenizer::foldInto(c.first.data(), c.first.size(), reused);
        EXPECT_EQ(reused, c.second) << c.first;
    }
}

// Postings pack rowid and version into one word: the largest of each comes
// back whole, beside its neighbour's.
TEST(EngineTextIndexTest, PostingsHoldTheLargestRowidAndVersion)
{
    TextIndex index({{"searchable", 1.0}});
    const std::map<int64_t, uint32_t> current{{TextIndex::maxRowid - 1, 0}, {TextIndex::maxRowid, TextIndex::versionMask}};
    for (const auto& [rowid, version] : current)
    {
        bson_t doc;
        bson_init(&doc);
        BSON_APPEND_UTF8(&doc, "searchable", "thunder rolling");
        index.addDocument(rowid, version, bson_get_data(&doc), doc.len);
        bson_destroy(&doc);
    }
    EXPECT_EQ(TextIndex::nextVersion(TextIndex::versionMask), 0u);
    std::vector<std::pair<int64_t, double>> out;
    std::vector<uint32_t> versions;
    index.search(
        TextQuery::parse("thunder"), [&](int64_t rowid, uint32_t version) {
            auto it = current.find(rowid);
            return it != current.end() && it->second == version;
        },
        out, &versions);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, TextIndex::maxRowid - 1);
    EXPECT_EQ(out[1].first, TextIndex::maxRowid);
    EXPECT_EQ(versions, (std::vector<uint32_t>{0, TextIndex::versionMask}));
}

TEST(EngineTextIndexTest, SearchGivesEachLiveDocumentsVersionBesideItsScore)
{
    TextIndex index({{"searchable", 1.0}});
    std::map<int64_t, uint32_t> current;
    auto add = [&](int64_t rowid, uint32_t version, const char* text) {
        bson_t doc;
        bson_init(&doc);
        BSON_APPEND_UTF8(&doc, "searchable", text);
        index.addDocument(rowid, version, bson_get_data(&doc), doc.len);
        bson_destroy(&doc);
        current[rowid] = version;
    };
    add(1, 1, "dog barking");
    add(2, 4, "dog");
    add(3, 1, "cat and dog");
    add(4, 2, "barking dog dog");
    add(5, 1, "dog bark");
    add(6, 1, "bark bark");
    // rewritten: their new postings come after all others, out of rowid order
    add(3, 2, "dog barks loudly");
    add(1, 3, "dog bark again");
    current.erase(5); // removed: its postings are no longer live
    auto isCurrent = [&](int64_t rowid, uint32_t version) {
        auto it = current.find(rowid);
        return it != current.end() && it->second == version;
    };
    auto scoresOf = [&](const char* search) {
        std::vector<std::pair<int64_t, double>> out;
        index.search(TextQuery::parse(search), isCurrent, out);
        return std::map<int64_t, double>(out.begin(), out.end());
    };
    const auto dog = scoresOf("dog"), bark = scoresOf("bark");

    struct Case
    {
        const char* search;
        std::vector<int64_t> rowids;
    };
    const Case cases[] = {
        {"dog", {1, 2, 3, 4}},
        {"bark", {1, 3, 4, 6}},
        {"dog bark", {1, 2, 3, 4, 6}},
        {"bark dog -loudly", {1, 2, 4, 6}},
        {"cat", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.search);
        std::vector<std::pair<int64_t, double>> out;
        std::vector<uint32_t> versions{99};
        index.search(TextQuery::parse(c.search), isCurrent, out, &versions);
        ASSERT_EQ(versions.size(), out.size());
        std::vector<int64_t> rowids;
        for (size_t i = 0; i < out.size(); ++i)
        {
            rowids.push_back(out[i].first);
            EXPECT_EQ(versions[i], current.at(out[i].first)) << "rowid " << out[i].first;
            const double expected = (dog.count(out[i].first) ? dog.at(out[i].first) : 0.0) + (bark.count(out[i].first) ? bark.at(out[i].first) : 0.0);
            if (std::string(c.search).find(' ') != std::string::npos)
            {
                EXPECT_NEAR(out[i].second, expected, 1e-6);
            }
        }
        EXPECT_EQ(rowids, c.rowids);
        std::vector<std::pair<int64_t, double>> without;
        index.search(TextQuery::parse(c.search), isCurrent, without);
        EXPECT_EQ(without, out);
    }
}

// Summed scores are rounded to the millionth as std::round rounds: halves
// away from zero, which an add-and-subtract rounding would give to the even
// neighbour (a float score of k/128 with k odd is a half in millionths).
TEST(EngineTextIndexTest, RoundScoreRoundsAsStdRoundDoes)
{
    std::vector<double> scores{0.0, 0.5e-6, 1.5e-6, 2.5e-6, 0.4999999e-6, 1.0078125, 0.5078125, 2.0234375,
                               static_cast<double>(1.1f) + static_cast<double>(0.75f), 1e-7, 4503599627.3704965, 1e12, 123.4567895};
    for (int k = 1; k < 4096; k += 2) scores.push_back(k / 128.0);
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> spread(0.0, 50.0);
    for (int i = 0; i < 100000; ++i)
        scores.push_back(static_cast<double>(static_cast<float>(spread(random))) + static_cast<double>(static_cast<float>(spread(random))));
    for (double s : scores)
        ASSERT_EQ(TextIndex::roundScore(s), std::round(s * 1e6) / 1e6) << std::hexfloat << s;
}

// A document rewritten again and again, its version coming round past the
// largest to 0: after each rewrite only its latest words find it, beside a
// neighbour whose postings sit in the same lists, however long they grow.
TEST(EngineTextIndexTest, ARewrittenDocumentIsFoundByItsLatestWordsOnlyAcrossAVersionWrap)
{
    TextIndex index({{"searchable", 1.0}});
    std::map<int64_t, uint32_t> current;
    auto add = [&](int64_t rowid, uint32_t version, const std::string& text) {
        bson_t doc;
        bson_init(&doc);
        BSON_APPEND_UTF8(&doc, "searchable", text.c_str());
        index.addDocument(rowid, version, bson_get_data(&doc), doc.len);
        bson_destroy(&doc);
        current[rowid] = version;
    };
    auto found = [&](const char* search) {
        std::vector<std::pair<int64_t, double>> out;
        index.search(
            TextQuery::parse(search), [&](int64_t rowid, uint32_t version) {
                auto it = current.find(rowid);
                return it != current.end() && it->second == version;
            },
            out);
        std::vector<int64_t> rowids;
        for (auto& o : out) rowids.push_back(o.first);
        return rowids;
    };
    add(7, 3, "steady rain");
    struct Step
    {
        uint32_t version;
        const char* text;
        const char* gone;
    };
    const Step steps[] = {
        {TextIndex::versionMask - 1, "thunder rain", nullptr},
        {TextIndex::versionMask, "hail rain", "thunder"},
        {0, "sleet rain", "hail"}, // came round
        {1, "thunder rain", "sleet"},
    };
    uint32_t version = 0;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.text);
        version = step.version;
        // many rewrites in between grow the lists across blocks
        for (int i = 0; i < 40; ++i) add(8, TextIndex::nextVersion(version + static_cast<uint32_t>(i)), "filler words " + std::to_string(i));
        add(9, version, step.text);
        const std::string now = std::string(step.text).substr(0, std::string(step.text).find(' '));
        EXPECT_EQ(found(now.c_str()), (std::vector<int64_t>{9}));
        if (step.gone != nullptr) { EXPECT_TRUE(found(step.gone).empty()); }
        EXPECT_EQ(found("rain"), (std::vector<int64_t>{7, 9}));
        EXPECT_EQ(found("filler"), (std::vector<int64_t>{8}));
    }
}

// The best k of a search step over whole blocks of postings by each
// block's best score: they stay the whole search's first k in score order
// (ties in rowid order) through a stretch of tied scores at the k-th best,
// documents removed or rewritten inside the blocks passed over (rewrites
// append their postings after higher rowids), and lists shorter than a
// block beside long ones.
TEST(EngineTextIndexTest, TheBestKAreTheWholeSearchsFirstAcrossSkippedBlocks)
{
    TextIndex index({{"searchable", 1.0}});
    std::map<int64_t, uint32_t> current;
    auto add = [&](int64_t rowid, uint32_t version, const std::string& text) {
        bson_t doc;
        bson_init(&doc);
        BSON_APPEND_UTF8(&doc, "searchable", text.c_str());
        index.addDocument(rowid, version, bson_get_data(&doc), doc.len);
        bson_destroy(&doc);
        current[rowid] = version;
    };
    auto isCurrent = [&](int64_t rowid, uint32_t version) {
        auto it = current.find(rowid);
        return it != current.end() && it->second == version;
    };
    // words w0, w1, ... drawn about as often as 1 / (their number + 1),
    // repeated at times, in texts of 3 to 30 words: scores vary with the
    // repeats and the length, the highest ones few and far between
    std::mt19937 draw(551);
    auto text = [&draw](int words) {
        std::string t = "all";
        for (int w = 0; w < words; ++w)
        {
            const double u = std::uniform_real_distribution<double>(0.0, 1.0)(draw);
            t += " w" + std::to_string(static_cast<int>(std::exp(u * std::log(60.0))) - 1);
        }
        return t;
    };
    for (int64_t rowid = 1; rowid <= 12000; ++rowid)
    {
        if (rowid >= 4000 && rowid < 4400)
            add(rowid, 1, "tie tie calm"); // tied scores, the term's best for a while
        else if (rowid % 997 == 0)
            add(rowid, 1, "tie tie tie"); // a few better ones, far apart
        else if (rowid % 401 == 0)
            add(rowid, 1, "rare " + text(3)); // a list shorter than a block
        else if (rowid % 50 == 0)
        {
            // a sparse word, its blocks spanning many of the common words'
            std::string t = text(3 + static_cast<int>(draw() % 10));
            for (unsigned n = draw() % 9; n-- > 0;) t += " sparse";
            add(rowid, 1, t + " sparse");
        }
        else
            add(rowid, 1, text(3 + static_cast<int>(draw() % 28)));
    }
    const char* searches[] = {"tie", "calm tie", "w0", "w5", "w0 w1", "w2 w9 w30", "w1 -w0", "all w3", "rare", "rare w0", "tie w0 w7", "w50 w51 w52 w53", "sparse w0", "sparse w1 w2", "w3 sparse"};
    auto check = [&](const char* stage) {
        for (const char* search : searches)
        {
            const TextQuery q = TextQuery::parse(search);
            std::vector<TextIndex::Hit> whole;
            index.search(
                q, isCurrent, [](int64_t) {}, whole);
            std::sort(whole.begin(), whole.end(), &TextIndex::better);
            for (size_t k : {size_t{1}, size_t{7}, size_t{50}, size_t{64}, size_t{300}, size_t{20000}})
            {
                std::vector<TextIndex::Hit> best;
                ASSERT_TRUE(index.searchBest(q, k, isCurrent, best)) << stage << ": " << search;
                ASSERT_TRUE(firstKOf(best, whole, k)) << stage << ": " << search << " k " << k;
                // the same walked in parts side by side: cut at a block's
                // edge, inside the tied stretch and at its ends, at
                // rewritten documents, with empty parts and parts past
                // every document
                const std::vector<std::vector<int64_t>> cuts = {
                    {6000}, {64, 128, 4000}, {4000, 4400}, {4001, 4399, 11999}, {2500, 2501, 7001, 7002}, {-5, 3000, 3000, 20000}, {1, 12001}};
                for (const auto& edges : cuts)
                {
                    std::vector<TextIndex::Hit> parts;
                    ASSERT_TRUE(index.searchBestInParts(
                        q, k, [&isCurrent] { return isCurrent; }, edges, parts))
                        << stage << ": " << search;
                    ASSERT_TRUE(firstKOf(parts, whole, k)) << stage << ": " << search << " k " << k << " cut at " << edges.front();
                }
            }
        }
    };
    check("as added");
    // removed: the first of the tied stretch, one of the few best, and
    // documents scattered over every block
    for (int64_t rowid = 4000; rowid < 4030; ++rowid) current.erase(rowid);
    current.erase(1994);
    for (int64_t rowid = 5; rowid <= 12000; rowid += 37) current.erase(rowid);
    check("after removals");
    // rewritten inside blocks the walk passes over: better ones, ones that
    // lose their words, and one that comes back after its removal
    add(7001, 2, "tie tie tie tie w0 w0 w0 w1");
    add(2500, 2, "calm");
    add(4100, 2, "w0 w0 w0 w0 w0 w7 w7 tie");
    add(4000, 2, "tie tie calm");
    add(9998, 2, "rare rare w1 w1 w1");
    add(3, 2, "w2 w9 w30 w2 w9 w30 w2");
    check("after rewrites");
}

// A word in every document, at times repeated, beside two words that come
// once in long texts (the best hold all three): as the k-th best rises the common
// word becomes one a document must hold (and drives the walk), then one
// that cannot beat the k-th best alone, when the walk goes back to pivots
// over the sparser words. The best k stay the whole search's first k,
// ties included, with the walk passing from one way to the other at
// different points for each k.
TEST(EngineTextIndexTest, TheBestKAreTheWholeSearchsFirstWhenACommonTermStopsDrivingTheWalk)
{
    TextIndex index({{"searchable", 1.0}});
    std::map<int64_t, uint32_t> current;
    auto add = [&](int64_t rowid, const std::string& text) {
        bson_t doc;
        bson_init(&doc);
        BSON_APPEND_UTF8(&doc, "searchable", text.c_str());
        index.addDocument(rowid, 1, bson_get_data(&doc), doc.len);
        bson_destroy(&doc);
        current[rowid] = 1;
    };
    auto isCurrent = [&](int64_t rowid, uint32_t version) {
        auto it = current.find(rowid);
        return it != current.end() && it->second == version;
    };
    const std::string filler = " f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12";
    std::mt19937 draw(77);
    for (int64_t rowid = 1; rowid <= 9000; ++rowid)
    {
        const unsigned kind = draw() % 100;
        std::string t = "common";
        if (kind < 4)
            t += " common common common common common"; // the common word's best, alone
        else if (kind < 30)
            t += " common" + filler; // the common word a second time
        if (kind % 7 == 0) t += " left";
        if (kind % 11 == 0) t += " right";
        add(rowid, t + filler);
    }
    for (const char* search : {"common left right", "left common right", "right left common", "common left"})
    {
        const TextQuery q = TextQuery::parse(search);
        std::vector<TextIndex::Hit> whole;
        index.search(
            q, isCurrent, [](int64_t) {}, whole);
        std::sort(whole.begin(), whole.end(), &TextIndex::better);
        for (size_t k : {size_t{1}, size_t{10}, size_t{60}, size_t{200}, size_t{300}, size_t{450}, size_t{700}, size_t{1500}})
        {
            std::vector<TextIndex::Hit> best;
            ASSERT_TRUE(index.searchBest(q, k, isCurrent, best)) << search;
            ASSERT_TRUE(firstKOf(best, whole, k)) << search << " k " << k;
        }
    }
}

// Scores a few millionths apart (one word in texts of 200 to 600 words,
// two words summed, repeats in shorter ones): the walk's test of whether a
// bound could beat the k-th best, worked out once for each k-th best, is
// exact to the rounding of the scores, so no document a few millionths
// above the k-th best is passed over.
TEST(EngineTextIndexTest, TheBestKAreTheWholeSearchsFirstAmongScoresMillionthsApart)
{
    TextIndex index({{"searchable", 1.0}});
    std::mt19937 draw(5);
    std::vector<std::string> filler;
    for (int i = 0; i < 600; ++i) filler.push_back(" f" + std::to_string(i));
    for (int64_t rowid = 1; rowid <= 3000; ++rowid)
    {
        std::string t = "near";
        if (draw() % 3 == 0) t += " by";
        if (draw() % 40 == 0) t += " near";
        const unsigned words = 200 + draw() % 400;
        for (unsigned w = 0; w < words; ++w) t += filler[w];
        bson_t doc;
        bson_init(&doc);
        BSON_APPEND_UTF8(&doc, "searchable", t.c_str());
        index.addDocument(rowid, 1, bson_get_data(&doc), doc.len);
        bson_destroy(&doc);
    }
    auto isCurrent = [](int64_t, uint32_t version) { return version == 1; };
    for (const char* search : {"near", "near by", "by near"})
    {
        const TextQuery q = TextQuery::parse(search);
        std::vector<TextIndex::Hit> whole;
        index.search(
            q, isCurrent, [](int64_t) {}, whole);
        std::sort(whole.begin(), whole.end(), &TextIndex::better);
        for (size_t k : {size_t{1}, size_t{5}, size_t{50}, size_t{120}, size_t{400}, size_t{1500}})
        {
            std::vector<TextIndex::Hit> best;
            ASSERT_TRUE(index.searchBest(q, k, isCurrent, best)) << search;
            ASSERT_TRUE(firstKOf(best, whole, k)) << search << " k " << k;
        }
    }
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

TEST_F(EngineTextSearchTest, PhrasesHoldInEveryKindOfRead)
{
    // phrases are checked on each candidate as it is read, so every way of
    // reading the matches must check them
    insertAll({R"({"_id": 7, "searchable": "the dog barks near the big cat"})"});
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"\"dog bark\"", {1, 2, 7}},
        {"\"cat\" \"near\"", {4, 7}},
        {"\"big cat\" \"dog bark\"", {7}},
        {"dog -\"in the yard\"", {2, 4, 7}},
        {"\"DOG\" -\"barks\"", {1, 4}},
        {"\"CAFÉ CROWD\"", {5}},
        {"\"purring cat\"", {}},
    };
    for (auto& c : cases)
    {
        bson_t* text = BCON_NEW("$search", BCON_UTF8(c.first));
        bson_t* filter = BCON_NEW("$text", BCON_DOCUMENT(text));
        const std::string f = toJson(filter);
        bson_destroy(filter);
        bson_destroy(text);

        auto sorted = [](std::vector<int> v) { std::sort(v.begin(), v.end()); return v; };
        EXPECT_EQ(findIds(f), c.second) << "natural order " << c.first;
        EXPECT_EQ(sorted(findIds(f, R"({"score": {"$meta": "textScore"}})")), c.second) << "by score " << c.first;
        EXPECT_EQ(sorted(findIds(f, R"({"_id": -1})")), c.second) << "by _id " << c.first;
        Document fd = json(f);
        int64_t n = -1;
        ASSERT_TRUE(coll->count(fd.get(), 0, 0, n).ok());
        EXPECT_EQ(n, static_cast<int64_t>(c.second.size())) << "count " << c.first;
        std::vector<int> matched;
        for (auto& d : aggregate("[{\"$match\": " + f + "}, {\"$project\": {\"_id\": 1}}]"))
            matched.push_back(std::stoi(d.substr(d.find(':') + 1)));
        EXPECT_EQ(sorted(matched), c.second) << "aggregation " << c.first;
        updateAll(f, R"({"$set": {"hit": true}})");
        EXPECT_EQ(findIds(R"({"hit": true})"), c.second) << "update " << c.first;
        updateAll("{}", R"({"$unset": {"hit": 1}})");
    }
}

/** Many candidates of "wind rain" with few distinct scores (long runs of
    ties), a third of them rejected by the rest of the filter. */
class EngineScoreOrderTest : public EngineTextSearchTest
{
protected:
    void SetUp() override
    {
        EngineTextSearchTest::SetUp();
        std::vector<std::string> docs;
        for (int i = 100; i < 1000; ++i)
            docs.push_back("{\"_id\": " + std::to_string(i) + ", \"odd\": " + std::to_string(i % 3 == 1 ? 1 : 0) + ", \"searchable\": \"" +
                           std::string(i % 7 == 0 ? "wind wind " : "") + (i % 5 == 0 ? "rain " : "") + (i % 11 == 0 ? "hail " : "") + "wind\"}");
        insertAll(docs);
    }

    struct Scored
    {
        int id;
        double score;
        std::string name;
    };

    /** The order of a full sort: every match in natural order (no sort
        asked), then stably by score, best first. */
    std::vector<Scored> fullSort(const std::string& filter)
    {
        std::vector<Scored> out;
        Document f = json(filter), p = json(R"({"score": {"$meta": "textScore"}})");
        FindOptions o;
        o.filter = f.get();
        o.projection = p.get();
        Status st;
        auto c = coll->find(o, st);
        EXPECT_TRUE(c) << st.message;
        Document d;
        while (c && c->next(d, st)) out.push_back(read(d));
        std::stable_sort(out.begin(), out.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
        return out;
    }

    std::unique_ptr<Cursor> byScore(const std::string& filter, int64_t skip = 0, int64_t limit = 0)
    {
        filterDoc = json(filter);
        FindOptions o;
        o.filter = filterDoc.get();
        o.sort = scoreDoc.get();
        o.projection = scoreDoc.get();
        o.skip = skip;
        o.limit = limit;
        Status st;
        auto c = coll->find(o, st);
        EXPECT_TRUE(c) << st.message;
        return c;
    }

    static Scored read(const Document& d)
    {
        bson_iter_t it;
        Scored s{-1, -1, {}};
        if (bson_iter_init_find(&it, d.get(), "_id")) s.id = static_cast<int>(bson_iter_as_int64(&it));
        if (bson_iter_init_find(&it, d.get(), "score")) s.score = bson_iter_double(&it);
        if (bson_iter_init_find(&it, d.get(), "name") && BSON_ITER_HOLDS_UTF8(&it)) s.name = bson_iter_utf8(&it, nullptr);
        return s;
    }

    /** Up to n documents of the cursor (all with n < 0). */
    static std::vector<Scored> take(Cursor& c, int n = -1)
    {
        std::vector<Scored> out;
        Document d;
        Status st;
        while ((n < 0 || static_cast<int>(out.size()) < n) && c.next(d, st)) out.push_back(read(d));
        EXPECT_TRUE(st.ok()) << st.message;
        return out;
    }

    static std::vector<int> idsOf(const std::vector<Scored>& v)
    {
        std::vector<int> out;
        for (auto& s : v) out.push_back(s.id);
        return out;
    }

    Document filterDoc;
    Document scoreDoc = json(R"({"score": {"$meta": "textScore"}})");
};

TEST_F(EngineScoreOrderTest, EverySkipAndLimitGivesTheFullSortsSlice)
{
    for (const char* filter : {R"({"$text": {"$search": "wind rain"}, "odd": 0})", R"({"$text": {"$search": "rain -hail"}})",
                               R"({"$text": {"$search": "wind"}})"})
    {
        const std::vector<Scored> whole = fullSort(filter);
        ASSERT_GT(whole.size(), 80u) << filter;
        const auto n = static_cast<int64_t>(whole.size());
        // around the first piece (128 candidates past the skip) and the
        // later ones, in the middle of runs of ties, and past the end
        const std::pair<int64_t, int64_t> cases[] = {{0, 0}, {0, 1}, {0, 50}, {0, 128}, {0, 129}, {0, 300}, {50, 50}, {127, 3}, {128, 0}, {250, 100}, {n - 5, 50}, {n, 10}, {n + 10, 0}, {0, 100000}};
        for (auto [skip, limit] : cases)
        {
            const auto from = std::min(skip, n), to = limit == 0 ? n : std::min(skip + limit, n);
            const std::vector<Scored> expected(whole.begin() + from, whole.begin() + to);
            auto c = byScore(filter, skip, limit);
            ASSERT_TRUE(c);
            const std::vector<Scored> got = take(*c);
            ASSERT_EQ(idsOf(got), idsOf(expected)) << filter << " skip " << skip << " limit " << limit;
            for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].score, expected[i].score) << got[i].id;
        }
    }
}

// A search over many postings walks parts of the collection side by side:
// its first page is still the full sort's, with documents rewritten (their
// postings out of rowid order) and removed across the parts' edges.
TEST_F(EngineScoreOrderTest, ASearchWalkedInPartsGivesTheFullSortsFirstPage)
{
    std::vector<std::string> docs;
    std::mt19937 draw(77);
    for (int i = 0; i < 100000; ++i)
    {
        std::string text;
        for (unsigned w = 6 + draw() % 4; w-- > 0;) text += " w" + std::to_string(draw() % (1 + draw() % 12));
        docs.push_back("{\"_id\": " + std::to_string(10000 + i) + ", \"searchable\": \"" + text + "\"}");
    }
    insertAll(docs);
    updateAll(R"({"_id": {"$in": [10007, 30000, 49999, 50000, 75555]}})", R"({"$set": {"searchable": "w3 w3 w3 w5 w5"}})");
    removeWhere(R"({"_id": {"$in": [10009, 39999, 40000, 69999]}})");
    for (const char* filter : {R"({"$text": {"$search": "w0 w1 w2"}})", R"({"$text": {"$search": "w0 w3 w5 w7"}})",
                               R"({"$text": {"$search": "w1 w2 w4 w6 -w0"}})"})
    {
        const std::vector<Scored> whole = fullSort(filter);
        ASSERT_GT(whole.size(), 5000u) << filter;
        for (int64_t limit : {1, 50, 300})
        {
            const std::vector<Scored> expected(whole.begin(), whole.begin() + limit);
            auto c = byScore(filter, 0, limit);
            ASSERT_TRUE(c);
            const std::vector<Scored> got = take(*c);
            ASSERT_EQ(idsOf(got), idsOf(expected)) << filter << " limit " << limit;
            for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].score, expected[i].score) << got[i].id;
        }
    }
}

TEST_F(EngineScoreOrderTest, ScoresOfSeveralTermsAdd)
{
    // rewritten documents put their postings out of rowid order
    updateAll(R"({"_id": {"$in": [105, 300, 301]}})", R"({"$set": {"searchable": "rain wind rain"}})");
    std::map<int, double> wind, rain;
    for (auto& s : fullSort(R"({"$text": {"$search": "wind"}})")) wind[s.id] = s.score;
    for (auto& s : fullSort(R"({"$text": {"$search": "rain"}})")) rain[s.id] = s.score;
    std::set<int> either;
    for (auto& s : fullSort(R"({"$text": {"$search": "wind rain"}})"))
    {
        either.insert(s.id);
        EXPECT_NEAR(s.score, wind[s.id] + rain[s.id], 2e-6) << s.id;
    }
    std::set<int> expected;
    for (auto& w : wind) expected.insert(w.first);
    for (auto& r : rain) expected.insert(r.first);
    EXPECT_EQ(either, expected);
    EXPECT_EQ(rain.count(300), 1u);
}

TEST_F(EngineScoreOrderTest, WritesBetweenBatches)
{
    const std::string filter = R"({"$text": {"$search": "wind rain"}, "odd": 0})";
    const std::vector<int> whole = idsOf(fullSort(filter));
    ASSERT_GT(whole.size(), 500u);
    auto c = byScore(filter);
    ASSERT_TRUE(c);
    std::vector<int> got = idsOf(take(*c, 150));

    // documents the cursor has not reached yet
    const int removed = whole[160], rejected = whole[170], textGone = whole[180], textKept = whole[190], renamed = whole[200];
    EXPECT_EQ(removeWhere("{\"_id\": " + std::to_string(removed) + "}"), 1);
    updateAll("{\"_id\": " + std::to_string(rejected) + "}", R"({"$set": {"odd": 1}})");
    updateAll("{\"_id\": " + std::to_string(textGone) + "}", R"({"$set": {"searchable": "calm and sunny"}})");
    updateAll("{\"_id\": " + std::to_string(textKept) + "}", R"({"$set": {"searchable": "rain at last"}})");
    updateAll("{\"_id\": " + std::to_string(renamed) + "}", R"({"$set": {"name": "renamed"}})");
    // a new best match comes after the opening: not part of this cursor
    insertAll({R"({"_id": 5000, "odd": 0, "searchable": "wind wind wind rain rain rain"})"});
    // enough rewrites of another document that the text index is rebuilt
    // and every document's version moves on
    for (int i = 0; i < 3000; ++i) updateAll(R"({"_id": 3})", "{\"$set\": {\"searchable\": \"word" + std::to_string(i) + " calm sun\"}}");

    const std::vector<Scored> rest = take(*c);
    for (auto& r : rest)
    {
        got.push_back(r.id);
        // a changed document comes as it is now
        if (r.id == renamed) { EXPECT_EQ(r.name, "renamed"); }
    }
    std::vector<int> expected;
    for (int id : whole)
        if (id != removed && id != rejected && id != textGone) expected.push_back(id);
    EXPECT_EQ(got, expected);
}

TEST_F(EngineScoreOrderTest, TheBestOfALimitAreTheFullSortsFirstThroughRemovalsRewritesAndARestart)
{
    // words drawn unevenly, repeated within a document (runs of tied
    // scores, a few high ones), and one word in every document
    std::mt19937 draw(55);
    std::vector<std::string> docs;
    for (int i = 2000; i < 3500; ++i)
    {
        std::string text = "every";
        const int words = 1 + static_cast<int>(draw() % 8);
        for (int w = 0; w < words; ++w)
        {
            const unsigned r = draw() % 1000;
            text += " w" + std::to_string(r < 400 ? r % 3 : r < 700 ? 3 + r % 7
                                                                    : 10 + r % 20);
        }
        docs.push_back("{\"_id\": " + std::to_string(i) + ", \"searchable\": \"" + text + "\"}");
    }
    insertAll(docs);
    const char* searches[] = {"every", "w0", "w0 w1", "w3 w17 w2", "w5 -w0", "w1 w1", "w29 nothing", "every w2", "w12 w13 w14 w15"};
    const std::pair<int64_t, int64_t> slices[] = {{0, 1}, {0, 10}, {0, 50}, {7, 13}, {40, 200}, {0, 5000}};
    auto check = [&](const char* stage) {
        for (const char* search : searches)
        {
            const std::string filter = std::string(R"({"$text": {"$search": ")") + search + "\"}}";
            const std::vector<Scored> whole = fullSort(filter);
            const auto n = static_cast<int64_t>(whole.size());
            for (auto [skip, limit] : slices)
            {
                const std::vector<Scored> expected(whole.begin() + std::min(skip, n), whole.begin() + std::min(skip + limit, n));
                auto c = byScore(filter, skip, limit);
                ASSERT_TRUE(c);
                const std::vector<Scored> got = take(*c);
                ASSERT_EQ(idsOf(got), idsOf(expected)) << stage << ": " << search << " skip " << skip << " limit " << limit;
                for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].score, expected[i].score) << stage << ": " << search;
            }
        }
    };
    check("as loaded");
    // removed documents leave their postings behind until a rebuild
    EXPECT_GT(removeWhere(R"({"_id": {"$mod": [7, 3]}})"), 100);
    check("after removals");
    // rewritten documents append their postings after higher rowids
    updateAll(R"({"_id": {"$in": [2003, 2100, 2101, 2500]}})", R"({"$set": {"searchable": "w0 w0 w0 w1 w1 w2 w2 w2 w2"}})");
    check("after rewrites");
    // each rewrite below the one before starts a run of its own: more runs
    // than the walk takes
    for (int id = 3400; id > 3000; id -= 5)
        updateAll("{\"_id\": " + std::to_string(id) + "}", R"({"$set": {"searchable": "every w1 w2 w2 w3 w3 w3"}})");
    check("after many rewrites");
    ASSERT_TRUE(engine->saveIndexImage().ok());
    reopen();
    check("after a restart");
}

TEST_F(EngineScoreOrderTest, ALimitRunningPastTheBestCandidatesReadsOn)
{
    const std::string filter = R"({"$text": {"$search": "wind rain"}})";
    const std::vector<int> whole = idsOf(fullSort(filter));
    ASSERT_GT(whole.size(), 100u);
    // the cursor holds the best 10 of the opening; three of them go before it reads them
    auto c = byScore(filter, 0, 10);
    ASSERT_TRUE(c);
    const int gone[] = {whole[0], whole[4], whole[9]};
    for (int id : gone) EXPECT_EQ(removeWhere("{\"_id\": " + std::to_string(id) + "}"), 1);
    std::vector<int> expected;
    for (int id : whole)
        if (std::find(std::begin(gone), std::end(gone), id) == std::end(gone) && expected.size() < 10) expected.push_back(id);
    EXPECT_EQ(idsOf(take(*c)), expected);

    // every hit asked for, one removed: a match added since with the last
    // one's text (the same score, after it) is not the cursor's
    const std::string hail = R"({"$text": {"$search": "hail"}})";
    std::vector<int> hailed = idsOf(fullSort(hail));
    ASSERT_GT(hailed.size(), 50u);
    auto all = byScore(hail, 0, static_cast<int64_t>(hailed.size()));
    ASSERT_TRUE(all);
    EXPECT_EQ(removeWhere("{\"_id\": " + std::to_string(hailed[0]) + "}"), 1);
    const int last = hailed.back();
    const std::string text = std::string(last % 7 == 0 ? "wind wind " : "") + (last % 5 == 0 ? "rain " : "") + "hail wind";
    insertAll({"{\"_id\": 6000, \"searchable\": \"" + text + "\"}"});
    ASSERT_EQ(idsOf(fullSort(hail)).back(), 6000);
    hailed.erase(hailed.begin());
    EXPECT_EQ(idsOf(take(*all)), hailed);
}

TEST_F(EngineScoreOrderTest, NaturalOrderReadsFollowWritesBetweenBatches)
{
    // unsorted, the matches come in natural order, each read when a batch
    // reaches it: the state at that moment decides
    const std::string filter = R"({"$text": {"$search": "\"wind\" -\"hail\""}, "odd": 0})";
    std::vector<int> whole = findIds(filter);
    ASSERT_GT(whole.size(), 300u);
    ASSERT_TRUE(std::is_sorted(whole.begin(), whole.end()));
    filterDoc = json(filter);
    FindOptions o;
    o.filter = filterDoc.get();
    Status st;
    auto c = coll->find(o, st);
    ASSERT_TRUE(c) << st.message;
    std::vector<int> got = idsOf(take(*c, 100));

    const int hailed = whole[150], textGone = whole[160], kept = whole[170], rejected = whole[180];
    updateAll("{\"_id\": " + std::to_string(hailed) + "}", R"({"$set": {"searchable": "wind and hail"}})");
    updateAll("{\"_id\": " + std::to_string(textGone) + "}", R"({"$set": {"searchable": "calm and sunny"}})");
    updateAll("{\"_id\": " + std::to_string(kept) + "}", R"({"$set": {"searchable": "rain and wind at last"}})");
    updateAll("{\"_id\": " + std::to_string(rejected) + "}", R"({"$set": {"odd": 1}})");
    for (auto& r : take(*c)) got.push_back(r.id);

    std::vector<int> expected;
    for (int id : whole)
        if (id != hailed && id != textGone && id != rejected) expected.push_back(id);
    EXPECT_EQ(got, expected);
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

TEST_F(EngineTextSearchTest, MatchesAreFoundAcrossTheGapsRemovedDocumentsLeave)
{
    // A term's postings are matched to their documents by a walk that
    // expects rowids to follow each other; documents removed before a reopen
    // leave gaps of every size (one, a few, a long run, the start and the
    // end) that the walk must step over without losing a match.
    std::vector<std::string> docs;
    for (int i = 100; i < 700; ++i)
        docs.push_back("{\"_id\": " + std::to_string(i) + ", \"searchable\": \"" + (i % 3 == 0 ? "hail " : "") + (i % 5 == 0 ? "sleet " : "") +
                       "drizzle\"}");
    insertAll(docs);
    removeWhere(R"({"$or": [{"_id": {"$lt": 104}}, {"_id": {"$gte": 690}}, {"_id": {"$gte": 300, "$lt": 420}},
                            {"_id": {"$in": [150, 151, 153, 156, 160, 165, 171, 178, 186, 195, 205]}}]})");
    removeWhere(R"({"_id": {"$mod": [7, 3]}})");
    reopen();

    auto expected = [](int every) {
        std::vector<int> out;
        for (int i = 104; i < 690; ++i)
        {
            const bool gone = (i >= 300 && i < 420) || i % 7 == 3 ||
                              std::set<int>{150, 151, 153, 156, 160, 165, 171, 178, 186, 195, 205}.count(i) != 0;
            if (!gone && i % every == 0) out.push_back(i);
        }
        return out;
    };
    EXPECT_EQ(findIds(R"({"$text": {"$search": "drizzle"}})"), expected(1));
    EXPECT_EQ(findIds(R"({"$text": {"$search": "hail"}})"), expected(3));
    EXPECT_EQ(findIds(R"({"$text": {"$search": "sleet"}})"), expected(5));
    auto both = expected(3);
    for (int i : expected(5)) both.push_back(i);
    std::sort(both.begin(), both.end());
    both.erase(std::unique(both.begin(), both.end()), both.end());
    EXPECT_EQ(findIds(R"({"$text": {"$search": "sleet hail"}})"), both);
}

// Documents added one at a time find the posting lists a bulk build made, and
// every term keeps one list while the table of terms grows and after a clear.
TEST(TextIndexAdd, EachTermKeepsOneListThroughBulkBuildsGrowthAndClear)
{
    TextIndex ix({{"t", 1.0}});
    auto word = [](int i) {
        std::string w = "zq";
        for (; i > 0; i /= 26) w += static_cast<char>('a' + i % 26);
        return w;
    };
    std::vector<Document> docs;
    auto make = [&](const std::string& text) {
        docs.push_back(json(R"({"t": ")" + text + R"("})"));
        return IndexedDoc{static_cast<int64_t>(docs.size()), 0, bson_get_data(docs.back().get()), docs.back().get()->len};
    };
    docs.reserve(3000);
    std::vector<IndexedDoc> bulk;
    for (int i = 1; i <= 300; ++i) bulk.push_back(make(word(i) + " common"));
    std::vector<uint32_t> postings;
    ix.addDocuments(bulk, 2, postings);
    for (int i = 301; i <= 2300; ++i)
    {
        const IndexedDoc d = make(word(i) + " common" + (i <= 600 ? " " + word(i - 300) : std::string()));
        ix.addDocument(d.rowid, 0, d.data, d.len);
    }
    auto found = [&ix](const std::string& search) {
        std::vector<std::pair<int64_t, double>> out;
        ix.search(
            TextQuery::parse(search), [](int64_t, uint32_t) { return true; }, out);
        std::vector<int64_t> rowids;
        for (auto& o : out) rowids.push_back(o.first);
        return rowids;
    };
    EXPECT_EQ(found("common").size(), 2300u);
    EXPECT_EQ(found(word(5)), (std::vector<int64_t>{5, 305}));
    EXPECT_EQ(found(word(300)), (std::vector<int64_t>{300, 600}));
    EXPECT_EQ(found(word(1500)), (std::vector<int64_t>{1500}));
    EXPECT_EQ(found(word(2300)), (std::vector<int64_t>{2300}));

    ix.clear();
    const IndexedDoc again = make(word(5));
    ix.addDocument(1, 0, again.data, again.len);
    EXPECT_EQ(found(word(5)), (std::vector<int64_t>{1}));
    EXPECT_TRUE(found("common").empty());
}

} // namespace
} // namespace docserver::test
