#include "Index.h"
#include "IndexTree.h"

#include <bson/bson.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace docserver::test {
namespace {

/** An index key of one string (long enough to spread over the node's bytes)
    and one number. */
std::string keyOf(const std::string& text, int64_t n)
{
    bson_t k;
    bson_init(&k);
    bson_append_utf8(&k, "", 0, text.c_str(), static_cast<int>(text.size()));
    bson_append_int64(&k, "", 0, n);
    std::string s(reinterpret_cast<const char*>(bson_get_data(&k)), k.len);
    bson_destroy(&k);
    return s;
}

/** The entry's key as a string of its own. */
std::string keyAt(const IndexTree::Iterator& it)
{
    std::string buffer;
    return std::string(it.key(buffer));
}

/** The tree beside a std::set of the same entries, checked against it. */
struct Model
{
    explicit Model(std::vector<int> dirs)
        : directions(std::move(dirs)), tree(&directions), entries(Less{&directions})
    {
    }
    struct Less
    {
        const std::vector<int>* directions;
        bool operator()(const std::pair<std::string, int64_t>& a, const std::pair<std::string, int64_t>& b) const
        {
            const int c = compareIndexKeys(a.first, b.first, *directions);
            return c != 0 ? c < 0 : a.second < b.second;
        }
    };
    std::vector<int> directions;
    IndexTree tree;
    std::set<std::pair<std::string, int64_t>, Less> entries;

