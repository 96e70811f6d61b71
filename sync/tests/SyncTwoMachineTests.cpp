// Two machines of one account against one stand-in, their requests
// interleaved. Each row says what each machine shows afterwards; every row
// also checks that nothing a machine had is gone there without a log line
// and a status its user can see.

#include "SyncTestSupport.h"

#include <DatabaseFieldNames.h>
#include <sound/MarlSound.h>

#include <functional>
#include <map>

using harkwell::test::addCloudSound;
using harkwell::test::heldReply;
using harkwell::test::inCollection;
using harkwell::test::Machine;
using harkwell::test::requested;
namespace F = CollectionInfoFields;

namespace
{
juce::String nameOf (Machine& m, const juce::String& id)
{
    auto node = m.find (id);
    return node.isValid() ? CollectionInfo (node).name() : juce::String();
}

juce::String parentOf (Machine& m, const juce::String& id)
{
    return m.find (id).getParent().getProperty ("id").toString();
}

/** Collection id to name, of every collection below the machine's root. */
std::map<juce::String, juce::String> shown (Machine& m)
{
    std::map<juce::String, juce::String> out;
    std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& t) {
        for (const auto& c : t)
        {
            out[c.getProperty ("id").toString()] = c.getProperty ("name").toString();
            walk (c);
        }
    };
    walk (m.root());
    return out;
}

void waitFor (holtapi::TestServer& server, const juce::String& path)
{
    ASSERT_TRUE (pumpUntil ([&] { return requested (server, path); })) << path;
}

/** Until neither machine has a pass, a handler or a tree post going. */
bool quiet (Machine& m)
{
    return pumpUntil ([&m] { return ! m.cache->isCollectionsRequestPending() && m.cache->getSyncHandlers().empty()
                                    && m.cache->getStoppingSyncHandlers().empty() && ! m.cache->isHierarchyPostPending(); },
                      30000);
}
} // namespace

struct TwoMachines : SyncTest
{
    /** Both machines hold "Doors" (with one sound) and "Other", in step. */
    void SetUp() override
    {
        SyncTest::SetUp();
        if (HasFatalFailure())
            return;
        logEverything();
        auto doors = a->addCollection ("c-doors", "Doors");
        a->addCollection ("c-other", "Other");
        ASSERT_TRUE (a->settle());
        addCloudSound (*a, doors, "lib02_60");
        doors.setDescription ("with a sound");
        ASSERT_TRUE (a->settle());
        ASSERT_EQ (doors.getSyncState(), (int) F::Synced);
    }

    /** The second machine's first sync. */
    void bringInSecond()
    {
        auto& other = second();
        ASSERT_TRUE (other.settle());
        ASSERT_TRUE (other.settle());
        ASSERT_EQ (nameOf (other, "c-doors"), "Doors");
        ASSERT_TRUE (inCollection (other, "lib02_60", "c-doors"));
    }
};

