// The results panel and the metadata panel against the document server:
// colour tags and edits are stored, refused edits are taken back, and the
// whole path from a query to a stored edit.

#include "ResultsTestSupport.h"
#include <MarlDatabaseTestAccess.h>

#include "ColourPicker.h"
#include "LocalSource.h"
#include "MetaDataComponent.h"
#include "Remapper.h"
#include "ResultsComponent.h"
#include "ResultsListCell.h"
#include "MarlUtility.h"
#include "SearchFieldParser.h"
#include "SearchServerFixture.h"

#include <gtest/gtest.h>

using namespace harkwell::test;
using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;

namespace
{
// Replies on the caller's thread, before refreshSounds returns, with the same sounds it was given.
// Since no job is ever started, nullptr is returned and withdraw has nothing to stop.
struct NoRefresher : CloudSoundRefresher
{
    TimerDeleteThreadJobBase* refreshSounds (const juce::Array<MarlSound>& sounds, std::function<void (juce::Array<MarlSound>)> reply) override
    {
        reply (sounds);
        return nullptr;
    }
    void withdraw (TimerDeleteThreadJobBase*) override {}
};

// Puts a results panel and a search manager on top of the server fixture's database, with doubles
// for the controller and the collections. They are joined by raw pointers, so the order of the
// members and of the steps in TearDown decides whether a pointer outlives its target.
class ResultsServerTest : public SearchServerTest
{
protected:
    void SetUp() override
    {
        // A skip in the base SetUp only leaves that function, so it has to be asked for here as
        // well. The panel then stays null, which TearDown allows for.
        SearchServerTest::SetUp();
        if (IsSkipped())
            return;

        // The remapper, database and collections are joined up before the panel is built, so its
        // constructor already meets a complete manager and controller.
        manager.remapper = &remapper;
        controller.database = &db();
        controller.collections = &collections;
        // The last argument is the access level: the editing test below expects 3 to allow edits
        // and 1 to refuse them. The id "lib1" is the one that soundDocument and addRecords put
        // into userLib.
        writable = CollectionsDouble::make ("lib1", "Library", 3);
        collections.selected = { writable };
        panel = std::make_unique<ResultsComponent> (&db(), &controller, &manager);
        // The table needs a real size: the scrolling test works out its position from the heights
        // of the viewport and its content.
        panel->setBounds (0, 0, 1200, 700);
        manager.addListener (panel.get());
    }

    void TearDown() override
    {
        // Waits up to two seconds for the updater thread to end before the objects around it are
        // taken down.
        remapper.updater.stopThread (2000);
        // The manager holds a plain pointer to the panel, so the panel is taken off the listener
        // list before it is deleted. It is null here if SetUp was skipped.
        if (panel != nullptr)
            manager.removeListener (panel.get());
        panel.reset();
        // A LocalSource is given the address of db(), so the sources go before the base class
        // takes its part down.
        manager.sources.clear();
        SearchServerTest::TearDown();
    }

    // Document i matches row i of addRecords: soundDocument (3) has the uuid "s3", the path
    // "/sfx/3.wav" and the description "old 3". It has no userFlagIndex, so a tag found later was
    // written by the test. The word ends up in the searchable text, where the query test looks for
    // "rain".
    static bsoncxx::document::value soundDocument (int i, const std::string& word = "rain")
    {
        bsoncxx::builder::basic::array libs;
        libs.append ("lib1");
        return make_document (kvp ("marlUUID", "s" + std::to_string (i)), kvp ("userId", StoreTestServer::userId),
                              kvp ("filePath", "/sfx/" + std::to_string (i) + ".wav"), kvp ("filename", std::to_string (i) + ".wav"),
                              kvp ("description", "old " + std::to_string (i)), kvp ("searchable", "file " + word + " "),
                              kvp ("userLib", libs.extract()));
    }

    void insertSounds (int n)
    {
        std::vector<bsoncxx::document::value> docs;
        for (int i = 0; i < n; ++i)
            docs.push_back (soundDocument (i));
        sounds().insert_many (docs);
    }

    /** Puts records straight into the results, as a source would. */
    void addRecords (int n)
    {
        // Held to the end of the function, so updateUI runs under it too. juce::CriticalSection is
        // re-entrant, so code called on this thread can take the lock again.
        const juce::ScopedLock sl (manager.results.getLock());
        for (int i = 0; i < n; ++i)
        {
            MarlSound s;
            // The uuid is what ties a row to its stored document; a row whose uuid has no document
            // stands for a sound the store does not know.
            s.setProperty (metadata::uuid, "s" + juce::String (i));
            s.setProperty (metadata::userId, StoreTestServer::userId);
            s.setProperty (metadata::filePath, "/sfx/" + juce::String (i) + ".wav");
            s.setProperty (metadata::description, "old " + juce::String (i));
            juce::Array<juce::var> libs { "lib1" };
            s.setProperty (metadata::userLib, libs);
            manager.results.add (std::move (s));
        }
        // The records were added without a source, so the panel is told by hand to take up the new
        // row count.
        panel->updateUI();
    }

