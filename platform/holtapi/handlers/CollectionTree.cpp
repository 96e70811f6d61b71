#include "Handlers.h"

namespace holtapi::handlers
{
// Stores the shape of the account's collection tree.
void collectionTree (Exchange& x)
{
    const auto body = x.body();
    const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
    auto* account = requireAccount (x, body);
    if (account == nullptr)
        return;
    if (! body.hasProperty ("id"))
        return x.badRequest ("id");

    std::function<void (const juce::var&, const juce::String&)> walk = [&] (const juce::var& node, const juce::String& parent) {
        const auto id = node["id"].toString();
        if (auto c = x.state.collections.find (id); c != x.state.collections.end() && x.state.canWrite (*account, c->second))
            c->second.getDynamicObject()->setProperty ("parentId", parent);
        for (const char* key : { "Tree", "nodes" })
            if (auto* children = node[key].getArray())
                for (const auto& child : *children)
                    walk (child, id);
    };
    walk (body, {});
    x.reply (makeObject ({ { "status", "success" } }));
}
} // namespace holtapi::handlers
