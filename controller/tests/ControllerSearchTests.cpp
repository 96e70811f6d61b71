// The search as the running application connects it, through the real
// controller on a private X display with the bundle's document server and
// the web API stand-in: Return in the field (hidden words, spinner, focus to
// the results), the keyboard audition after a search, the filter bubbles and
// their removals, the edit notices between the table and the inspector, and
// the search sources (online with the user-collections reply, its retry,
// offline from the stored collections).
#include "Commander.h"
#include <MarlDatabaseTestAccess.h>
#include "CommandIds.h"
#include "ControllerServerFixture.h"
#include "DatabaseFieldNames.h"
#include "FilterTagsComponent.h"
#include "HOLTAnalyticsDestination.h"
#include "CloudSource.h"
#include "CollectionConstants.h"
#include "CollectionStates.h"
#include "CollectionTreeItem.h"
#include "HoltApiTestServer.h"
#include "MetadataEntry.h"
#include "OfflineMode.h"
#include "PreferencesWiring.h"
#include "MainLookAndFeel.h"
#include "Remapper.h"
#include "RemapperSettingsComponent.h"
#include "Options.h"
#include "StandInAccount.h"
#include "WaveformPreviewBuilder.h"

#include "driver/BsonBuilder.h"
#include <metadata/MarlMetadata.h>

#include <gtest/gtest.h>

#include <map>

using namespace harkwell::test;
using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

namespace
{
/** The application's command table over the controller, as the main window
    listens to it: Play is carried out, every other command only recorded
    (no export starts). */
struct CommandKeys : juce::ApplicationCommandTarget
{
    explicit CommandKeys (MarlComponent& c) : controller (c), table (&manager, &c)
    {
        manager.registerAllCommandsForTarget (this);
        manager.setFirstCommandTarget (this);
        controller.addKeyListener (manager.getKeyMappings());
    }
    ~CommandKeys() override
    {
        controller.removeKeyListener (manager.getKeyMappings());
        manager.setFirstCommandTarget (nullptr);
    }

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override { table.getAllCommands (commands); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override { table.getCommandInfo (id, info); }
    bool perform (const InvocationInfo& info) override
    {
        performed.add (info.commandID);
        if (info.commandID == CommandIds::play)
            controller.perform (CommandIds::play);
        return true;
    }

    MarlComponent& controller;
    juce::ApplicationCommandManager manager;
    Commander table;
    juce::Array<juce::CommandID> performed;
};

/** Counts the whole-component repaints a component asks for, painting it
    as it would paint itself. The component owns it once installed. */
struct RepaintProbe : juce::CachedComponentImage
{
    explicit RepaintProbe (juce::Component& c) : component (c) {}
    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, true); }
    bool invalidateAll() override
    {
        ++whole;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    juce::Component& component;
    int whole = 0;
};

/** Runs every message posted so far (a Return or a click is delivered
    through the message loop): a marker posted now runs after them. */
void runPosted()
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    pumpMessagesUntil ([reached] { return *reached; }, 5000);
}

struct SearchThroughController : ControllerFixture
{
    TemporaryFolder temp;
    holtapi::TestServer& api = holtapi::TestServer::get();

    void TearDown() override
    {
        ControllerFixture::TearDown();
        if (auto* auth = MarlAuth::getInstanceWithoutCreating())
        {
            const std::lock_guard<std::recursive_mutex> sl (auth->mutex);
            auth->status = Auth::SignedOut;
            auth->apiKey = {};
        }
    }

    /** A controller past start-up; online signs the account in at the
        stand-in first (else nobody is signed in there: offline). */
    void start (bool online, const std::function<void()>& beforeSignIn = {})
    {
        ASSERT_TRUE (bundle.installRealServer());
        if (online)
            standin::signInAs (api.server(), "active");
        makeController();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));
        if (beforeSignIn)
            beforeSignIn();
        controller->startupFlow().authStatusChanged (nullptr, Auth::SignedIn);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().isComplete(); }, 20000));
        // The set-up's run of the panel's scope may wait out the panel's
        // 1.5 s debounce; when it comes it searches again and deselects.
        ASSERT_TRUE (pumpMessagesUntil ([this] { return ! controller->view().collectionsComponent().searchPending; }, 20000));
    }

    /** Imports WAV files of these names (half a second of noise each). */
    void importLocal (const juce::StringArray& names, CollectionInfo into = {}, const juce::String& folder = "library")
    {
        const auto library = temp.getChildFile (folder);
        ASSERT_TRUE (library.createDirectory().wasOk());
        for (const auto& name : names)
            ASSERT_EQ (std::system (("sox -n -r 48000 -c 2 -b 16 \"" + library.getChildFile (name).getFullPathName()
                                     + "\" synth 0.5 pinknoise")
                                        .toRawUTF8()),
                       0);
        if (into.collectionId().isEmpty())
            into.initialize();
        controller->startScanThread (into, { library.getFullPathName() });
        auto allStored = [this, &names, &library] {
            for (const auto& name : names)
                if (controller->services().database().findDocument ({}, library.getChildFile (name).getFullPathName()).getMetadataTree().getNumProperties() == 0)
                    return false;
            return true;
        };
        ASSERT_TRUE (pumpMessagesUntil (allStored, 60000));
        // The scan dialog takes the keys while it shows.
        ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 20000));
    }

    /** Types the text into the field and presses Return there, as keys. */
    void typeAndReturn (const juce::String& text)
    {
        auto& box = controller->view().searchField().searchBox;
        box.setText (text, true);
        box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runPosted();
    }

    bool resultsAre (int rows)
    {
        return pumpMessagesUntil ([this, rows] { return controller->view().resultsComponent().getNumRows() == rows && controller->services().searchManager().started; },
                                  20000);
    }

    juce::StringArray bubbles()
    {
        juce::StringArray texts;
        for (auto* tag : controller->view().resultsComponent().filterTags.tags)
            texts.add (tag->values.joinIntoString ("|"));
        return texts;
    }

    FilterTag* bubble (const juce::String& values)
    {
        for (auto* tag : controller->view().resultsComponent().filterTags.tags)
            if (tag->values.joinIntoString ("|") == values)
                return tag;
        return nullptr;
    }

    juce::String field() { return controller->view().searchField().searchBox.getText(); }
};
} // namespace