    std::string stored (const std::string& uuid, const char* field)
    {
        auto doc = sounds().find_one (make_document (kvp ("marlUUID", uuid)));
        if (! doc)
            return "<none>";
        const auto element = (*doc).view()[field];
        if (! element)
            return "<missing>";
        if (element.type() == bsoncxx::type::k_int32)
            return std::to_string (element.get_int32());
        return std::string (element.get_string());
    }

    // The remapper outlives the manager, whose destructor stops its thread.
    Remapper remapper;
    MarlSearchManager manager;
    ControllerDouble controller;
    CollectionsDouble collections;
    // CollectionInfo is built from a tree, so it starts on an empty one until SetUp assigns the
    // real collection.
    CollectionInfo writable { juce::ValueTree() };
    // Declared last, so it would be destroyed before the manager and the doubles it points to,
    // even without the reset in TearDown.
    std::unique_ptr<ResultsComponent> panel;
};
} // namespace

TEST_F (ResultsServerTest, AColourTagIsStoredForEverySelectedRowWithOneUpdateEach)
{
    insertSounds (8);
    addRecords (8);
    {
        // A sound of the list without a document of its own yet.
        const juce::ScopedLock sl (manager.results.getLock());
        // Document "s7" stays in the store, but no row refers to it any more, so tagging row 7 has
        // to create a document.
        manager.results.getReference (7).setProperty (metadata::uuid, "fresh");
    }

    // The second argument stops the table scrolling to the row, and the third keeps the rows
    // selected so far; with its default each call would replace the selection. Row 4 is left out
    // between selected rows as the control.
    for (int row : { 1, 2, 3, 5, 7 })
        panel->table.selectRow (row, true, false);
    panel->writeColourTag (6);

    for (int row : { 1, 2, 3, 5 })
    {
        SCOPED_TRACE (row);
        EXPECT_EQ (stored ("s" + std::to_string (row), "userFlagIndex"), "6");
        EXPECT_EQ ((int) manager.results.getReference (row).getProperty (metadata::userFlagIndex), 6);
    }
    EXPECT_EQ (stored ("s4", "userFlagIndex"), "<missing>");
    EXPECT_TRUE (manager.results.getReference (4).getProperty (metadata::userFlagIndex).isVoid());

    // The new document carries all three fields of its insert.
    EXPECT_EQ (stored ("fresh", "userFlagIndex"), "6");
    EXPECT_EQ (stored ("fresh", "userId"), StoreTestServer::userId);
    EXPECT_EQ (stored ("fresh", "filePath"), "CloudCache");
    // The eight inserted documents plus the one for "fresh". The empty filter matches every
    // document, so a tag that inserted instead of updating would raise the count.
    EXPECT_EQ (sounds().count_documents (make_document()), 9);

    // The picker starts at the current row's colour.
    panel->currentRow = 2;
    // Row 2 was tagged above, so 6 can only come from its record; currentRow is set directly,
    // without a selection.
    EXPECT_EQ (panel->getColourPicker()->selectedIndex, 6);
}

// "Add to New Collection in 'My Collections'" marks the sounds for upload, so
// that the new cloud collection reaches other machines with its sounds; a new
// system collection never syncs, so its sounds are not marked.
TEST_F (ResultsServerTest, SoundsOfANewCollectionAreMarkedForUploadUnlessItIsASystemOne)
{
    insertSounds (2);
    addRecords (2);
    panel->table.selectRow (0, true, false);
    panel->table.selectRow (1, true, false);
    juce::Array<MarlSound> all;
    for (int i = 0; i < 2; ++i)
        all.add (manager.results.getReference (i));

    // Says whether the sound's collectionsToSync holds the given id. A sound without a document,
    // without the field or with a field that is not an array counts as not marked.
    const auto marked = [this] (const std::string& uuid, const juce::String& collectionId) {
        auto doc = sounds().find_one (make_document (kvp ("marlUUID", uuid)));
        if (! doc)
            return false;
        const auto element = (*doc).view()["collectionsToSync"];
        if (! element || element.type() != bsoncxx::type::k_array)
            return false;
        for (const auto& id : element.get_array())
            if (std::string (id.get_string()) == collectionId.toStdString())
                return true;
        return false;
    };

    // Ties a menu item to the section its new collection should appear in and to whether its
    // sounds should be marked.
    struct Case
    {
        int item;
        const char* section;
        bool markedForUpload;
    };
    for (const auto& c : { Case { 6, "myc", true }, Case { 7, "syc", false } })
    {
        SCOPED_TRACE (c.section);
        panel->performMenuItem (c.item, 0, all);
        // Checked first, since the id on the next line relies on the number of collections created
        // so far.
        ASSERT_EQ (collections.created[collections.created.size() - 1], c.section);
        // One created collection gives "new-1", two give "new-2". Each case therefore looks for
        // its own id, and a mark left on the same sounds by the first case cannot count for the
        // second.
        const auto id = "new-" + juce::String (collections.created.size());
        for (const auto* uuid : { "s0", "s1" })
            EXPECT_EQ (marked (uuid, id), c.markedForUpload) << uuid;
    }
}