    void expectSame()
    {
        ASSERT_EQ(tree.size(), entries.size());
        auto it = tree.begin();
        for (auto& e : entries)
        {
            ASSERT_NE(it, tree.end());
            ASSERT_EQ(keyAt(it), e.first);
            ASSERT_EQ(it.rowid(), e.second);
            ++it;
        }
        EXPECT_EQ(it, tree.end());
        if (entries.empty()) return;
        // and backwards from the last
        auto back = tree.last();
        for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        {
            ASSERT_EQ(back.rowid(), e->second);
            if (std::next(e) != entries.rend())
            {
                ASSERT_TRUE(back.hasPrevious());
                --back;
            }
        }
        EXPECT_FALSE(back.hasPrevious());
    }
    void expectLowerBound(const std::string& key, int64_t rowid)
    {
        auto want = entries.lower_bound({key, rowid});
        auto got = tree.lowerBound(key, rowid);
        if (want == entries.end())
        {
            ASSERT_EQ(got, tree.end());
            return;
        }
        ASSERT_NE(got, tree.end());
        ASSERT_EQ(keyAt(got), want->first);
        ASSERT_EQ(got.rowid(), want->second);
    }
};

/** A key of one number of the given BSON type (1 int32, 2 int64, 3 double). */
std::string numberKey(int type, int value)
{
    bson_t k;
    bson_init(&k);
    if (type == 1)
        bson_append_int32(&k, "", 0, value);
    else if (type == 2)
        bson_append_int64(&k, "", 0, static_cast<int64_t>(value));
    else
        bson_append_double(&k, "", 0, value);
    std::string s(reinterpret_cast<const char*>(bson_get_data(&k)), k.len);
    bson_destroy(&k);
    return s;
}

// Entries of one key hold its bytes once per run: a words index where every
// key comes back thousands of times takes far less than distinct keys of the
// same length (random letters, which share no long start with their
// neighbours). Keys equal in value but not in bytes (1, 1L, 1.0) mix in one
// run of equal keys, where a run of shared bytes can be split by another
// type's entry; the order stays right through inserts and removals.
TEST(IndexTree, EqualKeysHoldTheirBytesOncePerRun)
{
    {
        std::vector<int> dirs{1};
        IndexTree same(&dirs), distinct(&dirs);
        std::mt19937 rng(3);
        for (int i = 0; i < 20000; ++i)
        {
            const auto rowid = static_cast<int64_t>(rng());
            same.insert(keyOf("thunderstorm-rolling", 0), rowid);
            std::string letters(20, 'a');
            for (char& c : letters) c = static_cast<char>('a' + rng() % 26);
            distinct.insert(keyOf(letters, 0), rowid);
        }
        EXPECT_LT(same.memoryBytes() * 3, distinct.memoryBytes() * 2) << same.memoryBytes() << " against " << distinct.memoryBytes();
    }
    Model m({1});
    std::mt19937 rng(11);
    for (int i = 0; i < 40000; ++i)
    {
        const std::string key = numberKey(1 + static_cast<int>(rng() % 3), static_cast<int>(rng() % 3));
        const auto rowid = static_cast<int64_t>(rng() % 5000);
        if (rng() % 3 == 0)
        {
            auto at = m.tree.find(key, rowid);
            const bool held = m.entries.erase({key, rowid}) != 0;
            ASSERT_EQ(at != m.tree.end(), held);
            if (held) m.tree.erase(at);
        }
        else
            ASSERT_EQ(m.tree.insert(key, rowid).second, m.entries.insert({key, rowid}).second);
        if (i % 5000 == 0) m.expectSame();
    }
    m.expectSame();
}

// A node holds once the bytes its keys start with: the paths of a few
// folders take little more than their entries and the ends of their names,
// in whatever order they go in, and each comes back whole. Keys of other
// lengths and types among them cut what the node's keys share, and a node
// split from them shares more again.
TEST(IndexTree, KeysHoldTheStartTheirNodeSharesOnce)
{
    const std::string folder = "/Volumes/Library/SFX/Collection 12/Folder 34/SND_";
    auto path = [&](int i) { return keyOf(folder + std::to_string(100000 + i) + ".wav", 0); };
    const int n = 20000;
    for (const bool shuffled : {false, true})
    {
        SCOPED_TRACE(shuffled ? "random order" : "in order");
        Model m({1, -1});
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
        std::mt19937 rng(7);
        if (shuffled) std::shuffle(order.begin(), order.end(), rng);
        size_t keyBytes = 0;
        for (int i : order)
        {
            const std::string key = path(i);
            keyBytes += key.size();
            ASSERT_TRUE(m.tree.insert(key, i).second);
            m.entries.insert({key, i});
        }
        m.expectSame();
        // a slot of 13 bytes, the end of its name and a node's share beside
        // each entry, against 81 bytes of key: whole keys took more than
        // their own bytes (leaves split in half by random inserts hold room
        // for more entries)
        EXPECT_LT(m.tree.memoryBytes(), shuffled ? keyBytes * 3 / 4 : keyBytes / 2) << m.tree.memoryBytes() << " for " << keyBytes << " bytes of keys";
        // other lengths, other folders and other types land among them
        for (int i = 0; i < 3000; ++i)
        {
            const int k = static_cast<int>(rng() % n);
            std::string key;
            switch (i % 4)
            {
                case 0: key = keyOf(folder + std::to_string(100000 + k) + "0.wav", 0); break;
                case 1: key = keyOf(folder.substr(0, 30) + std::to_string(k), 0); break;
                case 2: key = keyOf(folder + std::to_string(100000 + k) + ".wav", k); break;
                default: key = numberKey(1 + k % 3, k); break;
            }
            ASSERT_EQ(m.tree.insert(key, k).second, m.entries.insert({key, k}).second);
            if (i % 1000 == 0) m.expectLowerBound(path(k), k);
        }
        m.expectSame();
        for (int i = 0; i < n; i += 3)
        {
            auto at = m.tree.find(path(i), i);
            ASSERT_NE(at, m.tree.end());
            m.tree.erase(at);
            m.entries.erase({path(i), i});
        }
        m.expectSame();
    }
}

// Random keys (ids drawn at random) fill a full leaf's neighbours before it
// splits, and a leaf's bytes grow by little at a time: the tree stays near
// the size of the same entries loaded in order (a split in half each time
// took half as much again), in either direction, and keeps their order.
TEST(IndexTree, RandomInsertsKeepTheirLeavesNearlyFull)
{
    for (const std::vector<int>& dirs : {std::vector<int>{1}, std::vector<int>{-1}})
    {
        SCOPED_TRACE(::testing::Message() << "direction " << dirs[0]);
        Model m(dirs);
        std::mt19937_64 rng(21);
        for (int i = 0; i < 30000; ++i)
        {
            char id[24];
            std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(rng()));
            ASSERT_TRUE(m.tree.insert(keyOf(id, 0), i).second);
            m.entries.insert({keyOf(id, 0), i});
        }
        m.expectSame();
        IndexTree loaded(&m.directions);
        for (auto& e : m.entries) loaded.insertBefore(loaded.end(), e.first, e.second);
        EXPECT_LT(m.tree.memoryBytes(), loaded.memoryBytes() * 5 / 4) << m.tree.memoryBytes() << " against " << loaded.memoryBytes();
    }
}

