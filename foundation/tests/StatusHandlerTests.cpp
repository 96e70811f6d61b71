/*
 * Exercises how statuses travel from broadcasters to listeners, directly or through the
 * StatusHandler hub. A send updates the listener's held and last status at once, while
 * handleStatus arrives later as a posted message, so the tests call pumpMessages before looking at
 * what was shown. TestSource counts the calls that come back to the sending end, and
 * RecordingStatusListener keeps the deliveries. The scenario table covers the ranking of statuses;
 * the tests after it cover registration, retry, lifetimes, logging and threads.
 */
#include "FoundationTestHelpers.h"
#include "MarlLogger.h"
#include "StatusHandler.h"

#include <gtest/gtest.h>

using foundation_test::pumpMessages;
using namespace StatusHandlerTypes;

namespace
{
/** A status source with a chosen source type that counts retries and the
    questions about its type. */
class TestSource : public StatusBroadcaster
{
public:
    explicit TestSource (int typeToReport) : sourceType (typeToReport) {}

    int getSourceType() override
    {
        ++typeQuestions;
        return sourceType;
    }

    void retry() override { ++retries; }

    int sourceType;
    int typeQuestions = 0;
    int retries = 0;
};

// Appends each delivery in order of arrival. The source is kept as a bare pointer, so it is only
// good for comparing addresses once the source may have gone.
class RecordingStatusListener : public StatusListener
{
public:
    void handleStatus (StatusBroadcaster* source, StatusType type, juce::String text) override
    {
        shown.push_back ({ type, text, source });
    }

    std::vector<CurrentStatus> shown;
};

const juce::String lost ("Connection: Error... connection lost!");
const juce::String connectionReady ("Connection: Ready...");
const juce::String syncError ("Error: Sync Error...");
const juce::String syncFinished ("Finished: Finished Syncing...");
const juce::String syncIdle ("Idle: Nothing to sync...");
juce::String syncing (int n) { return "Syncing: " + juce::String (n) + " collections..."; }

struct Sent
{
    int source; // 1 connection tracker, 2 collection states
    StatusType type;
    juce::String text;
};

// One row of the ranking table. expectedShown needs one entry for each status sent, because a
// status that loses to the held one still causes a delivery, which repeats the held text.
// expectedHeld is compared after the last delivery.
struct Scenario
{
    const char* name;
    std::vector<Sent> sent;
    std::vector<juce::String> expectedShown;
    StatusType expectedHeld;
};
} // namespace

TEST (StatusListener, PrioritisingListenerKeepsTheMostUrgentStatus)
{
    // In the sync error row, error is held, and finished and ready both lose to it, so three sends
    // show the error text three times. In the finished row, busy gives way to finished and
    // finished to ready, so each text appears as sent.
    const Scenario scenarios[] = {
        { "lost connection outranks sync progress",
          { { 1, connectionLost, lost }, { 2, busy, syncing (2) } },
          { lost, lost },
          connectionLost },
        { "the tracker's ready lifts a lost connection",
          { { 1, connectionLost, lost }, { 1, ready, connectionReady } },
          { lost, connectionReady },
          ready },
        { "only the tracker can lift a lost connection",
          { { 1, connectionLost, lost }, { 2, ready, syncIdle } },
          { lost, lost },
          connectionLost },
        { "a sync error survives finished and idle",
          { { 2, error, syncError }, { 2, finished, syncFinished }, { 2, ready, syncIdle } },
          { syncError, syncError, syncError },
          error },
        { "a lost connection replaces a sync error",
          { { 2, error, syncError }, { 1, connectionLost, lost } },
          { syncError, lost },
          connectionLost },
        { "same type shows the new text",
          { { 2, busy, syncing (3) }, { 2, busy, syncing (2) } },
          { syncing (3), syncing (2) },
          busy },
        { "finished clears busy, then ready shows",
          { { 2, busy, syncing (1) }, { 2, finished, syncFinished }, { 1, ready, connectionReady } },
          { syncing (1), syncFinished, connectionReady },
          ready },
        { "busy outranks ready",
          { { 2, busy, syncing (4) }, { 1, ready, connectionReady } },
          { syncing (4), syncing (4) },
          busy },
    };

    for (const auto& scenario : scenarios)
    {
        // Fresh objects for each row, since a held status would otherwise decide the outcome of
        // the next one.
        TestSource tracker (1), collections (2);
        RecordingStatusListener bar;
        tracker.addStatusListener (&bar, true);
        collections.addStatusListener (&bar, true);

        for (const auto& s : scenario.sent)
            (s.source == 1 ? tracker : collections).callStatusListeners (s.type, s.text);

        EXPECT_TRUE (bar.shown.empty()) << scenario.name << ": delivery is posted";
        pumpMessages (20);

        ASSERT_EQ (bar.shown.size(), scenario.expectedShown.size()) << scenario.name;
        for (size_t i = 0; i < bar.shown.size(); ++i)
            EXPECT_EQ (bar.shown[i].text, scenario.expectedShown[i]) << scenario.name << " #" << i;
        EXPECT_EQ (bar.getHeldStatus().type, scenario.expectedHeld) << scenario.name;
    }
}