TEST_F (SearchThroughController, AfterReturnTheArrowsSpaceAndSendKeysReachTheResultsNotTheField)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqx door slam.wav", "zqx door creak.wav", "zqx door knock.wav" }));
    Options::getInstance()->writeBoolOption (Options::optionAutoplayEnabled, false);

    // On screen, as the main window shows it: keys arrive at the focused
    // component and bubble up to the command keys.
    ASSERT_NO_FATAL_FAILURE (showOnDesktop());
    CommandKeys keys (*controller);
    auto& box = controller->view().searchField().searchBox;
    auto* peer = controller->getPeer();
    ASSERT_NE (peer, nullptr);
    // The window manager gives the window the input focus once it has
    // mapped it.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        if (! peer->isFocused())
            peer->grabFocus();
        box.grabKeyboardFocus();
        return peer->isFocused() && box.hasKeyboardFocus (false);
    },
                                    10000));
    auto press = [peer] (const juce::KeyPress& key) { return peer->handleKeyPress (key); };
    auto& table = controller->view().resultsComponent().table;

    box.insertTextAtCaret ("zqx door");
    ASSERT_EQ (field(), "zqx door");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    runPosted();
    EXPECT_FALSE (box.hasKeyboardFocus (true)) << "Return takes the focus out of the field";
    ASSERT_TRUE (resultsAre (3));
    EXPECT_FALSE (controller->view().searchField().busySpinner.isVisible()) << "the spinner goes with the results";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return table.getSelectedRow() == 0 && controller->hasReadyClip(); }, 20000));

    press (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (table.getSelectedRow(), 1);
    const auto second = controller->view().resultsComponent().getSelectedRecords();
    ASSERT_EQ (second.size(), 1u);
    const auto secondId = second[0].getProperty (metadata::uuid).toString();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return controller->getCurrentSoundUUID() == secondId && controller->hasReadyClip(); }, 20000));
    EXPECT_FALSE (controller->services().audio().transport->isPlaying());

    press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_TRUE (keys.performed.contains (CommandIds::play));
    EXPECT_TRUE (controller->services().audio().transport->isPlaying()) << "space plays the selected row";

    press (juce::KeyPress ('s', {}, 's'));
    EXPECT_TRUE (keys.performed.contains (CommandIds::send)) << "\"s\" is the Send key";
    EXPECT_EQ (field(), "zqx door") << "nothing typed lands in the search field";

    Options::getInstance()->writeBoolOption (Options::optionAutoplayEnabled, true);
    controller->removeFromDesktop();
}

// On a busy machine the keys typed right after the clear key (or after any
// search that writes the field) can be handled before the messages that
// search posted: what the user typed must stay in the field, and Return then
// searches for it.
TEST_F (SearchThroughController, TextTypedBeforeTheFieldsWriteHasSettledIsKeptAndSearched)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqx wind.wav", "zqx door.wav" }));
    auto& box = controller->view().searchField().searchBox;
    const struct
    {
        const char* event;
        std::function<void()> act;
    } rows[] = {
        { "the clear key", [&] { controller->perform (CommandIds::clearSearch); } },
        { "a search the program writes into the field", [&] { controller->triggerSearch ("zqx"); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.event);
        typeAndReturn ("door");
        ASSERT_TRUE (resultsAre (1));
        row.act();
        // Typed before any posted message runs.
        box.setCaretPosition (box.getTotalNumChars());
        box.insertTextAtCaret (box.getText().isEmpty() ? "wind" : " wind");
        const auto typed = field();
        runPosted();
        EXPECT_EQ (field(), typed) << "the typed text stays";
        EXPECT_TRUE (controller->view().clearSearchButton().isEnabled());
        box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runPosted();
        EXPECT_EQ (controller->services().searchManager().query.queryText(), typed) << "Return searches for it";
        EXPECT_TRUE (resultsAre (1));
    }
}

TEST_F (SearchThroughController, AScopeUpdateDeferredFromBeforeAnImportLeavesItsResultsAndSelectedRow)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    // A scope change within 1.5 s of the panel's last update waits for the
    // debounce's tick, as the tree's state restore at start-up does. The
    // tick is taken here once the import's results are in and a row is
    // selected: on a loaded machine it came that late.
    auto& panel = controller->view().collectionsComponent();
    panel.triggerNewSearchWithCurrentSelections();
    panel.triggerNewSearchWithCurrentSelections();
    ASSERT_TRUE (panel.searchPending);
    panel.stopTimer();

    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqw bell one.wav", "zqw bell two.wav" }));
    auto& manager = controller->services().searchManager();
    const auto showsTheImport = [&manager] {
        for (const auto& f : manager.query.filters)
            if (f.type == Search::Filter::Import)
                return true;
        return false;
    };
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        return showsTheImport() && manager.started && controller->view().resultsComponent().getNumRows() == 2;
    },
                                    20000))
        << "the scan's closing search shows the imported sounds";
    ASSERT_TRUE (panel.searchPending) << "the deferred update is still waiting";

    controller->view().resultsComponent().table.selectRow (1);
    const auto selected = controller->view().resultsComponent().getSelectedRecords();
    ASSERT_EQ (selected.size(), 1u);
    const auto uuid = selected.front().getProperty (metadata::uuid).toString();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return controller->getCurrentSoundUUID() == uuid && ! controller->audition().isLoadPending(); }, 20000));
    const auto request = manager.requestHash;

    // The scope the update would set is the one the import's search has:
    // nothing to search again.
    panel.timerCallback();
    runPosted();
    pumpMessages (300);
    EXPECT_EQ (manager.requestHash, request) << "a search was started";
    EXPECT_TRUE (showsTheImport()) << "the results still show the import";
    EXPECT_EQ (controller->view().resultsComponent().table.getSelectedRow(), 1);
    EXPECT_EQ (controller->getCurrentSoundUUID(), uuid);
}