// Random inserts (through each way in), lookups and removals over enough
// entries for several levels of inner nodes, in both key directions; then
// everything removed, which takes the tree down to one leaf, and filled again.
TEST(IndexTree, HoldsTheSameOrderedEntriesAsAnOrderedSetThroughEveryChange)
{
    for (const std::vector<int>& dirs : {std::vector<int>{1, 1}, std::vector<int>{-1, 1}, std::vector<int>{1, -1}})
    {
        SCOPED_TRACE(::testing::Message() << "directions " << dirs[0] << "," << dirs[1]);
        Model m(dirs);
        std::mt19937 rng(7);
        auto randomKey = [&] {
            // few distinct strings and numbers: many equal keys, told apart by rowid
            const int s = static_cast<int>(rng() % 300);
            return keyOf("library/folder/sub-" + std::to_string(s * 7919 % 1000) + std::string(static_cast<size_t>(s % 40), 'x'),
                         static_cast<int64_t>(rng() % 5) - 2);
        };
        int64_t rowid = 0;
        // leaves of earlier inserts, kept through later changes (many go stale)
        std::vector<IndexTree::Hint> hints;
        int hintsTaken = 0;
        for (int round = 0; round < 3; ++round)
        {
            for (int i = 0; i < 30000; ++i)
            {
                const std::string key = randomKey();
                const int64_t r = (rng() % 4 == 0 && rowid > 0) ? static_cast<int64_t>(rng() % static_cast<uint64_t>(rowid)) : ++rowid;
                const bool inserted = m.entries.insert({key, r}).second;
                switch (rng() % 4)
                {
                    case 0: ASSERT_EQ(m.tree.insert(key, r).second, inserted); break;
                    case 1:
                    {
                        // the place found by a search for the key alone, as the unique check does
                        auto at = m.tree.lowerBound(key, INT64_MIN);
                        while (at != m.tree.end() && m.tree.compare(keyAt(at), at.rowid(), key, r) < 0) ++at;
                        if (at != m.tree.end() && m.tree.compare(keyAt(at), at.rowid(), key, r) == 0)
                            ASSERT_FALSE(inserted);
                        else
                        {
                            ASSERT_TRUE(inserted);
                            m.tree.insertBefore(at, key, r);
                        }
                        break;
                    }
                    case 2:
                        if (m.tree.find(key, r) == m.tree.end())
                        {
                            ASSERT_TRUE(inserted);
                            m.tree.insert(key, r);
                        }
                        else
                            ASSERT_FALSE(inserted);
                        break;
                    default:
                    {
                        // near a remembered leaf: when it answers, it answers as a search would
                        IndexTree::Iterator at;
                        if (hints.empty() || !m.tree.lowerBoundNear(hints[rng() % hints.size()], key, r, at))
                            at = m.tree.lowerBound(key, r);
                        else
                        {
                            ++hintsTaken;
                            ASSERT_EQ(at, m.tree.lowerBound(key, r));
                        }
                        if (at != m.tree.end() && m.tree.compare(keyAt(at), at.rowid(), key, r) == 0)
                            ASSERT_FALSE(inserted);
                        else
                        {
                            ASSERT_TRUE(inserted);
                            at = m.tree.insertBefore(at, key, r);
                        }
                        if (hints.size() < 8)
                            hints.push_back(m.tree.hintAt(at));
                        else
                            hints[rng() % hints.size()] = m.tree.hintAt(at);
                    }
                }
                if (i % 3 == 0 && !m.entries.empty())
                {
                    // remove a random held entry
                    auto victim = m.entries.lower_bound({randomKey(), INT64_MIN});
                    if (victim == m.entries.end()) victim = m.entries.begin();
                    auto at = m.tree.find(victim->first, victim->second);
                    ASSERT_NE(at, m.tree.end());
                    m.tree.erase(at);
                    m.entries.erase(victim);
                }
                if (i % 97 == 0) m.expectLowerBound(randomKey(), static_cast<int64_t>(rng() % static_cast<uint64_t>(rowid + 1)));
            }
            m.expectSame();
            // remove in runs from random places until empty
            while (!m.entries.empty())
            {
                auto from = m.entries.lower_bound({randomKey(), INT64_MIN});
                for (int n = 0; n < 50 && from != m.entries.end(); ++n)
                {
                    m.tree.erase(m.tree.find(from->first, from->second));
                    from = m.entries.erase(from);
                }
                if (m.entries.size() % 1000 < 50) m.expectSame();
            }
            m.expectSame();
            EXPECT_EQ(m.tree.begin(), m.tree.end());
        }
        EXPECT_GT(hintsTaken, 100);
    }
}

