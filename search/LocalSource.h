#pragma once

#include "CloudSoundRefresher.h"
#include "MarlSearchSource.h"

#include <Mongo.h>

class FindSoundsAsyncJob;
class MarlDatabase;

/** The search source of the local catalogue. Each block is read by one
    FindSoundsAsyncJob on the database object's one-thread search pool,
    which keeps its cursor between blocks (up to 100000 documents a query).
    Cloud sounds of a block are refreshed from the web API before the block
    is answered. Message thread only.

    Answers: 0 a block (fewer sounds than asked: the last one), 1 nothing
    this time (database not ready, another block in flight, or stopped),
    2 no web API client. */
class LocalSource : public MarlSearchSource
{
public:
    /** Neither is owned; either may be null. */
    LocalSource (CloudSoundRefresher* apiClient, MarlDatabase* database);
    ~LocalSource() override;

    void getNextBlock (int blockSize, BlockCallback callback) override;
    void cancelSearch() override;

    /** The sort of a query: by text score when asked for and a text
        condition was built and no field is chosen, else the chosen field,
        else none. */
    static bsoncxx::document::value chooseSort (const Search::Sort& sort, bool hasTextCondition, bool scoreTextSearchResults);

    /** Copies every non-void property of each refreshed sound onto the
        first pending sound with the same id (when that id was asked for). */
    static void mergeRefreshed (juce::Array<MarlSound>& pending, const juce::Array<MarlSound>& refreshed, const juce::StringArray& ids);

    TimerDeleteThreadJobBase* refreshJob = nullptr;
    FindSoundsAsyncJob* searchJob = nullptr;
    CloudSoundRefresher* apiClient;
    MarlDatabase* database;
    juce::Array<MarlSound> pendingBlock;

private:
    void receiveBlock (int status, juce::Array<MarlSound> sounds, int blockSize, const BlockCallback& callback);
    void answerPending (int blockSize, const BlockCallback& callback);

    /** Tells answers of a cancelled block from current ones. */
    int serial = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LocalSource)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalSource)
};
