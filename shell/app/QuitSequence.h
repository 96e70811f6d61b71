#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** The quit check behind every quit request. It refuses while a collection
    sync is under way (asking the user), otherwise tells the controller once
    that the program is about to quit and re-checks on a short timer until the
    database work and the database server have ended; then it stops the
    message loop. The message thread never waits: each check returns at once.
    After `giveUpAfterMs` from telling the controller it stops waiting: it
    kills the program's own server child, logs what was still busy and stops
    the loop. Message thread only. */
class QuitSequence : private juce::Timer
{
public:
    struct Hooks
    {
        /** A collection's sync state is below 11 (pending or running). */
        std::function<bool()> isSyncInProgress;
        std::function<bool()> isSyncDialogShowing;
        /** Shows "Sync In Progress!"; its "Quit" calls quitDuringSync. */
        std::function<void()> showSyncDialog;

        std::function<bool()> isSearchBusy;
        std::function<bool()> isStoreBusy;
        std::function<bool()> isServerProcessRunning;

        /** MarlComponent::aboutToQuit: stops the work and the server, does not wait. */
        std::function<void()> aboutToQuit;
        /** SIGKILL to the program's own server child only. */
        std::function<void()> killServer;
        /** Once, when the quit goes ahead (not while the sync dialog asks). */
        std::function<void()> quitBegins;
        /** Pauses syncing (the sync dialog's "Quit"). */
        std::function<void()> pauseSyncing;
        /** Re-enters the check, normally through systemRequestedQuit. */
        std::function<void()> recheck;
        std::function<void()> stopLoop;
    };

    explicit QuitSequence (Hooks hooks);
    ~QuitSequence() override;

    /** One check (checkBeforeShutdown). */
    void check();

    /** A quit asked for by a signal (logging out, a service manager): as
        check, but a sync under way is paused instead of asking, so the
        program ends within giveUpAfterMs. Later checks keep this. */
    void quitBySignal();

    /** The sync dialog's "Quit": pause syncing and stop the loop at once. */
    void quitDuringSync();

    /** True until the controller has been told (here or by shutdown). */
    bool isAboutToQuitPending() const noexcept { return aboutToQuitPending; }
    void markAboutToQuitDone() noexcept { aboutToQuitPending = false; }

    int recheckIntervalMs = 50;
    int giveUpAfterMs = 15000;

private:
    void timerCallback() override;
    void begin();
    void finish();

    Hooks hooks;
    bool aboutToQuitPending = true;
    bool finished = false;
    bool begun = false;
    bool bySignal = false;
    bool syncParked = false;
    juce::uint32 quitStartedAt = 0;
};