TEST_F (ResultsServerTest, WithoutAConnectionAColourChangesNothing)
{
    addRecords (3);
    panel->table.selectRow (1);
    MarlDatabase unconnected;
    panel->database = &unconnected;
    panel->writeColourTag (4);
    // Put back before the test ends: the local database is destroyed with the test body, while the
    // panel lives on until TearDown.
    panel->database = &db();
    EXPECT_TRUE (manager.results.getReference (1).getProperty (metadata::userFlagIndex).isVoid());
}

TEST_F (ResultsServerTest, WithACatalogueAnEmptyTableShowsTheEmptyStateAndNoDropHint)
{
    // As start-up leaves it: the catalogue listed and current.
    ASSERT_FALSE (db().getCurrentDatabaseName().isEmpty());
    // Lists the current catalogue by hand through the test access, so no listing has to be fetched
    // for the panel to find it.
    MarlDatabaseTestAccess::databaseNames (db()) = { db().getCurrentDatabaseName() };
    panel->updateUI();
    EXPECT_TRUE (panel->noResults.isVisible());
    EXPECT_FALSE (panel->databaseHintLabel.isVisible());

    // The same panel over a database object that holds no catalogue.
    MarlDatabase unconnected;
    panel->database = &unconnected;
    panel->updateUI();
    EXPECT_FALSE (panel->noResults.isVisible());
    EXPECT_TRUE (panel->databaseHintLabel.isVisible());
    // The database object still has no catalogue here; having rows is enough to take the hint
    // away.
    addRecords (3);
    EXPECT_FALSE (panel->databaseHintLabel.isVisible());
    panel->database = &db();
}

TEST_F (ResultsServerTest, InlineEditStoresOnReturnAndARefusedEditIsTakenBack)
{
    insertSounds (3);
    addRecords (3);
    int edits = 0;
    // Counts the panel's edit notifications, to tell a stored edit from a refused one.
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (edits);
    panel->metadataEditBroadcaster.addChangeListener (&counter);

    // The three members describe the edit in progress: the row, the field and the property it
    // writes. Setting them by hand stands in for opening the editor in a cell, and the false
    // passed to setText keeps the editor from announcing the text as a change.
    panel->currentRow = 1;
    panel->editField = 7;
    panel->editIdentifier = metadata::description;
    panel->metadataEditor.setText ("new words", false);
    panel->textEditorReturnKeyPressed (panel->metadataEditor);
    EXPECT_EQ (stored ("s1", "description"), "new words");
    EXPECT_EQ (manager.results.getReference (1).getProperty (metadata::description).toString(), "new words");
    // The test runs no message loop between the key press and this check, so it relies on the
    // notification being delivered synchronously.
    EXPECT_EQ (edits, 1);

    // A record whose document is gone: the store refuses, the row keeps its value.
    sounds().delete_one (make_document (kvp ("marlUUID", "s2")));
    panel->currentRow = 2;
    panel->metadataEditor.setText ("lost words", false);
    panel->textEditorReturnKeyPressed (panel->metadataEditor);
    EXPECT_EQ (manager.results.getReference (2).getProperty (metadata::description).toString(), "old 2");
    // Still one: a refused edit must not tell the listeners that metadata has changed.
    EXPECT_EQ (edits, 1);

    // Escape and focus loss write nothing.
    panel->currentRow = 0;
    panel->metadataEditor.setText ("never", false);
    panel->textEditorEscapeKeyPressed (panel->metadataEditor);
    // Called after Escape because closing an editor can also cost it the focus, and neither path
    // may store the text. Row 0 has a document and an editable collection, so a write would show.
    panel->textEditorFocusLost (panel->metadataEditor);
    EXPECT_EQ (stored ("s0", "description"), "old 0");
    // The counter is a local object and the panel outlives the test body, so the listener must not
    // stay registered.
    panel->metadataEditBroadcaster.removeChangeListener (&counter);
}

