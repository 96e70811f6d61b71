/*
 * Turns blocking probes into a stored flag and announces only its changes. The constructor probes
 * once to choose the first timer period. Later results come from the timer's own thread or from
 * retry(), and both pass through updateStatus(), so the flag is atomic.
 */
#include "ConnectionTracker.h"

#include "ApiConstants.h"
#include "HttpConnection.h"
#include "Options.h"

#include <thread>

JUCE_IMPLEMENT_SINGLETON (ConnectionTracker)

ConnectionTracker::ConnectionTracker()
{
    connected = ping();
    startTimer (connected ? connectedPeriodMs : disconnectedPeriodMs);
}

ConnectionTracker::~ConnectionTracker()
{
    stopTimer();
    clearSingletonInstance();
}

bool ConnectionTracker::ping()
{
    if (Options::offLineModeEnabled())
        return false;

    HttpConnection::Request request;
    request.url = HOLT::APIClient::Constants::defaultApiUrl.get();
    request.connectTimeoutMs = probeConnectTimeoutMs;
    auto connection = std::make_shared<HttpConnection> (request);

    // A server that accepts but never answers must not hold the caller (the
    // message thread, for retry) for long.
    std::atomic<bool> done { false };
    // Checks done every 20 ms and cancels the request after 3000 + 5000 ms, which ends a connect()
    // that is still waiting.
    std::thread watchdog ([connection, &done] {
        for (int waited = 0; waited < probeConnectTimeoutMs + probeAnswerTimeoutMs && ! done; waited += 20)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        if (! done)
            connection->cancel();
    });
    const bool answered = connection->connect();
    done = true;
    // The watchdog refers to the local done, so it must finish before this function returns.
    watchdog.join();
    return answered;
}

void ConnectionTracker::updateStatus (bool nowConnected)
{
    // exchange() returns the old value in the same step, so two threads bringing the same result
    // announce it once.
    if (connected.exchange (nowConnected) == nowConnected)
        return;
    startTimer (nowConnected ? connectedPeriodMs : disconnectedPeriodMs);
    sendChangeMessage();
    callStatusListeners (nowConnected ? StatusHandlerTypes::ready : StatusHandlerTypes::connectionLost,
                         nowConnected ? "Connection: Ready..." : "Connection: Error... connection lost!", this);
}

void ConnectionTracker::hiResTimerCallback()
{
    const bool result = ping();
    if (result != connected)
        updateStatus (result);
}

void ConnectionTracker::retry()
{
    updateStatus (ping());
}
