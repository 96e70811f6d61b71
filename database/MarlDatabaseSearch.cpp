// The database object's services of the sound search: the search history's
// storage, the autocomplete requests and thread, the batch thread's repeated
// messages and the searches log's removal at start.

#include "MarlDatabase.h"

#include "BatchThread.h"
#include "DatabaseLog.h"

#include <DatabaseFieldNames.h>
#include <Options.h>
#include <ResourceUtilities.h>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;

// Has to run before the first search: canStartFind answers false and continueFind does nothing
// until searchJobPool exists. The listener added here is how autocomplete results come back,
// through changeListenerCallback.
void MarlDatabase::initSearchServices()
{
    ResourceUtilities::getLogDirectory().getChildFile ("searches.log").deleteFile();
    searchJobPool = std::make_unique<TimerDeleteThreadPool> (1);
    // The option is read once here and kept; optionChanged refreshes the copy, so autocompleteKick
    // need not ask Options on each tick.
    autocompleteEnabled = Options::autocompleteEnabled();
    autocompleteThread.changeBroadcaster.addChangeListener (this);
    if (auto* options = Options::getInstance())
        options->addOptionListener (this);
}

// The whole history is one document of the "misc" collection, its entries joined with "|": "kick"
// and "snare" are stored as "kick|snare". Without a connection nothing is written and the list
// stays in memory.
void MarlDatabase::writeSearchHistory()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* c = messageThreadClient();
    if (c == nullptr)
        return;
    try
    {
        const auto key = misc::key.toString().toStdString();
        mongocxx::options::replace upsert;
        // The first write finds no document to replace and inserts one; later writes replace that
        // same document.
        upsert.upsert = true;
        (*c)[getCurrentDatabaseName().toStdString()]["misc"].replace_one (
            make_document (kvp (key, misc::searchHistory.toString().toStdString())),
            make_document (kvp (key, misc::searchHistory.toString().toStdString()),
                           kvp (misc::value.toString().toStdString(), searchHistory.joinIntoString ("|").toStdString())),
            upsert);
    }
    catch (const mongocxx::exception& e)
    {
        mongoFailure (e, true);
    }
}

// Only notes the request; autocompleteKick starts the lookup. A newer text replaces one not yet
// served, so "k", "ki" and "kic" typed between two ticks cost a single lookup, for "kic".
void MarlDatabase::requestAutocomplete (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    autocompleteText = text;
    autocompleteRequested = true;
}

void MarlDatabase::autocompleteKick()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The last run has told its result before it returns: until its thread
    // has ended it cannot be started again (startThread would do nothing and
    // the request would be lost), so the request waits for a later tick.
    if (! autocompleteRequested || autocompleteBusy || autocompleteThread.isThreadRunning())
        return;
    // Cleared before the option is looked at: a request made while autocomplete is off is dropped,
    // not answered when it is switched on later.
    autocompleteRequested = false;
    if (! autocompleteEnabled)
        return;

    if (autocompleteText.isEmpty())
    {
        // An empty text needs no lookup; listeners are still told, so that they can drop the
        // completions of the previous text.
        autocompleteResults.clear();
        autocompleteBroadcaster.sendChangeMessage();
        return;
    }

    // Stays set until changeListenerCallback has taken the results. The thread's fields below are
    // filled in only while it is not running.
    autocompleteBusy = true;
    autocompleteThread.setConnection (buildProbeConnectionString (portUsedForMongod.load(), mongoTimeoutMs, mongoTimeoutMs));
    autocompleteThread.databaseName = getCurrentDatabaseName();
    autocompleteThread.prefix = autocompleteText;
    autocompleteThread.startThread();
}

void MarlDatabase::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &autocompleteThread.changeBroadcaster)
    {
        autocompleteResults = autocompleteThread.results;
        // From here autocompleteKick may start the thread again. A text requested during the run
        // is still marked in autocompleteRequested and is served then.
        autocompleteBusy = false;
        DatabaseLog::verbose ("MarlDatabase::changeListenerCallback:", "Autocomplete: " + juce::String (autocompleteResults.size()) + " completions");
        autocompleteBroadcaster.sendChangeMessage();
        return;
    }
    // The batch thread's two messages are passed on through the database's own broadcasters, so
    // listeners need not know the current thread object. The cast gives null when there is no
    // batch thread.
    if (auto* thread = dynamic_cast<BatchThread*> (batchThread.get()))
    {
        if (source == &thread->firstChangeBroadcaster)
            firstBatchBroadcaster.sendChangeMessage();
        else if (source == &thread->secondChangeBroadcaster)
            secondBatchBroadcaster.sendChangeMessage();
    }
}

void MarlDatabase::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    if (key == Options::optionAutocompleteEnabled)
        autocompleteEnabled = Options::autocompleteEnabled();
}

bool MarlDatabase::canStartFind() const
{
    return initState.load() > initStateWaitingMemoryAdjustment && getCurrentDatabaseName().isNotEmpty() && searchJobPool != nullptr;
}

// The search before must have been given up with stopFind first. currentSearchJob is a plain
// pointer that continueFind and stopFind use to reach the job; it does not own it.
TimerDeleteThreadJobBase* MarlDatabase::startFind (std::unique_ptr<TimerDeleteThreadJobBase> job)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (currentSearchJob == nullptr && searchJobPool != nullptr);
    auto* handle = job.release(); // owned by the search pool from here on
    currentSearchJob = handle;
    searchJobPool->addTimerDeleteJob (handle);
    return handle;
}

// Runs the same job object again instead of making a new one; after stopFind there is no current
// job and the call does nothing.
void MarlDatabase::continueFind()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentSearchJob != nullptr && searchJobPool != nullptr)
        searchJobPool->runJobAgain (currentSearchJob);
}

void MarlDatabase::stopFind()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentSearchJob == nullptr)
        return;
    // The job is asked to exit and not waited for. It may still be running when the pointer is
    // cleared, which is why isSearchBusy also counts the pool's jobs.
    currentSearchJob->signalJobShouldExit();
    currentSearchJob = nullptr;
}
