/*
 * Sorts each navigation of an embedded page into a command, a page of the view's own origin or a
 * link for elsewhere. The constructor reduces the opening address to its origin once;
 * pageAboutToLoad looks for a command first, then compares origins, and hands the rest to
 * DesktopLauncher. Results reach the owner through callback members, which may be empty.
 */
#include "HoltWebView.h"

#include <DesktopLauncher.h>
#include <MarlLogger.h>

namespace
{
// Lower case makes the comparison independent of how scheme and host were typed. A port counts
// only where the address spells it out: 8443 is appended as ":8443", while no port adds nothing.
juce::String originOf (const juce::String& url)
{
    const juce::URL u (url);
    const auto scheme = u.getScheme().toLowerCase();
    if (scheme != "http" && scheme != "https")
        return {};
    const auto port = u.getPort();
    return scheme + "://" + u.getDomain().toLowerCase() + (port > 0 ? ":" + juce::String (port) : juce::String());
}
} // namespace

HoltWebView::HoltWebView (const juce::URL& allowedOrigin)
    : origin (originOf (allowedOrigin.toString (false)))
{
    if (const auto error = getEngineError(); error.isNotEmpty())
        MarlLogger::getInstance().logError ("HoltWebView:", error);
}

juce::String HoltWebView::commandOf (const juce::String& url)
{
    const juce::String prefix = juce::String (commandScheme) + "://";
    if (! url.startsWithIgnoreCase (prefix))
        return {};
    auto command = url.substring (prefix.length()).upToFirstOccurrenceOf ("?", false, false);
    while (command.endsWithChar ('/'))
        command = command.dropLastCharacters (1);
    return command.toLowerCase();
}

bool HoltWebView::isAllowedPage (const juce::String& url) const
{
    // Other schemes give an empty origin too, so without the first test a view with an empty
    // origin would match them.
    return origin.isNotEmpty() && originOf (url) == origin;
}

bool HoltWebView::pageAboutToLoad (const juce::String& newURL)
{
    if (const auto command = commandOf (newURL); command.isNotEmpty())
    {
        if (onCommand != nullptr)
        {
            // Outside the web engine's callback: the handler may close the view.
            juce::Component::SafePointer<HoltWebView> self (this);
            juce::MessageManager::callAsync ([self, command] { if (self != nullptr && self->onCommand) self->onCommand (command); });
        }
        // Refused with or without a handler, since a command address has no page behind it.
        return false;
    }

    if (newURL == "about:blank" || isAllowedPage (newURL))
        return true;

    MarlLogger::getInstance().logWarning ("HoltWebView::pageAboutToLoad:", "left to the browser: " + newURL.upToFirstOccurrenceOf ("?", false, false));
    DesktopLauncher::openLink (newURL);
    return false;
}

void HoltWebView::pageFinishedLoading (const juce::String& url)
{
    // about:blank may load but is not an allowed page, so its end is not reported.
    if (onPageLoaded != nullptr && isAllowedPage (url))
        onPageLoaded (url);
}

bool HoltWebView::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    MarlLogger::getInstance().logError ("HoltWebView::pageLoadHadNetworkError:", errorInfo);
    if (onPageError != nullptr)
        onPageError (errorInfo);
    return false;
}

void HoltWebView::newWindowAttemptingToLoad (const juce::String& newURL)
{
    DesktopLauncher::openLink (newURL);
}
