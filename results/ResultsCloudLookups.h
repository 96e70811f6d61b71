#pragma once

#include "sound/SoundResultList.h"

#include <juce_core/juce_core.h>

#include <unordered_map>

class MarlDatabase;

/** What the table shows of cloud rows that only the library database knows:
    their colour tag and the collections they belong to (for the target
    column). A cloud record carries neither, so each tag and target cell
    used to ask the server at every paint.

    Here the cloud rows of a row's block (the search's 50 rows) are looked up
    together, with one query, the first time one of them is needed; the
    answers are kept until invalidate(). The panel looks the block up while
    it refreshes the cells, so a paint only reads the answers. The owner
    invalidates on a new search, after a colour tag was written and whenever
    the table is brought up to date (the controller does that after a change
    of the target or of its members).

    The answers are those of MarlDatabase::getUserFlagIndex and
    findUserDocumentById: the signed-in user's or the system's documents of
    the sound; the colour tag of the first one (0 when it has none, -1 when
    there is none); a failed query counts as nothing found (and is logged).

    Message thread only. The results are read under their lock, which is not
    held while the server is asked. */
class ResultsCloudLookups
{
public:
    /** The colour tag of the cloud record at row (-1 for none), looked up
        with its block when not known yet. */
    int colourTagOf (MarlDatabase* database, const SoundResultList& results, int row);
    /** Whether the cloud record at row belongs to the collection, looked up
        with its block when not known yet. */
    bool belongsTo (MarlDatabase* database, const SoundResultList& results, int row, const juce::String& collectionId);
    /** Looks the block of row up now when row is a cloud record not known yet. */
    void prepare (MarlDatabase* database, const SoundResultList& results, int row);

    /** Forgets every answer; the next use asks again. */
    void invalidate();

    /** Queries sent to the server so far (for tests and benchmarks). */
    int getQueryCount() const noexcept { return queries; }

    static constexpr int blockSize = 50;
    /** More answers than this are dropped all at once before the next query. */
    static constexpr size_t maxAnswers = 20000;

private:
    struct Answer
    {
        int colourTag = -1;
        juce::StringArray collections;
    };

    const Answer& answerFor (MarlDatabase* database, const SoundResultList& results, int row);
    void askForBlock (MarlDatabase* database, const SoundResultList& results, int row);

    std::unordered_map<juce::String, Answer> answers;
    int queries = 0;
    const Answer none;
};
