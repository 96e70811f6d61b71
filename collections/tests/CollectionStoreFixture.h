/*
 * Gives each test a document server, a catalogue and a panel that start from the same collection
 * tree. SetUp builds them in that order because the panel is handed pointers to the owner, the
 * database and the search manager; TearDown drops the panel before the server whose database it
 * uses. Tests then act through the panel and compare the tree in data with what stored() reads
 * back.
 */
#pragma once

// The collections panel over a document server started from the bundle: the
// catalogue holds the root collections and the test's tree, and the panel
// shows that tree through a fake owner.

#include "CollectionTestTree.h"
#include "FakePanelOwner.h"
#include "StoreTestServer.h"

#include <CollectionsComponent.h>
#include <MarlSearchManager.h>

using namespace harkwell::test;
using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

inline std::vector<std::string> strings (const bsoncxx::document::element& e)
{
    std::vector<std::string> out;
    // A missing field or one that isn't an array gives an empty list. The entries themselves must
    // be strings, as get_string throws for other types.
    if (e && e.type() == bsoncxx::type::k_array)
        for (const auto& item : e.get_array())
            out.emplace_back (item.get_string());
    return out;
}

class CollectionOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<StoreTestServer>();
        // FAIL returns from SetUp, and GoogleTest then leaves out the test body, which would need
        // the panel.
        if (! server->isRunning())
            FAIL() << server->skipReason;

        data.system.setProperty (F::userId, "system", nullptr);
        for (auto section : { data.mine, data.store })
            section.setProperty (F::userId, StoreTestServer::userId, nullptr);
        data.mine.setProperty (F::expandedProperty, true, nullptr);
        data.system.setProperty (F::expandedProperty, true, nullptr);
        ASSERT_TRUE (db().createRootCollections());
        ASSERT_TRUE (db().saveUserCollection (CollectionInfo (data.root), true, true));

        owner.root = data.root;
        owner.userId = StoreTestServer::userId;
        panel = std::make_unique<CollectionsComponent> (&owner, &db(), &search, nullptr);
        panel->setSize (300, 2000);
        panel->refreshCollectionsTree (true);
    }

    void TearDown() override
    {
        panel.reset();
        server.reset();
    }

    MarlDatabase& db() { return server->database(); }
    mongocxx::collection users() { return server->collection (std::string (StoreTestServer::userId) + "_user"); }
    mongocxx::collection systems() { return server->collection ("system"); }
    std::optional<bsoncxx::document::value> stored (const juce::String& id, bool system = false)
    {
        return (system ? systemCollections() : users()).find_one (make_document (kvp ("userLibId", id.toStdString())));
    }
    mongocxx::collection systemCollections() { return systems(); }

    /** A collection in both the tree and the catalogue. */
    juce::ValueTree addStored (juce::ValueTree parent, const juce::String& id, int access = 4)
    {
        // The parent must already be in the catalogue, or the move below is refused. Its user id
        // is passed on, so a child of data.system becomes a system collection.
        auto t = TestTree::add (parent, id, access);
        t.setProperty (F::userId, parent.getProperty (F::userId), nullptr);
        // Saved before it is moved, since the move links a collection that is already stored.
        EXPECT_TRUE (db().saveUserCollection (CollectionInfo (t), false, true));
        EXPECT_TRUE (db().moveUserCollection (CollectionInfo (t), CollectionInfo (parent), -1));
        return t;
    }

    std::unique_ptr<StoreTestServer> server;
    TestTree data;
    FakePanelOwner owner;
    MarlSearchManager search;
    std::unique_ptr<CollectionsComponent> panel;
};