TEST_F (ResultsServerTest, EditingNeedsEveryCollectionSelectedInTheTreeToAllowIt)
{
    addRecords (1);
    auto sound = manager.results.getReference (0);
    // The same id as the writable collection of SetUp, with level 1 in place of 3, so the access
    // level is the only thing that differs between the first two checks.
    auto readOnly = CollectionsDouble::make ("lib1", "Library", 1);
    auto other = CollectionsDouble::make ("lib2", "Other", 3);

    // The collection that allows editing comes first, so a check that stopped at the first
    // selected collection would wrongly accept.
    collections.selected = { other, readOnly };
    EXPECT_FALSE (panel->canEditMetaData (sound)) << "the second selected collection refuses";
    collections.selected = { other, writable };
    EXPECT_TRUE (panel->canEditMetaData (sound));
    // With nothing selected no collection refuses, yet editing is refused: the rule needs at least
    // one selected collection.
    collections.selected = {};
    EXPECT_FALSE (panel->canEditMetaData (sound));
}

TEST_F (ResultsServerTest, TagDotsFollowTheStoredIndexAndTheRow)
{
    addRecords (3);
    {
        const juce::ScopedLock sl (manager.results.getLock());
        // Three cases: 0 is a tag with a fill of its own, 5 an ordinary tag, and -1 stands for no
        // tag.
        manager.results.getReference (0).setProperty (metadata::userFlagIndex, 0);
        manager.results.getReference (1).setProperty (metadata::userFlagIndex, 5);
        manager.results.getReference (2).setProperty (metadata::userFlagIndex, -1);
    }
    juce::LookAndFeel_V4 look;
    // Gives each colour id an opaque grey made from its low byte, so a painted pixel shows which
    // id was used: 0x2000175 becomes 0xff757575. Greys repeat after 256 ids, so only ids within
    // one such range can be told apart.
    for (int id = 0x2000000; id < 0x2000240; ++id)
        look.setColour (id, juce::Colour (0xff000000u | (juce::uint32) (id & 0xff) * 0x010101u));
    // The three outline ids get pure primaries in place of greys, so that the outline can still be
    // recognised after blending: red for a selected row, lime for a hovered one, blue otherwise.
    look.setColour (0x2000024, juce::Colours::red);
    look.setColour (0x2000025, juce::Colours::lime);
    look.setColour (0x2000026, juce::Colours::blue);

    // Builds a new cell for each picture, by passing no existing component, and paints it without
    // a window. The caller of refreshComponentForCell owns the cell, hence the unique_ptr.
    const auto paint = [&] (int row, bool selected, bool hovered) {
        std::unique_ptr<juce::Component> c (panel->refreshComponentForCell (row, ResultsComponent::tagColumnId, selected, nullptr));
        auto* cell = dynamic_cast<ResultsListCell*> (c.get());
        cell->setLookAndFeel (&look);
        cell->setHovered (hovered);
        cell->setBounds (0, 0, 18, 32);
        // Starts fully transparent, so an alpha of 0 afterwards means that nothing was painted at
        // that place.
        juce::Image image (juce::Image::ARGB, 18, 32, true);
        {
            juce::Graphics g (image);
            cell->paintEntireComponent (g, false);
        }
        cell->setLookAndFeel (nullptr);
        return image;
    };

    // The middle of the 18 by 32 cell, inside the dot and away from its outline.
    const auto fill = [&] (const juce::Image& i) { return i.getPixelAt (9, 16); };
    // The outline's colour: the strongest channel where the ring crosses x 3.
    const auto rim = [&] (const juce::Image& i) {
        // This pixel can be a blend of outline, fill and transparency, so comparing it with the
        // exact colour would not work. Grey adds the same amount to all three channels and leaves
        // the strongest one in place; a tie comes out as blue.
        const auto p = i.getPixelAt (3, 16);
        if (p.getRed() > p.getGreen() && p.getRed() > p.getBlue())
            return juce::Colours::red;
        return p.getGreen() > p.getBlue() ? juce::Colours::lime : juce::Colours::blue;
    };

    EXPECT_EQ (fill (paint (0, false, false)), look.findColour (0x2000170));
    // The fill id is 0x2000170 plus the tag, so tag 5 must show the grey of 0x2000175.
    EXPECT_EQ (fill (paint (1, false, false)), look.findColour (0x2000175));
    EXPECT_EQ (fill (paint (2, false, false)).getAlpha(), 0) << "no tag: only the outline";

    EXPECT_EQ (rim (paint (1, true, false)), look.findColour (0x2000024));
    EXPECT_EQ (rim (paint (0, true, false)), look.findColour (0x2000026)) << "index 0 never takes the selected outline";
    EXPECT_EQ (rim (paint (0, false, true)), look.findColour (0x2000025));
    EXPECT_EQ (rim (paint (2, false, false)), look.findColour (0x2000026));
}

