#include "MarlSearchManager.h"

#include <MarlLogger.h>
#include <Remapper.h>
#include <DatabaseFieldNames.h>

MarlSearchManager::~MarlSearchManager()
{
    // The path remapper's thread walks this manager's results: it ends
    // before they go, so it never locks or reads a freed list.
    if (remapper != nullptr && remapper->updater.results.load() == &results)
    {
        remapper->updater.stopThread (2000);
        remapper->updater.results = nullptr;
    }
    sources.clear();
}

Remapper& MarlSearchManager::getRemapper()
{
    if (remapper == nullptr)
        remapper = Remapper::getInstance();
    return *remapper;
}

void MarlSearchManager::resetSearchQuery (Search::Query newQuery)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock sl (resetLock);

    started = false;
    query = std::move (newQuery);
    requestHash = juce::Uuid().toString();
    // The old rows are freed once the new query's first answer has been
    // handed on, not here nor right after this message: freeing every
    // record's tree keeps the message thread busy, and the search pool's
    // thread, woken on the same core, often cannot start the new query's
    // find until the message thread goes idle. Rows still waiting from a
    // query that never got an answer go now.
    // The new query's arrays are those of an earlier query, emptied with
    // their room kept, when there are some: taking that room at the first
    // answer (tens of megabytes) costs about a tenth of a millisecond.
    freeRetiredRows();
    retiredRows = spareRows != nullptr ? std::move (spareRows) : std::make_shared<RetiredRows>();
    results.swapWith (retiredRows->rows);
    deliveredIds.swapWith (retiredRows->ids);
    deliveredSet.clear();

    auto& updater = getRemapper().updater;
    updater.paused = true;
    updater.index = 0;
    updater.limit = -1;

    for (auto* source : sources)
    {
        auto copy = query;
        for (auto i = static_cast<int> (copy.filters.size()) - 1; i >= 0; --i)
        {
            const auto& f = copy.filters[(size_t) i];
            if (f.sourceId != source->sourceId && f.sourceId != Search::SourceId::All)
                copy.filters.erase (copy.filters.begin() + i);
        }
        source->cancelSearch();
        source->query = std::move (copy);
        source->finished = false;
    }
}

void MarlSearchManager::getNextBlock (int)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool firstRequest = ! started;
    if (firstRequest)
    {
        started = true;
        for (auto* l : listeners)
            l->startingNewSearch (query);
    }

    MarlSearchSource* localSource = nullptr;
    for (auto* source : sources)
        if (source->sourceId == Search::SourceId::Local)
            localSource = source;

    bool anyEnabled = false;
    for (auto* source : sources)
    {
        if (! source->enabled)
            continue;
        anyEnabled = true;
        if (source->finished)
            continue;

        juce::WeakReference<MarlSearchManager> self (this);
        const auto hash = requestHash;
        source->getNextBlock (blockSize, [self, source, firstRequest, localSource, hash] (int status, juce::Array<MarlSound> sounds) {
            if (auto* manager = self.get())
                manager->handleAnswer (status, std::move (sounds), source, firstRequest, localSource, hash);
        });
    }

    if (! anyEnabled)
        for (auto* l : listeners)
            l->searchResultsReady ({}, this);
}

void MarlSearchManager::handleAnswer (int status, juce::Array<MarlSound> sounds, MarlSearchSource* source, bool firstRequest,
                                      MarlSearchSource* localSource, const juce::String& hash)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool sourceExists = source != nullptr && sources.contains (source);
    // Any answer of the current query lets the old rows go, once it has been handled.
    if (hash == requestHash)
        freeRetiredRows();
    if (status > 0 || ! sourceExists)
    {
        MarlLogger::getInstance().logWarning ("MarlSearchManager::getNextBlock:", "An error occurred: response status: " + juce::String (status));
        return;
    }
    if (hash != requestHash)
    {
        MarlLogger::getInstance().logWarning ("MarlSearchManager::getNextBlock:", "request hash does not match but was not cancelled!");
        return;
    }

    {
        const juce::ScopedLock rl (results.getLock());
        // Room for many rows is taken at the first answer of a search: it is
        // only address space until rows are written into it, while growing
        // the arrays later would move every row inside one block's append
        // (over 100 ms at a million rows).
        const int needed = juce::jmax (results.size() + sounds.size(), reservedRows);
        results.ensureStorageAllocated (needed);
        deliveredIds.ensureStorageAllocated (needed);
        for (auto& sound : sounds)
        {
            sound.setProperty (metadata::sourceId, source->sourceId);
            const auto id = sound.getProperty (metadata::uuid).toString();
            // A sound without an id cannot be told apart from another: it
            // is always shown and never counts as delivered.
            if (id.isNotEmpty())
            {
                if (! deliveredSet.insert (id))
                    continue;
                deliveredIds.add (id);
            }
            results.add (std::move (sound));
        }
    }

    // The list itself, not a copy: a copy per listener and block costs time
    // in proportion to everything shown so far.
    for (auto* l : listeners)
        l->searchResultsReady (results, this);

    if (firstRequest && source == localSource && sources.contains (localSource))
        startPathRemapper();
}

void MarlSearchManager::freeRetiredRows()
{
    if (retiredRows == nullptr)
        return;
    // Emptied, the arrays keep their room for the next query (unless the
    // spare ones already have room: those of a query that got no answer
    // have none).
    juce::WeakReference<MarlSearchManager> self (this);
    juce::MessageManager::callAsync ([self, rows = std::move (retiredRows)] {
        rows->rows.clearQuick();
        rows->ids.clearQuick();
        auto* manager = self.get();
        if (manager != nullptr
            && (manager->spareRows == nullptr || manager->spareRows->rows.getRawDataPointer() == nullptr))
            manager->spareRows = rows;
    });
    retiredRows = nullptr;
}

void MarlSearchManager::startPathRemapper()
{
    auto& updater = getRemapper().updater;
    updater.index = 0;
    updater.limit = minimumResults;
    updater.results = &results;
    updater.paused = false;
    updater.notify();
    if (! updater.isThreadRunning())
        updater.startThread();
}
