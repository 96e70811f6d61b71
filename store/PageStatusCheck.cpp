#include "PageStatusCheck.h"

PageStatusCheck::PageStatusCheck (const juce::URL& p, std::function<void (int)> d)
    : juce::Thread ("Page status check"), page (p), done (std::move (d))
{
    self = this;
    startThread();
}

PageStatusCheck::~PageStatusCheck()
{
    signalThreadShouldExit();
    {
        // The request ends at its next step instead of at the server's
        // answer or its time-out.
        const juce::ScopedLock sl (lock);
        if (active != nullptr)
            active->cancel();
    }
    stopThread (15000);
}

void PageStatusCheck::run()
{
    int status = 0;
    {
        // Only the reply's head matters; the stream ends unread.
        juce::WebInputStream stream (page, false);
        stream.withConnectionTimeout (10000);
        {
            const juce::ScopedLock sl (lock);
            if (threadShouldExit())
                return;
            active = &stream;
        }
        stream.connect (nullptr);
        status = stream.getStatusCode(); // 0 when no reply came
        const juce::ScopedLock sl (lock);
        active = nullptr;
    }
    if (threadShouldExit())
        return;

    auto weak = self;
    juce::MessageManager::callAsync ([weak, status] {
        if (auto* check = weak.get(); check != nullptr && check->done != nullptr)
            check->done (status);
    });
}