TEST_F (SearchThroughController, FilterBubblesFollowEachQueryAndTheirRemovalsWriteTheFieldBack)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqx door slam.wav", "zqx wind gust.wav" }));
    auto& tags = controller->view().resultsComponent().filterTags;

    // Each row: what the user does, then the field, the bubbles (values of
    // each, "|" between alternatives) and the number of query terms.
    struct Row
    {
        const char* event;
        std::function<void()> act;
        const char* field;
        juce::StringArray bubbles;
    };
    const std::vector<Row> rows {
        { "typed two words", [&] { typeAndReturn ("door slam"); }, "door slam", { "door", "slam" } },
        { "X of the bubble door", [&] { bubble ("door")->segments[0]->closeButton.triggerClick(); }, "slam", { "slam" } },
        { "typed an or-group", [&] { typeAndReturn ("door, wind"); }, "door, wind", { "door|wind" } },
        { "X of the alternative door", [&] { bubble ("door|wind")->segments[0]->closeButton.triggerClick(); }, "wind", { "wind" } },
        { "typed a word with a sort stored",
          [&] {
              controller->services().searchManager().resetSearchQuery (controller->services().searchManager().query.withSort ({ "description_normalized", true, juce::Uuid().toString() }));
              typeAndReturn ("zqx");
          },
          "zqx",
          { "zqx", "description" } },
        { "X of the sort bubble", [&] { bubble ("description")->segments[0]->closeButton.triggerClick(); }, "zqx", { "zqx" } },
        { "the empty results' clear filters", [&] { controller->view().resultsComponent().onClearFilters(); }, "", {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.event);
        row.act();
        runPosted();
        EXPECT_EQ (field(), row.field);
        EXPECT_EQ (bubbles(), row.bubbles);
        EXPECT_EQ (tags.tags.size(), row.bubbles.size());
    }
    EXPECT_TRUE (controller->services().searchManager().query.sort.field.isEmpty()) << "the removed sort is gone";
    EXPECT_LE (controller->view().resultsComponent().table.getHeader().getSortColumnId(), 0);
    EXPECT_FALSE (controller->view().clearSearchButton().isEnabled()) << "the clear button follows the empty field";

    // The clear button empties a typed field and runs the empty search,
    // which lists every sound again. The window does not show it: the
    // controller keeps it out of its children.
    typeAndReturn ("wind");
    ASSERT_TRUE (resultsAre (1));
    EXPECT_TRUE (controller->view().clearSearchButton().isEnabled());
    controller->view().clearSearchButton().triggerClick();
    runPosted();
    EXPECT_EQ (field(), "");
    EXPECT_TRUE (bubbles().isEmpty());
    EXPECT_TRUE (resultsAre (2)) << "the empty search lists both sounds";
    EXPECT_FALSE (controller->view().clearSearchButton().isEnabled());
    EXPECT_EQ (controller->view().clearSearchButton().getParentComponent(), nullptr);
}

TEST_F (SearchThroughController, HiddenWordsRunTheirActionsAndOnlySomeSearchAfterwards)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqx keep.wav", "zqx pathless.wav" }));
    const auto pathless = controller->services().database().findDocument ({}, temp.getChildFile ("library/zqx pathless.wav").getFullPathName());
    const auto pathlessId = pathless.getProperty (metadata::uuid).toString();
    ASSERT_TRUE (pathlessId.isNotEmpty());
    {
        auto entry = controller->services().database().acquireClient (std::chrono::seconds (10));
        ASSERT_TRUE (entry.has_value());
        (**entry)[controller->services().database().getCurrentDatabaseName().toStdString()]["sounds"].update_one (
            make_document (kvp ("marlUUID", pathlessId.toStdString())), make_document (kvp ("$unset", make_document (kvp ("filePath", "")))));
    }
    typeAndReturn ("zqx");
    ASSERT_TRUE (resultsAre (2));
    controller->view().messageDialog().hideAnimated();

    const bool autocompleteBefore = Options::autocompleteEnabled();
    const bool showAllBefore = controller->isShowingAllFields();
    struct Row
    {
        const char* word;
        bool searches;
        std::function<void()> expect;
    };
    const std::vector<Row> rows {
        { "qvd:fullset", false, [&] { EXPECT_NE (controller->isShowingAllFields(), showAllBefore); } },
        { "qvd:lab", false, [] {} },
        { "qvd:buildMiniPlotsForEvery", false, [&] { EXPECT_NE (controller->getSearchFieldWiring()->getPreviewBuilder(), nullptr); } },
        { "qvd:togglesuggestionbox", true,
          [&] {
              EXPECT_NE (Options::autocompleteEnabled(), autocompleteBefore);
              EXPECT_TRUE (controller->view().messageDialog().isShowing());
              ASSERT_NE (controller->view().messageDialog().titleLabel, nullptr);
              EXPECT_EQ (controller->view().messageDialog().titleLabel->getText(), "Autocomplete");
              controller->view().messageDialog().hideAnimated();
          } },
        { "qvd:sweepdb", true,
          [&] {
              EXPECT_EQ (controller->services().database().findDocument (pathlessId, {}).getMetadataTree().getNumProperties(), 0) << "the sound without a path is gone";
              EXPECT_GT (controller->services().database().findDocument ({}, temp.getChildFile ("library/zqx keep.wav").getFullPathName()).getMetadataTree().getNumProperties(),
                         0);
          } },
        { " qvd:lab", true, [] {} }, // not a hidden word: searched as text
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.word);
        const auto hash = controller->services().searchManager().requestHash;
        typeAndReturn (row.word);
        row.expect();
        EXPECT_EQ (controller->services().searchManager().requestHash != hash, row.searches);
    }
    Options::getInstance()->writeBoolOption (Options::optionAutocompleteEnabled, autocompleteBefore);
}

