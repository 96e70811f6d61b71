#include "EngineTestSupport.h"

#include "CatalogueGenerator.h"
#include "CollectionState.h"
#include "Matcher.h"
#include "Regex.h"
#include "SubstringIndex.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <filesystem>
#include <random>
#include <set>

#include <sqlite3.h>
#include <stdlib.h>

namespace docserver::test {
namespace {

std::string utf8(uint32_t cp)
{
    std::string s;
    if (cp < 0x80)
        s += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Every character PCRE2 takes caselessly for a character that folds to a
// letter folds to that letter too (else the index would miss the document
// of a word typed with the other case); checked over all of Unicode with
// the server's own regexes.
TEST(SubstringFoldTest, CaselessPartnersFoldAlike)
{
    std::vector<uint32_t> codePoints;
    for (uint32_t cp = 0; cp < 0x110000; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF) codePoints.push_back(cp);
    std::vector<std::string> subjects;
    subjects.reserve(codePoints.size());
    for (uint32_t cp : codePoints) subjects.push_back(utf8(cp));

    // one class a letter: [members] matched caselessly against every character
    for (char letter = 'a'; letter <= 'z'; ++letter)
    {
        std::string members;
        for (uint32_t cp : codePoints)
            if (cp != 0 && SubstringIndex::foldCodePoint(cp) == static_cast<uint8_t>(letter)) members += utf8(cp);
        Status st;
        auto re = Regex::compile("^[" + members + "]$", "i", st);
        ASSERT_TRUE(re) << st.message;
        for (size_t k = 0; k < codePoints.size(); ++k)
            if (re->matches(subjects[k].data(), subjects[k].size()))
            {
                EXPECT_EQ(SubstringIndex::foldCodePoint(codePoints[k]), static_cast<uint8_t>(letter))
                    << "U+" << std::hex << codePoints[k] << " matches " << letter << " caselessly";
            }
    }
    // no character outside ASCII matches an ASCII character that is not a letter
    Status st;
    auto others = Regex::compile("^[\\x01-\\x40\\x5b-\\x60\\x7b-\\x7f]$", "i", st);
    ASSERT_TRUE(others) << st.message;
    for (size_t k = 0; k < codePoints.size(); ++k)
        if (codePoints[k] >= 0x80) { EXPECT_FALSE(others->matches(subjects[k].data(), subjects[k].size())) << std::hex << codePoints[k]; }

    EXPECT_EQ(SubstringIndex::foldCodePoint(0xE9), 'e');   // é
    EXPECT_EQ(SubstringIndex::foldCodePoint(0xC9), 'e');   // É
    EXPECT_EQ(SubstringIndex::foldCodePoint(0x212A), 'k'); // Kelvin sign
    EXPECT_EQ(SubstringIndex::foldCodePoint(0x65E5), SubstringIndex::otherSymbol);
}

TEST(SubstringFoldTest, InvalidUtf8FoldsByteByByte)
{
    std::string out;
    // a lead byte without its continuation, a lone continuation, an overlong
    // slash, a surrogate, then valid characters
    const std::string text = "\xE2\x82"
                             "A"
                             "\x80"
                             "\xC0\xAF"
                             "\xED\xA0\x80"
                             "\xC3\xA9t\xC3\xA9";
    SubstringIndex::fold(text.data(), text.size(), out);
    const char other = static_cast<char>(SubstringIndex::otherSymbol);
    const std::string want{other, other, 'a', other, other, other, other, other, other, 'e', 't', 'e'};
    EXPECT_EQ(out, want);
}

// Which patterns the index answers (each one's matches must hold some
// trigram), and which it leaves to the scan.
TEST(SubstringPatternTest, AnsweredShapes)
{
    struct Case
    {
        const char* pattern;
        const char* options;
        bool answered;
    };
    const Case cases[] = {
        {"(?i)(dog)", "", true},
        {"(?i)(do)", "", false}, // too short for a trigram
        {"(?i)(d)", "", false},
        {"(?i)^(?=.*dog)(?=.*bark).*$", "", true},
        {"(?i)^(?=.*do)(?=.*bark).*$", "", true}, // the longer word narrows
        {"(?i)^(?!.*dog).*$", "", false},         // only what must not be there
        {"(?i)^(?=.*dog)(?!.*bark).*$", "", true},
        {"(?i)(dog| hound | puppy | wolf )", "", true},
        {"(?i)^(?=.*dog|.* hound |.* puppy )(?=.*bark|.* growl ).*$", "", true},
        {"(?i)(dog|ab)", "", false}, // one alternative without trigrams
        {"(?i)( do )", "", true},    // the blanks count
        {"(?i)( do)", "", true},
        {"(?i)(\\bdog\\b)", "", true},
        {"(?i)(c\\+\\+)", "", true},
        {"(?i)(a\\.b)", "", true},
        {"(?i)(\\(x\\))", "", true},
        {"(?i)(\\[\\]\\{\\}\\^\\$\\|\\?\\*\\#)", "", true},
        {"(?i)(a-b/c)", "", true},
        {"(?i)(café)", "", true},
        {"(?i)(日本語)", "", true},
        {"dog", "i", true},
        {"dog", "", true},
        {"dog", "x", false}, // blanks and # mean something else
        {"(?x)dog", "", false},
        {"d[o]g", "", false},
        {"dogs?", "", false},
        {"do+g", "", false},
        {"do.g", "", false},
        {"dog.*cat", "", true},
        {"(dog)*", "", false},
        {"(?:dog)", "", true},
        {"(?<=a)dog", "", false},
        {"\\d+dog", "", false},
        {"\\Qdog\\E", "", false},
        {"(*UTF)dog", "", false},
        {"dog{2}", "", false},
        {"^$", "", false},
    };
    for (const Case& c : cases)
    {
        SubstringIndex::GramQuery q;
        EXPECT_EQ(SubstringIndex::gramQuery(c.pattern, c.options, q), c.answered) << c.pattern << " /" << c.options;
    }
}

/** A collection with a text index on "t" (whose substring index answers
    regexes) beside one with the same other indexes and no text index, which
    scans: every answer must be the scan's, in the same order. */
class SubstringSearchTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Status st;
        plain = db->getCollection("plain", true, st);
        ASSERT_TRUE(st.ok()) << st.message;
        bool created = false;
        for (Collection* c : {coll, plain})
            for (const char* spec : {R"({"key": {"k": -1}})", R"({"key": {"lib": -1}})"})
            {
                Document s = json(spec);
                ASSERT_TRUE(c->createIndex(s.get(), created).ok()) << spec;
            }
        Document text = json(R"({"key": {"t": "text"}})");
        ASSERT_TRUE(coll->createIndex(text.get(), created).ok());
    }

