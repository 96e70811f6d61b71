// Collections panel benchmark against the bundled document server:
//  - refreshCollectionsTree(true) over 5,000 stored collections up to six
//    deep (the tree assembled from the catalogue's documents, as the cache
//    does), beside the bare getUserCollections of the same documents in the
//    same run; target at most 2x;
//  - updateSearchFiltersForCurrentSelections over that tree; target < 16 ms;
//  - 10,000 CollectionTree::getCollectionInfo lookups beside the same
//    lookups in a plain hash map keyed by the same strings; target at most 2x.
// Figures are medians of repeated runs. The search-filter update and the
// lookups are judged on the thread's processor time (the wall clock, printed
// beside it, also counts other processes on a busy machine).

#include "BenchCatalogue.h"

#include <CollectionConstants.h>
#include <CollectionsComponent.h>
#include <MarlDatabase.h>
#include <MarlSearchManager.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <unordered_map>
#include <vector>

using harkwell::bench::median;
using Clock = std::chrono::steady_clock;

namespace
{
namespace F = CollectionInfoFields;
constexpr int collectionCount = 5000;
constexpr int runs = 15;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** The calling thread's processor time in milliseconds: on a busy machine
    the wall clock also counts the time other processes had the core. */
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

juce::ValueTree node (const juce::String& id, const juce::String& name)
{
    juce::ValueTree t (F::collectionType);
    t.setProperty (F::id, id, nullptr);
    t.setProperty (F::name, name, nullptr);
    t.setProperty (F::access, 4, nullptr);
    t.setProperty (F::sourceId, "localDatabaseSource", nullptr);
    t.setProperty (F::userId, "benchUser", nullptr);
    return t;
}

/** The cache's part as the benchmark needs it: the user's tree assembled
    from the catalogue's documents by their child lists. */
struct BenchOwner : CollectionsPanelOwner
{
    explicit BenchOwner (MarlDatabase& d) : db (d) {}

    /** Invalid while stale, so that the panel has the cache rebuilt. */
    juce::ValueTree getCollectionCacheRoot() override { return stale ? juce::ValueTree() : root; }
    void rebuildCollectionCache() override
    {
        // The root tree object stays; its sections are assembled apart and
        // then put in, as the cache rebuilds its trees.
        std::map<juce::String, juce::ValueTree> byId;
        for (auto& record : db.getUserCollections())
            byId[record.collectionId()] = record.getTree();
        const std::function<void (juce::ValueTree&)> attach = [&] (juce::ValueTree& parent) {
            for (const auto& childId : CollectionInfo (parent).childIds())
            {
                auto found = byId.find (childId);
                if (found == byId.end() || found->second.getParent().isValid() || found->second == root)
                    continue;
                parent.appendChild (found->second, nullptr);
                attach (found->second);
            }
        };
        auto stored = byId[CollectionInfoConstants::sectionIdRoot];
        if (! root.isValid())
            root = juce::ValueTree (F::collectionType);
        root.removeAllChildren (nullptr);
        root.copyPropertiesFrom (stored, nullptr);
        for (const auto& sectionId : CollectionInfo (stored).childIds())
        {
            auto found = byId.find (sectionId);
            if (found == byId.end())
                continue;
            attach (found->second);
            root.appendChild (found->second, nullptr);
        }
        stale = false;
    }
    juce::ChangeBroadcaster* getCollectionCacheBroadcaster() override { return nullptr; }
    void queueCollectionToBeDeleted (juce::ValueTree) override {}
    void startScanThread (CollectionInfo, const juce::StringArray&) override {}
    void queryWithCurrentTerm() override {}
    juce::Array<MarlSound> collectSelectedSounds (bool) override { return {}; }
    void targetChanged() override {}
    juce::String getSignedInUserId() override { return "benchUser"; }

    MarlDatabase& db;
    juce::ValueTree root;
    bool stale = true;
};
} // namespace

