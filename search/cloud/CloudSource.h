#pragma once

#include "MarlSearchSource.h"

class ApiRequestJob;
class HoltApiClient;

/** The search source of one cloud catalogue: each block request is one page
    of a cloud search, sent to the address the web API named for this
    source, with the continuation token of the page before. A reply without
    a token is the last page. Message thread only. */
class CloudSource : public MarlSearchSource
{
public:
    /** The client is not owned and may be null. */
    CloudSource (HoltApiClient* client, const juce::String& id, const juce::String& url);
    ~CloudSource() override = default;

    /** Sends the request of the next page unless one is under way (then
        nothing is sent and this call is never answered). Without a client
        it answers 2 at once and stays unfinished. A failed page finishes
        the source and is answered as an empty page (status 0). */
    void getNextBlock (int pageSize, BlockCallback callback) override;
    /** Abandons the page under way and forgets the continuation token; its
        late answer changes nothing here. */
    void cancelSearch() override;

    /** The request job of the page under way (owned by the client's pool). */
    ApiRequestJob* currentJob = nullptr;
    HoltApiClient* client;
    juce::String url;
    juce::String continuationToken;

private:
    /** Tells answers of an abandoned page from the current one. */
    int serial = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CloudSource)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CloudSource)
};