// An index of few distinct keys (a category, a channel count) holds each
// entry as little more than its rowid, loaded in order or inserted at random,
// and rowids of every width up to the largest come back whole.
TEST(IndexTree, FewDistinctKeysCostLittleMoreThanTheirRowids)
{
    const int n = 50000;
    for (const bool shuffled : {false, true})
    {
        SCOPED_TRACE(shuffled ? "random inserts" : "loaded in order");
        Model m({1, -1});
        std::mt19937_64 rng(9);
        std::vector<std::pair<std::string, int64_t>> all;
        for (int i = 0; i < n; ++i)
        {
            // rowids spread over all 40 bits, the top ones among them
            const int64_t rowid = i % 10 == 0 ? IndexTree::maxRowid - i : static_cast<int64_t>(rng() & IndexTree::maxRowid);
            all.emplace_back(keyOf(i % 100 == 0 ? "stereo" : (i % 3 == 0 ? "mono" : "surround"), i % 2), rowid);
        }
        if (!shuffled) std::sort(all.begin(), all.end(), Model::Less{&m.directions});
        for (auto& e : all)
        {
            if (shuffled)
                ASSERT_EQ(m.tree.insert(e.first, e.second).second, m.entries.insert(e).second);
            else if (m.entries.insert(e).second)
                m.tree.insertBefore(m.tree.end(), e.first, e.second);
        }
        m.expectSame();
        // 5 bytes of rowid and a byte naming its key, and a leaf's share
        // (an entry took 13 bytes, its leaf's share beside it)
        const size_t perEntry = shuffled ? 12 : 9;
        EXPECT_LT(m.tree.memoryBytes(), m.entries.size() * perEntry) << m.tree.memoryBytes() << " for " << m.entries.size() << " entries";
        // removals from the middle of runs and across leaves
        for (size_t i = 0; i < static_cast<size_t>(n); i += 3) m.entries.erase(all[i]), m.tree.erase(m.tree.find(all[i].first, all[i].second));
        m.expectSame();
        for (int i = 0; i < 500; ++i) m.expectLowerBound(all[rng() % n].first, static_cast<int64_t>(rng() & IndexTree::maxRowid));
    }
}

// Many distinct keys coming and going in the same few leaves (each new key
// takes the place of one no entry names any more, or one packed away): the
// entries stay right and the leaves do not grow with the changes they have seen.
TEST(IndexTree, KeysThatComeAndGoInAFewLeavesStayRightAndSmall)
{
    Model m({1});
    std::mt19937 rng(13);
    size_t largest = 0;
    for (int i = 0; i < 200000; ++i)
    {
        // about 150 entries of 1,000 possible keys, in two or three leaves
        const std::string key = numberKey(2, static_cast<int>(rng() % 1000));
        const int64_t rowid = rng() % 2;
        if (m.entries.size() < 150 || rng() % 2 == 0)
            ASSERT_EQ(m.tree.insert(key, rowid).second, m.entries.insert({key, rowid}).second);
        else
        {
            auto victim = m.entries.lower_bound({key, 0});
            if (victim == m.entries.end()) victim = m.entries.begin();
            m.tree.erase(m.tree.find(victim->first, victim->second));
            m.entries.erase(victim);
        }
        if (i % 10000 == 0) m.expectSame();
        if (i >= 1000) largest = std::max(largest, m.tree.memoryBytes());
    }
    m.expectSame();
    // within a few times the same entries loaded in order
    IndexTree loaded(&m.directions);
    for (auto& e : m.entries) loaded.insertBefore(loaded.end(), e.first, e.second);
    EXPECT_LT(largest, loaded.memoryBytes() * 3) << largest << " against " << loaded.memoryBytes();
}

