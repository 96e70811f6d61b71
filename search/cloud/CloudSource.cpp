/*
 * Fetches a cloud search page by page: each answer leaves the token that the next request sends,
 * and an answer with no token, or a failed one, marks the source finished. A serial number, copied
 * into each request and raised by a cancel, tells answers of abandoned pages from the current one.
 */
#include "CloudSource.h"

#include <HoltApiClient.h>
#include <MarlLogger.h>

CloudSource::CloudSource (HoltApiClient* c, const juce::String& id, const juce::String& address) : client (c), url (address)
{
    sourceId = id;
}

void CloudSource::getNextBlock (int pageSize, BlockCallback callback)
{
    // A job already told to exit does not block a new request.
    JUCE_ASSERT_MESSAGE_THREAD
    if (currentJob != nullptr && ! currentJob->shouldExit())
        return;

    if (client == nullptr)
    {
        callback (HOLT::APIClient::ConnectionFailed, {});
        return;
    }

    // The answer may come after this object is gone; then nobody is called.
    juce::WeakReference<CloudSource> self (this);
    const int requestSerial = serial;
    auto handler = [self, requestSerial, callback] (HOLT::APIClient::ResponseStatus outcome, juce::Array<MarlSound> sounds, juce::String token) {
        auto* source = self.get();
        if (source == nullptr)
            return;
        if (requestSerial != source->serial)
        {
            // The page of an abandoned query: the manager drops it.
            callback (outcome, std::move (sounds));
            return;
        }

        source->continuationToken = token;
        source->currentJob = nullptr;
        if (outcome > 0)
        {
            // A failed page ends this source's search, as an empty last page,
            // so that whoever waits for the search to end sees it end.
            MarlLogger::getInstance().logWarning ("CloudSource::getNextBlock:", "Search of source " + source->sourceId + " failed: response status: "
                                                                                    + juce::String ((int) outcome));
            source->continuationToken.clear();
            source->finished = true;
            callback (0, {});
            return;
        }
        if (token.isEmpty())
            source->finished = true;
        callback (outcome, std::move (sounds));
    };

    currentJob = client->getSearchResults (url, sourceId, query, pageSize, handler, continuationToken);
}

void CloudSource::cancelSearch()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (client == nullptr)
        return;
    // Raised first, so that an answer arriving from here on counts as abandoned.
    ++serial;
    if (currentJob != nullptr)
    {
        currentJob->signalJobShouldExit();
        client->requestPool.withdrawJob (currentJob);
    }
    currentJob = nullptr;
    // The query and the finished flag stay as they are; a caller that searches again resets them
    // itself.
    continuationToken.clear();
}