TEST_F (SearchThroughController, EditsInTheTableReachTheInspectorAndEditsInTheInspectorRepaintTheTable)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    // Edits are allowed in a collection of the user's own, selected in the
    // collections panel.
    auto& panel = controller->view().collectionsComponent();
    const auto collection = panel.addNewCollection ("Edits", {}, {}, -1, false, true, true);
    ASSERT_TRUE (collection.collectionId().isNotEmpty());
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqx edit.wav" }, collection));
    auto* item = panel.tree.getRootCollectionItem()->getItemById (collection.collectionId());
    ASSERT_NE (item, nullptr);
    item->setSelected (true, true);
    typeAndReturn ("zqx edit");
    ASSERT_TRUE (resultsAre (1));
    auto& results = controller->view().resultsComponent();
    results.table.selectRow (0);
    auto& inspector = controller->view().metaDataComponent();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inspector.sounds.size() == 1; }, 5000));
    // The table's inline editor on the first editable column it shows (the
    // Description when there is one): the inspector shows the new value.
    int editX = -1, editColumn = 0;
    for (int x = 0; x < results.table.getWidth(); x += 4)
    {
        const int column = results.getColumnAtX (x);
        if (column == 0 || ! results.fieldIsEditable (column))
            continue;
        if (editX < 0 || MarlMetadata::identifierFromEnum (column) == metadata::description.toString())
        {
            editX = x;
            editColumn = column;
        }
    }
    ASSERT_GE (editX, 0) << "the table shows an editable column";
    auto shownInInspector = [&] {
        for (auto* entry : inspector.entries)
            if (entry->fieldId == editColumn)
                return entry->value;
        return juce::String ("<no entry>");
    };
    ASSERT_NE (shownInInspector(), "<no entry>");
    results.showEditor (editX);
    results.metadataEditor.setText ("typed in the table", false);
    results.textEditorReturnKeyPressed (results.metadataEditor);
    EXPECT_EQ (shownInInspector(), "typed in the table");

    // The inspector's editor: the table repaints its rows.
    auto* probe = new RepaintProbe (results);
    results.setCachedComponentImage (probe);
    pumpMessages (300);
    probe->whole = 0;
    MetadataEntry* edited = nullptr;
    for (auto* entry : inspector.entries)
        if (entry->fieldId == editColumn)
            edited = entry;
    ASSERT_NE (edited, nullptr);
    inspector.startEdit (edited);
    inspector.editor.setText ("typed in the inspector", false);
    inspector.textEditorReturnKeyPressed (inspector.editor);
    EXPECT_GT (probe->whole, 0) << "the table was asked to repaint";
    results.setCachedComponentImage (nullptr);
    EXPECT_EQ (results.getSelectedRecords().front().getProperty (juce::Identifier (MarlMetadata::identifierFromEnum (editColumn))).toString(),
               "typed in the inspector");

    // The path remapper's notices reach the table from the sources' set-up on.
    EXPECT_TRUE (controller->getResultsEditWiring()->isListeningToRemapper());
}

TEST_F (SearchThroughController, OnlineTheRepliedCloudSourcesJoinTheSearchAfterAFailedRequestIsAskedAgain)
{
    // The sign-in's sync and the sources' request both fail once.
    api.overrideNext ("/v3/collection/user", holtapi::Override { 503, "{}", "application/json", "", 2 });
    ASSERT_NO_FATAL_FAILURE (start (true, [this] { controller->getSearchSources()->firstRetryDelayMs = 200; }));

    auto sourceIds = [this] {
        juce::StringArray ids;
        for (auto* source : controller->services().searchManager().sources)
            ids.add (source->sourceId + (source->enabled ? "" : " (off)"));
        return ids;
    };
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sourceIds() == juce::StringArray { "localDatabaseSource", "holt-cloud", "freesound" }; }, 20000))
        << sourceIds().joinIntoString (", ");
    EXPECT_GE (controller->getSearchSources()->userCollectionsRequests, 2);
    auto* cloud = dynamic_cast<CloudSource*> (controller->services().searchManager().sources[1]);
    ASSERT_NE (cloud, nullptr);
    EXPECT_EQ (cloud->url, api.baseUrl() + "/v1/harkwell/search/holt-cloud");

    // The cloud sources took part in the search that ran when they joined.
    api.clearRequests();
    typeAndReturn ("take 12");
    ASSERT_TRUE (pumpMessagesUntil ([this] {
        for (const auto& r : api.requests())
            if (r.path.find ("/search/holt-cloud") != std::string::npos)
                return true;
        return false;
    },
                                    20000))
        << "the cloud source was asked";
}

