#include "SearchServerFixture.h"

#include <MarlDatabaseTestAccess.h>
#include <Options.h>

#include <random>
#include <set>

using namespace harkwell::test;
using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
class AutocompleteTest : public SearchServerTest
{
protected:
    void SetUp() override
    {
        SearchServerTest::SetUp();
        if (IsSkipped())
            return;
        auto coll = sounds();
        int n = 0;
        for (auto tokens : { std::vector<std::string> { "whoosh", "wind" }, { "whip", "a.b", "axb" }, { "whoosh", "wh" }, { "swhoosh" } })
        {
            bsoncxx::builder::basic::array list;
            for (auto& t : tokens)
                list.append (t);
            coll.insert_one (make_document (kvp ("marlUUID", std::to_string (++n)), kvp ("userId", "u1"), kvp ("searchableTokens", list.extract())));
        }
        db().getAutocompleteBroadcaster().addChangeListener (&counter);
    }

    void TearDown() override
    {
        if (server != nullptr)
            db().getAutocompleteBroadcaster().removeChangeListener (&counter);
        SearchServerTest::TearDown();
    }

    /** Posts a request, kicks until it has been served, returns the results. */
    juce::StringArray complete (const juce::String& text)
    {
        const int before = counter.count;
        db().requestAutocomplete (text);
        EXPECT_TRUE (pumpUntil ([&] { db().autocompleteKick(); return counter.count > before; }, 10000));
        return db().getAutocompleteResults();
    }

    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;
};
} // namespace

TEST_F (AutocompleteTest, CompletesPrefixesExactlyAndEscaped)
{
    EXPECT_EQ (complete ("wh"), juce::StringArray ({ "wh", "whip", "whoosh" }));
    // Tokens are lower case and the match is case-sensitive.
    EXPECT_TRUE (complete ("WH").isEmpty());
    // The dot is a character, not any character.
    EXPECT_EQ (complete ("a.b"), juce::StringArray ({ "a.b" }));
    // An empty text empties the completions without a search.
    EXPECT_TRUE (complete ("").isEmpty());
    EXPECT_FALSE (MarlDatabaseTestAccess::autocompleteBusy (db()));
}

/** The completions as the search field's autocomplete is defined: every
    document whose words match "^" and the escaped prefix, read whole, each
    of its words that begins with the prefix, once, in code-point order. */
juce::StringArray completionsReadFromDocuments (mongocxx::collection& sounds, const juce::String& prefix)
{
    const auto wanted = prefix.toStdString();
    std::set<std::string> found;
    for (const auto& doc : sounds.find (make_document (kvp ("searchableTokens", bsoncxx::types::b_regex { AutocompleteThread::patternFor (prefix).toStdString(), {} }))))
        for (const auto& token : doc["searchableTokens"].get_array())
        {
            const std::string text (token.get_string());
            if (text.compare (0, wanted.size(), wanted) == 0)
                found.insert (text);
        }
    juce::StringArray sorted;
    for (const auto& text : found)
        sorted.add (juce::String::fromUTF8 (text.data(), (int) text.size()));
    return sorted;
}

TEST_F (AutocompleteTest, CompletionsEqualThoseReadFromTheDocumentsWithAndWithoutTheIndex)
{
    // A catalogue of words with regular-expression characters, accents,
    // other scripts, capitals and shared beginnings, drawn at random.
    const std::vector<std::string> vocabulary { "door", "do", "dog", "doors", "dot", "d.o", "d+o", "d*", "(door)", "[do]", "{d}", "$do",
                                                "^do", "d|o", "d\\o", "d?", "a.b", "a.c", "a+", "c++", "#tag", "été", "étage", "ét",
                                                "über", "ü", "日本", "日", "本", "Dog", "DOOR", "crème", "brûlée", "slam", "wh",
                                                "whip", "whoosh", "x", "xylophone", "e", "ee", "eé" };
    std::mt19937 random (41);
    auto coll = sounds();
    std::vector<bsoncxx::document::value> docs;
    for (int i = 0; i < 600; ++i)
    {
        bsoncxx::builder::basic::array list;
        const int count = 1 + (int) (random() % 6);
        for (int k = 0; k < count; ++k)
            list.append (vocabulary[random() % vocabulary.size()]);
        docs.push_back (make_document (kvp ("marlUUID", "eq" + std::to_string (i)), kvp ("userId", "u1"), kvp ("searchableTokens", list.extract())));
    }
    coll.insert_many (docs);

    const char* prefixes[] = { "d", "do", "doo", "d.", "d+", "d*", "(", "[", "{", "$", "^", "d|", "d\\", "d?", "a.", "c+", "#",
                               "é", "ét", "ü", "日", "本", "D", "DO", "e", "w", "wh", "x", "nothing-begins-so", "zz" };
    auto compareAll = [&] (const char* how) {
        for (const char* prefix : prefixes)
        {
            const auto expected = completionsReadFromDocuments (coll, juce::String::fromUTF8 (prefix));
            EXPECT_EQ (complete (juce::String::fromUTF8 (prefix)), expected) << how << ": " << prefix;
        }
    };
    compareAll ("without the index");
    createApplicationIndexes();
    compareAll ("with the index");
    EXPECT_EQ (complete ("do"), juce::StringArray ({ "do", "dog", "door", "doors", "dot" }));
    EXPECT_TRUE (complete ("nothing-begins-so").isEmpty());
}