// Cloud records carry neither their colour tag nor their collections: the
// stored documents of a block are read together once, and what the cells
// paint follows a change once the table is brought up to date.
TEST_F (ResultsServerTest, CloudRowsShowTheirStoredTagAndTargetAskedOncePerBlock)
{
    // 60 cloud rows (two blocks): a third with a stored tag, a third with a
    // document without one (tag 0), a third without any document (-1); the
    // even ones with a document are in "lib2".
    std::vector<bsoncxx::document::value> docs;
    // Leaves 40 documents for 60 rows. For example c9 is stored with tag 9 % 7 = 2 in "lib3", c10
    // in "lib2" without a tag, and c11 not at all.
    for (int i = 0; i < 60; ++i)
    {
        if (i % 3 == 2)
            continue;
        bsoncxx::builder::basic::array libs;
        libs.append (i % 2 == 0 ? "lib2" : "lib3");
        bsoncxx::builder::basic::document doc;
        doc.append (kvp ("marlUUID", "c" + std::to_string (i)), kvp ("userId", StoreTestServer::userId), kvp ("filePath", "CloudCache"),
                    kvp ("userLib", libs.extract()));
        if (i % 3 == 0)
            doc.append (kvp ("userFlagIndex", bsoncxx::types::b_int32 { i % 7 }));
        docs.push_back (doc.extract());
    }
    sounds().insert_many (docs);

    {
        const juce::ScopedLock sl (manager.results.getLock());
        for (int i = 0; i < 60; ++i)
        {
            MarlSound s;
            s.setProperty (metadata::uuid, "c" + juce::String (i));
            s.setProperty (metadata::soundID, "c" + juce::String (i));
            // The preview address is what makes this a cloud row. Neither a tag nor a userLib is
            // set, so what the cells show has to come from the stored documents.
            s.setProperty (metadata::previewUrl, "https://example.invalid/c" + juce::String (i) + ".mp3");
            manager.results.add (std::move (s));
        }
        // Two local rows whose own lists give the pictures of both marks.
        for (const char* lib : { "lib2", "lib3" })
        {
            MarlSound s;
            s.setProperty (metadata::uuid, "local-" + juce::String (lib));
            s.setProperty (metadata::filePath, "/sfx/local.wav");
            s.setProperty (metadata::userLib, juce::Array<juce::var> { juce::var (lib) });
            manager.results.add (std::move (s));
        }
    }
    collections.target = CollectionsDouble::make ("lib2", "Target", 3);
    panel->targetCollectionId = "lib2";
    panel->updateUI();
    // Counted from here (the update may have looked up the rows on screen).
    panel->cloudLookups.invalidate();
    const int queriesBefore = panel->cloudLookups.getQueryCount();

    juce::LookAndFeel_V4 look;
    for (int id = 0x2000000; id < 0x2000240; ++id)
        look.setColour (id, juce::Colour (0xff000000u | (juce::uint32) (id & 0xff) * 0x010101u));

    const auto paint = [&] (int row, int column) {
        std::unique_ptr<juce::Component> c (panel->refreshComponentForCell (row, column, false, nullptr));
        auto* cell = dynamic_cast<ResultsListCell*> (c.get());
        cell->setLookAndFeel (&look);
        cell->setBounds (0, 0, 24, 32);
        juce::Image image (juce::Image::ARGB, 24, 32, true);
        {
            juce::Graphics g (image);
            cell->paintEntireComponent (g, false);
        }
        cell->setLookAndFeel (nullptr);
        return image;
    };
    // Compares pixel by pixel. Both images come from paint and have the same size, so the bounds
    // of the first serve for both.
    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    const auto memberMark = paint (60, ResultsComponent::targetColumnId);
    const auto otherMark = paint (61, ResultsComponent::targetColumnId);
    // If both marks looked alike, the comparisons below would accept any row, so the test stops
    // here.
    ASSERT_FALSE (same (memberMark, otherMark));

    // Turns the painted dot back into its tag: a transparent centre is -1, the grey of 0x2000174
    // is 4. A colour outside the sixteen tag ids gives -2, which no expectation uses, so it fails
    // the check.
    const auto tagShown = [&] (int row) -> int {
        const auto p = paint (row, ResultsComponent::tagColumnId).getPixelAt (12, 16);
        if (p.getAlpha() == 0)
            return -1;
        for (int n = 0; n < 16; ++n)
            if (p == look.findColour (0x2000170 + n))
                return n;
        return -2;
    };
    // Paints the tag cell and the target cell of all 60 cloud rows and compares them with the two
    // given rules, tag by row and membership by row.
    const auto check = [&] (const std::function<int (int)>& tag, const std::function<bool (int)>& member) {
        for (int row = 0; row < 60; ++row)
        {
            SCOPED_TRACE (row);
            EXPECT_EQ (tagShown (row), tag (row));
            EXPECT_TRUE (same (paint (row, ResultsComponent::targetColumnId), member (row) ? memberMark : otherMark));
        }
    };

    // The tag each row should show: row 9 gives 2, row 10 has a document without a tag and gives
    // 0, row 11 has no document and gives -1.
    const auto storedTag = [] (int i) { return i % 3 == 0 ? i % 7 : (i % 3 == 1 ? 0 : -1); };
    check (storedTag, [] (int i) { return i % 3 != 2 && i % 2 == 0; });
    // The check has painted 120 cells, two for each of 60 rows, so a lookup for each cell or row
    // would go far beyond 2.
    EXPECT_EQ (panel->cloudLookups.getQueryCount() - queriesBefore, 2) << "one query per block, however often its cells are painted";

    // Changed on the server: c0 gets tag 4, c6 leaves the target, c1 joins it.
    sounds().update_one (make_document (kvp ("marlUUID", "c0")), make_document (kvp ("$set", make_document (kvp ("userFlagIndex", bsoncxx::types::b_int32 { 4 })))));
    sounds().update_one (make_document (kvp ("marlUUID", "c6")), make_document (kvp ("$set", make_document (kvp ("userLib", make_array ("lib3"))))));
    sounds().update_one (make_document (kvp ("marlUUID", "c1")), make_document (kvp ("$set", make_document (kvp ("userLib", make_array ("lib2", "lib3"))))));
    panel->updateUI(); // as the controller does after a change of the target's members
    // The first rule with its two exceptions: row 1 has joined "lib2" although it is odd, and row
    // 6 has left it although it is even.
    const auto changedMember = [] (int i) { return i == 1 || (i != 6 && i % 3 != 2 && i % 2 == 0); };
    check ([&] (int i) { return i == 0 ? 4 : storedTag (i); }, changedMember);

    // Another target: the rows of "lib3" are marked.
    collections.target = CollectionsDouble::make ("lib3", "Other", 3);
    panel->targetCollectionId = "lib3";
    panel->updateUI();
    // Now the odd rows with a document are members, and so is row 6, which was moved to "lib3".
    // Row 1 is in both lists and is marked under either target.
    check ([&] (int i) { return i == 0 ? 4 : storedTag (i); }, [] (int i) { return i % 3 != 2 && (i % 2 == 1 || i == 6); });

    // A colour written from the table shows at once.
    panel->table.selectRow (5);
    panel->writeColourTag (2);
    EXPECT_EQ (tagShown (5), 2);
    EXPECT_EQ (stored ("c5", "userFlagIndex"), "2");
}

