/*
 * Answers questions about single rows from a map keyed by sound id and fills that map a block at a
 * time. The three public look-ups all go through answerFor(), which calls askForBlock() only when
 * the row's id is missing from the map. askForBlock() first enters a default answer for each new
 * id and then overwrites it with what the query returns, so an id counts as known whether or not
 * the query succeeds. Only clearing the map makes it ask again.
 */
#include "ResultsCloudLookups.h"

#include "DatabaseFieldNames.h"
#include "MarlDatabase.h"
#include "MarlLogger.h"
#include "SoundDocument.h"
#include "driver/BsonBuilder.h"
#include "sound/MarlSound.h"

#include <chrono>

namespace
{
using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_array;
using bsoncxx::builder::basic::make_document;

// A paint never waits long for a pooled client; without one the block counts
// as not found until the next invalidation.
constexpr std::chrono::milliseconds clientWait { 100 };
} // namespace

int ResultsCloudLookups::colourTagOf (MarlDatabase* database, const SoundResultList& results, int row)
{
    return answerFor (database, results, row).colourTag;
}

// An empty collection id is answered with false before any look-up, so it costs no query.
bool ResultsCloudLookups::belongsTo (MarlDatabase* database, const SoundResultList& results, int row, const juce::String& collectionId)
{
    return collectionId.isNotEmpty() && answerFor (database, results, row).collections.contains (collectionId);
}

// The answer is dropped on purpose; what counts is that the block is in the map afterwards.
void ResultsCloudLookups::prepare (MarlDatabase* database, const SoundResultList& results, int row)
{
    answerFor (database, results, row);
}

// This is also how rows whose query failed, or that had no client, get another try.
void ResultsCloudLookups::invalidate()
{
    JUCE_ASSERT_MESSAGE_THREAD
    answers.clear();
}

// The reference points into the map and holds until the map is next cleared, by invalidate() or by
// a later look-up that passes maxAnswers; callers should read it at once and not keep it.
const ResultsCloudLookups::Answer& ResultsCloudLookups::answerFor (MarlDatabase* database, const SoundResultList& results, int row)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (database == nullptr)
        return none;

    juce::String id;
    {
        // The lock covers only the range check and the copying of the id, so it is free again
        // before askForBlock() takes it for itself and then waits for the server.
        const juce::ScopedLock sl (results.getLock());
        if (! juce::isPositiveAndBelow (row, results.size()))
            return none;
        const auto& sound = results.getReference (row);
        if (! sound.isCloudSound())
            return none;
        id = sound.getSoundId();
    }

    auto found = answers.find (id);
    if (found == answers.end())
    {
        askForBlock (database, results, row);
        // Searched again because the earlier iterator was end(). The id can still be missing if
        // the results changed between the two locks, and then the row counts as having no answer.
        found = answers.find (id);
    }
    return found != answers.end() ? found->second : none;
}

void ResultsCloudLookups::askForBlock (MarlDatabase* database, const SoundResultList& results, int row)
{
    // Clearing comes before the new ids go in, so the block being asked for is never dropped. The
    // check is made before adding, so the map can grow to 20000 + 50 entries.
    if (answers.size() > maxAnswers)
        answers.clear();

    // Every cloud row of the block not known yet starts as "nothing found",
    // so a failed query is not repeated at every paint.
    bsoncxx::builder::basic::array ids;
    int asked = 0;
    {
        const juce::ScopedLock sl (results.getLock());
        // Rounds down to the start of the block: row 73 gives 73 - 23 = 50, so rows 50 to 99 are
        // read, or fewer at the end of the list.
        const int first = row - row % blockSize;
        const int end = juce::jmin (results.size(), first + blockSize);
        for (int i = first; i < end; ++i)
        {
            const auto& sound = results.getReference (i);
            if (! sound.isCloudSound())
                continue;
            const auto id = sound.getSoundId();
            // emplace() leaves an existing entry alone, so known answers survive and an id that
            // occurs twice in the block is asked for once.
            if (answers.emplace (id, Answer()).second)
            {
                ids.append (id.toStdString());
                ++asked;
            }
        }
    }
    // Reached when the results changed after answerFor() read the id and the block holds no
    // unknown cloud row any more.
    if (asked == 0)
        return;

    ++queries;
    auto& logger = MarlLogger::getInstance();
    auto client = database->acquireClient (clientWait);
    if (! client)
    {
        logger.logError ("ResultsCloudLookups:", "No database client free; colour tags and target marks of cloud rows not read.");
        return;
    }

    try
    {
        const auto userId = database->getAccount().getUserId().toStdString();
        // Both conditions must hold: the document belongs to the signed-in user or to "system",
        // and its id is one of the block's. extract() moves the ids out of the builder, which must
        // not be used for them afterwards.
        const auto filter = make_document (
            kvp ("$and", make_array (make_document (kvp ("$or", make_array (make_document (kvp ("userId", userId)),
                                                                            make_document (kvp ("userId", "system"))))),
                                     make_document (kvp ("marlUUID", make_document (kvp ("$in", ids.extract())))))));
        mongocxx::options::find options;
        // Fetches just the fields read below; a further field in Answer needs its name added here.
        options.projection = make_document (kvp ("marlUUID", 1), kvp ("userFlagIndex", 1), kvp ("userLib", 1));

        // Ids whose colour tag is already set. A sound can have several documents: the first
        // decides the tag, while the collections of all of them are merged.
        juce::StringArray seen;
        auto sounds = (**client)[database->getCurrentDatabaseName().toStdString()]["sounds"];
        for (const auto& document : sounds.find (filter.view(), options))
        {
            const auto record = SoundDocument::readRecord (document);
            const auto id = record.getProperty (metadata::uuid).toString();
            auto answer = answers.find (id);
            if (answer == answers.end())
                continue;

            // The first document of a sound gives its colour tag, as a
            // single look-up of it would.
            if (! seen.contains (id))
            {
                seen.add (id);
                // A missing tag converts to 0, which keeps a sound found without a tag apart from
                // one not found, still at -1.
                answer->second.colourTag = static_cast<int> (record.getProperty (metadata::userFlagIndex));
            }

            // The field may hold a list or a single value; both end up in the same array, and an
            // empty value adds nothing.
            const auto lists = record.getProperty (metadata::userLib);
            if (const auto* array = lists.getArray())
            {
                for (const auto& element : *array)
                    answer->second.collections.addIfNotAlreadyThere (element.toString());
            }
            else if (lists.toString().isNotEmpty())
            {
                answer->second.collections.addIfNotAlreadyThere (lists.toString());
            }
        }
    }
    catch (const mongocxx::exception& e)
    {
        // The cursor can fail partway through; answers already filled in stay, and the other ids
        // keep their defaults.
        logger.logError ("ResultsCloudLookups:", "Colour tags and target marks of cloud rows not read: " + juce::String (e.what()));
    }
}