TEST (StatusListener, SameTypeKeepsTheHeldText)
{
    TestSource collections (2);
    RecordingStatusListener bar;
    collections.addStatusListener (&bar, true);

    collections.callStatusListeners (busy, syncing (3));
    collections.callStatusListeners (busy, syncing (2));
    // Held and last part ways here: a second busy leaves the held text at 3 collections while the
    // last status moves to 2. Neither check waits for the message queue.
    EXPECT_EQ (bar.getHeldStatus().text, syncing (3));
    EXPECT_EQ (bar.getLastStatus().text, syncing (2));
    pumpMessages (10);
}

TEST (StatusListener, SourceTypeIsAskedOnlyWhileAConnectionIsLost)
{
    TestSource tracker (1), collections (2);
    RecordingStatusListener bar;
    tracker.addStatusListener (&bar, true);
    collections.addStatusListener (&bar, true);

    collections.callStatusListeners (busy, syncing (1));
    collections.callStatusListeners (ready, syncIdle);
    EXPECT_EQ (collections.typeQuestions, 0);

    tracker.callStatusListeners (connectionLost, lost);
    tracker.callStatusListeners (connectionLost, lost);
    EXPECT_EQ (tracker.typeQuestions, 0) << "same type: nothing to decide";

    // A different type now meets a held connectionLost, which only a source of type 1 may lift, so
    // the question is put once.
    collections.callStatusListeners (busy, syncing (1));
    EXPECT_EQ (collections.typeQuestions, 1);
    pumpMessages (10);
}

// With the flag false there is no ranking: ready gets through right after a lost connection, where
// a prioritising listener would show the lost text twice.
TEST (StatusListener, NonPrioritisingListenerShowsEveryStatusAsSent)
{
    TestSource tracker (1), collections (2);
    RecordingStatusListener plain;
    tracker.addStatusListener (&plain, false);
    collections.addStatusListener (&plain, false);

    tracker.callStatusListeners (connectionLost, lost);
    collections.callStatusListeners (ready, syncIdle);
    collections.callStatusListeners (busy, syncing (2));
    pumpMessages (20);

    ASSERT_EQ (plain.shown.size(), 3u);
    EXPECT_EQ (plain.shown[0].text, lost);
    EXPECT_EQ (plain.shown[0].source, static_cast<StatusBroadcaster*> (&tracker));
    EXPECT_EQ (plain.shown[1].text, syncIdle);
    EXPECT_EQ (plain.shown[2].type, busy);
}

TEST (StatusListener, RetryAsksTheLastSourceOnTheMessageThread)
{
    TestSource tracker (1);
    RecordingStatusListener bar;
    bar.setPrioritise (true);

    bar.sendRetry();
    pumpMessages (10);
    EXPECT_EQ (tracker.retries, 0) << "no status yet, nothing to retry";

    tracker.addStatusListener (&bar, true);
    tracker.callStatusListeners (connectionLost, lost);
    // Sent before the lost status has been delivered, so the retry relies on the source recorded
    // at the moment of sending.
    bar.sendRetry();
    EXPECT_EQ (bar.getHeldStatus().type, ready) << "held returns to idle at once";
    // Spelled out because the listener's own idle text has a capital S in Sync, unlike syncIdle.
    EXPECT_EQ (bar.getHeldStatus().text, "Idle: Nothing to Sync...");
    EXPECT_EQ (tracker.retries, 0) << "retry is posted";
    pumpMessages (10);
    EXPECT_EQ (tracker.retries, 1);
}

TEST (StatusBroadcaster, RegisteringTwiceKeepsOneEntryAndTheLastFlag)
{
    TestSource source (0);
    RecordingStatusListener listener;
    source.addStatusListener (&listener, true);
    source.addStatusListener (&listener, false);
    EXPECT_EQ (source.getNumStatusListeners(), 1u);
    EXPECT_FALSE (listener.isPrioritising());

    source.callStatusListeners (busy, "x");
    pumpMessages (10);
    EXPECT_EQ (listener.shown.size(), 1u);
    EXPECT_EQ (listener.shown[0].source, static_cast<StatusBroadcaster*> (&source)) << "null source means the broadcaster";
}

