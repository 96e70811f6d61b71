// The collections panel without a catalogue: header layout, the search
// filters it makes per source, the search debounce and the per-user tree
// state.

#include "CollectionTestTree.h"
#include "FakePanelOwner.h"

#include <CollectionDnDTarget.h>
#include <CollectionSectionComponent.h>
#include <CollectionsComponent.h>
#include <MarlSearchManager.h>
#include <Options.h>

using namespace harkwell::test;

namespace
{
struct Panel
{
    // The root and the three sources are in place before the panel is built, since the first
    // refresh already reads them. ValueTree copies share their data, so a test can go on changing
    // its TestTree and the panel sees it.
    explicit Panel (TestTree& data)
    {
        owner.root = data.root;
        for (auto id : { "localDatabaseSource", "cloudA", "cloudB" })
        {
            auto* source = search.sources.add (new MarlSearchSource());
            source->sourceId = id;
        }
        panel = std::make_unique<CollectionsComponent> (&owner, nullptr, &search, nullptr);
        panel->setSize (300, 800);
        panel->refreshCollectionsTree (true);
    }
    // The panel holds pointers to owner and search, so it is destroyed before the sources are
    // taken away.
    ~Panel()
    {
        panel.reset();
        search.sources.clear();
    }

    /** The debounce reads `now`; no search so far and no timer running. */
    void useClock (juce::uint32& now)
    {
        // The counter is captured by reference, so a test moves time forward by adding to its own
        // variable, without waiting.
        panel->millisecondCounter = [&now] { return now; };
        panel->lastSearchTime = 0;
        // The set-up may have started the timer. Stopping it gives each test an idle start, and
        // ticks are then made by calling timerCallback directly.
        panel->stopTimer();
    }

    juce::StringArray enabledSources()
    {
        juce::StringArray ids;
        for (auto* s : search.sources)
            if (s->enabled)
                ids.add (s->sourceId);
        return ids;
    }

    FakePanelOwner owner;
    MarlSearchManager search;
    std::unique_ptr<CollectionsComponent> panel;
};

void setSearched (juce::ValueTree t, bool searched)
{
    // The flag goes to the collection and all that lies below it, so passing the root sets the
    // whole tree.
    CollectionTreeItem::setSearchedRecursive (t, searched);
}
} // namespace

TEST (CollectionsPanel, HeaderLayoutAtNarrowAndWideWidths)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> all, arrow, tree;
    };
    // The header is 40 high, or the panel's full height if that is less, and the 24-high buttons
    // are centred in it: (40 - 24) / 2 = 8, and (30 - 24) / 2 = 3 for the low panel. The tree gets
    // the rest, 500 - 40 = 460, or 0 at height 30. At width 60 the ALL button moves left to 8 and
    // the arrow overlaps it.
    const Case cases[] = {
        { 300, 500, { 12, 8, 55, 24 }, { 68, 8, 24, 24 }, { 8, 40, 292, 460 } },
        { 60, 500, { 8, 8, 55, 24 }, { 48, 8, 24, 24 }, { 8, 40, 52, 460 } },
        { 300, 30, { 12, 3, 55, 24 }, { 68, 3, 24, 24 }, { 8, 30, 292, 0 } },
    };
    TestTree data;
    Panel p (data);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        p.panel->setSize (c.width, c.height);
        EXPECT_EQ (p.panel->allButton.getBounds(), c.all);
        EXPECT_EQ (p.panel->dropDownButton.getBounds(), c.arrow);
        EXPECT_EQ (p.panel->tree.getBounds(), c.tree);
    }
}