// A remembered leaf answers only for keys at it, at its front or just past
// its end, and not at all once a leaf has been freed.
TEST(IndexTree, AHintAnswersNearItsLeafAndGoesStaleWhenALeafIsFreed)
{
    Model m({1});
    for (int64_t i = 0; i < 1000; ++i) m.tree.insertBefore(m.tree.end(), keyOf("k", i * 10), i);
    auto at = m.tree.find(keyOf("k", 5000), 500);
    const IndexTree::Hint hint = m.tree.hintAt(at);
    IndexTree::Iterator near;
    struct Case
    {
        int64_t key;
        bool answers;
    };
    // full leaves of 64 from appending: entry 500 lies in the leaf of entries
    // 448-511; (4470, 0) goes before entry 447, the end of the leaf before
    for (const Case& c : {Case{5005, true}, Case{4475, true}, Case{4470, false}, Case{5115, true},
                          Case{4465, false}, Case{5125, false}, Case{0, false}, Case{99999, false}})
    {
        SCOPED_TRACE(c.key);
        const std::string key = keyOf("k", c.key);
        ASSERT_EQ(m.tree.lowerBoundNear(hint, key, 0, near), c.answers);
        if (c.answers) { EXPECT_EQ(near, m.tree.lowerBound(key, 0)); }
    }
    // emptying another leaf frees it: the hint is no longer read
    for (int64_t i = 0; i < 64; ++i) m.tree.erase(m.tree.begin());
    EXPECT_FALSE(m.tree.lowerBoundNear(hint, keyOf("k", 5005), 0, near));
    EXPECT_FALSE(m.tree.lowerBoundNear(m.tree.hintAt(m.tree.end()), keyOf("k", 5005), 0, near));
}

/** A key whose first value is one of many of mixed types (numbers of each
    width around the edges of a double's precision, strings sharing and not
    sharing their first 8 bytes, with zeros inside, object ids, null, NaN),
    then a number. */
std::string mixedKey(std::mt19937& rng)
{
    bson_t k;
    bson_init(&k);
    const int64_t big = (int64_t{1} << 53);
    switch (rng() % 12)
    {
        case 0: bson_append_int32(&k, "", 0, static_cast<int32_t>(rng() % 7) - 3); break;
        case 1: bson_append_int64(&k, "", 0, static_cast<int64_t>(rng() % 7) - 3); break;
        case 2: bson_append_double(&k, "", 0, (static_cast<double>(rng() % 13) - 6) / 2); break;
        case 3: bson_append_double(&k, "", 0, rng() % 2 == 0 ? -0.0 : std::nan("")); break;
        case 4: bson_append_int64(&k, "", 0, big + static_cast<int64_t>(rng() % 5) - 2); break;
        case 5: bson_append_double(&k, "", 0, static_cast<double>(big) + static_cast<double>(rng() % 3) * 2 - 2); break;
        case 6: bson_append_int64(&k, "", 0, rng() % 2 == 0 ? INT64_MAX - static_cast<int64_t>(rng() % 3) : INT64_MIN + static_cast<int64_t>(rng() % 3)); break;
        case 7:
        {
            static const std::string texts[] = {"", "a", "ab", "abcdefgh", "abcdefgh1", "abcdefgh2", "abcdefg",
                                                std::string("abc\0def", 7), std::string("abc\0", 4), "abd", "zzzzzzzzzzzz"};
            const std::string& t = texts[rng() % (sizeof texts / sizeof texts[0])];
            bson_append_utf8(&k, "", 0, t.data(), static_cast<int>(t.size()));
            break;
        }
        case 8:
        {
            bson_oid_t oid;
            for (int i = 0; i < 12; ++i) oid.bytes[i] = static_cast<uint8_t>(i < 7 ? 1 : rng() % 3);
            oid.bytes[rng() % 12] = static_cast<uint8_t>(rng() % 3);
            bson_append_oid(&k, "", 0, &oid);
            break;
        }
        case 9: bson_append_null(&k, "", 0); break;
        case 10: bson_append_bool(&k, "", 0, rng() % 2 == 0); break;
        default: bson_append_double(&k, "", 0, rng() % 2 == 0 ? INFINITY : -INFINITY); break;
    }
    bson_append_int32(&k, "", 0, static_cast<int32_t>(rng() % 3));
    std::string s(reinterpret_cast<const char*>(bson_get_data(&k)), k.len);
    bson_destroy(&k);
    return s;
}