// The inner scope ends with a call to the listener still queued. Its destructor has to take it off
// both sources, and the queued call has to find it gone when the pump runs.
TEST (StatusBroadcaster, DestroyedListenerLeavesItsSourcesAndPostedCallsAreDropped)
{
    TestSource first (1), second (2);
    {
        RecordingStatusListener listener;
        first.addStatusListener (&listener, false);
        second.addStatusListener (&listener, true);
        first.callStatusListeners (busy, "x");
    }
    EXPECT_EQ (first.getNumStatusListeners(), 0u);
    EXPECT_EQ (second.getNumStatusListeners(), 0u);

    second.callStatusListeners (busy, "y"); // must not reach the destroyed listener
    pumpMessages (10);
}

TEST (StatusBroadcaster, ListenerOutlivingItsSourceIsFine)
{
    RecordingStatusListener listener;
    {
        TestSource source (1);
        source.addStatusListener (&listener, true);
        source.callStatusListeners (connectionLost, lost);
        listener.sendRetry();
    }
    pumpMessages (10); // the posted retry finds no source and does nothing
    // The status still arrives after its source has gone. Only the count is checked, as the source
    // can no longer be used.
    ASSERT_EQ (listener.shown.size(), 1u);
}

// Two hops are tested, source to hub and hub to bar. The hub is registered with false so it
// forwards everything, while the bar prioritises; the bar therefore needs the original source,
// whose type decides whether a held lost connection may be lifted.
TEST (StatusHandler, PassesStatusesOnWithTheOriginalSourceAndLogsThem)
{
    auto* hub = StatusHandler::getInstance();
    ASSERT_EQ (hub, StatusHandler::getInstance());

    TestSource tracker (1), collections (2);
    RecordingStatusListener bar;
    hub->addStatusListener (&bar, true);
    collections.addStatusListener (hub, false);
    tracker.addStatusListener (hub, false);

    auto& logger = MarlLogger::getInstance();
    logger.getLogFile().getParentDirectory().createDirectory();
    // An old log could satisfy the text checks below, so the test starts without one.
    logger.getLogFile().deleteFile();
    const int level = logger.getCurrentLevel();
    logger.setCurrentLevel (MarlLogger::Verbose);

    tracker.callStatusListeners (connectionLost, lost, &tracker);
    collections.callStatusListeners (busy, syncing (2));
    pumpMessages (30);

    ASSERT_EQ (bar.shown.size(), 2u);
    EXPECT_EQ (bar.shown[0].source, static_cast<StatusBroadcaster*> (&tracker));
    EXPECT_EQ (bar.shown[0].text, lost);
    EXPECT_EQ (bar.shown[1].text, lost) << "the bar keeps the lost connection on show";
    EXPECT_EQ (hub->getLastStatus().text, syncing (2)) << "the hub records, it does not prioritise";

    const auto log = logger.getLogFile().loadFileAsString();
    // The log holds the numeric value of the type, -2 for connectionLost and 1 for busy, so
    // renumbering the enum breaks these checks.
    EXPECT_TRUE (log.contains ("### StatusHandler::sendStatusMessage:\tStatusType: -2 : Connection: Error... connection lost!"));
    EXPECT_TRUE (log.contains ("StatusType: 1 : Syncing: 2 collections..."));

    // The hub and the logger are shared instances that outlive these locals, so the level and the
    // links are put back for the tests that follow.
    logger.setCurrentLevel (level);
    hub->removeStatusListener (&bar);
    tracker.removeStatusListener (hub);
    collections.removeStatusListener (hub);
}

TEST (StatusHandler, StatusesSentFromAWorkerThreadArriveOnTheMessageThread)
{
    TestSource tracker (1);
    struct ThreadCheckingListener : public StatusListener
    {
        void handleStatus (StatusBroadcaster*, StatusType, juce::String) override
        {
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++calls;
        }
        bool onMessageThread = false;
        int calls = 0;
    } listener;

    // The thread that first creates the manager becomes the message thread, so this must happen
    // before the worker sends.
    juce::MessageManager::getInstance();
    tracker.addStatusListener (&listener, true);
    std::thread sender ([&] { tracker.callStatusListeners (ready, connectionReady); });
    // Joined before pumping, so the status is already queued when the pump starts.
    sender.join();
    pumpMessages (20);

    EXPECT_EQ (listener.calls, 1);
    EXPECT_TRUE (listener.onMessageThread);
}