    /** {t: value} documents with _id, k and lib fields, in both collections. */
    void insertBoth(const std::vector<Document>& docs)
    {
        for (Collection* c : {coll, plain})
            for (auto& d : docs) ASSERT_TRUE(c->insert(d.get(), nullptr).ok());
    }

    Document textDoc(int id, const std::string& text)
    {
        bson_t* d = bson_new();
        BSON_APPEND_INT32(d, "_id", id);
        BSON_APPEND_INT32(d, "k", id % 7);
        BSON_APPEND_UTF8(d, "lib", id % 3 == 0 ? "a" : "b");
        bson_append_utf8(d, "t", 1, text.data(), static_cast<int>(text.size()));
        return Document(d);
    }

    std::vector<Document> docsOf(const std::vector<std::pair<int, std::string>>& texts)
    {
        std::vector<Document> docs;
        for (auto& [id, text] : texts) docs.push_back(textDoc(id, text));
        return docs;
    }

    /** { t: { $in: [patterns...] } } inside the application's $and, after a
        scope $or; or with one pattern as { t: /pattern/ } when bare. */
    static Document filterOf(const std::vector<std::string>& patterns, bool bare = false, const char* options = "",
                             const char* extra = nullptr)
    {
        bson_t* f = bson_new();
        if (bare)
        {
            BSON_APPEND_REGEX(f, "t", patterns.front().c_str(), options);
            return Document(f);
        }
        bson_t all, scope, either, a, b, inner, clause, field, list;
        BSON_APPEND_ARRAY_BEGIN(f, "$and", &all);
        BSON_APPEND_DOCUMENT_BEGIN(&all, "0", &scope);
        BSON_APPEND_ARRAY_BEGIN(&scope, "$or", &either);
        // (no document has the field: every one matches the first clause)
        bson_t exists;
        BSON_APPEND_DOCUMENT_BEGIN(&either, "0", &a);
        BSON_APPEND_DOCUMENT_BEGIN(&a, "u", &exists);
        BSON_APPEND_BOOL(&exists, "$exists", false);
        bson_append_document_end(&a, &exists);
        bson_append_document_end(&either, &a);
        BSON_APPEND_DOCUMENT_BEGIN(&either, "1", &b);
        BSON_APPEND_UTF8(&b, "u", "someone");
        bson_append_document_end(&either, &b);
        bson_append_array_end(&scope, &either);
        bson_append_document_end(&all, &scope);
        int at = 1;
        if (extra != nullptr)
        {
            Document e = json(extra);
            // one key: the macro reads its key twice
            const std::string key = std::to_string(at++);
            BSON_APPEND_DOCUMENT(&all, key.c_str(), e.get());
        }
        BSON_APPEND_DOCUMENT_BEGIN(&all, std::to_string(at).c_str(), &inner);
        BSON_APPEND_ARRAY_BEGIN(&inner, "$and", &clause);
        bson_t one;
        BSON_APPEND_DOCUMENT_BEGIN(&clause, "0", &one);
        BSON_APPEND_DOCUMENT_BEGIN(&one, "t", &field);
        BSON_APPEND_ARRAY_BEGIN(&field, "$in", &list);
        for (size_t i = 0; i < patterns.size(); ++i) BSON_APPEND_REGEX(&list, std::to_string(i).c_str(), patterns[i].c_str(), options);
        bson_append_array_end(&field, &list);
        bson_append_document_end(&one, &field);
        bson_append_document_end(&clause, &one);
        bson_append_array_end(&inner, &clause);
        bson_append_document_end(&all, &inner);
        bson_append_array_end(f, &all);
        return Document(f);
    }

