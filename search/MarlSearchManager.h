#pragma once

#include "DeliveredIdSet.h"
#include "MarlSearchListener.h"
#include "MarlSearchSource.h"

#include <sound/SoundResultList.h>

class Remapper;

/** The current search: its query, the results merged from every source and
    the sources themselves. resetSearchQuery installs a query; each
    getNextBlock asks every enabled, unfinished source for 50 more. Answers
    of older queries are dropped, sounds already delivered are skipped, and
    the listeners get the whole list after each answer.

    Message thread, except `results`, which worker threads (the path
    remapper's updater, batch operations) read under its own lock. */
class MarlSearchManager
{
public:
    MarlSearchManager() = default;
    /** Deletes the sources. */
    ~MarlSearchManager();

    /** Installs the query, forgets all results, pauses the path remapper's
        updater and hands every source its copy (cancelling what it was doing). */
    void resetSearchQuery (Search::Query newQuery);
    /** Asks every enabled, unfinished source for its next block (the
        argument is not used). */
    void getNextBlock (int unused = 0);

    void addListener (MarlSearchListener* listener) { listeners.addIfNotAlreadyThere (listener); }
    void removeListener (MarlSearchListener* listener) { listeners.removeFirstMatchingValue (listener); }

    /** The block size asked of every source. */
    static constexpr int blockSize = 50;
    /** Rows the result arrays hold before they first grow (see handleAnswer). */
    static constexpr int reservedRows = 1 << 21;

    SoundResultList results;
    Search::Query query;
    int minimumResults = 50;
    juce::String requestHash;
    bool started = false;
    juce::Array<MarlSearchListener*> listeners;
    juce::OwnedArray<MarlSearchSource> sources;
    /** The sound ids already appended since the last reset. */
    juce::StringArray deliveredIds;
    juce::CriticalSection resetLock;

    /** The path remapper whose updater follows the results; the singleton
        when not set before the first search. */
    Remapper* remapper = nullptr;

private:
    void handleAnswer (int status, juce::Array<MarlSound> sounds, MarlSearchSource* source, bool firstRequest,
                       MarlSearchSource* localSource, const juce::String& hash);
    void startPathRemapper();
    Remapper& getRemapper();
    /** Frees the retired rows from a message of their own, after the one
        being handled; their emptied arrays become the spare ones. */
    void freeRetiredRows();

    struct RetiredRows
    {
        SoundResultList rows;
        juce::StringArray ids;
    };
    /** The rows of the last query, kept until the current one's first answer. */
    std::shared_ptr<RetiredRows> retiredRows;
    /** Empty arrays of an earlier query, with their room, for the next reset. */
    std::shared_ptr<RetiredRows> spareRows;

    /** Fast membership of deliveredIds. */
    DeliveredIdSet deliveredSet;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarlSearchManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlSearchManager)
};
