#pragma once

#include <EmbeddedWebView.h>

#include <functional>

/** The embedded web view of the store's pages. It stays on the origin of the
    page it was opened with: other http(s) links open in the default browser,
    every other scheme is refused. The page speaks to the application by
    navigating to "harkwell-store://<command>"; such a navigation never loads,
    it reaches onCommand instead. The page takes its state from the server,
    so nothing is sent from the application into the page.

    The web engine runs in a child process of its own: make a view only
    while it is shown. Message thread. */
class HoltWebView : public EmbeddedWebView
{
public:
    static constexpr const char* commandScheme = "harkwell-store";

    /** allowedOrigin: scheme, host and port of the pages it may show. */
    explicit HoltWebView (const juce::URL& allowedOrigin);

    /** A command of the page: the text after "harkwell-store://", without a
        trailing slash ("buy", "cancel"). */
    std::function<void (const juce::String& command)> onCommand;
    std::function<void (const juce::String& url)> onPageLoaded;
    std::function<void (const juce::String& error)> onPageError;

    /** Whether a navigation to the address may load in the view. */
    bool isAllowedPage (const juce::String& url) const;
    /** The command of a bridge address, or empty for any other address. */
    static juce::String commandOf (const juce::String& url);

    bool pageAboutToLoad (const juce::String& newURL) override;
    void pageFinishedLoading (const juce::String& url) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;
    void newWindowAttemptingToLoad (const juce::String& newURL) override;

private:
    juce::String origin;
};