TEST_F (SearchThroughController, OfflineTheStoredCollectionsNameTheCloudSourcesOnceEach)
{
    ASSERT_NO_FATAL_FAILURE (start (false, [this] {
        for (const auto* source : { "holt", "holt", "localDatabaseSource", "" })
        {
            CollectionInfo collection;
            collection.initialize();
            collection.setCollectionId (juce::Uuid().toString());
            collection.setName (juce::String ("stored ") + source);
            collection.setSourceId (source);
            collection.setUserId ("controllerTestUser");
            ASSERT_TRUE (controller->services().database().saveUserCollection (collection, false, false));
        }
    }));
    ASSERT_EQ (controller->services().searchManager().sources.size(), 2);
    EXPECT_EQ (controller->services().searchManager().sources[0]->sourceId, "localDatabaseSource");
    EXPECT_EQ (controller->services().searchManager().sources[1]->sourceId, "holt");
    auto* cloud = dynamic_cast<CloudSource*> (controller->services().searchManager().sources[1]);
    ASSERT_NE (cloud, nullptr);
    EXPECT_TRUE (cloud->url.isEmpty());
    EXPECT_EQ (controller->getSearchSources()->userCollectionsRequests, 0) << "offline nothing is asked of the web API";
}

// The usage events of the running program reach the analytics destination,
// which posts them to the web API: the searches' "Searched Sounds" and the
// audition's "Previewed Sound"; the spot and download events take the same
// sink.
TEST_F (SearchThroughController, SearchAndAuditionEventsReachTheAnalyticsEndpoint)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    EXPECT_TRUE (controller->services().searchSessionTracker().logEvent != nullptr);
    EXPECT_TRUE (controller->getLogEvent() != nullptr);
    EXPECT_TRUE (controller->services().exportController().logEvent != nullptr);
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqx analytics door.wav" }));
    {
        const std::lock_guard<std::recursive_mutex> sl (api.state().mutex);
        api.state().analytics.clear();
    }
    // As the sign-in adds it, with a short period.
    auto* analytics = juce::Analytics::getInstance();
    analytics->addDestination (new HOLTAnalyticsDestination (temp.getChildFile ("analytics_events.xml"), true, 200));

    typeAndReturn ("zqx analytics");
    ASSERT_TRUE (resultsAre (1));
    controller->view().resultsComponent().table.selectRow (0);
    auto sent = [this] {
        std::map<juce::String, juce::String> phrases; // event name -> its "searchPhrase" property
        const std::lock_guard<std::recursive_mutex> sl (api.state().mutex);
        for (const auto& batch : api.state().analytics)
            if (auto* events = batch["Events"].getArray())
                for (const auto& e : *events)
                    phrases[e["Name"].toString()] = e["Properties"]["searchPhrase"].toString();
        return phrases;
    };
    const bool arrived = pumpMessagesUntil ([&] {
        const auto names = sent();
        return names.count ("Searched Sounds") > 0 && names.count ("Previewed Sound") > 0;
    },
                                            20000);
    analytics->getDestinations().clear();
    juce::StringArray names;
    for (const auto& [name, phrase] : sent())
        names.add (name);
    ASSERT_TRUE (arrived) << "events at the endpoint: " << names.joinIntoString (", ");
    EXPECT_EQ (sent()["Searched Sounds"], "zqx analytics");
}

// The results of an import show under a bubble "Import"; its X returns to
// the typed search.
TEST_F (SearchThroughController, AnImportShowsUnderAnImportBubbleWhoseRemovalReturnsToTheTypedSearch)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqx bubble one.wav" }, {}, "first"));
    typeAndReturn ("zqx bubble");
    ASSERT_TRUE (resultsAre (1));

    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqx bubble two.wav", "zqx bubble three.wav" }, {}, "second"));
    ASSERT_TRUE (resultsAre (2)) << "the import's sounds alone";
    runPosted();
    EXPECT_EQ (bubbles().joinIntoString (", "), "Import, zqx, bubble");
    EXPECT_EQ (field(), "zqx bubble");

    auto* tag = bubble ("Import");
    ASSERT_NE (tag, nullptr);
    tag->segments[0]->closeButton.triggerClick();
    runPosted();
    EXPECT_TRUE (resultsAre (3)) << "the typed search again";
    EXPECT_EQ (bubbles().joinIntoString (", "), "zqx, bubble");
    EXPECT_EQ (field(), "zqx bubble");
    for (const auto& f : controller->services().searchManager().query.filters)
        EXPECT_NE (f.type, Search::Filter::Import);
}

// A new search clears the inspector (a search without results leaves no
// sound's details behind) and its results refresh the status bar.
TEST_F (SearchThroughController, ANewSearchClearsTheInspectorAndItsResultsRefreshTheStatusBar)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqx inspect.wav" }));
    typeAndReturn ("zqx inspect");
    ASSERT_TRUE (resultsAre (1));
    controller->view().resultsComponent().table.selectRow (0);
    auto& inspector = controller->view().metaDataComponent();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inspector.sounds.size() == 1 && ! controller->audition().isLoadPending(); }, 20000));

    typeAndReturn ("zqx nothing like it");
    ASSERT_TRUE (resultsAre (0));
    runPosted();
    EXPECT_TRUE (inspector.sounds.empty()) << "the last sound's details stay";
    EXPECT_FALSE (inspector.hasSounds);
    EXPECT_TRUE (inspector.noFileLabel.isVisible());

    // Nothing is selected, so only the results can refresh the bar.
    controller->view().statusBar().selectedCountLabel.setText ("stale", juce::dontSendNotification);
    const auto hash = controller->services().searchManager().requestHash;
    auto& manager = controller->services().searchManager();
    manager.resetSearchQuery (manager.query);
    manager.getNextBlock();
    ASSERT_NE (controller->services().searchManager().requestHash, hash);
    ASSERT_TRUE (resultsAre (0));
    runPosted();
    EXPECT_EQ (controller->view().statusBar().selectedCountLabel.getText(), "") << "the status bar was not refreshed";
}

