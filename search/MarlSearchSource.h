#pragma once

#include "SearchQuery.h"

#include <sound/MarlSound.h>

#include <functional>

/** One place that answers searches in blocks (the local catalogue, a cloud
    catalogue). The search manager owns its sources, gives each its own copy
    of the query at every reset and asks the enabled, unfinished ones for
    blocks. Message thread only. */
class MarlSearchSource
{
public:
    /** The answer to one block request: a status (0 and below success, above
        0 a failure) and the sounds. Called at most once per request, on the
        message thread. */
    using BlockCallback = std::function<void (int status, juce::Array<MarlSound> sounds)>;

    virtual ~MarlSearchSource() = default;

    /** Starts the fetch of the next block of this source's query. */
    virtual void getNextBlock (int blockSize, BlockCallback callback) { juce::ignoreUnused (blockSize, callback); }
    /** Abandons the request under way; its answer, if any, is not used. */
    virtual void cancelSearch() {}

    Search::Query query;
    bool enabled = false;
    juce::String sourceId;
    bool finished = false;
};