//==============================================================================
namespace
{
struct InspectorTest : ResultsServerTest
{
    // Returns records for the given rows, in the order given, that share their data with the
    // results. A change made through the inspector therefore appears in the table's row without
    // being copied back.
    std::vector<MarlSound> shared (std::initializer_list<int> rows)
    {
        std::vector<MarlSound> records;
        const juce::ScopedLock sl (manager.results.getLock());
        for (int row : rows)
        {
            MarlSound s;
            s = manager.results.getReference (row); // shares the row's tree
            records.push_back (std::move (s));
        }
        return records;
    }

    // Takes the first entry with this title. The text for no match differs from an empty value,
    // because some tests expect an entry that is present but blank.
    juce::String entryValue (MetaDataComponent& inspector, const juce::String& title)
    {
        for (auto* e : inspector.entries)
            if (e->title == title)
                return e->value;
        return "<no entry>";
    }
};
} // namespace

TEST_F (InspectorTest, SharedValuesShowOnceAndDifferingOnesCountTheFiles)
{
    addRecords (3);
    {
        const juce::ScopedLock sl (manager.results.getLock());
        for (int i = 0; i < 3; ++i)
        {
            auto& s = manager.results.getReference (i);
            s.setProperty (metadata::category, "Weather");
            // Rows 0 and 1 share a duration and row 2 differs, so the same field can be seen as a
            // shared value and as a differing one.
            s.setProperty (metadata::durationSeconds, i == 2 ? 2.0 : 65.25);
            // A time of zero and an empty string both stand for no known time; the first must come
            // out blank, not as a date in 1970.
            s.setProperty (metadata::timeAdded, (juce::int64) 0);
            s.setProperty (metadata::timeModified, juce::String());
        }
    }

    MetaDataComponent inspector (&db(), &controller, nullptr);
    inspector.setSize (300, 800);
    inspector.showSounds (shared ({ 0, 1 }));
    EXPECT_EQ (entryValue (inspector, "Description"), "Multiple 2 Files");
    EXPECT_EQ (entryValue (inspector, "Category"), "Weather");
    EXPECT_EQ (entryValue (inspector, "Duration"), MarlUtility::secondsToHMS (65.25));
    EXPECT_EQ (entryValue (inspector, "Time Added"), "");
    EXPECT_EQ (entryValue (inspector, "Time Modified"), "");

    inspector.showSounds (shared ({ 0, 1, 2 }));
    // The number counts the selected files, not the distinct values: three files have only two
    // durations here.
    EXPECT_EQ (entryValue (inspector, "Duration"), "Multiple 3 Files");

    inspector.setSize (100, 800);
    EXPECT_EQ (inspector.artwork.getWidth(), 54);

    inspector.clearSound();
    EXPECT_TRUE (inspector.noFileLabel.isVisible());
    EXPECT_FALSE (inspector.viewport.isVisible());
    // With no sound shown there is nothing to attach a picture to, so even an image file is turned
    // away.
    EXPECT_FALSE (inspector.isInterestedInFileDrag ({ "/tmp/a.png" }));
}

