#pragma once

#include <juce_analytics/juce_analytics.h>

#include <memory>
#include <mutex>

class HttpConnection;

/** The usage analytics destination: sends events in batches of at most 30
    as JSON to the web API's "/v2/analytics", doubles its period after a
    failed send (up to one hour) and keeps unsent events in
    "Analytics/analytics_events.xml" for the next run. Without the user's
    consent events are dropped. User properties that would carry the API key
    are never written to the file. */
class HOLTAnalyticsDestination : public juce::ThreadedAnalyticsDestination
{
public:
    /** eventsFile: where unsent events are kept; consent: the user's. */
    HOLTAnalyticsDestination (juce::File eventsFile, bool consentGiven, int basePeriodMs = 30000);
    ~HOLTAnalyticsDestination() override;

    int getMaximumBatchSize() override { return 30; }
    bool logBatchedEvents (const juce::Array<AnalyticsEvent>& events) override;
    void stopLoggingEvents() override;

    /** The request body of a batch (exposed for tests); the key as given. */
    juce::String createBody (const juce::Array<AnalyticsEvent>& events, const juce::String& apiKey) const;

    /** The eventsFile "analytics_events.xml" in the "Analytics" folder of
        the application-data folder (created when missing). */
    static juce::File defaultEventsFile();

    const int basePeriodMs;
    std::atomic<int> currentPeriodMs;
    static constexpr int maximumPeriodMs = 60 * 60 * 1000;
    const bool consentGiven;
    const juce::String sessionId;

private:
    void saveUnloggedEvents (const std::deque<AnalyticsEvent>& events) override;
    void restoreUnloggedEvents (std::deque<AnalyticsEvent>& restored) override;

    juce::File eventsFile;
    std::recursive_mutex connectionLock;
    bool stopping = false;
    std::shared_ptr<HttpConnection> activeConnection;
};
