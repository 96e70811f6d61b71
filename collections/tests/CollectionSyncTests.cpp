// The panel's create, rename, share and hand-over against the web API
// stand-in, each followed by a sync: checked on what the stand-in holds and
// on what the panel then shows.

#include "FakePanelOwner.h"
#include "LogCapture.h"
#include "SyncTestSupport.h"

#include <CollectionConstants.h>
#include <CollectionsComponent.h>
#include <MarlSearchManager.h>

using harkwell::test::cloudCollection;

namespace
{
namespace F = CollectionInfoFields;

/** The controller's part over one machine's collection cache. */
struct CacheOwner : harkwell::test::FakePanelOwner
{
    explicit CacheOwner (harkwell::test::Machine& m) : machine (m) {}
    juce::ValueTree getCollectionCacheRoot() override { return machine.root(); }
    void rebuildCollectionCache() override
    {
        auto& cache = *machine.cache;
        cache.rebuildCachedUserCollections();
        cache.rebuildCachedSystemCollections();
        cache.rebuildDeletedCollections();
        cache.rebuildRootCollection();
    }
    juce::ChangeBroadcaster* getCollectionCacheBroadcaster() override { return machine.cache.get(); }
    void queueCollectionToBeDeleted (juce::ValueTree collection) override { machine.cache->queueCollectionToBeDeleted (collection); }
    juce::String getSignedInUserId() override { return MarlAuth::currentUserId(); }

    harkwell::test::Machine& machine;
};

juce::StringArray listed (const juce::var& collection, const char* key)
{
    juce::StringArray out;
    if (const auto* list = collection[key].getArray())
        for (const auto& entry : *list)
            out.add (entry.toString());
    return out;
}

juce::String userIdOf (const juce::String& accountName)
{
    auto& state = holtapi::TestServer::get().state();
    const std::lock_guard<std::recursive_mutex> sl (state.mutex);
    return state.accountNamed (accountName)->userId;
}
} // namespace

TEST_F (SyncTest, PanelCreateRenameShareAndHandOverReachTheCloud)
{
    CacheOwner owner (*a);
    MarlSearchManager search;
    CollectionsComponent panel (&owner, &a->db(), &search, a->client.get());
    panel.setSize (300, 800);
    panel.refreshCollectionsTree (true);
    ASSERT_NE (panel.tree.getRootCollectionItem(), nullptr);

    // Create: stored, shown, uploaded by the next sync.
    const auto id = panel.addNewCollection ("Rain", CollectionInfoConstants::sectionIdRoot, {}, -1, false, true, true).collectionId();
    ASSERT_TRUE (id.isNotEmpty());
    EXPECT_TRUE (a->stored (id).isValid());
    ASSERT_TRUE (a->settle());
    auto cloud = cloudCollection (id);
    ASSERT_TRUE (cloud.isObject()) << "uploaded";
    EXPECT_EQ (cloud["name"].toString(), "Rain");
    EXPECT_EQ (cloud["ownerId"].toString(), MarlAuth::currentUserId());

    // Rename: the catalogue first, then the cloud at the next sync.
    panel.renameCollection (id, "Storm");
    EXPECT_EQ (a->stored (id).name(), "Storm");
    ASSERT_TRUE (a->settle());
    EXPECT_EQ (cloudCollection (id)["name"].toString(), "Storm");
    EXPECT_EQ (a->count (id), 1);

    // Share: an invitation by address from the sharing page.
    auto& page = panel.sharingPage;
    panel.showSharingDialog (panel.tree.getRootCollectionItem()->getItemById (id));
    ASSERT_TRUE (pumpUntil ([&] { return page.individuals.size() > 0; })) << "the page shows the owner";
    page.emailEditor.setText ("other@example.test");
    page.buttonClicked (&page.inviteButton);
    const auto other = userIdOf ("other");
    ASSERT_TRUE (pumpUntil ([&] { return listed (cloudCollection (id), "writers").contains (other); }));
    EXPECT_TRUE ((bool) cloudCollection (id)["isShared"]);
    ASSERT_TRUE (pumpUntil ([&] {
        for (auto* row : page.individuals)
            if (row->info.id == other)
                return true;
        return false;
    })) << "the invited member gets a row";
    ASSERT_TRUE (a->settle());
    EXPECT_TRUE ((bool) a->find (id).getProperty (F::isSharedProperty, false)) << "the sync brings the sharing home";

    // Hand-over: the member row's popup gives the collection to that member.
    SharingTarget* memberRow = nullptr;
    for (auto* row : page.individuals)
        if (row->info.id == other)
            memberRow = row;
    ASSERT_NE (memberRow, nullptr);
    memberRow->onChangePermissions();
    ASSERT_TRUE (page.permissionsPopup.onTransferOwnership != nullptr);
    page.permissionsPopup.onTransferOwnership();
    ASSERT_TRUE (pumpUntil ([&] { return cloudCollection (id)["ownerId"].toString() == other; }));
    ASSERT_TRUE (a->settle());
    ASSERT_TRUE (a->settle());
    const auto mine = a->find (id);
    EXPECT_TRUE (! mine.isValid() || (int) mine.getProperty (F::access, 0) < 4) << "no longer owned here after the sync";
    panel.sharingDialog.setVisible (false);
}