    std::vector<int> idsOf(Collection* c, const Document& filter, const char* sort = "{}", int64_t limit = 0)
    {
        Document s = json(sort);
        FindOptions o;
        o.filter = filter.get();
        o.sort = s.get();
        o.limit = limit;
        Status st;
        auto cursor = c->find(o, st);
        EXPECT_TRUE(cursor) << st.message;
        return cursor ? ids(*cursor) : std::vector<int>{};
    }

    int64_t countOf(Collection* c, const Document& filter)
    {
        int64_t n = -1;
        EXPECT_TRUE(c->count(filter.get(), 0, 0, n).ok());
        return n;
    }

    std::string planOf(const Document& filter)
    {
        std::string summary;
        EXPECT_TRUE(coll->state()->explain(filter.get(), summary).ok());
        return summary;
    }

    /** The same documents in the same order as the scan: natural order, a
        limit, sorted through an index both ways, sorted without one, counted. */
    void expectLikeScan(const Document& filter, const std::string& label)
    {
        SCOPED_TRACE(label);
        EXPECT_EQ(idsOf(coll, filter), idsOf(plain, filter));
        EXPECT_EQ(idsOf(coll, filter, "{}", 3), idsOf(plain, filter, "{}", 3));
        EXPECT_EQ(idsOf(coll, filter, R"({"$natural": -1})", 3), idsOf(plain, filter, R"({"$natural": -1})", 3));
        EXPECT_EQ(idsOf(coll, filter, R"({"k": 1})"), idsOf(plain, filter, R"({"k": 1})"));
        EXPECT_EQ(idsOf(coll, filter, R"({"k": -1})", 5), idsOf(plain, filter, R"({"k": -1})", 5));
        EXPECT_EQ(idsOf(coll, filter, R"({"t": 1})"), idsOf(plain, filter, R"({"t": 1})"));
        EXPECT_EQ(countOf(coll, filter), countOf(plain, filter));
    }

