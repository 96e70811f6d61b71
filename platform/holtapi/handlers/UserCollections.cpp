#include "Handlers.h"

namespace holtapi::handlers
{
// The cloud search sources and the collections the account can read, nested
// as the account last posted its tree: a collection whose parent the account
// can't see (or that has none) is at the top.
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

    std::map<juce::String, juce::var> visible;
    for (const auto& [id, collection] : x.state.collections)
        if (x.state.canRead (*account, collection))
            visible[id] = x.state.viewFor (*account, collection);

    // Children under their parents, guarding against a posted tree that loops.
    std::map<juce::String, juce::Array<juce::var>> childrenOf;
    juce::Array<juce::var> top;
    for (const auto& [id, view] : visible)
    {
        const auto parent = view["parentId"].toString();
        bool loops = false;
        for (auto p = parent; p.isNotEmpty() && ! loops;)
        {
            auto found = visible.find (p);
            if (found == visible.end())
                break;
            loops = p == id;
            p = found->second["parentId"].toString();
        }
        if (parent.isEmpty() || visible.count (parent) == 0 || loops)
            top.add (view);
        else
            childrenOf[parent].add (view);
    }
    std::function<void (juce::var&, int)> nest = [&] (juce::var& node, int depth) {
        auto found = childrenOf.find (node["id"].toString());
        if (found == childrenOf.end() || depth > 64)
            return;
        auto children = found->second;
        for (auto& child : children)
            nest (child, depth + 1);
        node.getDynamicObject()->setProperty ("collections", children);
    };
    for (auto& node : top)
        nest (node, 0);

    // The service leads with the sections; the account's own tree hangs
    // below "My Collections".
    if (x.state.sections)
    {
        auto mine = x.state.sectionFor (*account, "myc");
        mine.getDynamicObject()->setProperty ("collections", top);
        top = juce::Array<juce::var> { x.state.sectionFor (*account, "syc"), mine };
    }

    x.reply (makeObject ({ { "sources", sources }, { "collections", top }, { "debug", makeObject ({ { "count", (int) visible.size() } }) } }));
}
} // namespace holtapi::handlers
