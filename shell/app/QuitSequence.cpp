/*
 * Runs a quit as a polled check: each call of check() asks the hooks what is still busy, then ends
 * the loop, leaves the decision to the sync dialog, or arms a timer that comes back through the
 * recheck hook. The dialog's "Quit" skips the polling and goes straight to finish(). Each state
 * flag changes at most once, so repeated quit requests join the quit under way.
 */
#include "QuitSequence.h"

#include "MarlLogger.h"

namespace
{
bool ask (const std::function<bool()>& f) { return f && f(); }
void run (const std::function<void()>& f)
{
    if (f)
        f();
}
} // namespace

QuitSequence::QuitSequence (Hooks h) : hooks (std::move (h)) {}

QuitSequence::~QuitSequence()
{
    stopTimer();
}

void QuitSequence::check()
{
    if (finished)
        return;

    stopTimer();

    if (ask (hooks.isSyncInProgress))
    {
        if (! bySignal)
        {
            if (! ask (hooks.isSyncDialogShowing))
                run (hooks.showSyncDialog);
            return;
        }
        // Nobody answers a dialog for a signal: the sync is parked as the
        // dialog's "Quit" does (its saved states resume it at the next
        // start), and the quit goes on.
        if (! syncParked)
        {
            syncParked = true;
            run (hooks.pauseSyncing);
        }
    }

    // Asked in order, stopping at the first that is busy; the time-out branch below asks all three
    // again so that its log entry names each.
    const bool searchBusy = ask (hooks.isSearchBusy);
    const bool storeBusy = ! searchBusy && ask (hooks.isStoreBusy);
    const bool serverRunning = ! searchBusy && ! storeBusy && ask (hooks.isServerProcessRunning);

    if (! (searchBusy || storeBusy || serverRunning))
    {
        // With nothing busy on the first check, aboutToQuit has not been called; the flag stays
        // pending and MarlApplication::shutdown makes the call.
        finish();
        return;
    }

    if (aboutToQuitPending)
    {
        aboutToQuitPending = false;
        quitStartedAt = juce::Time::getMillisecondCounter();
        begin();
        run (hooks.aboutToQuit);
    }

    // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 10 is 16 ms.
    if (juce::Time::getMillisecondCounter() - quitStartedAt >= (juce::uint32) giveUpAfterMs)
    {
        juce::StringArray busy;
        if (ask (hooks.isSearchBusy))
            busy.add ("search");
        if (ask (hooks.isStoreBusy))
            busy.add ("database operations");
        if (ask (hooks.isServerProcessRunning))
            busy.add ("database server");
        MarlLogger::getInstance().logError ("MarlApplication::checkBeforeShutdown:",
                                            "Quitting after " + juce::String (giveUpAfterMs / 1000)
                                                + " s with work still running: " + busy.joinIntoString (", "));
        run (hooks.killServer);
        finish();
        return;
    }

    // Check again shortly; the message thread keeps turning in between.
    startTimer (recheckIntervalMs);
}

void QuitSequence::quitBySignal()
{
    bySignal = true;
    check();
}

void QuitSequence::quitDuringSync()
{
    run (hooks.pauseSyncing);
    finish();
}

void QuitSequence::timerCallback()
{
    stopTimer();
    if (hooks.recheck)
        hooks.recheck();
    else
        check();
}

void QuitSequence::begin()
{
    if (begun)
        return;
    begun = true;
    run (hooks.quitBegins);
}

void QuitSequence::finish()
{
    stopTimer();
    // Set before the hooks run, so a check they trigger returns at once.
    finished = true;
    begin();
    run (hooks.stopLoop);
}