    struct PatternCase
    {
        std::vector<std::string> patterns;
        bool answered; // by the substring index
    };

    /** Every shape the search sends: one word, two and three words as
        look-aheads, a minus word, thesaurus alternatives (quoted words
        between blanks), word boundaries, the look-ahead switch off (one
        pattern a word); words of one to three and more letters, upper
        case, accents, other scripts, escaped metacharacters, none found. */
    std::vector<PatternCase> patternTable() const
    {
        return {
            {{"(?i)(dog)"}, true},
            {{"(?i)(DOG)"}, true},
            {{"(?i)(do)"}, false},
            {{"(?i)(d)"}, false},
            {{"(?i)(bark)"}, true},
            {{"(?i)^(?=.*dog)(?=.*bark).*$"}, true},
            {{"(?i)^(?=.*dog)(?=.*bark)(?=.*night).*$"}, true},
            {{"(?i)^(?=.*do)(?=.*ba).*$"}, false},
            {{"(?i)^(?!.*dog).*$"}, false},
            {{"(?i)^(?=.*bark)(?!.*dog).*$"}, true},
            {{"(?i)(dog| hound | puppy | wolf )"}, true},
            {{"(?i)^(?=.*dog|.* hound |.* puppy )(?=.*bark|.* growl ).*$"}, true},
            {{"(?i)( dog )"}, true},
            {{"(?i)( dog)"}, true},
            {{"(?i)(dog )"}, true},
            {{"(?i)(\\bdog\\b)"}, true},
            {{"(?i)(dog)", "(?i)(bark)"}, true}, // the look-ahead switch off
            {{"(?i)(dog)", "(?i)(ba)"}, false},
            {{"(?i)(café)"}, true},
            {{"(?i)(CAFÉ)"}, true},
            {{"(?i)(cafe)"}, true},
            {{"(?i)(été)"}, true},
            {{"(?i)(ÉTÉ)"}, true},
            {{"(?i)(straße)"}, true},
            {{"(?i)(kelvin)"}, true},
            {{"(?i)(日本語)"}, true},
            {{"(?i)(日本)"}, false},
            {{"(?i)(c\\+\\+)"}, true},
            {{"(?i)(a\\.b)"}, true},
            {{"(?i)(\\(x\\))"}, true},
            {{"(?i)(\\[tag\\])"}, true},
            {{"(?i)(50\\$)"}, true},
            {{"(?i)(a-b/c)"}, true},
            {{"(?i)(zzqqzz)"}, true}, // in no document
            {{"dog"}, true},          // case-sensitive
            {{"Dog"}, true},
        };
    }

    void expectTableLikeScan(const std::string& when)
    {
        for (const auto& c : patternTable())
        {
            std::string label = when + ":";
            for (auto& p : c.patterns) label += " " + p;
            const Document filter = filterOf(c.patterns);
            expectLikeScan(filter, label);
            EXPECT_EQ(planOf(filter).rfind("SUBSTRINGS", 0) == 0 || planOf(filter) == "COLLSCAN", true) << label << ": " << planOf(filter);
            if (c.answered)
                EXPECT_NE(planOf(filter).find("SUBSTRINGS"), std::string::npos) << label;
            else
                EXPECT_EQ(planOf(filter), "COLLSCAN") << label;
            expectLikeScan(filterOf({c.patterns.front()}, true), label + " (bare)");
            // with a collection filter an index narrows first
            const Document narrowed = filterOf(c.patterns, false, "", R"({"lib": {"$in": ["a"]}})");
            expectLikeScan(narrowed, label + " (in a collection)");
        }
        const Document options = filterOf({"DOG"}, true, "i");
        expectLikeScan(options, when + ": options i");
        expectLikeScan(filterOf({"(?i)( dog )"}, false, "", R"x({"t": {"$nin": [{"$regularExpression": {"pattern": "(?i)( bark )", "options": ""}}]}})x"),
                       when + ": an excluded word beside");
    }