// A first run with a sectioned list: the first pass attaches "System
// Collections" under the root but leaves storing it to the next pass. An
// import into a new collection made in between puts the collection under the
// section in the catalogue too, so the next start shows it there.
TEST_F (SyncTest, ANewSystemCollectionMadeBeforeItsSectionIsStoredOutlivesARestart)
{
    auto& state = server.state();
    harkwell::test::ScopedSections sectioned (state);

    const auto storedSystem = [this] (const juce::String& id) {
        for (auto& c : a->db().getSystemCollections())
            if (c.id() == id)
                return c;
        return CollectionInfo (juce::ValueTree());
    };

    ASSERT_TRUE (a->settle());
    ASSERT_EQ (a->cache->getSystemCollections().getParent(), a->root());
    ASSERT_FALSE (storedSystem (CollectionInfoConstants::sectionIdSystem).isValid()) << "stored only by the next pass";

    juce::String id;
    {
        CacheOwner owner (*a);
        MarlSearchManager search;
        CollectionsComponent panel (&owner, &a->db(), &search, a->client.get());
        panel.setSize (300, 800);
        panel.refreshCollectionsTree (true);

        harkwell::test::LogCapture log;
        id = panel.addNewCollection ("My Sound Effects", CollectionInfoConstants::sectionIdSystem, {}, -1, false, true, true).collectionId();
        ASSERT_TRUE (id.isNotEmpty());
        EXPECT_FALSE (log.contains ("New parent collection not found"));
        EXPECT_EQ (a->find (id).getParent(), a->cache->getSystemCollections());

        const auto section = storedSystem (CollectionInfoConstants::sectionIdSystem);
        EXPECT_TRUE (section.isValid());
        EXPECT_TRUE (section.childIds().contains (id));
        EXPECT_TRUE ((bool) section.getTree().getProperty (juce::Identifier (F::isHeadingProperty)));
    }

    // The next start: its first pass attaches the section, as the catalogue
    // holds it, under the root.
    a->cache = std::make_unique<CollectionCache> (&a->db(), a->client.get());
    ASSERT_TRUE (a->settle());
    EXPECT_EQ (a->find (id).getParent(), a->cache->getSystemCollections());
    EXPECT_EQ (a->count (id), 1);
}

// A Shift-drag of a result row from the collection shown onto another one
// moves the sound: after a sync the other machine has it only in the target.
TEST_F (SyncTest, PanelShiftDragMovesASoundOnEveryMachine)
{
    CacheOwner owner (*a);
    MarlSearchManager search;
    CollectionsComponent panel (&owner, &a->db(), &search, a->client.get());
    panel.setSize (300, 800);
    auto doors = a->addCollection ("c-move-from", "Doors");
    a->addCollection ("c-move-to", "Other");
    ASSERT_TRUE (a->settle());
    harkwell::test::addCloudSound (*a, doors, "lib02_70");
    ASSERT_TRUE (a->settle());
    panel.refreshCollectionsTree (true);

    // The user shows "Doors", picks the sound's row and drops it on "Other" with Shift held.
    auto* source = panel.tree.getRootCollectionItem()->getItemById ("c-move-from");
    ASSERT_NE (source, nullptr);
    panel.tree.clearSelectedItems();
    source->setSelected (true, true, juce::dontSendNotification);
    panel.tree.selectBasedOnModifiers (source, {});
    owner.selectedSounds = { a->db().findUserDocumentById ("lib02_70", {}) };
    panel.isShiftDown = [] { return true; };
    panel.dropSounds (CollectionInfo (a->find ("c-move-to")));
    ASSERT_TRUE (a->settle());

    auto& machineB = second();
    ASSERT_TRUE (machineB.settle());
    ASSERT_TRUE (machineB.settle());
    for (auto* m : { a.get(), &machineB })
    {
        SCOPED_TRACE (m == a.get() ? "A" : "B");
        EXPECT_FALSE (harkwell::test::inCollection (*m, "lib02_70", "c-move-from"));
        EXPECT_TRUE (harkwell::test::inCollection (*m, "lib02_70", "c-move-to"));
    }
}
