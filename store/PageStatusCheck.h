#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

/** Asks a web page's server for the page once, on a thread of its own, and
    reports the reply's HTTP status on the message thread (0 when no reply
    came). The embedded web view shows an error page of the server as if it
    were the page itself and reports no status; this is how its caller learns
    that the page failed. Destroying the check stops it at once (a request
    under way is cancelled, not waited for); nothing is reported afterwards. */
class PageStatusCheck : private juce::Thread
{
public:
    PageStatusCheck (const juce::URL& page, std::function<void (int status)> done);
    ~PageStatusCheck() override;

private:
    void run() override;

    const juce::URL page;
    std::function<void (int)> done;
    /** The request under way, cancelled by the destructor; guarded by lock. */
    juce::WebInputStream* active = nullptr;
    juce::CriticalSection lock;
    juce::WeakReference<PageStatusCheck> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PageStatusCheck)
    JUCE_DECLARE_NON_COPYABLE (PageStatusCheck)
};