    std::vector<Document> catalogue()
    {
        const char* texts[] = {
            "Dog barking at night",
            "dog bark",
            "A DOG and a cat",
            "doghouse door",
            "hound baying",
            "puppy growl",
            "wolf howl at night",
            "Café ambience",
            "cafe terrace",
            "CAFÉ KITCHEN",
            "été chaud",
            "ÉTÉ",
            "Straße traffic",
            "STRASSE",
            "\xE2\x84\xAA"
            "elvin cold",
            "kelvin scale",
            "日本語 voice",
            "日本",
            "c++ code typing",
            "a.b test",
            "(x) marks",
            "[tag] bracket",
            "50$ coin",
            "a-b/c path",
            "do",
            "d",
            "",
            "bark bark bark",
            "barking dog",
            "the hound and the puppy bark",
            "dogs",
            "Dog",
            "  dog  ",
            "abc\xFF"
            "dog\xC3"
            "bark",
            "\xE2\x82"
            "dog",
        };
        std::vector<Document> docs;
        int id = 0;
        for (const char* t : texts) docs.push_back(textDoc(id++, t));
        // arrays, a regex value (an $in of regexes matches it by equality),
        // a symbol, other types, a missing field, nested arrays
        const auto withT = [&](const std::function<void(bson_t*)>& fill) {
            bson_t* d = bson_new();
            BSON_APPEND_INT32(d, "_id", id);
            BSON_APPEND_INT32(d, "k", id % 7);
            BSON_APPEND_UTF8(d, "lib", "a");
            fill(d);
            ++id;
            docs.emplace_back(d);
        };
        withT([](bson_t* d) {
            bson_t a;
            BSON_APPEND_ARRAY_BEGIN(d, "t", &a);
            BSON_APPEND_UTF8(&a, "0", "cat");
            BSON_APPEND_UTF8(&a, "1", "dog bark");
            bson_append_array_end(d, &a);
        });
        withT([](bson_t* d) { BSON_APPEND_REGEX(d, "t", "(?i)(dog)", ""); });
        withT([](bson_t* d) { BSON_APPEND_SYMBOL(d, "t", "dog barking"); });
        withT([](bson_t* d) { BSON_APPEND_INT32(d, "t", 42); });
        withT([](bson_t*) {});
        withT([](bson_t* d) {
            bson_t a, inner;
            BSON_APPEND_ARRAY_BEGIN(d, "t", &a);
            BSON_APPEND_ARRAY_BEGIN(&a, "0", &inner);
            BSON_APPEND_UTF8(&inner, "0", "dog");
            bson_append_array_end(&a, &inner);
            bson_append_array_end(d, &a);
        });
        return docs;
    }

