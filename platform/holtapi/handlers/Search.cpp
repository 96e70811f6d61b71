/*
 * Answers a search with one page of matching sounds and the total count. The state does the
 * matching by query text and library; this code then filters by source and cuts the page. Nothing
 * is kept between calls, so each page repeats the whole search.
 */
#include "Handlers.h"

namespace holtapi::handlers
{
// A page of cloud sounds. The continuation token is the offset of the next
// page; "Filters" of key "collectionId" restrict the libraries.
void search (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;

    juce::StringArray collections;
    if (auto* filters = body["Filters"].getArray())
        for (const auto& f : *filters)
            if (f["Key"].toString() == "collectionId")
                collections.addTokens (f["Value"].toString(), ",", "");

    // The route's first capture names the source; a route without one searches "holt-cloud".
    const juce::String source = x.request.matches.size() > 1 ? juce::String (x.request.matches[1].str()) : "holt-cloud";
    auto found = x.state.search (body["Query"].toString(), collections);
    // The source "freesound" keeps just the ids that start with "fs-"; "owned" with another source
    // drops them.
    if (source == "freesound" || body.getProperty ("owned", false))
    {
        juce::Array<juce::var> kept;
        for (const auto& s : found)
        {
            const bool fs = s["clientId"].toString().startsWith ("fs-");
            if (source == "freesound" ? fs : ! fs)
                kept.add (s);
        }
        found = kept;
    }

    // A missing, zero or negative size gives 50, and 900 is cut to 500.
    const int pageSize = juce::jlimit (1, 500, body["PageSize"].toString().getIntValue() > 0 ? body["PageSize"].toString().getIntValue() : 50);
    const int offset = juce::jmax (0, body["ContinuationToken"].toString().getIntValue());
    juce::Array<juce::var> page;
    for (int i = offset; i < juce::jmin (found.size(), offset + pageSize); ++i)
        page.add (found[i]);

    auto reply = makeObject ({ { "sounds", page }, { "total", found.size() } });
    // With 120 matches and a size of 50 the tokens are 50, then 100, then none, which ends the
    // paging.
    if (offset + pageSize < found.size())
        reply.getDynamicObject()->setProperty ("continuationToken", juce::String (offset + pageSize));
    x.reply (reply);
}
} // namespace holtapi::handlers
