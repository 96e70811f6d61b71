// The search field's completions through the controller against the real
// document server: typed keys post the word under the caret, timer 1 kicks
// the lookup, the suggestions list opens under the field, and a chosen
// suggestion replaces the word.
#include "ControllerServerFixture.h"

#include "MarlDatabaseTestAccess.h"
#include "Options.h"

#include <TemporaryFolder.h>

using namespace harkwell::test;

namespace
{
struct ControllerAutocomplete : ControllerFixture
{
    void start()
    {
        ASSERT_TRUE (bundle.installRealServer());
        makeController();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));
        controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().isComplete(); }, 20000));
    }

    void storeWords (const std::vector<std::vector<std::string>>& wordsPerSound)
    {
        auto entry = controller->services().database().acquireClient (std::chrono::seconds (5));
        ASSERT_TRUE (entry.has_value());
        auto sounds = (**entry)[controller->services().database().getCurrentDatabaseName().toStdString()]["sounds"];
        int n = 0;
        for (const auto& words : wordsPerSound)
        {
            bsoncxx::builder::basic::array list;
            for (const auto& w : words)
                list.append (w);
            sounds.insert_one (bsoncxx::builder::basic::make_document (
                bsoncxx::builder::basic::kvp ("marlUUID", "ac" + std::to_string (++n)), bsoncxx::builder::basic::kvp ("userId", "controllerTestUser"),
                bsoncxx::builder::basic::kvp ("searchableTokens", list.extract())));
        }
    }

    void focusBox()
    {
        ASSERT_TRUE (pumpMessagesUntil ([this] {
            if (! field().searchBox.hasKeyboardFocus (true))
                field().searchBox.grabKeyboardFocus();
            return field().searchBox.hasKeyboardFocus (true);
        },
                                        10000))
            << "field enabled: " << field().isEnabled() << ", showing: " << field().searchBox.isShowing();
    }

    /** Keys as the window system hands them to the window (to the box, which
        has the keyboard focus). A focus event the window manager sends late
        (a slow run, under a sanitizer, meets it between two keys) is undone
        first, as the user would click back into the field. */
    void press (const juce::KeyPress& key)
    {
        if (! field().searchBox.hasKeyboardFocus (true))
        {
            ASSERT_NO_FATAL_FAILURE (focusBox());
        }
        ASSERT_TRUE (field().searchBox.hasKeyboardFocus (true));
        auto* peer = controller->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->handleKeyPress (key);
    }
    void type (const juce::String& text)
    {
        for (auto c : text)
            press (juce::KeyPress ((int) c, 0, c));
    }

    SearchField& field() { return controller->view().searchField(); }

    /** Runs the messages posted so far (and what they post before a marker
        posted now is reached). */
    static void runPosted()
    {
        auto reached = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([reached] { *reached = true; });
        ASSERT_TRUE (pumpMessagesUntil ([reached] { return *reached; }, 5000));
    }
};
} // namespace

