#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

/** A web page embedded in a component. The page runs in the web engine's
    own process, shown through XEmbed: in an application, this program
    started again with "--juce-gtkwebkitfork-child", which
    START_JUCE_APPLICATION hands to the engine; in any other program, a copy
    of the process.

    The engine's events reach the message thread as ordinary messages: no
    thread ever waits for the message thread, so deleting a view returns at
    once whatever the page is doing (the engine's process is told to quit and
    is ended by force if it has not gone within a second). A thread of the
    view waits on the engine's events without polling while it exists.

    If the engine cannot be started the view stays blank and getEngineError()
    says why. Message thread only. */
class EmbeddedWebView : public juce::Component
{
public:
    EmbeddedWebView();
    ~EmbeddedWebView() override;

    /** Loads the address in the view. */
    void goToURL (const juce::String& url);

    /** Why the engine's process did not start, or empty. */
    juce::String getEngineError() const { return engineError; }

    /** A navigation of the view's main frame: true lets it load. */
    virtual bool pageAboutToLoad (const juce::String& newURL);
    virtual void pageFinishedLoading (const juce::String& url);
    /** A page that could not load; true shows the error text in the view. */
    virtual bool pageLoadHadNetworkError (const juce::String& errorInfo);
    /** The page asked for a new window (never opened). */
    virtual void newWindowAttemptingToLoad (const juce::String& newURL);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class Engine;
    void handleEngineEvent (const juce::String& command, const juce::var& params);

    std::shared_ptr<Engine> engine;
    std::unique_ptr<juce::XEmbedComponent> embedded;
    juce::String engineError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedWebView)
};