// Right after start-up, with the keys on the controller, an arrow key moves
// the table's selection. Return shows the spinner until the answer comes,
// and stops a playing sound exactly while "StopPlaybackOnSearch" is on.
TEST_F (SearchThroughController, AfterStartUpTheArrowsMoveTheRowsAndReturnShowsTheSpinnerAndStopsPlaybackWhenAsked)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqy one.wav", "zqy two.wav", "zqy three.wav" }));
    const bool autoplayBefore = Options::autoplayEnabled();
    const bool stopBefore = Options::stopPlaybackOnSearch();
    Options::getInstance()->writeBoolOption (Options::optionAutoplayEnabled, false);
    ASSERT_NO_FATAL_FAILURE (showOnDesktop());
    auto* peer = controller->getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (controller->hasKeyboardFocus (false)) << "the keys are not on the controller";
    auto& table = controller->view().resultsComponent().table;
    ASSERT_EQ (controller->view().resultsComponent().getNumRows(), 3);
    const int before = table.getSelectedRow();
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (table.getSelectedRow(), before < 0 ? 0 : before + 1) << "the arrow did not move the selection";

    auto& box = controller->view().searchField().searchBox;
    auto& transport = *controller->services().audio().transport;
    for (const bool stop : { true, false })
    {
        SCOPED_TRACE (stop ? "StopPlaybackOnSearch on" : "StopPlaybackOnSearch off");
        Options::getInstance()->writeBoolOption (Options::optionStopPlaybackOnSearch, stop);
        table.selectRow (0);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return controller->hasReadyClip() && ! controller->audition().isLoadPending(); }, 20000));
        ASSERT_TRUE (controller->perform (CommandIds::play));
        ASSERT_TRUE (transport.isPlaying());

        // Return, as the field hands it to its listener (the field posts it
        // to itself first); the answer comes later, from the search's job.
        box.setText (stop ? "zqy one" : "zqy two", true);
        controller->getSearchFieldWiring()->returnPressed();
        EXPECT_TRUE (controller->view().searchField().busySpinner.isVisible()) << "no spinner while the search runs";
        EXPECT_EQ (transport.isPlaying(), ! stop);
        runPosted();
        ASSERT_TRUE (resultsAre (1));
        EXPECT_FALSE (controller->view().searchField().busySpinner.isVisible()) << "the spinner stays after the answer";
        transport.stop();
    }
    Options::getInstance()->writeBoolOption (Options::optionStopPlaybackOnSearch, stopBefore);
    Options::getInstance()->writeBoolOption (Options::optionAutoplayEnabled, autoplayBefore);
    controller->removeFromDesktop();
}

// An edit on the preferences' path remapping page runs the search again
// (through the collections panel, which the page tells).
TEST_F (SearchThroughController, ARemapEditRunsANewSearch)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqv remap.wav" }));
    typeAndReturn ("zqv");
    ASSERT_TRUE (resultsAre (1));
    juce::AudioDeviceManager devices;
    controller->getOptionsComponent() = std::make_unique<OptionsComponent> (*controller->getPreferencesWiring(), devices, nullptr);
    auto& manager = controller->services().searchManager();
    const auto hash = manager.requestHash;
    controller->getOptionsComponent()->getRemapperPage().storeMap();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return manager.requestHash != hash; }, 5000)) << "no new search after the remap edit";
    EXPECT_TRUE (resultsAre (1));
    EXPECT_EQ (manager.query.queryText(), "zqv");
    controller->getOptionsComponent().reset();
}
// The path remapper's notice as the user sees it: the library moved, the
// user maps its old folder to the new one on the preferences' page, and the
// row on screen shows the sound's new path. The remapper's walk is held at
// the results' lock until the new search's row has been drawn (a slow disk
// does the same), so the new path reaches the screen only when the notice
// has the row drawn again.
namespace
{
/** The main look, noting the last file path a results cell draws. */
struct PathNotingLook : MainLookAndFeel
{
    void drawSearchTermHighlights (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                   const juce::Colour& colour, bool selected) override
    {
        if (text.endsWith (".wav") && text.containsChar ('/'))
            lastPath = text;
        MainLookAndFeel::drawSearchTermHighlights (g, text, area, colour, selected);
    }
    juce::String lastPath;
};

/** Stands for the screen: the component is drawn again only where it asked
    to be, as its window would draw it. The component owns it once installed. */
struct ScreenProbe : juce::CachedComponentImage
{
    explicit ScreenProbe (juce::Component& c) : component (c) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        stale.add (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        stale.add (area);
        return true;
    }
    void releaseResources() override {}

    /** Draws what was asked for since the last call. */
    void drawAsked()
    {
        if (stale.isEmpty())
            return;
        juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.reduceClipRegion (stale);
        stale.clear();
        component.paintEntireComponent (g, true);
    }

    juce::Component& component;
    juce::RectangleList<int> stale;
};
} // namespace