TEST (CollectionsPanel, HeaderIconsSitRightOfTheirButtonsEdgeByTheirOffsets)
{
    TestTree data;
    Panel p (data);
    struct Case
    {
        ColouredButton& button;
        float offset;
    };
    for (const auto& c : { Case { p.panel->allButton, 7.0f }, Case { p.panel->dropDownButton, 6.0f } })
    {
        SCOPED_TRACE (c.offset);
        auto* icon = c.button.getCurrentIcon();
        ASSERT_NE (icon, nullptr) << "the bundle's icon";
        // Where the icon is drawn: its drawing's origin (the SVG's view box
        // starts at 0) moved right by the offset, 12 high.
        EXPECT_NEAR (c.button.getCurrentIconBounds().getX(), c.offset, 0.01f);
        // mat02 is the horizontal shift of the transform, so this checks that the drawing itself
        // was moved and not only the reported bounds.
        EXPECT_NEAR (icon->getTransform().mat02, c.offset, 0.01f);
        EXPECT_NEAR (c.button.getCurrentIconBounds().getHeight(), 12.0f, 0.01f);
    }
}

TEST (CollectionsPanel, SectionTitlesFitTheirNamesAfterEveryChange)
{
    // A section row lays its title out as wide as the name's text; the
    // collection cache rebuilds a section by clearing its properties, setting
    // the defaults (an empty name, then the search flag, which lays the row
    // out) and only then the name. The title must still show the whole name.
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree)> change;
        juce::String expectedName;
    };
    const Case cases[] = {
        { "renamed", [] (juce::ValueTree s) { s.setProperty (F::name, "Renamed Section", nullptr); },
          "Renamed Section" },
        { "rebuilt as the cache does",
          [] (juce::ValueTree s) {
              // This takes the id and the heading flag away as well as the name, so both are
              // written again below. Until setCollectionId has run, the section cannot be found as
              // syc.
              s.removeAllProperties (nullptr);
              CollectionInfo record (s);
              record.initialize();
              record.setName ("System Collections");
              record.setCollectionId ("syc");
              s.setProperty (F::isHeadingProperty, true, nullptr);
          },
          "System Collections" },
        { "name cleared, then laid out, then named",
          [] (juce::ValueTree s) {
              s.setProperty (F::name, juce::String(), nullptr);
              // Writing the flag lays the row out while the name is empty. The name set next must
              // widen the title again, or it would stay at the width of no text.
              s.setProperty (F::searchedProperty, false, nullptr);
              s.setProperty (F::name, "My Collections", nullptr);
          },
          "My Collections" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestTree data;
        // One collection in the section gives its row a count to show, which the last check needs.
        TestTree::add (data.system, "w1");
        Panel p (data);
        auto* item = p.panel->tree.getRootCollectionItem()->getItemById ("syc");
        ASSERT_NE (item, nullptr);
        // The tree makes its row components later, on the message loop, so the loop is run in 10
        // ms steps, up to 200 times. The item is looked up anew each time because a change may
        // have replaced it, and a pointer kept from before could dangle.
        auto findRow = [&] {
            CollectionSectionComponent* row = nullptr;
            for (int i = 0; i < 200 && row == nullptr; ++i)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                if (auto* found = p.panel->tree.getRootCollectionItem()->getItemById ("syc"))
                    row = dynamic_cast<CollectionSectionComponent*> (
                        CollectionDnDTarget::getCollectionTreeItemComponentFor (*found, p.panel->tree));
            }
            return row;
        };
        // Makes sure the row exists and has been laid out before the change, so that the test
        // covers updating a row and not just building one.
        ASSERT_NE (findRow(), nullptr);

        c.change (data.system);
        auto* row = findRow();
        ASSERT_NE (row, nullptr);
        // The row must have room for the whole title, otherwise a title cut off by the row's edge
        // would fail the width check for another reason.
        ASSERT_GT (row->getWidth(), 150);
        EXPECT_EQ (row->titleLabel.getText(), c.expectedName);
        // Measured with the label's own font, so the expected width holds whatever font the
        // machine provides.
        const int textWidth = row->titleLabel.getFont().getStringWidth (c.expectedName);
        EXPECT_EQ (row->titleLabel.getWidth(), textWidth + 6);
        // The count follows the title directly.
        ASSERT_TRUE (row->count.isVisible());
        EXPECT_EQ (row->count.getX(), row->titleLabel.getRight());
    }
}