TEST_F (InspectorTest, SetImageAsksTheControllerForAPictureForLocalSoundsOnly)
{
    addRecords (2);
    MetaDataComponent inspector (&db(), &controller, nullptr);
    inspector.setSize (300, 800);

    EXPECT_EQ (inspector.buildContextMenu().getNumItems(), 0) << "nothing shown, nothing to set an image on";

    inspector.showSounds (shared ({ 0, 1 }));
    const auto menu = inspector.buildContextMenu();
    ASSERT_EQ (menu.getNumItems(), 1);
    juce::PopupMenu::MenuItemIterator items (menu);
    // The iterator starts before the first item, so next has to succeed before getItem may be
    // used.
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "Set Image...");
    EXPECT_TRUE (items.getItem().isEnabled);

    inspector.contextMenuItemChosen (0); // dismissed
    EXPECT_TRUE (controller.addedImages.isEmpty());
    inspector.contextMenuItemChosen (items.getItem().itemID);
    EXPECT_EQ (controller.addedImages, juce::StringArray { "" }) << "no file given: the controller asks for the picture";

    {
        const juce::ScopedLock sl (manager.results.getLock());
        // Only one of the two sounds becomes a cloud sound, which is already enough to take the
        // menu away.
        manager.results.getReference (1).setProperty (metadata::previewUrl, "https://example.com/p.mp3");
    }
    inspector.showSounds (shared ({ 0, 1 }));
    EXPECT_EQ (inspector.buildContextMenu().getNumItems(), 0) << "a cloud sound in the selection: no menu";
}

TEST_F (InspectorTest, AnEditIsStoredIntoEverySelectedSoundOrTakenBack)
{
    insertSounds (3);
    addRecords (3);
    MetaDataComponent inspector (&db(), &controller, nullptr);
    inspector.setSize (300, 800);
    // Row 2 is left out, so that its document can be deleted later for the refused edit.
    inspector.showSounds (shared ({ 0, 1 }));

    MetadataEntry* description = nullptr;
    for (auto* e : inspector.entries)
        if (e->title == "Description")
            description = e;
    ASSERT_NE (description, nullptr);

    inspector.startEdit (description);
    ASSERT_TRUE (inspector.editor.isVisible());
    inspector.editor.setText ("shared words", false);
    inspector.textEditorReturnKeyPressed (inspector.editor);
    EXPECT_EQ (stored ("s0", "description"), "shared words");
    EXPECT_EQ (stored ("s1", "description"), "shared words");
    EXPECT_EQ (manager.results.getReference (1).getProperty (metadata::description).toString(), "shared words")
        << "the table's row shares the record";
    EXPECT_FALSE (inspector.editor.isVisible());

    // Channel names: the rebuilt iXML is stored along with the names.
    for (auto* e : inspector.entries)
        if (e->fieldId == 27)
            inspector.startEdit (e);
    inspector.editor.setText ("L,R", false);
    inspector.textEditorReturnKeyPressed (inspector.editor);
    EXPECT_EQ (stored ("s0", "channelOrder"), "L,R");
    EXPECT_NE (stored ("s0", "iXML").find ("L"), std::string::npos);

    // A document that is gone refuses the edit; the panel shows the old value.
    sounds().delete_one (make_document (kvp ("marlUUID", "s2")));
    inspector.showSounds (shared ({ 2 }));
    for (auto* e : inspector.entries)
        if (e->title == "Description")
            inspector.startEdit (e);
    inspector.editor.setText ("lost", false);
    inspector.textEditorReturnKeyPressed (inspector.editor);
    EXPECT_EQ (manager.results.getReference (2).getProperty (metadata::description).toString(), "old 2");
    // The value shown is checked as well as the record, since the panel could keep the refused
    // text on display while the record was right.
    EXPECT_EQ (entryValue (inspector, "Description"), "old 2");

    // Escape writes nothing.
    inspector.showSounds (shared ({ 0 }));
    for (auto* e : inspector.entries)
        if (e->title == "Description")
            inspector.startEdit (e);
    inspector.editor.setText ("never", false);
    inspector.textEditorEscapeKeyPressed (inspector.editor);
    EXPECT_EQ (stored ("s0", "description"), "shared words");
}

