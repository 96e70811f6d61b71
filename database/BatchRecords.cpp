/*
 * Isolates a batch run from records that another thread reads: each row is copied under the lock,
 * changed freely, then compared with a snapshot so that only altered fields are written back.
 */
#include "BatchRecords.h"

BatchRecords::BatchRecords (std::vector<MarlSound> sharedRecords, const juce::CriticalSection* resultsLock)
    : shared (std::move (sharedRecords)),
      copies (shared.size()),
      before (shared.size()),
      lock (resultsLock != nullptr ? *resultsLock : unshared)
{
}

MarlSound& BatchRecords::take (size_t i)
{
    {
        const juce::ScopedLock sl (lock);
        copies[i] = MarlSound (shared[i]); // the copy constructor copies the tree
    }
    // Made outside the lock, since the copy is already private; a deep copy, so later edits do not
    // reach the snapshot.
    before[i] = copies[i].hasTree() ? copies[i].getMetadataTree().createCopy() : juce::ValueTree();
    return copies[i];
}

void BatchRecords::publish (size_t i)
{
    const auto& after = copies[i].getMetadataTree();
    if (! after.isValid())
        return;

    std::vector<std::pair<juce::Identifier, juce::var>> changed;
    for (int p = 0; p < after.getNumProperties(); ++p)
    {
        const auto name = after.getPropertyName (p);
        const auto* old = before[i].getPropertyPointer (name);
        // The type counts too: 5 turned into "5" is a change.
        if (old == nullptr || ! old->equalsWithSameType (after[name]))
            changed.emplace_back (name, after[name]);
    }
    if (changed.empty())
        return;

    const juce::ScopedLock sl (lock);
    for (const auto& [name, value] : changed)
        shared[i].setProperty (name, value);
}