// The thread tells its result just before it returns: a request kicked in
// between waits for the thread's end instead of being lost.
TEST_F (AutocompleteTest, ARequestKickedWhileTheLastRunIsEndingIsServed)
{
    EXPECT_EQ (complete ("wh"), juce::StringArray ({ "wh", "whip", "whoosh" }));

    // A run that stays in its thread (no server to select for two seconds),
    // after the database has heard the end of the last one. This run's own
    // end is heard before the request is served: a message of it delivered
    // after the next run has started would read that run's results as it
    // writes them (the database itself never starts a run before the last
    // one's message).
    auto& thread = MarlDatabaseTestAccess::autocompleteWorker (db());
    thread.setConnection ("mongodb://127.0.0.1:1/?serverSelectionTryOnce=false&serverSelectionTimeoutMS=2000");
    thread.prefix = "x";
    thread.startThread();
    ASSERT_FALSE (MarlDatabaseTestAccess::autocompleteBusy (db()));

    db().requestAutocomplete ("whi");
    db().autocompleteKick();
    EXPECT_TRUE (MarlDatabaseTestAccess::autocompleteRequested (db())) << "the request was taken while the thread still ran";
    ASSERT_TRUE (pumpUntil ([&] { return ! thread.isThreadRunning(); }, 20000));
    thread.changeBroadcaster.dispatchPendingMessages();
    EXPECT_TRUE (MarlDatabaseTestAccess::autocompleteRequested (db())) << "the request is still waiting";
    EXPECT_TRUE (pumpUntil ([&] {
        db().autocompleteKick();
        return ! thread.isThreadRunning() && ! MarlDatabaseTestAccess::autocompleteBusy (db()) && db().getAutocompleteResults() == juce::StringArray ({ "whip" });
    },
                            20000))
        << db().getAutocompleteResults().joinIntoString (",");
}

TEST_F (AutocompleteTest, SwitchedOffConsumesRequestsAndFollowsTheSetting)
{
    Options::getInstance()->writeBoolOption (Options::optionAutocompleteEnabled, false);
    ASSERT_TRUE (pumpUntil ([&] { return ! MarlDatabaseTestAccess::autocompleteEnabled (db()); }, 5000));

    db().requestAutocomplete ("wh");
    db().autocompleteKick();
    EXPECT_FALSE (MarlDatabaseTestAccess::autocompleteRequested (db()));
    EXPECT_FALSE (MarlDatabaseTestAccess::autocompleteBusy (db()));
    EXPECT_FALSE (MarlDatabaseTestAccess::autocompleteWorker (db()).isThreadRunning());

    Options::getInstance()->writeBoolOption (Options::optionAutocompleteEnabled, true);
    ASSERT_TRUE (pumpUntil ([&] { return MarlDatabaseTestAccess::autocompleteEnabled (db()); }, 5000));
    EXPECT_EQ (complete ("whi"), juce::StringArray ({ "whip" }));
}

TEST_F (AutocompleteTest, BatchThreadMessagesAreRepeatedOneForOne)
{
    Counter first, second;
    db().getFirstBatchBroadcaster().addChangeListener (&first);
    db().getSecondBatchBroadcaster().addChangeListener (&second);
    // An empty run ends at once with its end message.
    ASSERT_TRUE (db().startBatchThread ({}, 0, nullptr, {}, nullptr));
    EXPECT_TRUE (pumpUntil ([&] { return first.count == 1; }, 5000));
    auto* thread = MarlDatabaseTestAccess::batchOperation (db());
    ASSERT_NE (thread, nullptr);
    thread->secondChangeBroadcaster.sendChangeMessage();
    EXPECT_TRUE (pumpUntil ([&] { return second.count == 1; }, 5000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (first.count, 1);
    EXPECT_EQ (second.count, 1);
    db().getFirstBatchBroadcaster().removeChangeListener (&first);
    db().getSecondBatchBroadcaster().removeChangeListener (&second);
}

TEST_F (SearchServerTest, SearchHistoryIsStoredAndSplitOnlyOutsideQuotes)
{
    db().setSearchHistory ({ "f", "e", "\"a|b\" c", "d" });
    db().writeSearchHistory();
    db().writeSearchHistory();
    auto misc = server->collection ("misc");
    EXPECT_EQ (misc.count_documents (make_document (kvp ("key", "searchHistory"))), 1);
    const auto doc = misc.find_one (make_document (kvp ("key", "searchHistory")));
    ASSERT_TRUE (doc.has_value());
    EXPECT_EQ (std::string ((*doc)["value"].get_string()), "f|e|\"a|b\" c|d");

    // Without a message-thread client nothing is stored.
    db().setSearchHistory ({ "x" });
    auto held = std::move (MarlDatabaseTestAccess::client (db()));
    MarlDatabaseTestAccess::client (db()).reset();
    db().writeSearchHistory();
    MarlDatabaseTestAccess::client (db()) = std::move (held);
    EXPECT_EQ (std::string (misc.find_one (make_document (kvp ("key", "searchHistory")))->view()["value"].get_string()), "f|e|\"a|b\" c|d");
}