TEST_F (ControllerAutocomplete, TypedLettersOpenTheirCompletionsAndAChosenOneReplacesTheWord)
{
    ASSERT_NO_FATAL_FAILURE (start());
    EXPECT_TRUE (controller->startupFlow().isTimerRunning (StartupWiring::autocompleteTimer));
    ASSERT_NO_FATAL_FAILURE (storeWords ({ { "door", "slam" }, { "dog", "bark" }, { "door", "creak" }, { "rain" } }));

    // The window takes the focus first and the box after it: a box focused
    // before the window's own focus gain was read loses the keys to the
    // window, on a loaded machine between the last key and the completions,
    // and the field, left, drops them.
    ASSERT_NO_FATAL_FAILURE (showOnDesktop());
    ASSERT_NO_FATAL_FAILURE (focusBox());
    pumpMessages (500);
    ASSERT_NO_FATAL_FAILURE (focusBox());

    type ("slam do");
    ASSERT_TRUE (pumpMessagesUntil ([this] { return field().suggestionsShowing && field().suggestionPopup.suggestions.size() == 2; }, 10000));
    EXPECT_EQ (field().suggestionPopup.suggestions, juce::StringArray ({ "dog", "door" }));
    EXPECT_EQ (field().suggestionPopup.getParentComponent(), controller.get()) << "the list hangs over the results";
    EXPECT_EQ (field().suggestionPopup.getBounds(), juce::Rectangle<int> (field().getX(), field().getBottom(), field().getWidth(), 2 * 24 + 2));

    // The arrows walk the list; each step replaces the word, not the text,
    // and asks for nothing new.
    press (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (field().searchBox.getText(), "slam dog");
    press (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (field().searchBox.getText(), "slam door");
    pumpMessages (200);
    EXPECT_FALSE (MarlDatabaseTestAccess::autocompleteRequested (controller->services().database()));
    EXPECT_EQ (field().suggestionPopup.suggestions, juce::StringArray ({ "dog", "door" }));

    // Return closes the list and searches the whole text. The box tells its
    // listeners of the Return on a later turn of the loop; a message posted
    // after the key runs after them. (The query alone says nothing: the
    // collections panel's delayed search after start-up may already have
    // searched the box's text during the walk.)
    const auto searchBefore = controller->services().searchManager().requestHash;
    press (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_NO_FATAL_FAILURE (runPosted());
    EXPECT_NE (controller->services().searchManager().requestHash, searchBefore) << "Return searches";
    EXPECT_EQ (controller->services().searchManager().query.terms.size(), 2u)
        << controller->services().searchManager().query.terms.size() << " terms: " << controller->services().searchManager().query.queryText() << "; box: "
        << field().searchBox.getText() << ", focus: " << field().searchBox.hasKeyboardFocus (true);
    EXPECT_FALSE (field().suggestionsShowing);
    // A late focus event of the window manager may arrive in between; the
    // keys must end up with the results all the same.
    pumpMessagesUntil ([this] { return ! field().searchBox.hasKeyboardFocus (true); }, 2000);
    EXPECT_FALSE (field().searchBox.hasKeyboardFocus (true)) << "Return hands the keys to the results";

    // A further word, back in the field: its letters bring its own completions.
    ASSERT_NO_FATAL_FAILURE (focusBox());
    press (juce::KeyPress (juce::KeyPress::endKey));
    type (" cr");
    ASSERT_TRUE (pumpMessagesUntil ([this] { return field().suggestionsShowing && field().suggestionPopup.suggestions == juce::StringArray ({ "creak" }); },
                                    10000));
    field().takeSuggestion ("creak");
    EXPECT_EQ (field().searchBox.getText(), "slam door creak");
    EXPECT_EQ (field().searchBox.getCaretPosition(), field().searchBox.getText().length());
    field().closeSuggestions();

    // Switched off: typing posts nothing and nothing opens.
    Options::getInstance()->writeBoolOption (Options::optionAutocompleteEnabled, false);
    type (" ba");
    pumpMessages (300);
    EXPECT_FALSE (MarlDatabaseTestAccess::autocompleteRequested (controller->services().database()));
    EXPECT_FALSE (field().suggestionsShowing);
    Options::getInstance()->writeBoolOption (Options::optionAutocompleteEnabled, true);
}

// A sound imported from disk, never edited: the words of its name and
// metadata are offered as completions.
TEST_F (ControllerAutocomplete, AnImportedSoundsWordsAreCompletedWithoutAnEdit)
{
    ASSERT_NO_FATAL_FAILURE (start());
    TemporaryFolder temp;
    const auto library = temp.getChildFile ("library");
    ASSERT_TRUE (library.createDirectory().wasOk());
    const auto wav = library.getChildFile ("zqxwhoosh metal.wav");
    ASSERT_EQ (std::system (("sox -n -r 48000 -c 1 -b 16 \"" + wav.getFullPathName() + "\" synth 0.3 pinknoise").toRawUTF8()), 0);
    CollectionInfo into;
    into.initialize();
    controller->startScanThread (into, { library.getFullPathName() });
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        return controller->services().database().findDocument ({}, wav.getFullPathName()).getMetadataTree().getNumProperties() > 0;
    },
                                    60000));
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 20000));

    ASSERT_NO_FATAL_FAILURE (showOnDesktop());
    ASSERT_NO_FATAL_FAILURE (focusBox());
    pumpMessages (500);
    ASSERT_NO_FATAL_FAILURE (focusBox());
    type ("zqxwh");
    EXPECT_TRUE (pumpMessagesUntil ([this] { return field().suggestionsShowing && field().suggestionPopup.suggestions.contains ("zqxwhoosh"); },
                                    10000))
        << "offered: " << field().suggestionPopup.suggestions.joinIntoString (", ");
}

// A catalogue written before the sounds carried their completion words gets
// them once, at the next start-up, by a job that survives a restart.
TEST_F (ControllerAutocomplete, AnOlderCataloguesSoundsGetTheirWordsAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE (start());
    {
        auto entry = controller->services().database().acquireClient (std::chrono::seconds (5));
        ASSERT_TRUE (entry.has_value());
        auto db = (**entry)[controller->services().database().getCurrentDatabaseName().toStdString()];
        using bsoncxx::builder::basic::kvp;
        using bsoncxx::builder::basic::make_document;
        for (int i = 0; i < 3; ++i)
            db["sounds"].insert_one (make_document (kvp ("marlUUID", "old" + std::to_string (i)), kvp ("userId", "controllerTestUser"),
                                                    kvp ("searchableForAutocomplete", "zqyrumble \"deep low\" x " + std::to_string (i))));
        // As a catalogue of an earlier version has it: never filled.
        db["misc"].delete_many (make_document (kvp ("key", "searchableTokensFilled")));
    }
    controller->aboutToQuit();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return ! controller->services().database().isDaemonRunning(); }, 10000));
    controller.reset();

    makeController();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));
    controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().isComplete(); }, 20000));

    auto tokensOf = [this] (const std::string& uuid) {
        juce::StringArray tokens;
        auto entry = controller->services().database().acquireClient (std::chrono::seconds (5));
        if (! entry)
            return tokens;
        auto doc = (**entry)[controller->services().database().getCurrentDatabaseName().toStdString()]["sounds"].find_one (
            bsoncxx::builder::basic::make_document (bsoncxx::builder::basic::kvp ("marlUUID", uuid)));
        if (doc && doc->view()["searchableTokens"] && doc->view()["searchableTokens"].type() == bsoncxx::type::k_array)
            for (const auto& t : doc->view()["searchableTokens"].get_array())
                tokens.add (juce::String (std::string (t.get_string())));
        return tokens;
    };
    ASSERT_TRUE (pumpMessagesUntil ([&] { return tokensOf ("old2").size() == 2; }, 20000)) << tokensOf ("old2").joinIntoString (",");
    EXPECT_EQ (tokensOf ("old0"), juce::StringArray ({ "zqyrumble", "\"deep low\"" }));

    ASSERT_NO_FATAL_FAILURE (showOnDesktop());
    ASSERT_NO_FATAL_FAILURE (focusBox());
    pumpMessages (500);
    ASSERT_NO_FATAL_FAILURE (focusBox());
    type ("zqyr");
    EXPECT_TRUE (pumpMessagesUntil ([this] { return field().suggestionsShowing && field().suggestionPopup.suggestions.contains ("zqyrumble"); },
                                    10000));
}
