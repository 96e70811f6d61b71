#pragma once

#include <CollectionConstants.h>
#include <CollectionTree.h>
#include <collections/CollectionInfo.h>

#include <gtest/gtest.h>

namespace harkwell::test
{
namespace F = CollectionInfoFields;

/** A collection tree as the cache builds it: the root, the three sections
    and below them whatever the test adds. Collections are local, owned and
    named after their ids unless told otherwise. */
struct TestTree
{
    TestTree()
    {
        root = juce::ValueTree (F::collectionType);
        root.setProperty (F::id, CollectionInfoConstants::sectionIdRoot, nullptr);
        root.setProperty (F::name, "root", nullptr);
        root.setProperty (F::userId, userId, nullptr);
        root.setProperty (F::access, 4, nullptr);
        system = section ("syc", "System Collections");
        mine = section ("myc", "My Collections");
        store = section ("stc", "Store");
    }

    juce::ValueTree section (const juce::String& id, const juce::String& name)
    {
        auto s = add (root, id, 4, true);
        s.setProperty (F::name, name, nullptr);
        s.setProperty (F::isHeadingProperty, true, nullptr);
        s.removeProperty (F::sourceId, nullptr);
        return s;
    }

    /** A collection below parent, appended (its unique id as the cache
        gives it). */
    static juce::ValueTree add (juce::ValueTree parent, const juce::String& id, int access = 4, bool local = true,
                                const juce::String& watchedPath = {})
    {
        juce::ValueTree c (F::collectionType);
        c.setProperty (F::id, id, nullptr);
        c.setProperty (F::name, id, nullptr);
        c.setProperty (F::access, access, nullptr);
        if (local)
            c.setProperty (F::sourceId, "localDatabaseSource", nullptr);
        if (watchedPath.isNotEmpty())
            c.setProperty (F::watchedPath, watchedPath, nullptr);
        parent.appendChild (c, nullptr);
        CollectionInfo (c).updateUniqueId (true);
        CollectionInfo (parent).updateChildIds();
        return c;
    }

    static juce::int64 uniqueIdOf (const juce::ValueTree& t) { return (juce::int64) t.getProperty (F::uniqueId, (juce::int64) 0); }

    inline static const juce::String userId { "user1" };
    juce::ValueTree root, system, mine, store;
};

/** A tree view showing a TestTree, sized so that every row has a component. */
struct ShownTree
{
    explicit ShownTree (TestTree& t) : data (t)
    {
        view.setSize (300, 2000);
        view.setRootTree (CollectionInfo (data.root));
    }
    ~ShownTree() { view.setRootItem (nullptr); }

    CollectionTreeItem* root() { return view.getRootCollectionItem(); }
    CollectionTreeItem* item (const juce::String& id) { return root()->getItemById (id); }

    TestTree& data;
    CollectionTree view { nullptr };
};
} // namespace harkwell::test