TEST_F (SearchThroughController, AfterARemapTheRowOnScreenShowsTheNewPath)
{
    const auto before = Remapper::getInstance()->getMap(); // a copy: the loop reads its keys
    for (const auto& source : before.getAllKeys())
        Remapper::getInstance()->removeMap (source);
    // Offline with the identity of an earlier sign-in: the cells draw for a
    // known user only.
    auto identity = [] (const juce::String& id) {
        auto* auth = MarlAuth::getInstance();
        const std::lock_guard<std::recursive_mutex> sl (auth->mutex);
        auth->user.id = id;
    };
    const std::unique_ptr<void, std::function<void (void*)>> forget (this, [identity] (void*) { identity ({}); });
    ASSERT_NO_FATAL_FAILURE (start (false, [identity] { identity ("zqw-remap-user"); }));
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqw moved.wav" }, {}, "before"));
    const auto oldFile = temp.getChildFile ("before/zqw moved.wav");
    const auto newFile = temp.getChildFile ("after/zqw moved.wav");

    auto& results = controller->view().resultsComponent();
    auto& header = results.table.getHeader();
    const int pathColumn = 13; // "Path"
    header.setColumnVisible (pathColumn, true);
    header.moveColumn (pathColumn, 1);
    typeAndReturn ("zqw");
    ASSERT_TRUE (resultsAre (1));

    juce::AudioDeviceManager devices; // the preferences' (they outlive it in Restore)
    PathNotingLook look;
    results.setLookAndFeel (&look);
    auto* screen = new ScreenProbe (results);
    results.setCachedComponentImage (screen);
    struct Restore
    {
        MarlComponent& c;
        ~Restore()
        {
            c.view().resultsComponent().setCachedComponentImage (nullptr);
            c.view().resultsComponent().setLookAndFeel (nullptr);
            c.getOptionsComponent().reset();
            const auto map = Remapper::getInstance()->getMap();
            for (const auto& source : map.getAllKeys())
                Remapper::getInstance()->removeMap (source);
        }
    } restore { *controller };
    screen->stale.add (results.getLocalBounds());
    screen->drawAsked();
    ASSERT_EQ (look.lastPath, oldFile.getFullPathName()) << "the path column is not on screen";

    // The library moves; the user maps the old folder to the new one.
    ASSERT_TRUE (newFile.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (oldFile.moveFileTo (newFile));
    controller->getOptionsComponent() = std::make_unique<OptionsComponent> (*controller->getPreferencesWiring(), devices, nullptr);
    auto& page = controller->getOptionsComponent()->getRemapperPage();
    auto& list = controller->services().searchManager().results;
    const auto hash = controller->services().searchManager().requestHash;
    auto listedPath = [&list] {
        const juce::ScopedLock sl (list.getLock());
        return list.size() == 1 ? list.getReference (0).getProperty (metadata::filePath).toString() : juce::String();
    };
    {
        const juce::ScopedLock held (list.getLock()); // the walk waits here
        page.setMap (oldFile.getParentDirectory().getFullPathName(), newFile.getParentDirectory().getFullPathName());
        page.storeMap();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return controller->services().searchManager().requestHash != hash && results.getNumRows() == 1
                                                     && controller->services().searchManager().started; },
                                        5000));
        pumpMessages (200);
        screen->drawAsked();
        ASSERT_EQ (look.lastPath, oldFile.getFullPathName()) << "the new search's row shows the stored path first";
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return listedPath() == newFile.getFullPathName(); }, 5000)) << "the remapper did not walk the row";
    pumpMessagesUntil ([&] {
        screen->drawAsked();
        return look.lastPath == newFile.getFullPathName();
    },
                       3000);
    EXPECT_EQ (look.lastPath, newFile.getFullPathName()) << "the row on screen still shows the old path";
}

// The import panel as the controller connects it: a collection picked there
// and deleted (here, offline) before Import is pressed. The picker follows
// the deletion, the user is told, and nothing is imported.
TEST_F (SearchThroughController, ImportIntoACollectionDeletedSinceItWasPickedImportsNothingAndSaysSo)
{
    // The service leads its list with the section records, as it does.
    const auto sections = [this] (bool on) {
        const std::lock_guard<std::recursive_mutex> sl (api.state().mutex);
        api.state().sections = on;
    };
    sections (true);
    const std::unique_ptr<void, std::function<void (void*)>> sectionsOff (this, [sections] (void*) { sections (false); });
    ASSERT_NO_FATAL_FAILURE (start (true));
    auto& panel = controller->view().collectionsComponent();
    ASSERT_TRUE (pumpMessagesUntil ([&panel] { return panel.getCollectionNode (CollectionInfoConstants::sectionIdCollections).isValid(); }, 20000))
        << "the account's collections";
    const auto made = panel.addNewCollection ("Zqy Rain", CollectionInfoConstants::sectionIdCollections, {}, -1, false, true, true);
    const auto id = made.collectionId();
    ASSERT_TRUE (id.isNotEmpty());
    runPosted();

    const auto library = temp.getChildFile ("picked");
    ASSERT_TRUE (library.createDirectory().wasOk());
    const auto file = library.getChildFile ("zqy drop.wav");
    ASSERT_EQ (std::system (("sox -n -r 48000 -c 2 -b 16 \"" + file.getFullPathName() + "\" synth 0.5 pinknoise").toRawUTF8()), 0);

    // Offline from here on: no list reply tells the tree's readers of a change.
    Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, true);
    const std::unique_ptr<void, std::function<void (void*)>> onlineAgain (this, [] (void*) {
        Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);
    });
    ASSERT_TRUE (OfflineMode::isOffline());
    runPosted();
    pumpMessages (500);

    // The user opens the import panel, drops the file and picks the collection.
    controller->setImportPanelVisible (true);
    auto& import = controller->view().importComponent();
    import.addFiles ({ file.getFullPathName() });
    auto& choices = import.filesComponent;
    auto pickerHas = [&choices, &id] {
        bool found = false;
        std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& t) {
            found = found || t.getProperty ("id").toString() == id;
            for (const auto& c : t)
                walk (c);
        };
        walk (choices.collectionDropDown.popup.tree.getRootCollection().getTree());
        return found;
    };
    ASSERT_TRUE (pickerHas());
    auto* row = choices.collectionDropDown.popup.tree.getRootCollectionItem()->getItemByUniqueId (made.uniqueId());
    ASSERT_NE (row, nullptr);
    choices.collectionDropDown.setSelectedItem (row);
    choices.existingCollectionToggle.setToggleState (true, juce::sendNotification);

    // Deleted meanwhile; Import is pressed before the tree's change message
    // has reached the panel (a click handled at once).
    panel.deleteCollections ({ panel.getCollectionNode (id) }, true);
    choices.buttonClicked (&choices.importButton);
    ASSERT_NE (import.collectionGoneDialog.titleLabel, nullptr) << "the user is not told";
    EXPECT_EQ (import.collectionGoneDialog.titleLabel->getText(), "Collection Not Found");
    ASSERT_NE (import.collectionGoneDialog.messageComponent, nullptr);
    EXPECT_TRUE (import.collectionGoneDialog.messageComponent->getString().getText().contains ("\"Zqy Rain\" no longer exists"))
        << import.collectionGoneDialog.messageComponent->getString().getText();

    // Offline no list reply follows, yet the picker follows the tree.
    runPosted();
    EXPECT_FALSE (pickerHas()) << "the picker still offers the deleted collection";
    pumpMessages (1000);
    EXPECT_EQ (controller->services().database().findDocument ({}, file.getFullPathName()).getMetadataTree().getNumProperties(), 0) << "imported";
    EXPECT_TRUE (import.isVisible()) << "the panel stays for another choice";
}