// Searches decide most comparisons from a summary of the first value kept
// beside each entry; with first values of every kind, near the edges where a
// summary ties or a double rounds, the order is still the index's.
TEST(IndexTree, KeepsTheIndexOrderForFirstValuesOfEveryKind)
{
    for (const std::vector<int>& dirs : {std::vector<int>{1, 1}, std::vector<int>{-1, 1}})
    {
        SCOPED_TRACE(::testing::Message() << "first direction " << dirs[0]);
        Model m(dirs);
        std::mt19937 rng(11);
        for (int i = 0; i < 20000; ++i)
        {
            const std::string key = mixedKey(rng);
            const auto r = static_cast<int64_t>(rng() % 50);
            ASSERT_EQ(m.tree.insert(key, r).second, m.entries.insert({key, r}).second);
            if (i % 4 == 0)
            {
                auto victim = m.entries.lower_bound({mixedKey(rng), INT64_MIN});
                if (victim != m.entries.end())
                {
                    m.tree.erase(m.tree.find(victim->first, victim->second));
                    m.entries.erase(victim);
                }
            }
            if (i % 7 == 0) m.expectLowerBound(mixedKey(rng), static_cast<int64_t>(rng() % 50));
        }
        m.expectSame();
    }
}

// Entries that arrive in order (new _ids, an image being read) go in at the end.
TEST(IndexTree, AppendingInOrderKeepsEveryEntryFindable)
{
    Model m({1});
    for (int64_t i = 0; i < 20000; ++i)
    {
        const std::string key = keyOf("k", i);
        m.tree.insertBefore(m.tree.end(), key, i);
        m.entries.insert({key, i});
    }
    m.expectSame();
    for (int64_t i = 0; i < 20000; i += 37)
    {
        auto at = m.tree.find(keyOf("k", i), i);
        ASSERT_NE(at, m.tree.end());
        EXPECT_EQ(at.rowid(), i);
        m.expectLowerBound(keyOf("k", i), i + 1);
    }
    // a change in the middle of full leaves, then removals of every other
    for (int64_t i = 0; i < 20000; i += 2) ASSERT_TRUE(m.tree.insert(keyOf("k", i), i + 100000).second);
    for (int64_t i = 0; i < 20000; i += 2) m.entries.insert({keyOf("k", i), i + 100000});
    m.expectSame();
    for (int64_t i = 1; i < 20000; i += 2)
    {
        m.tree.erase(m.tree.find(keyOf("k", i), i));
        m.entries.erase({keyOf("k", i), i});
    }
    m.expectSame();
}