    Collection* plain = nullptr;
};

// The helper's filter with an extra clause: the application's $and array
// holds the scope, the extra clause and the patterns' clause as "0", "1", "2".
TEST_F(SubstringSearchTest, FilterWithAnExtraClauseIsAWellFormedAnd)
{
    const Document filter = filterOf({"(?i)(dog)"}, false, "", R"({"lib": {"$in": ["a"]}})");
    bson_iter_t it, clauses;
    ASSERT_TRUE(bson_iter_init_find(&it, filter.get(), "$and") && BSON_ITER_HOLDS_ARRAY(&it));
    ASSERT_TRUE(bson_iter_recurse(&it, &clauses));
    std::vector<std::string> keys;
    while (bson_iter_next(&clauses)) keys.push_back(bson_iter_key(&clauses));
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(SubstringSearchTest, AnswersAsTheScanThroughEveryChangeAndRestart)
{
    insertBoth(catalogue());
    expectTableLikeScan("inserted");

    // rewritten texts (the old postings stay), removed documents, upserts,
    // a document whose text becomes a regex value and back
    for (Collection* c : {coll, plain})
    {
        for (const auto& [filter, update] : std::vector<std::pair<std::string, std::string>>{
                 {R"({"_id": 0})", R"({"$set": {"t": "cat only"}})"},
                 {R"({"_id": 7})", R"({"$set": {"t": "dog cafe"}})"},
                 {R"({"_id": 20})", R"({"$set": {"k": 3}})"},
                 {R"({"_id": 36})", R"({"$set": {"t": "a wolf"}})"},
             })
        {
            Document f = json(filter), u = json(update);
            UpdateSpec spec;
            spec.q = f.get();
            spec.u = u.get();
            UpdateResult r;
            ASSERT_TRUE(c->update(spec, r).ok());
        }
        Document upsertFilter = json(R"({"_id": 500})"), upsert = json(R"({"$set": {"t": "new dog barking", "k": 1, "lib": "a"}})");
        UpdateSpec spec;
        spec.q = upsertFilter.get();
        spec.u = upsert.get();
        spec.upsert = true;
        UpdateResult r;
        ASSERT_TRUE(c->update(spec, r).ok());
        ASSERT_TRUE(r.upserted);
        Document gone = json(R"({"_id": {"$in": [1, 2, 29]}})");
        int64_t removed = 0;
        ASSERT_TRUE(c->remove(gone.get(), true, removed).ok());
        ASSERT_EQ(removed, 3);
    }
    insertBoth(docsOf({{1, "dog bark again"}, {501, "ÉTÉ puppy"}}));
    expectTableLikeScan("changed");

    // an image, then a start-up from it: the substring index comes back
    // from the image (nothing rebuilt), and answers as before
    ASSERT_TRUE(engine->saveIndexImage().ok());
    reopen();
    EXPECT_TRUE(engine->indexesFromImage());
    Status st;
    plain = db->getCollection("plain", false, st);
    ASSERT_NE(plain, nullptr);
    expectTableLikeScan("restored");

    // changes logged after the image are applied on top of it
    insertBoth(docsOf({{600, "late dog"}, {601, "late puppy bark"}}));
    updateAll(R"({"_id": 3})", R"({"$set": {"t": "no animal"}})");
    Document f3 = json(R"({"_id": 3})"), u3 = json(R"({"$set": {"t": "no animal"}})");
    UpdateSpec spec3;
    spec3.q = f3.get();
    spec3.u = u3.get();
    UpdateResult r3;
    ASSERT_TRUE(plain->update(spec3, r3).ok());
    reopen();
    plain = db->getCollection("plain", false, st);
    ASSERT_NE(plain, nullptr);
    expectTableLikeScan("restored with logged changes");
}

// The text index made on documents already there builds its substring
// index too, and dropping it leaves the regexes to the scan.
TEST_F(SubstringSearchTest, IndexMadeLaterAndDropped)
{
    ASSERT_TRUE(coll->dropIndex("t_text").ok());
    insertBoth(catalogue());
    EXPECT_EQ(planOf(filterOf({"(?i)(dog)"})), "COLLSCAN");
    Document text = json(R"({"key": {"t": "text"}})");
    bool created = false;
    ASSERT_TRUE(coll->createIndex(text.get(), created).ok());
    expectTableLikeScan("index made later");
    ASSERT_TRUE(coll->dropIndex("t_text").ok());
    EXPECT_EQ(planOf(filterOf({"(?i)(dog)"})), "COLLSCAN");
    expectLikeScan(filterOf({"(?i)(dog)"}), "dropped");
}

// Postings are held back for a few thousand documents and put into the
// lists together: past that many in one go, and with a rewrite among them.
TEST_F(SubstringSearchTest, ManyDocumentsAtOnce)
{
    std::vector<std::pair<int, std::string>> texts;
    for (int i = 0; i < 9000; ++i) texts.emplace_back(i, "common take " + std::to_string(i) + (i % 1000 == 7 ? " rarest" : ""));
    insertBoth(docsOf(texts));
    for (Collection* c : {coll, plain})
    {
        Document f = json(R"({"_id": 4100})"), u = json(R"({"$set": {"t": "rarest rewritten"}})");
        UpdateSpec spec;
        spec.q = f.get();
        spec.u = u.get();
        UpdateResult r;
        ASSERT_TRUE(c->update(spec, r).ok());
    }
    for (const char* pattern : {"(?i)(rarest)", "(?i)(take 8999)", "(?i)(take 40)", "(?i)^(?=.*common)(?=.*rarest).*$"})
    {
        const Document filter = filterOf({pattern});
        expectLikeScan(filter, pattern);
        EXPECT_NE(planOf(filter).find("SUBSTRINGS"), std::string::npos) << pattern;
    }
    EXPECT_EQ(idsOf(coll, filterOf({"(?i)(rarest)"})), (std::vector<int>{7, 1007, 2007, 3007, 4007, 4100, 5007, 6007, 7007, 8007}));

    // built again from the documents at start-up (no image), on threads
    // that each take a run of rowids
    reopen();
    EXPECT_FALSE(engine->indexesFromImage());
    Status st;
    plain = db->getCollection("plain", false, st);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(idsOf(coll, filterOf({"(?i)(rarest)"})), (std::vector<int>{7, 1007, 2007, 3007, 4007, 4100, 5007, 6007, 7007, 8007}));
    expectLikeScan(filterOf({"(?i)(take 8999)"}), "rebuilt");
}

// The lists themselves, without documents: rowids in any order over
// several chunks (values before, between and past a chunk's own, in a
// chunk that is no longer a list's last, a chunk that fills into a bitmap),
// more at once than are held back (the flusher's batches, with a reader
// between them), and an image of them read back.
TEST(SubstringListsTest, RowidsInAnyOrderComeBackAsTheSet)
{
    SubstringIndex index({"t"});
    const uint32_t abc = SubstringIndex::gramCode('a', 'b', 'c'), abd = SubstringIndex::gramCode('a', 'b', 'd');
    std::vector<int64_t> rowids;
    for (int64_t r = 0; r < 300000; r += 7) rowids.push_back(r); // every chunk, varint steps
    for (int64_t r = 70000; r < 80000; ++r) rowids.push_back(r); // one chunk dense enough for a bitmap
    std::mt19937 random(5);
    std::shuffle(rowids.begin(), rowids.end(), random);
    // the first ones in order, then the rest anywhere below the lists' last
    std::sort(rowids.begin(), rowids.begin() + 20000);
    std::set<int64_t> withAbc, withAbd;
    const Document filterAbc = json(R"({"t": {"$regularExpression": {"pattern": "abc", "options": ""}}})");
    const Document filterAbd = json(R"({"t": {"$regularExpression": {"pattern": "(?i)abd", "options": ""}}})");
    Status st;
    const auto matcherAbc = Matcher::compile(filterAbc.get(), st), matcherAbd = Matcher::compile(filterAbd.get(), st);
    ASSERT_TRUE(matcherAbc && matcherAbd);
    const auto expectSets = [&](const SubstringIndex& ix, const std::string& when) {
        SubstringIndex::Candidates found;
        ASSERT_TRUE(ix.candidates(*matcherAbc, found)) << when;
        EXPECT_EQ(found.rowids(), std::vector<int64_t>(withAbc.begin(), withAbc.end())) << when;
        ASSERT_TRUE(ix.candidates(*matcherAbd, found)) << when;
        EXPECT_EQ(found.rowids(), std::vector<int64_t>(withAbd.begin(), withAbd.end())) << when;
    };
    for (size_t i = 0; i < rowids.size(); ++i)
    {
        SubstringIndex::Grams grams;
        grams.codes.push_back(abc);
        withAbc.insert(rowids[i]);
        if (rowids[i] % 3 == 0)
        {
            grams.codes.push_back(abd);
            withAbd.insert(rowids[i]);
        }
        index.add(rowids[i], grams);
        if (i == 25000 || i == 25001) expectSets(index, "after " + std::to_string(i + 1)); // a reader between batches
    }
    expectSets(index, "added");

    const std::string folder = ::testing::TempDir() + "substring-lists-XXXXXX";
    std::vector<char> name(folder.begin(), folder.end());
    name.push_back('\0');
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    const std::string file = std::string(name.data()) + "/image.sqlite";
    sqlite3* image = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &image), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(image, "PRAGMA page_size=65536; CREATE TABLE parts (stream TEXT NOT NULL, part INTEGER NOT NULL, data BLOB NOT NULL, "
                                  "sum INTEGER NOT NULL, PRIMARY KEY(stream, part))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(index.writeImage(image, "s").ok());
    sqlite3_close(image);
    SubstringIndex restored({"t"});
    ASSERT_TRUE(restored.readImage(file, "s"));
    expectSets(restored, "read back");
    // rewritten documents after the image: into chunks read from it
    for (int64_t r : {1, 69999, 70001, 150000, 299999, 310000})
    {
        SubstringIndex::Grams grams;
        grams.codes = {abd};
        withAbd.insert(r);
        restored.add(r, grams);
    }
    expectSets(restored, "read back and added to");
    std::filesystem::remove_all(name.data());
}

// A few thousand words of the generated catalogue (drawn with its Zipf
// spread, and pieces of them), in the search's shapes: the same documents
// in the same order as the scan, and the candidates fewer than the
// documents for words of three letters and more.
TEST_F(SubstringSearchTest, GeneratedCatalogueWords)
{
    bench::CatalogueGenerator generator(7);
    std::vector<Document> docs;
    for (int i = 0; i < 2000; ++i)
    {
        bson_t* d = bson_new();
        const std::string text = generator.make(i, d);
        BSON_APPEND_INT32(d, "_id", i); // after the generator's fields: ids() reads _id
        BSON_APPEND_INT32(d, "k", i % 7);
        BSON_APPEND_UTF8(d, "lib", i % 3 == 0 ? "a" : "b");
        BSON_APPEND_UTF8(d, "t", text.c_str());
        docs.emplace_back(d);
    }
    insertBoth(docs);
    std::mt19937 random(11);
    const auto escape = [](const std::string& w) {
        std::string e;
        for (char ch : w)
        {
            if (std::strchr("\\*+?|{}[]()^$.#", ch) != nullptr) e += '\\';
            e += ch;
        }
        return e;
    };
    int answered = 0;
    for (int q = 0; q < 3000; ++q)
    {
        std::string w = generator.randomWord();
        const bool ascii = std::all_of(w.begin(), w.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        if (q % 5 == 1 && ascii && w.size() > 4) w = w.substr(random() % 2, 2 + random() % (w.size() - 3)); // a piece of a word
        if (q % 7 == 3) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        const std::string other = generator.randomWord();
        std::vector<std::string> patterns;
        switch (q % 4)
        {
            case 0: patterns = {"(?i)(" + escape(w) + ")"}; break;
            case 1: patterns = {"(?i)^(?=.*" + escape(w) + ")(?=.*" + escape(other) + ").*$"}; break;
            case 2: patterns = {"(?i)(" + escape(w) + "| " + escape(other) + " | " + escape(generator.randomWord()) + " )"}; break;
            default: patterns = {"(?i)(" + escape(w) + ")", "(?i)(" + escape(other) + ")"}; break;
        }
        // (the $in alone: the scope's clauses would be most of the scan's work)
        bson_t* in = bson_new();
        bson_t field, list;
        BSON_APPEND_DOCUMENT_BEGIN(in, "t", &field);
        BSON_APPEND_ARRAY_BEGIN(&field, "$in", &list);
        for (size_t i = 0; i < patterns.size(); ++i) BSON_APPEND_REGEX(&list, std::to_string(i).c_str(), patterns[i].c_str(), "");
        bson_append_array_end(&field, &list);
        bson_append_document_end(in, &field);
        const Document filter(in);
        const auto got = idsOf(coll, filter);
        ASSERT_EQ(got, idsOf(plain, filter)) << patterns.front();
        if (q % 50 == 0) { ASSERT_EQ(idsOf(coll, filter, R"({"k": -1})", 50), idsOf(plain, filter, R"({"k": -1})", 50)) << patterns.front(); }
        if (planOf(filter) != "COLLSCAN") ++answered;
    }
    // the common words are left to the scan (more than half the documents)
    EXPECT_GT(answered, 1000);
}

} // namespace
} // namespace docserver::test
