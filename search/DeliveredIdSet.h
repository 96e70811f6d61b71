#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <string_view>
#include <unordered_set>

/** The ids of the sounds a search has delivered, for the search manager's
    check that a sound is shown once.

    A single hash set of a million ids rehashes all of them when it grows,
    inside the append of one block of 50. Here the ids are spread over 256
    small sets by the top bits of their hash, each keeping the hash beside
    its id, and the sets start at different sizes so that they do not all
    grow in the same block: a growth moves a few thousand ids and hashes
    none again.

    Not thread-safe; the search manager uses it on the message thread. */
class DeliveredIdSet
{
public:
    DeliveredIdSet()
    {
        // Spread over an octave of bucket counts, the shards reach their
        // growth points at different totals.
        for (size_t i = 0; i < shards.size(); ++i)
            shards[i].reserve (256 + i);
    }

    /** Adds the id; false when it was there already. */
    bool insert (const juce::String& id)
    {
        const auto hash = std::hash<std::string_view>() (std::string_view (id.toRawUTF8(), id.getNumBytesAsUTF8()));
        return shards[hash >> (8 * sizeof (size_t) - 8)].insert ({ id, hash }).second;
    }

    /** Forgets every id (the sets keep their sizes). */
    void clear()
    {
        // Clearing a set wipes its whole bucket table, also when it holds
        // nothing: a search of a few ids leaves most shards empty.
        for (auto& shard : shards)
            if (! shard.empty())
                shard.clear();
    }

    size_t size() const noexcept
    {
        size_t total = 0;
        for (const auto& shard : shards)
            total += shard.size();
        return total;
    }

private:
    struct Entry
    {
        juce::String id;
        size_t hash;
        bool operator== (const Entry& other) const noexcept { return hash == other.hash && id == other.id; }
    };

    struct EntryHash
    {
        size_t operator() (const Entry& entry) const noexcept { return entry.hash; }
    };

    std::array<std::unordered_set<Entry, EntryHash>, 256> shards;
};