int main()
{
    // No window is shown: a display that does not exist keeps the GUI library
    // from connecting to another process's display, which may end mid-run.
    setenv ("DISPLAY", ":4711", 1);
    juce::ScopedJuceInitialiser_GUI gui;
    int result = 0;
    {
        harkwell::bench::BenchCatalogue catalogue ("collections-bench", "benchUser", "holtHarkwell_collectionsbench");
        if (! catalogue.isRunning())
        {
            std::printf ("collections_bench: %s\n", catalogue.failure.toRawUTF8());
            return 1;
        }
        auto& db = catalogue.database();

        // 5,000 collections below "My Collections", up to six deep: every
        // collection has up to 6 children until the count is reached.
        db.createRootCollections();
        auto root = db.getRootUserCollection().getTree();
        auto mine = node ("myc", "My Collections");
        mine.setProperty (F::isHeadingProperty, true, nullptr);
        root.appendChild (mine, nullptr);
        std::vector<juce::ValueTree> level { mine };
        int made = 0;
        for (int depth = 2; depth <= 7 && made < collectionCount; ++depth)
        {
            std::vector<juce::ValueTree> next;
            for (auto& parent : level)
                for (int i = 0; i < (depth == 2 ? 20 : 6) && made < collectionCount; ++i)
                {
                    auto c = node ("c" + juce::String (made), "Collection " + juce::String (made));
                    parent.appendChild (c, nullptr);
                    next.push_back (c);
                    ++made;
                }
            level = next;
        }
        const std::function<void (juce::ValueTree)> ids = [&] (juce::ValueTree t) {
            CollectionInfo (t).updateUniqueId (true);
            CollectionInfo (t).updateChildIds();
            for (auto c : t)
                ids (c);
        };
        ids (root);
        const auto saveStart = Clock::now();
        db.saveUserCollection (CollectionInfo (root), true, true);
        std::printf ("collections_bench: %d collections stored in %.0f ms (load %s)\n", made, msSince (saveStart), harkwell::bench::loadAverage().toRawUTF8());

        BenchOwner owner (db);
        MarlSearchManager search;
        for (auto id : { "localDatabaseSource", "cloudA" })
            search.sources.add (new MarlSearchSource())->sourceId = id;
        {
            CollectionsComponent panel (&owner, &db, &search, nullptr);
            panel.setSize (300, 900);

            std::vector<double> bare, refresh;
            for (int r = 0; r < runs; ++r)
            {
                auto start = Clock::now();
                const auto records = db.getUserCollections();
                bare.push_back (msSince (start));
                if (records.size() != made + 2)
                    std::printf ("collections_bench: read %d documents\n", records.size());

                owner.stale = true; // the cache is rebuilt from the catalogue each time
                start = Clock::now();
                panel.refreshCollectionsTree (true);
                refresh.push_back (msSince (start));
            }
            const double ratio = median (refresh) / median (bare);
            std::printf ("collections_bench: refreshCollectionsTree(true) p50 %.2f ms, bare getUserCollections p50 %.2f ms, ratio %.2f "
                         "(target <= 2.0): %s\n",
                         median (refresh), median (bare), ratio, ratio <= 2.0 ? "met" : "MISSED");
            result |= ratio <= 2.0 ? 0 : 1;

            // A scope of several hundred collections over two sources.
            std::vector<double> filters;
            CollectionTreeItem::setSearchedRecursive (owner.root, false);
            int n = 0;
            for (auto c : mine)
                if (n++ % 3 == 0)
                    CollectionTreeItem::setSearchedRecursive (c, true);
            std::vector<double> filtersCpu;
            for (int r = 0; r < runs; ++r)
            {
                const auto start = Clock::now();
                const auto cpuStart = threadCpuMs();
                panel.updateSearchFiltersForCurrentSelections();
                filtersCpu.push_back (threadCpuMs() - cpuStart);
                filters.push_back (msSince (start));
            }
            std::printf ("collections_bench: updateSearchFiltersForCurrentSelections p50 %.2f ms thread time (%.2f ms wall) (target < 16 ms): %s\n",
                         median (filtersCpu), median (filters), median (filtersCpu) < 16.0 ? "met" : "MISSED");
            result |= median (filtersCpu) < 16.0 ? 0 : 2;

            // 10,000 lookups by id, hits spread over the tree, beside the
            // same lookups in a plain hash map keyed by the same strings.
            std::unordered_map<juce::String, juce::ValueTree> plain;
            const std::function<void (juce::ValueTree)> fill = [&] (juce::ValueTree t) {
                plain[t.getProperty (F::id).toString()] = t;
                for (auto c : t)
                    fill (c);
            };
            fill (owner.root);
            juce::StringArray keys;
            for (int i = 0; i < 10000; ++i)
                keys.add ("c" + juce::String ((i * 7919) % made));
            for (const auto& k : keys)
                panel.tree.getCollectionInfo (k); // the first pass fills the cache
            std::vector<double> cached, map, cachedWall, mapWall;
            for (int r = 0; r < 3 * runs; ++r)
            {
                int found = 0;
                auto start = Clock::now();
                auto cpuStart = threadCpuMs();
                for (const auto& k : keys)
                    found += panel.tree.getCollectionInfo (k).isValid() ? 1 : 0;
                cached.push_back (threadCpuMs() - cpuStart);
                cachedWall.push_back (msSince (start));
                start = Clock::now();
                cpuStart = threadCpuMs();
                for (const auto& k : keys)
                {
                    const auto hit = plain.find (k);
                    found += hit != plain.end() && hit->second.isValid() ? 1 : 0;
                }
                map.push_back (threadCpuMs() - cpuStart);
                mapWall.push_back (msSince (start));
                if (found != 20000)
                    std::printf ("collections_bench: lookups found %d of 20000\n", found);
            }
            const double lookupRatio = median (cached) / median (map);
            std::printf ("collections_bench: 10,000 getCollectionInfo p50 %.3f ms, plain hash map p50 %.3f ms thread time (wall %.3f and %.3f), "
                         "ratio %.2f (target <= 2.0): %s\n",
                         median (cached), median (map), median (cachedWall), median (mapWall), lookupRatio, lookupRatio <= 2.0 ? "met" : "MISSED");
            result |= lookupRatio <= 2.0 ? 0 : 4;
        }
        search.sources.clear();
    }
    return result;
}
