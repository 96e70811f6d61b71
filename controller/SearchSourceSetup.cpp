/*
 * Fills the search manager's source list: the local source first, then one cloud source for each
 * catalogue. Offline, the catalogues come from the stored collections within the same call.
 * Otherwise a web request is sent, and its answer either appends the sources and searches again or
 * schedules another request. Replies and timers can arrive after this object has gone, so each
 * holds a shared flag and tests it before touching any member.
 */
#include "SearchSourceSetup.h"

#include "CloudSource.h"
#include "CollectionCache.h"
#include "CollectionsComponent.h"
#include "LocalSource.h"
#include "MarlDatabase.h"
#include "MarlLogger.h"
#include "MarlSearchManager.h"
#include "OfflineMode.h"
#include "SearchConstants.h"

// The first delay is declared before the next one in the class, so its default value is already
// set when it is copied here.
SearchSourceSetup::SearchSourceSetup (Parts p) : parts (p), nextRetryDelayMs (firstRetryDelayMs)
{
}

SearchSourceSetup::~SearchSourceSetup()
{
    *alive = false;
}

void SearchSourceSetup::adjustSearchSourcesFromAuth()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& sources = parts.manager.sources;
    // Removes from the end, so the remaining indices stay valid.
    for (int i = sources.size(); --i >= 0;)
        sources.remove (i);

    auto* local = new LocalSource (&parts.refresher, &parts.database);
    local->sourceId = Search::SourceId::Local;
    sources.add (local);

    if (OfflineMode::isOffline())
    {
        // Offline, the sources are added without starting a search.
        appendCloudSources (storedCloudSources (parts.database), false);
        parts.collectionCache.syncCollections();
        return;
    }
    // A new sign-in starts again from the short wait, whatever earlier failures had raised it to.
    nextRetryDelayMs = firstRetryDelayMs;
    requestUserCollections();
}

juce::Array<SourceInfo> SearchSourceSetup::storedCloudSources (MarlDatabase& database)
{
    juce::Array<SourceInfo> result;
    if (! database.storeIsConnected())
        return result;
    juce::StringArray seen;
    for (const auto& collection : database.getUserCollections())
    {
        const auto id = collection.sourceId();
        // Stored ids of A, Local, A, B give A, B: the local source is added separately, and a
        // catalogue with several collections needs one source.
        if (id.isEmpty() || id == Search::SourceId::Local || seen.contains (id))
            continue;
        seen.add (id);
        SourceInfo info;
        info.setId (id);
        info.setUrl ({});
        info.setSupportedOps ({});
        result.add (info);
    }
    return result;
}

void SearchSourceSetup::requestUserCollections()
{
    ++userCollectionsRequests;
    // The closure shares ownership of the flag, so the flag can still be read after the destructor
    // has set it to false; this must not be used before that test.
    parts.client.getUserCollections ([this, guard = alive] (UserCollectionsResponseInfo info, HoltApiClient::ResponseStatus status) {
        if (*guard)
            userCollectionsArrived (info, status);
    });
}

void SearchSourceSetup::userCollectionsArrived (const UserCollectionsResponseInfo& info, HoltApiClient::ResponseStatus status)
{
    // True for the first answer, whether success or failure, so the collection sync does not wait
    // for a retry to succeed and is not started again by one.
    const bool first = ! firstAnswerSeen;
    firstAnswerSeen = true;
    if (status == HoltApiClient::ResponseStatus::Success)
    {
        juce::Array<SourceInfo> sources;
        for (const auto& child : info.sources)
            sources.add (SourceInfo (child));
        appendCloudSources (sources, true);
    }
    else
    {
        // A failure at start-up would leave the cloud out of every search
        // until the next start: the request is made again later.
        MarlLogger::getInstance().logWarning ("MarlComponent::searchInit:",
                                              "User collections request failed (" + juce::String ((int) status) + "); asking again in "
                                                  + juce::String (nextRetryDelayMs) + " ms");
        juce::Timer::callAfterDelay (nextRetryDelayMs, [this, guard = alive] {
            // Tested when the timer fires, not when it is set: going offline during the wait ends
            // the chain of retries.
            if (*guard && ! OfflineMode::isOffline())
                requestUserCollections();
        });
        // Raised after the timer has been set, so it applies to the next failure. With the
        // defaults the waits are 5000, 10000, 20000 and 40000 ms, then 60000 each time, since
        // 80000 is over the limit.
        nextRetryDelayMs = juce::jmin (nextRetryDelayMs * 2, maximumRetryDelayMs);
    }
    if (first)
        parts.collectionCache.syncCollections();
}

void SearchSourceSetup::appendCloudSources (const juce::Array<SourceInfo>& sources, bool joinCurrentSearch)
{
    for (const auto& source : sources)
        parts.manager.sources.add (new CloudSource (&parts.client, source.id(), source.url()));
    // New sources start disabled: the panel sets every source's flag from
    // its selection and runs the search again, so they join this search.
    if (joinCurrentSearch && ! sources.isEmpty())
        parts.collections.triggerNewSearchWithCurrentSelections();
}