TEST_F (InspectorTest, ALateArtworkNeverReplacesTheNewerSelections)
{
    addRecords (2);
    // Keeps each artwork callback instead of calling it, so the test decides when and in which
    // order the replies arrive. Withdrawing only counts and leaves the callbacks in place, as with
    // a reply that is already on its way.
    struct ArtworkController : ControllerDouble
    {
        void requestArtwork (const juce::String& url, std::function<void (juce::Image, bool)> callback) override
        {
            pending.push_back ({ url, std::move (callback) });
        }
        void withdrawArtworkRequest() override { ++withdrawals; }
        std::vector<std::pair<juce::String, std::function<void (juce::Image, bool)>>> pending;
        int withdrawals = 0;
    } artworkController;
    {
        const juce::ScopedLock sl (manager.results.getLock());
        for (int i = 0; i < 2; ++i)
        {
            auto& s = manager.results.getReference (i);
            s.setProperty (metadata::previewUrl, "https://example.invalid/p.mp3");
            s.setProperty (metadata::artworkUrl, "https://example.invalid/art" + juce::String (i) + ".png");
        }
    }

    MetaDataComponent inspector (&db(), &artworkController, nullptr);
    inspector.setSize (300, 800);
    inspector.showSounds (shared ({ 0 }));
    // The first showSounds may withdraw as well, so only the increase caused by the second
    // selection is measured.
    const int withdrawalsBefore = artworkController.withdrawals;
    inspector.showSounds (shared ({ 1 }));
    EXPECT_GT (artworkController.withdrawals, withdrawalsBefore) << "the previous request is withdrawn";
    ASSERT_EQ (artworkController.pending.size(), 2u);

    // juce::Image compares by shared pixel data and not by content, so these two blank images
    // still count as different and show which reply was used.
    juce::Image first (juce::Image::RGB, 4, 4, true), second (juce::Image::RGB, 4, 4, true);
    // The newer selection is answered first and the older one afterwards, which is the order in
    // which an unguarded callback would overwrite the right picture.
    artworkController.pending[1].second (second, true);
    artworkController.pending[0].second (first, true); // late
    EXPECT_EQ (inspector.artwork.image, second);
}

//==============================================================================
TEST_F (ResultsServerTest, FromAQueryThroughScrollingToAStoredEdit)
{
    insertSounds (120);
    NoRefresher refresher;
    auto* local = new LocalSource (&refresher, &db());
    local->enabled = true;
    // The manager takes the source over; TearDown clears it from the list.
    manager.sources.add (local);

    manager.resetSearchQuery (SearchFieldParser::queryFromText ({}, "rain"));
    manager.getNextBlock();
    // One selected row is the sign that the first results have arrived and reached the table. The
    // search answers later, so messages are pumped until then, for at most 15 seconds.
    ASSERT_TRUE (pumpUntil ([&] { return panel->table.getNumSelectedRows() == 1; }, 15000));
    EXPECT_EQ (panel->getNumRows(), 54);

    auto& viewport = *panel->table.getViewport();
    // The range is the height of the content that does not fit into the view. Rounding up keeps
    // the position from falling short of 60 percent of it: a range of 1001 gives 601.
    const int range = viewport.getViewedComponent()->getHeight() - viewport.getHeight();
    viewport.setViewPosition (0, (int) std::ceil (0.6 * range));
    // Scrolling alone has to bring in more rows; getNextBlock is not called again. 100 of the 120
    // matches are expected.
    ASSERT_TRUE (pumpUntil ([&] { return manager.results.size() == 100; }, 15000));

    // Row 70 is a real record only after the second load. Here the selection itself must set
    // currentRow, which the shorter tests assign by hand.
    panel->table.selectRow (70);
    ASSERT_EQ (panel->currentRow, 70);
    // Read from the row, because the order of the results is not assumed: row 70 need not be
    // "s70".
    const auto uuid = manager.results.getReference (70).getProperty (metadata::uuid).toString().toStdString();

    panel->editField = 7;
    panel->editIdentifier = metadata::description;
    panel->metadataEditor.setText ("found it", false);
    panel->textEditorReturnKeyPressed (panel->metadataEditor);
    EXPECT_EQ (stored (uuid, "description"), "found it");
}
