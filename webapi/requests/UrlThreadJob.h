#pragma once

#include "HttpConnection.h"
#include "TimerDeleteThreadPool.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

/** A web request run as a job: opens the connection, and hands a value with
    an outcome (HOLT::APIClient::ResponseStatus as int) to `callback` on the
    message thread. T is juce::var for the web API's JSON requests and
    juce::Image for artwork. */
template <typename T>
class UrlThreadJob : public TimerDeleteThreadJobBase, private juce::Thread::Listener
{
public:
    using Callback = std::function<void (T, int)>;

    UrlThreadJob (juce::URL address, Callback callbackToUse)
        : url (std::move (address)), callback (std::move (callbackToUse))
    {
        jassert (callback != nullptr);
        addListener (this);
    }

    ~UrlThreadJob() override { removeListener (this); }

    juce::URL url;
    Callback callback;
    bool allowEmptyResponse = true;
    std::shared_ptr<HttpConnection> stream;
    int outcome = 0;
    std::atomic<bool> exitSignalled { false };

    /** Computes the final outcome and posts the delivery. Pool thread. */
    void finishUp (T value, int jobOutcome);

    /** The outcome a run delivers, from what the reply record judged and
        how the run ended (jobOutcome: 0 when a reply was read). */
    static int finalOutcome (int judged, int jobOutcome, bool valueIsVoid, bool exitSignalled);

protected:
    /** True once the job has been told to stop. */
    bool stopRequested() const { return shouldExit() || exitSignalled; }

    /** Opens `stream` on the request and connects; false without an HTTP
        answer. A stop that comes in meanwhile cancels the stream. */
    bool openStream (HttpConnection::Request request)
    {
        auto connection = std::make_shared<HttpConnection> (std::move (request));
        {
            const juce::ScopedLock sl (streamLock);
            stream = connection;
        }
        if (stopRequested())
            connection->cancel();
        return connection->connect();
    }

    int httpCode() const
    {
        const juce::ScopedLock sl (streamLock);
        return stream != nullptr ? stream->getStatusCode() : 0;
    }

private:
    void exitSignalSent() override
    {
        exitSignalled = true;
        const juce::ScopedLock sl (streamLock);
        if (stream != nullptr)
            stream->cancel();
    }

    juce::CriticalSection streamLock;
};

template <>
void UrlThreadJob<juce::var>::finishUp (juce::var value, int jobOutcome);
template <>
void UrlThreadJob<juce::Image>::finishUp (juce::Image image, int jobOutcome);

extern template class UrlThreadJob<juce::var>;
extern template class UrlThreadJob<juce::Image>;
