#include "SearchServerFixture.h"

#include <BatchThread.h>
#include <Options.h>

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
        db().autocompleteBroadcaster.addChangeListener (&counter);
    }

    void TearDown() override
    {
        if (server != nullptr)
            db().autocompleteBroadcaster.removeChangeListener (&counter);
        SearchServerTest::TearDown();
    }

    /** Posts a request, kicks until it has been served, returns the results. */
    juce::StringArray complete (const juce::String& text)
    {
        const int before = counter.count;
        db().requestAutocomplete (text);
        EXPECT_TRUE (pumpUntil ([&] { db().autocompleteKick(); return counter.count > before; }, 10000));
        return db().autocompleteResults;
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
    EXPECT_FALSE (db().autocompleteBusy);
}

TEST_F (AutocompleteTest, SwitchedOffConsumesRequestsAndFollowsTheSetting)
{
    Options::getInstance()->writeBoolOption (Options::optionAutocompleteEnabled, false);
    ASSERT_TRUE (pumpUntil ([&] { return ! db().autocompleteEnabled; }, 5000));

    db().requestAutocomplete ("wh");
    db().autocompleteKick();
    EXPECT_FALSE (db().autocompleteRequested);
    EXPECT_FALSE (db().autocompleteBusy);
    EXPECT_FALSE (db().autocompleteThread.isThreadRunning());

    Options::getInstance()->writeBoolOption (Options::optionAutocompleteEnabled, true);
    ASSERT_TRUE (pumpUntil ([&] { return db().autocompleteEnabled; }, 5000));
    EXPECT_EQ (complete ("whi"), juce::StringArray ({ "whip" }));
}

TEST_F (AutocompleteTest, BatchThreadMessagesAreRepeatedOneForOne)
{
    Counter first, second;
    db().firstBatchBroadcaster.addChangeListener (&first);
    db().secondBatchBroadcaster.addChangeListener (&second);
    // An empty run ends at once with its end message.
    ASSERT_TRUE (db().startBatchThread ({}, 0, nullptr, {}, nullptr));
    EXPECT_TRUE (pumpUntil ([&] { return first.count == 1; }, 5000));
    auto* thread = dynamic_cast<BatchThread*> (db().batchThread.get());
    ASSERT_NE (thread, nullptr);
    thread->secondChangeBroadcaster.sendChangeMessage();
    EXPECT_TRUE (pumpUntil ([&] { return second.count == 1; }, 5000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (first.count, 1);
    EXPECT_EQ (second.count, 1);
    db().firstBatchBroadcaster.removeChangeListener (&first);
    db().secondBatchBroadcaster.removeChangeListener (&second);
}

TEST_F (SearchServerTest, SearchHistoryIsStoredAndSplitOnlyOutsideQuotes)
{
    db().searchHistory = { "f", "e", "\"a|b\" c", "d" };
    db().writeSearchHistory();
    db().writeSearchHistory();
    auto misc = server->collection ("misc");
    EXPECT_EQ (misc.count_documents (make_document (kvp ("key", "searchHistory"))), 1);
    const auto doc = misc.find_one (make_document (kvp ("key", "searchHistory")));
    ASSERT_TRUE (doc.has_value());
    EXPECT_EQ (std::string ((*doc)["value"].get_string()), "f|e|\"a|b\" c|d");

    // Without a message-thread client nothing is stored.
    db().searchHistory = { "x" };
    auto held = std::move (db().client);
    db().client.reset();
    db().writeSearchHistory();
    db().client = std::move (held);
    EXPECT_EQ (std::string (misc.find_one (make_document (kvp ("key", "searchHistory")))->view()["value"].get_string()), "f|e|\"a|b\" c|d");
}
