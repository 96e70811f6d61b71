#include "Handlers.h"

namespace holtapi::handlers
{
namespace
{
    juce::String escapeHtml (const juce::String& text)
    {
        return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;").replace ("'", "&#39;");
    }
} // namespace

// The store's checkout page of one sound ("?soundId=..."). It shows the sound
// and its cost and speaks to the application by navigating to
// "harkwell-store://buy" or "harkwell-store://cancel"; the application then
// buys through POST /v1/harkwell/sound. The page holds no key and takes
// nothing from the application but the sound id.
void soundCheckout (Exchange& x)
{
    const juce::String soundId (x.request.get_param_value ("soundId"));
    juce::var sound;
    {
        const std::lock_guard<std::recursive_mutex> sl (x.state.mutex);
        if (auto found = x.state.soundIndex.find (soundId); found != x.state.soundIndex.end())
            sound = x.state.sounds[found->second];
    }

    if (sound.isVoid())
        return x.replyText ("<!doctype html><html><head><title>Checkout</title></head><body><h1>Sound not found</h1>"
                            "<button id=\"cancel\" onclick=\"location.href='harkwell-store://cancel'\">Close</button></body></html>",
                            "text/html", 404);

    const int cost = (int) sound["cost"];
    const auto name = escapeHtml (sound["filename"].toString());
    const auto library = escapeHtml (sound["library"].toString());
    const juce::String credits = juce::String (cost) + (cost == 1 ? " credit" : " credits");

    const juce::String html =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Buy Sound</title>"
        "<style>body{font-family:sans-serif;background:#1e1f22;color:#eee;margin:0;padding:24px}"
        "button{display:block;width:100%;height:48px;margin:12px 0;font-size:18px;border:0;border-radius:6px}"
        "#buy{background:#3b82f6;color:#fff}#cancel{background:#444;color:#eee}</style></head><body>"
        "<h1>Buy Sound</h1><p id=\"name\">"
        + name + "</p><p id=\"library\">" + library + "</p>"
                                                      "<p id=\"cost\">"
        + credits + "</p>"
                    "<button id=\"buy\" autofocus onclick=\"location.href='harkwell-store://buy'\">Buy for "
        + credits + "</button>"
                    "<button id=\"cancel\" onclick=\"location.href='harkwell-store://cancel'\">Cancel</button>"
                    "</body></html>";
    x.replyText (html.toStdString(), "text/html");
}
} // namespace holtapi::handlers