// Inserts that follow an order (ascending, descending, a run of equal keys
// growing at its end among other runs, rising values in a descending index
// after larger ones) fill their leaves as a load in order does, in every
// direction of a compound key, while random inserts keep the order too; every
// pattern then empties down to one leaf and takes entries again.
TEST(IndexTree, InsertsInAnOrderFillTheirLeavesAndEveryPatternKeepsTheOrder)
{
    struct Case
    {
        const char* name;
        bool ordered; // fills its leaves
        std::function<std::pair<std::string, int64_t>(int i, std::mt19937& rng)> entry;
    };
    const int n = 20000;
    const std::vector<Case> cases = {
        {"ascending", true, [](int i, std::mt19937&) { return std::make_pair(keyOf("path/" + std::to_string(100000 + i), 0), int64_t{i}); }},
        {"descending", true, [](int i, std::mt19937&) { return std::make_pair(keyOf("path/" + std::to_string(900000 - i), 0), int64_t{i}); }},
        {"runs of equal keys", true, [](int i, std::mt19937&) { return std::make_pair(keyOf("category-" + std::to_string(i % 7), 1), int64_t{i}); }},
        {"rising numbers after larger ones", true, [](int i, std::mt19937&) {
             // a few large values now and then, the rest rising below them
             return i % 1000 < 30 ? std::make_pair(numberKey(2, 1000000 + i), int64_t{i}) : std::make_pair(numberKey(2, i), int64_t{i});
         }},
        {"falling numbers before smaller ones", true, [](int i, std::mt19937&) {
             return i % 1000 < 30 ? std::make_pair(numberKey(2, -1000000 - i), int64_t{i}) : std::make_pair(numberKey(2, -i), int64_t{i});
         }},
        {"random", false, [](int i, std::mt19937& rng) { return std::make_pair(keyOf("id-" + std::to_string(rng() % 100000), static_cast<int64_t>(rng() % 3)), int64_t{i}); }},
        {"random with equal keys", false, [](int, std::mt19937& rng) { return std::make_pair(numberKey(1, static_cast<int>(rng() % 5)), static_cast<int64_t>(rng() % 3000)); }},
    };
    for (const std::vector<int>& dirs : {std::vector<int>{1, 1}, std::vector<int>{-1, 1}, std::vector<int>{1, -1}, std::vector<int>{-1, -1}})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.name << ", directions " << dirs[0] << "," << dirs[1]);
            Model m(dirs);
            std::mt19937 rng(5);
            for (int i = 0; i < n; ++i)
            {
                const auto e = c.entry(i, rng);
                ASSERT_EQ(m.tree.insert(e.first, e.second).second, m.entries.insert(e).second);
            }
            m.expectSame();
            for (int i = 0; i < 200; ++i)
            {
                const auto e = c.entry(static_cast<int>(rng() % n), rng);
                m.expectLowerBound(e.first, e.second);
            }
            if (c.ordered)
            {
                // against the same entries appended in order, which fill every leaf
                IndexTree loaded(&m.directions);
                for (auto& e : m.entries) loaded.insertBefore(loaded.end(), e.first, e.second);
                EXPECT_LT(m.tree.memoryBytes(), loaded.memoryBytes() * 6 / 5) << m.tree.memoryBytes() << " against " << loaded.memoryBytes();
            }
            // removed in random order down to empty, then filled again
            std::vector<std::pair<std::string, int64_t>> all(m.entries.begin(), m.entries.end());
            std::shuffle(all.begin(), all.end(), rng);
            for (size_t i = 0; i < all.size(); ++i)
            {
                auto at = m.tree.find(all[i].first, all[i].second);
                ASSERT_NE(at, m.tree.end());
                m.tree.erase(at);
                m.entries.erase(all[i]);
                if (i % 5000 == 0) m.expectSame();
            }
            m.expectSame();
            EXPECT_EQ(m.tree.begin(), m.tree.end());
            for (int i = 0; i < 500; ++i)
            {
                const auto e = c.entry(i, rng);
                ASSERT_EQ(m.tree.insert(e.first, e.second).second, m.entries.insert(e).second);
            }
            m.expectSame();
        }
}

// Trees of consecutive ranges joined end to end (as ranges restored side by
// side are): every size of either side, from empty to several levels, gives
// the entries of one tree, which then keeps taking changes anywhere; the
// joined levels stay as full as a load in order leaves them.
TEST(IndexTree, AppendedTreesHoldTheEntriesOfBothAndKeepWorking)
{
    for (const auto& sizes : std::vector<std::pair<int, int>>{{0, 0}, {0, 500}, {500, 0}, {1, 1}, {3, 70}, {70, 3}, {64, 64}, {5000, 1}, {1, 5000}, {9000, 100000}})
    {
        SCOPED_TRACE(std::to_string(sizes.first) + " + " + std::to_string(sizes.second));
        Model m({1});
        IndexTree other(&m.directions);
        for (int64_t i = 0; i < sizes.first + sizes.second; ++i)
        {
            const std::string key = keyOf("k", i / 3);
            (i < sizes.first ? m.tree : other).insertBefore((i < sizes.first ? m.tree : other).end(), key, i);
            m.entries.insert({key, i});
        }
        m.tree.append(other);
        EXPECT_TRUE(other.empty());
        EXPECT_EQ(other.begin(), other.end());
        m.expectSame();
        for (int64_t i = 0; i < sizes.first + sizes.second; i += 97) m.expectLowerBound(keyOf("k", i / 3), i + 1);
        // changes before, between and after the joined parts; the emptied
        // tree takes entries again
        for (int64_t i = 0; i < sizes.first + sizes.second; i += 7)
        {
            ASSERT_TRUE(m.tree.insert(keyOf("k", i / 3), -i - 1 + 1000000000).second);
            m.entries.insert({keyOf("k", i / 3), -i - 1 + 1000000000});
        }
        for (int64_t i = 1; i < sizes.first + sizes.second; i += 2)
        {
            m.tree.erase(m.tree.find(keyOf("k", i / 3), i));
            m.entries.erase({keyOf("k", i / 3), i});
        }
        m.expectSame();
        other.insertBefore(other.end(), keyOf("k", 1), 1);
        EXPECT_EQ(other.size(), 1u);
    }
}

} // namespace
} // namespace docserver::test
