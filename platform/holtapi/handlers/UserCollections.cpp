#include "Handlers.h"

namespace holtapi::handlers
{
// The cloud search sources and the collections the account can read.
void userCollections (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;

    juce::Array<juce::var> sources;
    sources.add (makeObject ({ { "id", "holt-cloud" },
                               { "name", "Holtmark Cloud" },
                               { "url", "{base}/v1/harkwell/search/holt-cloud" },
                               { "supportedOps", juce::Array<juce::var> { "search", "collections" } } }));
    sources.add (makeObject ({ { "id", "freesound" },
                               { "name", "Freesound" },
                               { "url", "{base}/v1/harkwell/search/freesound" },
                               { "supportedOps", juce::Array<juce::var> { "search" } } }));

    juce::Array<juce::var> list;
    for (const auto& [id, collection] : x.state.collections)
        if (x.state.canRead (*account, collection))
            list.add (collection);

    x.reply (makeObject ({ { "sources", sources }, { "collections", list }, { "debug", makeObject ({ { "count", list.size() } }) } }));
}
} // namespace holtapi::handlers
