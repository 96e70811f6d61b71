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
    stopThread (15000);
}

void PageStatusCheck::run()
{
    int status = 0;
    {
        // Only the reply's head matters; the stream ends unread.
        const auto stream = page.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                  .withConnectionTimeoutMs (10000)
                                                  .withStatusCode (&status)
                                                  .withProgressCallback ([this] (int, int) { return ! threadShouldExit(); }));
    }
    if (threadShouldExit())
        return;

    auto weak = self;
    juce::MessageManager::callAsync ([weak, status]
    {
        if (auto* check = weak.get(); check != nullptr && check->done != nullptr)
            check->done (status);
    });
}
