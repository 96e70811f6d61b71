#pragma once

#include <sound/MarlSound.h>

#include <vector>

/** The records of one batch run. The records it is given share their trees
    with the search results, which the results table reads on the message
    thread under the results' lock; the batch thread therefore never touches
    them itself. take() makes a private copy of a row's record under that
    lock, the operation reads and changes the copy as it likes, and publish()
    carries the fields the operation changed into the shared record, again
    under the lock. Batch thread only. */
class BatchRecords
{
public:
    /** lock: the results' lock, or nullptr when the records are shared with
        no one. */
    BatchRecords (std::vector<MarlSound> sharedRecords, const juce::CriticalSection* lock);

    size_t size() const noexcept { return shared.size(); }

    /** A fresh private copy of row i's record; stays valid until the next
        take (i). */
    MarlSound& take (size_t i);

    /** Row i's private copy as the operation left it. */
    MarlSound& operator[] (size_t i) noexcept { return copies[i]; }

    /** Sets in row i's shared record every field that its copy changed since
        take (i) (the operations only set fields). */
    void publish (size_t i);

private:
    std::vector<MarlSound> shared;
    std::vector<MarlSound> copies;
    std::vector<juce::ValueTree> before; // each copy as take() made it
    juce::CriticalSection unshared;      // the lock when no one else has the records
    const juce::CriticalSection& lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchRecords)
};
