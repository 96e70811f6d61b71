// The panel's collection operations against a real document server: the
// catalogue is written first and the tree changed only after it succeeded.

#include "CollectionStoreFixture.h"
#include <MarlDatabaseTestAccess.h>
#include "LogCapture.h"

#include <MarlLogger.h>
#include <StatusHandler.h>

// Each case goes through the three places a new collection has to appear: the value tree, the
// panel's item for it and the parent's document in the catalogue.
TEST_F (CollectionOperations, CreateStoresLinksAndShowsTheCollection)
{
    struct Case
    {
        const char* what;
        juce::String parentId;
        juce::ValueTree expectedParent;
        // Selects the document collection to read as well as the parent document: "syc" in the
        // system collection when true, "myc" in the user's own when false.
        bool system;
    };
    const Case cases[] = {
        { "my collections", "myc", data.mine, false },
        { "empty parent is the system section", "", data.system, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An index of -1 asks for the end of the parent's children, which the "appended" check
        // below relies on.
        auto created = panel->addNewCollection ("Rain", c.parentId, {}, -1, true, true, true);
        // The id is the key of every later lookup, so the test stops here when it is empty.
        ASSERT_TRUE (created.collectionId().isNotEmpty());
        EXPECT_EQ (created.getTree().getParent(), c.expectedParent);
        EXPECT_EQ (c.expectedParent.getChild (c.expectedParent.getNumChildren() - 1), created.getTree()) << "appended";
        EXPECT_NE (panel->tree.getRootCollectionItem()->getItemById (created.collectionId()), nullptr);

        const auto parentDoc = stored (c.system ? "syc" : "myc", c.system);
        // stored() gives an empty optional when no document matches, and the next line
        // dereferences it.
        ASSERT_TRUE (parentDoc.has_value());
        const auto children = strings ((*parentDoc)["children"]);
        EXPECT_NE (std::find (children.begin(), children.end(), created.collectionId().toStdString()), children.end());
        const auto sectionRoot = stored (c.system ? "syc" : "mongoRootCollection", c.system);
        if (! c.system)
        {
            // A new collection is listed under the root first and then moved to its parent. An id
            // left behind here would mean the move added the new link without taking away the old
            // one.
            const auto rootChildren = strings ((*sectionRoot)["children"]);
            EXPECT_EQ (std::find (rootChildren.begin(), rootChildren.end(), created.collectionId().toStdString()), rootChildren.end())
                << "after the move it is listed only under its parent";
        }
    }
}

// Two parents that can't take a child: one with access 1 and one whose id is unknown. Both calls
// return an empty id.
TEST_F (CollectionOperations, NothingIsWrittenForAReadOnlyOrMissingParent)
{
    auto viewer = addStored (data.mine, "viewer", 1);
    // Counted after addStored, which writes a document itself, so that the baseline already
    // includes the viewer.
    const auto documents = users().count_documents ({});
    EXPECT_TRUE (panel->addNewCollection ("X", "viewer", {}, -1, false, true, true).collectionId().isEmpty());
    EXPECT_TRUE (panel->addNewCollection ("X", "nowhere", {}, -1, false, true, true).collectionId().isEmpty());
    EXPECT_EQ (users().count_documents ({}), documents);
    EXPECT_EQ (viewer.getNumChildren(), 0);
}

TEST_F (CollectionOperations, ARefusedLinkLeavesTreeAndCatalogueAsTheyWere)
{
    // The root's children become a string instead of an array, so the new id can't be linked there
    // and the creation fails after it has begun.
    users().update_one (make_document (kvp ("userLibId", "mongoRootCollection")),
                        make_document (kvp ("$set", make_document (kvp ("children", "broken")))));
    const auto documents = users().count_documents ({});
    LogCapture log;
    EXPECT_TRUE (panel->addNewCollection ("Lost", "myc", {}, -1, false, true, true).collectionId().isEmpty());
    EXPECT_EQ (data.mine.getNumChildren(), 0);
    // An equal count shows that the failed creation leaves no unlinked document for "Lost" behind.
    EXPECT_EQ (users().count_documents ({}), documents);
    // The failure is logged twice, by the database step and by the operation that called it.
    EXPECT_TRUE (log.contains ("CollectionTree::database_add:\tFailed to create item: Lost"));
    EXPECT_TRUE (log.contains ("CollectionTree::addCollection:\tFailed to add collection: Lost"));
}

TEST_F (CollectionOperations, ACollectionNotMovedUnderItsParentIsShownUnderItsSection)
{
    // A parent the tree has but the catalogue lacks: the store refuses the move.
    auto ghost = TestTree::add (data.mine, "ghost");
    // The ghost has the user id that addStored would give it but is never saved, so only the tree
    // knows it.
    ghost.setProperty (F::userId, StoreTestServer::userId, nullptr);
    LogCapture log;
    auto created = panel->addNewCollection ("Kept", "ghost", {}, -1, false, true, true);
    ASSERT_TRUE (created.collectionId().isNotEmpty()) << "stored, so not a failure";
    EXPECT_TRUE (log.contains ("Failed to move item: Kept"));
    // The collection was linked to the root before the refused move, so the tree shows it there
    // too, and not under the ghost that was asked for.
    EXPECT_EQ (created.getTree().getParent(), data.root) << "where the catalogue lists it";
    EXPECT_TRUE (stored (created.collectionId()).has_value());
}

// Three renames in turn: to the same name, without the access for it, and one that goes through.
// Only the last may reach the catalogue and the tree.
TEST_F (CollectionOperations, RenameWritesFirstAndOnlyWhenSomethingChanges)
{
    auto a = addStored (data.mine, "a");
    auto viewer = addStored (data.mine, "viewer", 1);
    LogCapture log;

    // TestTree names a collection after its id, so "a" is already the name and the call ends with
    // the log line checked next.
    panel->renameCollection ("a", "a");
    EXPECT_TRUE (log.contains ("CollectionTree::renameCollection:\tName has not changed:a"));
    panel->renameCollection ("viewer", "New");
    EXPECT_EQ (viewer.getProperty (F::name).toString(), "viewer");
    // Tree and catalogue are both read, since a refusal that guarded just one of them would leave
    // the two with different names.
    EXPECT_EQ (str ((*stored ("viewer"))["name"].get_string()), "viewer");

    // through the tree's callback, as an inline rename reports it
    panel->tree.onCollectionRenamed (TestTree::uniqueIdOf (a), "Renamed");
    EXPECT_EQ (a.getProperty (F::name).toString(), "Renamed");
    EXPECT_EQ (str ((*stored ("a"))["name"].get_string()), "Renamed");
}

// The two kinds part ways here: a system collection loses its document at once, while the user's
// own only leaves the tree and is handed to the owner's queue with its document still stored.
TEST_F (CollectionOperations, RemovingDeletesSystemCollectionsAndQueuesTheOthers)
{
    auto sys = addStored (data.system, "sys");
    auto mine = addStored (data.mine, "mine");

    // An empty id, the root's id and an unknown id are all answered with false.
    EXPECT_FALSE (panel->removeCollection (""));
    EXPECT_FALSE (panel->removeCollection ("mongoRootCollection"));
    EXPECT_FALSE (panel->removeCollection ("missing"));
    EXPECT_TRUE (data.root.getParent() == juce::ValueTree()) << "the root stays";

    EXPECT_TRUE (panel->removeCollection ("sys"));
    EXPECT_FALSE (stored ("sys", true).has_value());
    EXPECT_FALSE (sys.getParent().isValid());

    EXPECT_TRUE (panel->removeCollection ("mine"));
    EXPECT_TRUE (stored ("mine").has_value()) << "left to the sync";
    // Asserted because the next line reads element 0.
    ASSERT_EQ (owner.queuedForDeletion.size(), 1);
    // ValueTree compares by the node it refers to, so this holds only for the very tree that was
    // removed, not for a copy with equal properties.
    EXPECT_EQ (owner.queuedForDeletion[0], mine);
    EXPECT_FALSE (panel->tree.getCollectionInfo ("mine").isValid()) << "not found again once removed";
}

// The collection without edit access comes first in the list, so the removal of the other three
// also shows that a skipped one doesn't end the loop.
TEST_F (CollectionOperations, DeleteChecksEveryCollection)
{
    auto readOnly = addStored (data.system, "ro", 1);
    auto first = addStored (data.system, "one");
    auto second = addStored (data.system, "two");
    auto shared = addStored (data.system, "shared", 1);
    // "shared" has the same access of 1 as "ro". This flag is the one difference that lets it be
    // removed while "ro" is skipped.
    shared.setProperty (F::isSharedProperty, true, nullptr);
    LogCapture log;

    panel->deleteCollections ({ readOnly, first, second, shared }, true);
    EXPECT_TRUE (readOnly.getParent().isValid());
    EXPECT_TRUE (stored ("ro", true).has_value());
    for (auto t : { first, second, shared })
        EXPECT_FALSE (t.getParent().isValid());
    EXPECT_TRUE (log.contains ("Skipping collection without edit access: ro"));
}

// A section heading is never deleted, whichever way it is asked for: the
// Delete key's path (skipping the dialog here), a deletion of several rows and
// a removal by id. Its collections stay in the tree and the catalogue.
TEST_F (CollectionOperations, SectionHeadingsAreNeverDeleted)
{
    // One collection in each section, so that a heading wrongly removed, or emptied while it
    // stays, would be noticed.
    auto sys = addStored (data.system, "sys-kept");
    auto mine = addStored (data.mine, "mine-kept");
    // Run after each way of asking. It captures by reference and so sees the state at the time of
    // the call, and the trace names the path that failed.
    const auto expectHeadingsKept = [&] (const char* path) {
        SCOPED_TRACE (path);
        for (auto heading : { data.system, data.mine, data.store })
            EXPECT_EQ (heading.getParent(), data.root) << heading.getProperty (F::id).toString();
        EXPECT_EQ (sys.getParent(), data.system);
        EXPECT_EQ (mine.getParent(), data.mine);
        EXPECT_TRUE (stored ("sys-kept", true).has_value());
        EXPECT_TRUE (stored ("syc", true).has_value());
        EXPECT_TRUE (stored ("mine-kept").has_value());
        // The user's collections are queued rather than deleted at once, so for "My Collections"
        // and its child an empty queue matters as much as the stored document.
        EXPECT_TRUE (owner.queuedForDeletion.isEmpty());
    };

    for (auto heading : { data.system, data.mine })
        panel->tree.onCollectionRemoved (TestTree::uniqueIdOf (heading), true);
    expectHeadingsKept ("from the tree view");
    panel->deleteCollections ({ data.system, data.mine, data.store }, true);
    expectHeadingsKept ("a deletion of the headings");
    for (const char* id : { "syc", "myc", "stc" })
        EXPECT_FALSE (panel->removeCollection (id)) << id;
    expectHeadingsKept ("removal by id");

    // A heading among deletable rows: only the rows go.
    panel->deleteCollections ({ data.mine, mine }, true);
    EXPECT_EQ (data.mine.getParent(), data.root);
    EXPECT_FALSE (mine.getParent().isValid());
    // Two trees were passed in and one is queued: the heading was dropped from the request without
    // stopping the deletion of its child.
    ASSERT_EQ (owner.queuedForDeletion.size(), 1);
    EXPECT_EQ (owner.queuedForDeletion[0], mine);
}

// Covers a move onto itself, a move within the user's collections, a copy, and a move across to
// the system section. The steps build on each other: "k" is under "target" by the time "target" is
// moved.
TEST_F (CollectionOperations, MovesCopiesAndTheirRefusals)
{
    auto k = addStored (data.mine, "k");
    auto target = addStored (data.mine, "target");
    LogCapture log;

    // A collection can't be its own parent. The tree's callback, database_move and database_copy
    // each refuse it themselves, and each has its own log line.
    panel->tree.onCollectionMoved (TestTree::uniqueIdOf (k), TestTree::uniqueIdOf (k), 0);
    EXPECT_TRUE (log.contains ("CollectionTree::moveCollection:\tInvalid item or parent! id:k : k"));
    EXPECT_FALSE (panel->database_move (CollectionInfo (k), CollectionInfo (k), 0));
    EXPECT_TRUE (log.contains ("CollectionTree::database_move:\tInvalid item or parent! id:k : k"));
    EXPECT_TRUE (panel->database_copy (CollectionInfo (k), CollectionInfo (k), 0, {}).collectionId().isEmpty());
    EXPECT_TRUE (log.contains ("CollectionTree::database_copy:\tInvalid item or parent!k parent:k"));

    panel->tree.onCollectionMoved (TestTree::uniqueIdOf (k), TestTree::uniqueIdOf (target), -1);
    EXPECT_EQ (k.getParent(), target);
    // The whole list is compared, so a second entry for "k" would fail as well as a missing one.
    EXPECT_EQ (strings ((*stored ("target"))["children"]), std::vector<std::string> { "k" });

    // "k" now lies under "target", but the copy goes to the parent named in the call, here "My
    // Collections".
    auto copy = panel->copyCollection ("k", "myc", -1, {});
    ASSERT_TRUE (copy.collectionId().isNotEmpty());
    EXPECT_EQ (copy.name(), "k copy");
    EXPECT_EQ (copy.getTree().getParent(), data.mine);

    // Between the user's collections and the system ones a move is a copy
    // and a removal.
    panel->tree.onCollectionMoved (TestTree::uniqueIdOf (target), TestTree::uniqueIdOf (data.system), -1);
    EXPECT_FALSE (target.getParent().isValid());
    // "target" still contains "k", yet the queue grows by one entry: the branch is queued as a
    // whole, not collection by collection.
    EXPECT_EQ (owner.queuedForDeletion.size(), 1);
    // The copy made by a move keeps the plain name, unlike copyCollection above, which gave "k
    // copy".
    EXPECT_EQ (data.system.getChild (data.system.getNumChildren() - 1).getProperty (F::name).toString(), "target");
}

// Each change is compared in the catalogue and in the tree, first for writes that succeed, then
// for one without the access and last for writes the server refuses.
TEST_F (CollectionOperations, IconAndColourReachTheTreeOnlyOnceStored)
{
    auto a = addStored (data.mine, "a");
    auto viewer = addStored (data.mine, "viewer", 2);
    auto* root = panel->tree.getRootCollectionItem();
    // Expects a stored id, as the document is dereferenced unchecked. A field that is absent gives
    // "(none)", which tells it apart from an empty string.
    const auto storedField = [this] (const char* id, const char* field) {
        const auto doc = stored (id);
        const auto e = (*doc)[field];
        return e ? str (e.get_string()) : juce::String ("(none)");
    };

    struct Case
    {
        const char* what;
        std::function<void()> act;
        const char* field;
        juce::String expected;
    };
    // An icon is stored as its file name without folder or extension, so
    // "icons/custom-collections/Star.SVG" becomes "Star" whatever the case of the ending. A colour
    // is stored as hex digits without leading zeros, so 0x0f123456 becomes the seven digits
    // "f123456". The cases run in order on the same collection, and the last icon and colour stay
    // on it for the refused write further down.
    const Case cases[] = {
        { "default icon", [&] { panel->changeIcon (root->getItemById ("a"), "icons/Collection_Stack.svg"); }, "icon", "Collection_Stack" },
        { "custom icon", [&] { panel->changeIcon (root->getItemById ("a"), "icons/custom-collections/Star.SVG"); }, "icon", "Star" },
        { "opaque colour", [&] { panel->changeColour (root->getItemById ("a"), juce::Colour (0xff2196f3)); }, "iconColor", "ff2196f3" },
        { "alpha 0x0f", [&] { panel->changeColour (root->getItemById ("a"), juce::Colour (0x0f123456)); }, "iconColor", "f123456" },
        { "no colour", [&] { panel->changeColour (root->getItemById ("a"), juce::Colour (0x10000001)); }, "iconColor", "10000001" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.act();
        EXPECT_EQ (storedField ("a", c.field), c.expected);
        EXPECT_EQ (a.getProperty (c.field).toString(), c.expected);
    }

    // An editor may not change either: nothing is written.
    const auto viewerIcon = storedField ("viewer", "icon"), viewerColour = storedField ("viewer", "iconColor");
    // This collection has access 2, which is enough to edit its contents but not its icon or
    // colour. The stored fields are compared with their values from before the calls, not with a
    // fixed text.
    panel->changeIcon (root->getItemById ("viewer"), "icons/custom-collections/Star.svg");
    panel->changeColour (root->getItemById ("viewer"), juce::Colour (0xff2196f3));
    EXPECT_FALSE (viewer.hasProperty ("icon"));
    EXPECT_EQ (storedField ("viewer", "icon"), viewerIcon);
    EXPECT_EQ (storedField ("viewer", "iconColor"), viewerColour);

    // A refused write leaves the tree as it was.
    auto admin = make_document (kvp ("configureFailPoint", "storageWriteFailure"), kvp ("mode", "alwaysOn"));
    (*MarlDatabaseTestAccess::client (db()))->database ("admin").run_command (admin.view());
    LogCapture log;
    // The fail point is on for both calls, so neither the icon nor the colour can be written.
    panel->changeIcon (root->getItemById ("a"), "icons/custom-collections/Heart.svg");
    panel->changeColour (root->getItemById ("a"), juce::Colour (0xff4caf50));
    // Switched off again because the fail point belongs to the server, not to this client, and
    // would refuse later writes too.
    auto off = make_document (kvp ("configureFailPoint", "storageWriteFailure"), kvp ("mode", "off"));
    (*MarlDatabaseTestAccess::client (db()))->database ("admin").run_command (off.view());
    // "Star" and "10000001" are what the last successful cases of the table left, so neither
    // "Heart" nor the new colour has got into the tree.
    EXPECT_EQ (a.getProperty ("icon").toString(), "Star");
    EXPECT_EQ (a.getProperty ("iconColor").toString(), "10000001");
    EXPECT_TRUE (log.contains ("CollectionTree::changeIcon:"));
    EXPECT_TRUE (log.contains ("CollectionTree::changeColour:"));
}

// Moving a collection between the user's own and the system collections is
// a copy and a removal: the original goes only once its copy is complete.
// A copy that fails half way (the store refuses its first write; the new
// parent is not in the catalogue, so the copy can't be placed) leaves the
// original where it was, in the tree and the catalogue, no copy anywhere,
// and the user is told on the status line.
TEST_F (CollectionOperations, AMoveWhoseCopyFailsKeepsTheOriginalAndSaysSo)
{
    // The status bar's side: every status it is handed, kept when an error.
    struct StatusSeen : StatusListener
    {
        StatusSeen() { setPrioritise (true); }
        CurrentStatus prioritizeStatus (CurrentStatus status) override
        {
            // Only errors are kept, so an ordinary progress message that happens to contain the id
            // can't satisfy the check at the end.
            if (status.type == StatusHandlerTypes::error)
                texts.add (status.text);
            // The base class still decides which status wins, so listening here doesn't change the
            // outcome.
            return StatusListener::prioritizeStatus (status);
        }
        void handleStatus (StatusBroadcaster*, StatusHandlerTypes::StatusType, juce::String) override {}
        juce::StringArray texts;
    };
    struct Case
    {
        const char* what;
        // When true the target is the stored system section and the server refuses one write. When
        // false every write is allowed but the target is unknown to the catalogue.
        bool refuseFirstWrite;
    };
    const Case cases[] = { { "the copy's first write refused", true }, { "the new parent missing from the catalogue", false } };
    // Gives each case its own ids, "moving-1" and "moving-2", since the original of the first case
    // is meant to survive into the second.
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::String id = "moving-" + juce::String (++n);
        owner.queuedForDeletion.clear();
        auto item = addStored (data.mine, id);
        // A ValueTree is a handle, so giving this variable another tree below leaves data.system
        // as it is.
        auto target = data.system;
        if (! c.refuseFirstWrite)
        {
            // A system collection the tree shows but the catalogue lacks.
            target = TestTree::add (data.system, "ghost-" + juce::String (n));
            // Marks the ghost as a system collection, so the move crosses from the user's
            // collections to the system ones and takes the copy and removal route.
            target.setProperty (F::userId, "system", nullptr);
        }
        // All three counts are taken after the setup, so that just the move itself can change
        // them.
        const auto systemDocuments = systemCollections().count_documents ({});
        const auto userDocuments = users().count_documents ({});
        const int targetChildren = target.getNumChildren();
        StatusSeen status;
        StatusHandler::getInstance()->addStatusListener (&status, true);
        // With "times" at 1 the server refuses a single write and accepts those after it.
        if (c.refuseFirstWrite)
            (*MarlDatabaseTestAccess::client (db()))->database ("admin").run_command (make_document (kvp ("configureFailPoint", "storageWriteFailure"), kvp ("mode", make_document (kvp ("times", 1)))).view());

        panel->tree.onCollectionMoved (TestTree::uniqueIdOf (item), TestTree::uniqueIdOf (target), -1);
        (*MarlDatabaseTestAccess::client (db()))->database ("admin").run_command (make_document (kvp ("configureFailPoint", "storageWriteFailure"), kvp ("mode", "off")).view());

        EXPECT_EQ (item.getParent(), data.mine) << "the original stays";
        // The removal half of the move would queue the original, so an empty queue shows it never
        // began.
        EXPECT_TRUE (owner.queuedForDeletion.isEmpty());
        EXPECT_TRUE (stored (id).has_value());
        EXPECT_EQ (target.getNumChildren(), targetChildren) << "no copy shown";
        // In the ghost case the writes do work, so an equal count means that a copy which couldn't
        // be placed is not left in the catalogue.
        EXPECT_EQ (systemCollections().count_documents ({}), systemDocuments) << "no copy stored";
        EXPECT_EQ (users().count_documents ({}), userDocuments);
        // The collection is named after its id, so finding the id in an error text shows that the
        // message names the collection concerned.
        EXPECT_TRUE (status.texts.joinIntoString ("|").contains (id)) << status.texts.joinIntoString (" | ");
        // The listener lives on the stack of this pass and has to be unregistered before it goes.
        // The checks above are EXPECTs for that reason too: an ASSERT would return before reaching
        // this line.
        StatusHandler::getInstance()->removeStatusListener (&status);
    }
}