// A collection whose "Search Collection Only" bubble shows is deleted: the
// collection filters are made again from what is still searched, so its
// bubble and its rows go.
TEST_F (SearchThroughController, DeletingTheSearchedCollectionTakesItsBubbleAndRowsAway)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    auto& panel = controller->view().collectionsComponent();
    const auto made = panel.addNewCollection ("Zqv Rain", CollectionInfoConstants::sectionIdSystem, {}, -1, false, true, true);
    const auto id = made.collectionId();
    ASSERT_TRUE (id.isNotEmpty());
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqv rain drops.wav" }, made));

    // Only this collection searched: its bubble and its one row show.
    auto* item = panel.tree.getRootCollectionItem()->getItemById (id);
    ASSERT_NE (item, nullptr);
    panel.tree.clearSelectedItems();
    item->setSelected (true, true, juce::sendNotification);
    panel.tree.updateFromNewSelection();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return bubbles().contains ("Zqv Rain") && resultsAre (1); }, 20000)) << bubbles().joinIntoString (", ");

    panel.deleteCollections ({ panel.getCollectionNode (id) }, true);
    const auto filtersNameIt = [&] {
        for (const auto& f : controller->services().searchManager().query.filters)
            if (f.type == Search::Filter::Collection && f.values.contains (id))
                return true;
        return false;
    };
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! filtersNameIt() && ! bubbles().contains ("Zqv Rain"); }, 10000))
        << "the bubble stays: " << bubbles().joinIntoString (", ");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return controller->services().searchManager().started && controller->view().resultsComponent().getNumRows() == 0; }, 10000))
        << "its row stays: " << controller->view().resultsComponent().getNumRows();
}

// A change of a collection's sounds that the catalogue refuses is told on
// the status line with the collection's name, as the application wires it.
TEST_F (SearchThroughController, ARefusedMembershipChangeIsToldOnTheStatusLine)
{
    ASSERT_NO_FATAL_FAILURE (start (false));
    auto& panel = controller->view().collectionsComponent();
    const auto made = panel.addNewCollection ("Zqu Storm", CollectionInfoConstants::sectionIdSystem, {}, -1, false, true, true);
    ASSERT_TRUE (made.collectionId().isNotEmpty());
    ASSERT_NO_FATAL_FAILURE (importLocal ({ "zqu thunder.wav" }));
    const auto sound = controller->services().database().findDocument ({}, temp.getChildFile ("library").getChildFile ("zqu thunder.wav").getFullPathName());
    ASSERT_GT (sound.getMetadataTree().getNumProperties(), 0);

    // A membership list that is not a list (written by some other tool)
    // makes the catalogue refuse the add.
    (*MarlDatabaseTestAccess::client (controller->services().database()))
        ->database (controller->services().database().getCurrentDatabaseName().toStdString())["sounds"]
        .update_one (make_document (kvp ("marlUUID", sound.getProperty (metadata::uuid).toString().toStdString())),
                     make_document (kvp ("$set", make_document (kvp ("userLib", "not a list")))));
    controller->services().database().addSoundsToCollection (CollectionInfo (panel.getCollectionNode (made.collectionId())), { sound }, false);

    auto* states = CollectionStates::getInstanceWithoutCreating();
    ASSERT_NE (states, nullptr);
    EXPECT_TRUE (states->notices.joinIntoString ("|").contains ("\"Zqu Storm\"")) << states->notices.joinIntoString (" | ");
    EXPECT_TRUE (pumpMessagesUntil ([this] { return controller->view().statusBar().syncLabel.getText() == "Some of your content failed to sync"; }, 5000))
        << controller->view().statusBar().syncLabel.getText();
}