// The rows. `deletedHere` lists, per machine, what its own user deleted; any
// other collection a machine showed before the row and not after must have
// been told to that machine's user (status line) and logged.
TEST_F (TwoMachines, InterleavedEditsLoseNothingSilently)
{
    struct Row
    {
        const char* name;
        bool secondSyncedFirst;
        std::function<void (TwoMachines&)> act;
        std::function<void (TwoMachines&)> expect;
        juce::StringArray deletedOnA, deletedOnB;
    };

    const Row rows[] = {
        { "both rename; the first to sync wins, the other is told", true, [] (TwoMachines& t) {
              auto& machineB = *t.b;
              machineB.cache->pauseSyncing (true);
              CollectionInfo (t.a->find ("c-doors")).setName ("Doors A");
              CollectionInfo (machineB.find ("c-doors")).setName ("Doors B");
              ASSERT_TRUE (t.a->settle());
              machineB.cache->pauseSyncing (false);
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (t.a->settle()); }, [] (TwoMachines& t) {
              EXPECT_EQ (nameOf (*t.a, "c-doors"), "Doors A");
              EXPECT_EQ (nameOf (*t.b, "c-doors"), "Doors A");
              EXPECT_EQ (harkwell::test::cloudCollection ("c-doors")["name"].toString(), "Doors A");
              EXPECT_TRUE (t.b->told ("Doors B")) << "the losing rename is told: " << t.b->status.texts.joinIntoString (" | ");
              EXPECT_TRUE (t.a->states->notices.isEmpty()) << t.a->states->notices.joinIntoString (" | "); }, {}, {} },

        { "both rename while the second's list reply is out", true, [] (TwoMachines& t) {
              auto& machineB = *t.b;
              t.server.clearRequests();
              t.server.overrideNext ("/v3/collection/user", heldReply());
              CollectionInfo (machineB.find ("c-doors")).setName ("Doors B"); // its pass asks for the list
              waitFor (t.server, "/v3/collection/user");
              CollectionInfo (t.a->find ("c-doors")).setName ("Doors A");
              ASSERT_TRUE (quiet (*t.a));
              t.server.releaseHeld();
              ASSERT_TRUE (quiet (machineB));
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (t.a->settle()); }, [] (TwoMachines& t) {
              const auto name = nameOf (*t.a, "c-doors");
              EXPECT_TRUE (name == "Doors A" || name == "Doors B") << name;
              EXPECT_EQ (nameOf (*t.b, "c-doors"), name);
              EXPECT_EQ (harkwell::test::cloudCollection ("c-doors")["name"].toString(), name);
              // Only one rename can stay: both users are told, each naming
              // their own rename (the one replaced, and the one that replaced
              // another machine's change).
              EXPECT_TRUE (t.a->told ("Doors A")) << "A: " << t.a->status.texts.joinIntoString (" | ");
              EXPECT_TRUE (t.b->told ("Doors B")) << "B: " << t.b->status.texts.joinIntoString (" | "); }, {}, {} },

        { "one deletes while the other adds sounds and a child", true, [] (TwoMachines& t) {
              auto& machineB = *t.b;
              machineB.cache->pauseSyncing (true);
              auto there = CollectionInfo (machineB.find ("c-doors"));
              addCloudSound (machineB, there, "lib02_61");
              machineB.addCollection ("c-doors-child", "Door handles", there.getTree());
              t.a->cache->queueCollectionToBeDeleted (t.a->find ("c-doors"));
              ASSERT_TRUE (t.a->settle());
              machineB.cache->pauseSyncing (false);
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (t.a->settle());
              ASSERT_TRUE (t.a->settle()); }, [] (TwoMachines& t) {
              for (auto* m : { t.a.get(), t.b.get() })
              {
                  EXPECT_EQ (m->count ("c-doors"), 0);
                  EXPECT_EQ (nameOf (*m, "c-doors-child"), "Door handles") << "the child is kept";
                  EXPECT_EQ (parentOf (*m, "c-doors-child"), "mongoRootCollection") << "moved up";
                  EXPECT_EQ (nameOf (*m, "c-other"), "Other");
              }
              EXPECT_FALSE (harkwell::test::cloudCollection ("c-doors").isObject());
              EXPECT_TRUE (harkwell::test::cloudCollection ("c-doors-child").isObject());
              EXPECT_TRUE (t.b->told ("Doors")) << "its sounds went with it: " << t.b->status.texts.joinIntoString (" | "); }, { "c-doors" }, {} },

        { "one edits membership while the other's members request is out", true, [] (TwoMachines& t) {
              auto& machineB = *t.b;
              t.server.clearRequests();
              t.server.overrideNext ("/v1/collection/members", heldReply());
              // Adding sounds asks for a pass, as the panel's drop does.
              addCloudSound (*t.a, CollectionInfo (t.a->find ("c-doors")), "lib02_62");
              waitFor (t.server, "/v1/collection/members");
              auto there = CollectionInfo (machineB.find ("c-doors"));
              machineB.db().removeSoundsFromCollection (there, { machineB.db().findUserDocumentById ("lib02_60", {}) }, true);
              addCloudSound (machineB, there, "lib02_63");
              ASSERT_TRUE (quiet (machineB));
              t.server.releaseHeld();
              ASSERT_TRUE (quiet (*t.a));
              ASSERT_TRUE (t.a->settle());
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (t.a->settle()); }, [] (TwoMachines& t) {
              for (auto* m : { t.a.get(), t.b.get() })
              {
                  SCOPED_TRACE (m == t.a.get() ? "A" : "B");
                  EXPECT_FALSE (inCollection (*m, "lib02_60", "c-doors")) << "taken out on B";
                  EXPECT_TRUE (inCollection (*m, "lib02_62", "c-doors")) << "added on A";
                  EXPECT_TRUE (inCollection (*m, "lib02_63", "c-doors")) << "added on B";
                  EXPECT_EQ (CollectionInfo (m->find ("c-doors")).getSyncState(), (int) F::Synced);
                  EXPECT_EQ (CollectionInfo (m->find ("c-doors")).version(),
                             (juce::int64) harkwell::test::cloudCollection ("c-doors")["version"]);
              } }, {}, {} },

        { "the stand-in goes down in the middle of a first sync and comes back", false, [] (TwoMachines& t) {
              auto& machineB = t.second();
              t.server.clearRequests();
              // The first page is held until the stand-in goes down, and its
              // connection is cut in the middle of the body then.
              holtapi::Override held = heldReply();
              held.mode = "drop";
              t.server.overrideNext ("/v1/collection/history", held);
              machineB.cache->syncCollections();
              waitFor (t.server, "/v1/collection/history");
              t.server.server().stop();
              ASSERT_TRUE (quiet (machineB));
              EXPECT_EQ (machineB.status.getLastStatus().text, "Error: Sync Error...") << "the outage is shown";
              ASSERT_TRUE (t.server.server().start());
              // The status bar keeps the error on show until the user retries.
              machineB.status.sendRetry();
              ASSERT_TRUE (quiet (machineB));
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (t.a->settle()); }, [] (TwoMachines& t) {
              for (auto* m : { t.a.get(), t.b.get() })
              {
                  SCOPED_TRACE (m == t.a.get() ? "A" : "B");
                  EXPECT_EQ (nameOf (*m, "c-doors"), "Doors");
                  EXPECT_EQ (nameOf (*m, "c-other"), "Other");
                  EXPECT_TRUE (inCollection (*m, "lib02_60", "c-doors"));
                  EXPECT_EQ (CollectionInfo (m->find ("c-doors")).getSyncState(), (int) F::Synced);
              }
              EXPECT_EQ (t.b->status.getLastStatus().text, "Finished: Finished Syncing...") << "after the retry passes"; }, {}, {} },

        // Paths by which a collection was lost or a machine kept out of step
        // without a word: duplicates, deletions, partial lists, replaced edits.
        { "one duplicates a synced collection; the copy's first upload fails five times", true, [] (TwoMachines& t) {
              // A: "Duplicate" on Doors, as the panel makes the copy. Cloud:
              // the copy's details request fails five times, then takes it.
              auto& machineA = *t.a;
              auto rootTree = machineA.root();
              CollectionInfo copy;
              copy.initialize();
              ASSERT_FALSE (machineA.db().copyUserCollection (CollectionInfo (machineA.find ("c-doors")), CollectionInfo (rootTree), copy, -1,
                                                       "Doors copy", true)
                                .empty());
              rootTree.addChild (copy.getTree(), -1, nullptr);
              copy.updateUniqueId (true);
              CollectionInfo (rootTree).updateChildIds();
              holtapi::Override fault;
              fault.status = 503;
              fault.body = R"({"code":3})";
              fault.count = 5;
              t.server.overrideNext ("/v1/collection/manage", fault);
              copy.triggerValueTreeListeners();
              ASSERT_TRUE (quiet (machineA));
              EXPECT_EQ (copy.getSyncState(), (int) F::Failed) << "the first upload gave up";
              ASSERT_TRUE (machineA.settle());
              ASSERT_TRUE (t.b->settle());
              ASSERT_TRUE (t.b->settle()); }, [] (TwoMachines& t) {
              // Both show "Doors copy" with Doors' sound and nothing removed.
              for (auto* m : { t.a.get(), t.b.get() })
              {
                  SCOPED_TRACE (m == t.a.get() ? "A" : "B");
                  juce::String copyId;
                  for (const auto& [id, name] : shown (*m))
                      if (name == "Doors copy")
                          copyId = id;
                  ASSERT_TRUE (copyId.isNotEmpty()) << "the copy is kept";
                  EXPECT_NE (copyId, "c-doors");
                  EXPECT_EQ (nameOf (*m, "c-doors"), "Doors");
                  EXPECT_TRUE (inCollection (*m, "lib02_60", copyId));
                  EXPECT_EQ (CollectionInfo (m->find (copyId)).getSyncState(), (int) F::Synced);
                  EXPECT_TRUE (harkwell::test::cloudCollection (copyId).isObject());
              }
              EXPECT_FALSE (t.a->told ("Doors copy")) << t.a->status.texts.joinIntoString (" | "); }, {}, {} },

        { "one deletes and its delete request fails five times; it restarts", true, [] (TwoMachines& t) {
              // A: deletes Doors. Cloud: the delete request fails five
              // times, then goes through. A starts again afterwards.
              auto& machineA = *t.a;
              holtapi::Override fault;
              fault.status = 503;
              fault.body = R"({"code":3})";
              fault.count = 5;
              t.server.overrideNext ("/v1/collection/delete", fault);
              machineA.cache->queueCollectionToBeDeleted (machineA.find ("c-doors"));
              ASSERT_TRUE (quiet (machineA));
              EXPECT_EQ (machineA.count ("c-doors"), 0);
              ASSERT_TRUE (machineA.settle());
              EXPECT_EQ (machineA.count ("c-doors"), 0) << "not back while its deletion waits";
              machineA.cache = std::make_unique<CollectionCache> (&machineA.db(), machineA.client.get());
              machineA.watchStatus();
              ASSERT_TRUE (machineA.settle());
              ASSERT_TRUE (t.b->settle()); }, [] (TwoMachines& t) {
              // Doors is gone on both and in the cloud; B is told, Other stays.
              for (auto* m : { t.a.get(), t.b.get() })
              {
                  SCOPED_TRACE (m == t.a.get() ? "A" : "B");
                  EXPECT_EQ (m->count ("c-doors"), 0);
                  EXPECT_EQ (nameOf (*m, "c-other"), "Other");
              }
              EXPECT_FALSE (t.a->stored ("c-doors").isValid());
              EXPECT_FALSE (harkwell::test::cloudCollection ("c-doors").isObject());
              EXPECT_TRUE (t.b->told ("Doors")) << t.b->status.texts.joinIntoString (" | "); }, { "c-doors" }, {} },

        { "the other's list reply leaves out most collections while it has an unsent sound", true, [] (TwoMachines& t) {
              // A: makes "Third". B: adds a sound to Doors while its sync
              // waits. Cloud: B's next list names only Other, once.
              auto& machineB = *t.b;
              t.a->addCollection ("c-third", "Third");
              ASSERT_TRUE (t.a->settle());
              ASSERT_TRUE (machineB.settle());
              ASSERT_EQ (nameOf (machineB, "c-third"), "Third");
              machineB.cache->pauseSyncing (true);
              addCloudSound (machineB, CollectionInfo (machineB.find ("c-doors")), "lib02_64");
              holtapi::Override partial;
              partial.status = 200;
              partial.body = harkwell::test::partialListReply ({ "c-other" }).toStdString();
              t.server.overrideNext ("/v3/collection/user", partial);
              machineB.cache->pauseSyncing (false);
              ASSERT_TRUE (quiet (machineB));
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (t.a->settle()); }, [] (TwoMachines& t) {
              // Both show all three; Doors holds both sounds on both.
              for (auto* m : { t.a.get(), t.b.get() })
              {
                  SCOPED_TRACE (m == t.a.get() ? "A" : "B");
                  EXPECT_EQ (nameOf (*m, "c-doors"), "Doors");
                  EXPECT_EQ (nameOf (*m, "c-other"), "Other");
                  EXPECT_EQ (nameOf (*m, "c-third"), "Third");
                  EXPECT_TRUE (inCollection (*m, "lib02_60", "c-doors"));
                  EXPECT_TRUE (inCollection (*m, "lib02_64", "c-doors")) << "B's unsent sound reached the cloud";
              }
              EXPECT_TRUE (t.b->states->notices.isEmpty()) << "nothing was removed: " << t.b->states->notices.joinIntoString (" | "); }, {}, {} },

        { "one renames and quits before its sync; the other renames; the first starts again", true, [] (TwoMachines& t) {
              // B: renames Doors to "Doors B" while its sync waits, then
              // quits. A: renames it to "Doors A" and syncs. B starts again
              // and syncs; then A syncs.
              auto& machineB = *t.b;
              machineB.cache->pauseSyncing (true);
              CollectionInfo (machineB.find ("c-doors")).setName ("Doors B");
              machineB.cache = std::make_unique<CollectionCache> (&machineB.db(), machineB.client.get());
              machineB.watchStatus();
              EXPECT_EQ (nameOf (machineB, "c-doors"), "Doors B") << "the rename is stored";
              CollectionInfo (t.a->find ("c-doors")).setName ("Doors A");
              ASSERT_TRUE (t.a->settle());
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (t.a->settle()); }, [] (TwoMachines& t) {
              // Both show "Doors A"; B is told its rename was replaced, A
              // (whose rename stands) is told nothing.
              EXPECT_EQ (nameOf (*t.a, "c-doors"), "Doors A");
              EXPECT_EQ (nameOf (*t.b, "c-doors"), "Doors A");
              EXPECT_TRUE (t.b->told ("Doors B")) << "told after the restart: " << t.b->status.texts.joinIntoString (" | ");
              EXPECT_TRUE (t.a->states->notices.isEmpty()) << t.a->states->notices.joinIntoString (" | "); }, {}, {} },
        // Membership moves, a sound whose other collection went away, and a colour.
        { "one moves a sound from Doors to Other with Shift held; the other shows it moved", true, [] (TwoMachines& t) {
              // A: the sound is dropped on "Other" with Shift held, which adds
              // it there and takes it out of "Doors", the collection shown.
              auto& machineA = *t.a;
              const auto sound = machineA.db().findUserDocumentById ("lib02_60", {});
              machineA.db().addSoundsToCollection (CollectionInfo (machineA.find ("c-other")), { sound }, true);
              machineA.db().removeSoundsByIdFromCollection (CollectionInfo (machineA.find ("c-doors")), { "lib02_60" }, true);
              ASSERT_TRUE (machineA.settle());
              ASSERT_TRUE (t.b->settle()); }, [] (TwoMachines& t) {
              // The cloud took both changes; both trees are unchanged, no notice.
              for (auto* m : { t.a.get(), t.b.get() })
              {
                  SCOPED_TRACE (m == t.a.get() ? "A" : "B");
                  EXPECT_FALSE (inCollection (*m, "lib02_60", "c-doors")) << "moved out";
                  EXPECT_TRUE (inCollection (*m, "lib02_60", "c-other")) << "moved in";
                  EXPECT_EQ (nameOf (*m, "c-doors"), "Doors");
                  EXPECT_EQ (CollectionInfo (m->find ("c-doors")).getSyncState(), (int) F::Synced);
                  EXPECT_TRUE (m->states->notices.isEmpty()) << m->states->notices.joinIntoString (" | ");
              }
              EXPECT_EQ (CollectionInfo (t.a->find ("c-doors")).version(), (juce::int64) harkwell::test::cloudCollection ("c-doors")["version"]); }, {}, {} },

        { "a sound the other machine's deletion took out of one collection goes into a new one", true, [] (TwoMachines& t) {
              auto& machineA = *t.a;
              auto& machineB = *t.b;
              // A: machineA cloud sound dropped on "Doors" and on "Other", uploaded.
              addCloudSound (machineA, CollectionInfo (machineA.find ("c-doors")), "lib02_64");
              machineA.db().addSoundsToCollection (CollectionInfo (machineA.find ("c-other")), { machineA.db().findUserDocumentById ("lib02_64", {}) }, true);
              ASSERT_TRUE (machineA.settle());
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (inCollection (machineB, "lib02_64", "c-other"));
              // B: deletes "Other"; the cloud confirms; A hears of it.
              machineB.cache->queueCollectionToBeDeleted (machineB.find ("c-other"));
              ASSERT_TRUE (machineB.settle());
              ASSERT_TRUE (machineA.settle());
              ASSERT_EQ (machineA.count ("c-other"), 0);
              // A: "Add to New Collection" with that sound and the other one of "Doors".
              auto fresh = machineA.addCollection ("c-fresh", "Fresh");
              machineA.db().addSoundsToCollection (fresh, { machineA.db().findUserDocumentById ("lib02_64", {}), machineA.db().findUserDocumentById ("lib02_60", {}) },
                                            true);
              ASSERT_TRUE (machineA.settle());
              ASSERT_TRUE (machineB.settle()); }, [] (TwoMachines& t) {
              // Both show "Fresh" with both sounds and "Doors" as it was; A was
              // told that "Other" went (checked below), and of nothing else.
              for (auto* m : { t.a.get(), t.b.get() })
              {
                  SCOPED_TRACE (m == t.a.get() ? "A" : "B");
                  EXPECT_EQ (nameOf (*m, "c-fresh"), "Fresh");
                  for (const auto* id : { "lib02_64", "lib02_60" })
                  {
                      EXPECT_TRUE (inCollection (*m, id, "c-fresh")) << id;
                      EXPECT_TRUE (inCollection (*m, id, "c-doors")) << id;
                  }
                  EXPECT_EQ (CollectionInfo (m->find ("c-fresh")).getSyncState(), (int) F::Synced);
              }
              EXPECT_TRUE (t.b->states->notices.isEmpty()) << t.b->states->notices.joinIntoString (" | ");
              for (const auto& notice : t.a->states->notices)
                  EXPECT_TRUE (notice.contains ("Other")) << "only the deletion is told: " << notice; }, {}, { "c-other" } },

        { "a colour set on one machine shows on the other", true, [] (TwoMachines& t) {
              // A: "Doors" gets a blue icon; both sync, the cloud holds it.
              CollectionInfo (t.a->find ("c-doors")).setColour ("ff2196f3");
              ASSERT_TRUE (t.a->settle());
              ASSERT_TRUE (t.b->settle()); }, [] (TwoMachines& t) {
              EXPECT_EQ (harkwell::test::cloudCollection ("c-doors")["iconColor"].toString().toStdString(), "ff2196f3");
              for (auto* m : { t.a.get(), t.b.get() })
              {
                  SCOPED_TRACE (m == t.a.get() ? "A" : "B");
                  EXPECT_EQ (CollectionInfo (m->find ("c-doors")).colour().toStdString(), "ff2196f3");
                  EXPECT_EQ (m->stored ("c-doors").colour().toStdString(), "ff2196f3") << "stored";
                  EXPECT_EQ (nameOf (*m, "c-doors"), "Doors");
                  EXPECT_TRUE (m->states->notices.isEmpty()) << m->states->notices.joinIntoString (" | ");
              } }, {}, {} },
    };

    for (size_t r = 0; r < std::size (rows); ++r)
    {
        const auto& row = rows[r];
        SCOPED_TRACE (row.name);
        if (r > 0)
        {
            // A fresh account and two fresh machines for every row.
            b.reset();
            a.reset();
            SetUp();
            ASSERT_FALSE (HasFatalFailure());
        }
        if (row.secondSyncedFirst)
        {
            bringInSecond();
            ASSERT_FALSE (HasFatalFailure());
        }
        std::map<juce::String, juce::String> before[2] = { shown (*a), b != nullptr ? shown (*b) : std::map<juce::String, juce::String>() };

        row.act (*this);
        ASSERT_FALSE (HasFatalFailure());
        row.expect (*this);

        const auto log = MarlLogger::getInstance().getLogFile().loadFileAsString();
        Machine* machines[2] = { a.get(), b.get() };
        const juce::StringArray* deleted[2] = { &row.deletedOnA, &row.deletedOnB };
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE (i == 0 ? "machine A" : "machine B");
            auto& m = *machines[i];
            const auto after = shown (m);
            for (const auto& [id, name] : before[i])
                if (after.count (id) == 0 && ! deleted[i]->contains (id))
                {
                    EXPECT_TRUE (m.told (name)) << id << " went without a word: " << m.status.texts.joinIntoString (" | ");
                }
            for (const auto& notice : m.states->notices)
                EXPECT_TRUE (log.contains (notice)) << "logged: " << notice;
        }
    }
}