TEST (CollectionsPanel, SectionsOfTheRootBecomeTickedCheckboxes)
{
    TestTree data;
    Panel p (data);
    EXPECT_EQ (p.panel->searchAllDropDown.getSelectedSections(), (juce::StringArray { "System Collections", "My Collections", "Store" }));
    // Index 1 is My Collections, in the order checked above. The box is changed without a
    // notification, so the scope changes only when searchAllCollections reads the boxes.
    p.panel->searchAllDropDown.sectionCheckboxes[1]->setToggleState (false, juce::dontSendNotification);
    p.panel->searchAllCollections();
    EXPECT_FALSE ((bool) data.mine.getProperty (F::searchedProperty));
    EXPECT_TRUE ((bool) data.store.getProperty (F::searchedProperty));

    // with no section ticked, ALL unsearches everything
    for (auto* box : p.panel->searchAllDropDown.sectionCheckboxes)
        box->setToggleState (false, juce::dontSendNotification);
    p.panel->searchAllCollections();
    for (auto section : { data.system, data.mine, data.store })
        EXPECT_FALSE ((bool) section.getProperty (F::searchedProperty));
}

TEST (CollectionsPanel, SearchFiltersOnePerSourceInByteOrder)
{
    TestTree data;
    auto foley = TestTree::add (data.mine, "foley");
    foley.setProperty (F::name, "Foley", nullptr);
    auto cloudB = TestTree::add (data.mine, "b1", 4, false);
    cloudB.setProperty (F::sourceId, "cloudB", nullptr);
    auto cloudA1 = TestTree::add (data.store, "a1", 4, false);
    cloudA1.setProperty (F::sourceId, "cloudA", nullptr);
    cloudA1.setProperty (F::name, "First A", nullptr);
    auto cloudA2 = TestTree::add (data.store, "a2", 4, false);
    cloudA2.setProperty (F::sourceId, "cloudA", nullptr);
    Panel p (data);
    // Building the panel may already have restarted the search, so only the difference from here
    // counts.
    const int restartsBefore = p.owner.searchRestarts;

    struct Case
    {
        const char* what;
        std::vector<juce::ValueTree> searched;
        std::vector<std::tuple<juce::String, juce::StringArray, juce::String>> filters; // source, ids, label
        juce::StringArray enabled;
    };
    // A filter exists only when the scope is part of the tree. Everything and nothing both give no
    // filters and differ only in the enabled sources: all three or none. Otherwise a source is
    // enabled when one of its collections is searched.
    const Case cases[] = {
        { "everything searched", { data.root }, {}, { "localDatabaseSource", "cloudA", "cloudB" } },
        { "one local collection", { foley }, { { "localDatabaseSource", { "foley" }, "Foley" } }, { "localDatabaseSource" } },
        { "two sources, byte order",
          { cloudB, cloudA1, cloudA2 },
          { { "cloudA", { "a1", "a2" }, "First A" }, { "cloudB", { "b1" }, "b1" } },
          { "cloudA", "cloudB" } },
        { "nothing searched", {}, {}, {} },
        // the sections carry no source: searching one adds no filter of its own
        { "section without source", { data.system }, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears the whole tree first, so that no case inherits the scope of the one before.
        setSearched (data.root, false);
        for (auto t : c.searched)
            setSearched (t, true);
        // filters of other kinds are dropped by every update
        p.search.query.addFilter (Search::Filter (Search::Filter::Import, "importId", { "x" }, {}, "Last import"));
        p.search.query.addFilter (Search::Filter (Search::Filter::None, "k", { "x" }, {}, {}));
        p.panel->updateSearchFiltersForCurrentSelections();

        const auto& filters = p.search.query.filters;
        // Stops here on a wrong count, because the loop below uses the same index for both lists.
        ASSERT_EQ (filters.size(), c.filters.size());
        for (size_t i = 0; i < filters.size(); ++i)
        {
            EXPECT_EQ (filters[i].type, Search::Filter::Collection);
            EXPECT_EQ (filters[i].key, "collectionId");
            EXPECT_EQ (filters[i].sourceId, std::get<0> (c.filters[i]));
            EXPECT_EQ (filters[i].values, std::get<1> (c.filters[i]));
            EXPECT_EQ (filters[i].label, std::get<2> (c.filters[i]));
        }
        EXPECT_EQ (p.enabledSources(), c.enabled);
    }
    // Each of the five updates restarts the search once, including those that end with no filter
    // at all.
    EXPECT_EQ (p.owner.searchRestarts, restartsBefore + 5);
}

TEST (CollectionsPanel, DebounceMergesChangesWithinTheWindow)
{
    TestTree data;
    Panel p (data);
    // Far above the last search time of 0, so the first change counts as coming after a quiet
    // period.
    juce::uint32 now = 100000;
    p.useClock (now);
    const int before = p.owner.searchRestarts;

    // Runs at 100000. The changes at 100200 and 100400 fall inside the window and only set
    // searchPending, and the tick at 101500 carries out both as one update.
    p.panel->triggerNewSearchWithCurrentSelections();
    EXPECT_EQ (p.owner.searchRestarts, before + 1) << "the first change after a quiet period runs at once";
    now += 200;
    p.panel->triggerNewSearchWithCurrentSelections();
    now += 200;
    p.panel->triggerNewSearchWithCurrentSelections();
    EXPECT_EQ (p.owner.searchRestarts, before + 1);
    EXPECT_TRUE (p.panel->searchPending);

    now += 1100; // the timer's tick, 1500 ms after the first
    p.panel->timerCallback();
    EXPECT_EQ (p.owner.searchRestarts, before + 2) << "three changes give two updates";
    // The timer goes on after an update, so that changes made right after it are held back too. It
    // stops at the next tick that finds nothing pending.
    EXPECT_TRUE (p.panel->isTimerRunning());
    p.panel->timerCallback();
    EXPECT_FALSE (p.panel->isTimerRunning()) << "an idle tick stops the timer";
    EXPECT_EQ (p.owner.searchRestarts, before + 2);
}

TEST (CollectionsPanel, DeferredUpdateIsDroppedOnlyForASearchOfTheSameScopeStartedSinceTheChange)
{
    // A deferred update restarts the search; when a search with the scope it
    // would set was started after the change (the user's Return), the restart
    // would only cancel that search and run the same one again.
    struct Case
    {
        const char* what;
        std::function<void (Panel&, TestTree&)> between; // after the deferred change, before the timer's tick
        bool restarts;
    };
    // Resetting the query does not count as a search by itself; asking for the first block starts
    // it. The case with a reset alone relies on this difference and expects a restart.
    const auto userSearch = [] (Panel& p) {
        p.search.resetSearchQuery (p.search.query);
        p.search.getNextBlock();
    };
    const Case cases[] = {
        { "no search since the change", [] (Panel&, TestTree&) {}, true },
        { "a search of the same scope since", [&] (Panel& p, TestTree&) { userSearch (p); }, false },
        { "a scan's closing search since: the same scope and the last import's filter",
          [&] (Panel& p, TestTree&) {
              // The import filter is no part of the collection scope, so the two searches still
              // count as the same.
              p.search.query.addFilter (Search::Filter (Search::Filter::Import, "importId", { "x" }, "localDatabaseSource", "Import"));
              userSearch (p);
          },
          false },
        { "a search reset but never started (no catalogue)", [] (Panel& p, TestTree&) { p.search.resetSearchQuery (p.search.query); },
          true },
        { "a search since, then the selection changed",
          [&] (Panel& p, TestTree& data) {
              userSearch (p);
              setSearched (data.store, false);
              // This change is newer than the user's search, so that search no longer covers it
              // and the update has to run.
              p.panel->triggerNewSearchWithCurrentSelections();
          },
          true },
        { "a search since, under other source flags (a source added since)",
          [&] (Panel& p, TestTree&) {
              userSearch (p);
              // Flipped after the search, so the flags no longer match those the update would set
              // from the tree. The update then has something to correct and is not dropped.
              p.search.sources[1]->enabled = ! p.search.sources[1]->enabled;
          },
          true },
        { "a search since, under other collection filters",
          [&] (Panel& p, TestTree&) {
              userSearch (p);
              p.search.query.addFilter (Search::Filter (Search::Filter::Collection, "collectionId", { "x" }, "cloudA", "X"));
          },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestTree data;
        Panel p (data);
        juce::uint32 now = 100000;
        p.useClock (now);
        // The first call runs at once and opens the window; the second, 200 ms later, is the
        // deferred change each case is about.
        p.panel->triggerNewSearchWithCurrentSelections();
        now += 200;
        p.panel->triggerNewSearchWithCurrentSelections();
        ASSERT_TRUE (p.panel->searchPending);
        c.between (p, data);
        // Read after the case's own step, so that only a restart made by the tick is counted.
        const int before = p.owner.searchRestarts;

        // 200 + 1300 = 1500 ms since the first update, the same distance at which the debounce
        // test expects the deferred one.
        now += 1300;
        p.panel->timerCallback();
        EXPECT_EQ (p.owner.searchRestarts, before + (c.restarts ? 1 : 0));
        // The pending mark goes even when the restart is dropped, otherwise a later tick would run
        // the update after all.
        EXPECT_FALSE (p.panel->searchPending);
    }
}

TEST (CollectionsPanel, TreeStatePerUserWithPlainAndHexScopedKeys)
{
    // The empty name stands for no user. The last name has a space, a slash and a letter outside
    // ASCII, which must survive being part of an option key.
    for (const juce::String user : { "", "user_1", "jo doe/ä" })
    {
        SCOPED_TRACE (user);
        TestTree data;
        auto a = TestTree::add (data.mine, "a");
        auto a1 = TestTree::add (a, "a1");
        TestTree::add (data.mine, "b");
        data.mine.setProperty (F::expandedProperty, true, nullptr);
        {
            Panel p (data);
            // Set after the panel was built but before it is destroyed, which is when the states
            // are written under this user.
            p.owner.userId = user;
            // a has to be open before the next line, because a1 has no item to select until then.
            p.panel->tree.getRootCollectionItem()->getItemById ("a")->setExpanded (true);
            p.panel->tree.selectBasedOnModifiers (p.panel->tree.getRootCollectionItem()->getItemById ("a1"), {});
            setSearched (data.store, false);
        } // the panel stores its states when it goes

        // A stored key is the source id, an underscore and the unique id. Sections have no source,
        // so the key checked for store below begins with the underscore.
        const auto key = [] (const juce::ValueTree& t) { return "localDatabaseSource_" + juce::String (TestTree::uniqueIdOf (t)); };
        EXPECT_TRUE (Options::readStringArrayOption (Options::optionExpandedItemIds, {}, user, ",").contains (key (a)));
        EXPECT_EQ (Options::readStringArrayOption (Options::optionSelectedItemIds, {}, user, ","), juce::StringArray { key (a1) });
        EXPECT_TRUE (Options::readStringArrayOption (Options::optionUnsearchedItemIds, {}, user, ",").contains ("_" + juce::String (TestTree::uniqueIdOf (data.store))));

        // A fresh tree of the same collections gets the states back.
        TestTree fresh;
        // The states can only be matched because a collection with the same id gets the same
        // unique id in both trees.
        auto fa = TestTree::add (fresh.mine, "a");
        TestTree::add (fa, "a1");
        TestTree::add (fresh.mine, "b");
        fresh.mine.setProperty (F::expandedProperty, true, nullptr);
        // The Panel helper is not used here because its constructor already refreshes the tree,
        // and the user id must be known before that for the right states to be read.
        FakePanelOwner owner;
        owner.root = fresh.root;
        owner.userId = user;
        MarlSearchManager search;
        CollectionsComponent panel (&owner, nullptr, &search, nullptr);
        panel.setSize (300, 800);
        panel.refreshCollectionsTree (true);
        auto* root = panel.tree.getRootCollectionItem();
        EXPECT_TRUE (root->getItemById ("a")->isExpanded());
        // a1 has an item only once a is open again, so the open rows must be restored before the
        // selection.
        ASSERT_NE (root->getItemById ("a1"), nullptr);
        EXPECT_TRUE (root->getItemById ("a1")->isSelected());
        // The default is true, so false proves the stored state was applied.
        EXPECT_FALSE ((bool) fresh.store.getProperty (F::searchedProperty, true));
    }
    // the scoped keys are apart: another user has none of these states
    EXPECT_TRUE (Options::readStringArrayOption (Options::optionSelectedItemIds, {}, "someone-else", ",").isEmpty());
}

TEST (CollectionsPanel, RescanMarksArriveOnTheMessageThread)
{
    TestTree data;
    auto w = TestTree::add (data.system, "w", 4, true, "/tmp/w");
    Panel p (data);
    // A real second thread makes the call, and one of the two ids belongs to no collection, which
    // must not disturb the other.
    std::thread watcher ([&] { p.panel->markCollectionsNeedRescan ({ "w", "missing" }, true); });
    watcher.join();
    // The call has returned but the message loop has not run, so the tree must be untouched: trees
    // and rows are changed on the message thread only.
    EXPECT_FALSE (w.hasProperty (F::needsRescanProperty));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE ((bool) w.getProperty (F::needsRescanProperty));
}

TEST (CollectionsPanel, BatchChangesAreLoweredWithThePanel)
{
    TestTree data;
    {
        Panel p (data);
        p.panel->beginBatchChange();
        p.panel->beginBatchChange();
        // The depth is a static counter shared by all items, so batches nest, and each begin needs
        // its own end.
        EXPECT_EQ (CollectionTreeItem::batchChangeDepth, 2);
        p.panel->endBatchChange();
        EXPECT_EQ (CollectionTreeItem::batchChangeDepth, 1);
    }
    // Two raised and one lowered leaves 1 for the destructor. If it stayed, it would carry over to
    // every panel made later in the same process.
    EXPECT_EQ (CollectionTreeItem::batchChangeDepth, 0) << "a panel going away lowers what it raised";
}

TEST (CollectionsPanel, TreeMenuItemsByKindAndSelection)
{
    TestTree data;
    auto w = TestTree::add (data.system, "w", 4, true, "/tmp/w");
    TestTree::add (w, "wsub", 4, true, "/tmp/w/sub");
    TestTree::add (data.mine, "a");
    TestTree::add (data.mine, "b");
    TestTree::add (data.mine, "shared", 3);
    // Opened before the panel is built, so that wsub, two levels down, also has an item to ask a
    // menu for.
    for (auto t : { data.system, data.mine, w })
        t.setProperty (F::expandedProperty, true, nullptr);
    Panel p (data);
    auto& view = p.panel->tree;
    const auto item = [&] (const char* id) { return view.getRootCollectionItem()->getItemById (id); };
    const auto texts = [&] (const char* id) {
        juce::StringArray out;
        const auto menu = p.panel->buildTreeMenu (item (id));
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            out.add (it.getItem().text);
        return out;
    };
    const juce::StringArray searches { "Search Collection Only", "Search All Collections", "Clear Search" };
    const auto with = [&] (juce::StringArray extra) {
        auto all = searches;
        all.addArray (extra);
        return all;
    };

    // With a and shared selected, a menu on either row acts on both, so it offers only what both
    // allow. A menu on b, which is outside the selection, looks at b alone.
    view.selectBasedOnModifiers (item ("a"), {});
    view.selectBasedOnModifiers (item ("shared"), juce::ModifierKeys::commandModifier);
    EXPECT_EQ (texts ("b"), with ({ "Rename Current", "Delete Current" })) << "an unselected row: only itself";
    EXPECT_EQ (texts ("a"), with ({ "Rename Current" })) << "a selected row with a collection the user does not own";
    // Removal is offered for the folder directly under System Collections, but not for wsub below
    // it.
    EXPECT_EQ (texts ("w"), with ({ "Remove From Harkwell" }));
    EXPECT_EQ (texts ("wsub"), searches);
    EXPECT_EQ (texts ("myc"), searches);

    // "Delete Current" deletes only the row clicked (here without asking).
    auto b = view.getCollectionInfo ("b");
    p.panel->deleteCollections ({ b }, true);
    EXPECT_EQ (p.owner.queuedForDeletion.size(), 1);

    // A result for an item that is gone does nothing.
    juce::WeakReference<CollectionTreeItem> gone (item ("a"));
    data.mine.removeChild (data.mine.getChildWithProperty (F::id, "a"), nullptr);
    EXPECT_EQ (gone.get(), nullptr);
    p.panel->handleTreeMenuResult (gone, 5);
    EXPECT_EQ (p.owner.queuedForDeletion.size(), 1);

    // "Clear Search" leaves nothing searched and the ALL button on.
    p.panel->handleTreeMenuResult (item ("shared"), 3);
    // With nothing searched the ALL button still shows as on, so its state does not mean that
    // every collection is searched.
    EXPECT_EQ (view.getRootCollection().getSearchedCollections().size(), 0);
    EXPECT_TRUE (p.panel->allButton.getToggleState());
}

TEST (CollectionsPanel, SubscriptionWelcome)
{
    constexpr juce::int64 day = 86400;
    const juce::int64 now = 20000 * day + 3600; // one hour into a day
    struct Active
    {
        juce::int64 expiration;
        bool active;
    };
    // The limit is counted from the start of the current day, not from now: an expiration must be
    // later than that midnight less two days. Midnight here is 1728000000, so 1727827201 is still
    // active and 1727827200 is not.
    const Active table[] = { { 0, false }, { now + day, true }, { now - 3600 - day, true }, { now - 3600 - 2 * day + 1, true }, { now - 3600 - 2 * day, false } };
    for (const auto& a : table)
        EXPECT_EQ (CollectionsComponent::isSubscriptionActive (a.expiration, now), a.active) << a.expiration - now;

    struct Case
    {
        const char* what;
        juce::String sku, team;
        bool skip;
        int dialogs;
        bool callout;
    };
    const Case cases[] = {
        { "shown with its collection selected", "sub1", {}, false, 1, true },
        { "no SKU: the dialog without the callout", {}, {}, false, 1, false },
        { "a team member sees nothing", "sub1", "team1", false, 0, false },
        { "asked not to see it again", "sub1", {}, true, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Options are shared by the whole process, so each case writes its value even when it is
        // false.
        Options::getInstance()->writeBoolOption (Options::optionSkipSubscriptionWelcomeDialog, c.skip);
        TestTree data;
        TestTree::add (data.mine, "other");
        TestTree::add (data.mine, "sub1");
        Panel p (data);
        // Expired one day ago, which is still active by the rule above, so the outcome depends
        // only on the SKU, the team and the skip option.
        p.owner.subscription = { now - day, c.sku, {} };
        p.owner.teamId = c.team;
        p.panel->currentTime = [now] { return now; };
        // Starts with nothing selected, so if sub1 is selected at the end, the welcome did it.
        p.panel->tree.clearSelectedItems();
        p.panel->runSubscriptionWelcomeCheck();
        EXPECT_EQ (p.owner.welcomeDialogs, c.dialogs);

        // the owner's change message after the dialog closed
        p.owner.welcomeBroadcaster.sendSynchronousChangeMessage();
        auto* item = p.panel->tree.getRootCollectionItem()->getItemById ("sub1");
        // The callout is recognised by its effect, the selected row. With no SKU the dialog
        // appears but there is no collection to point at, so sub1 stays unselected.
        EXPECT_EQ (item != nullptr && item->isSelected(), c.callout);
    }
    // Puts the shared option back so that tests run later do not find the dialog switched off.
    Options::getInstance()->writeBoolOption (Options::optionSkipSubscriptionWelcomeDialog, false);
}
