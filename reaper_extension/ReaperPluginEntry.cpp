// The library's entry point, its one exported symbol, and the owner of the
// extension's timer for the life of the library.

#include "HostApi.h"
#include "HostFunctions.h"
#include "ReaperFileTimer.h"

#include <memory>
#include <utility>

HostApi::GetMainHwndFunction GetMainHwnd = nullptr;
HostApi::GetProjectPathFunction GetProjectPath = nullptr;
HostApi::InsertMediaSectionFunction InsertMediaSection = nullptr;

namespace
{
constexpr int tickIntervalMs = 100;

void onHostTimer();

// Holds the current ReaperFileTimer and drives it. JUCE runs timers only from
// its own dispatch loop, which a host on Linux does not run, so where the host
// offers a main-thread timer hook the ticks ride on that hook (every 100 ms of
// its calls); otherwise the JUCE timer runs as it would on a host that runs
// JUCE's loop.
//
// Its destruction is the library's teardown (unload or process end): the hook
// is removed first, so the host never calls into the library again, then the
// timer goes (deleting the spot folder and the project-path file), then
// whatever JUCE made for it, so no thread of the library outlives it.
class TimerOwner
{
public:
    TimerOwner()
    {
        // The framework's list of objects deleted at shutdown is a static made
        // on first use; made here, before this owner is complete, it outlives
        // the owner's destructor, which empties it.
        juce::DeletedAtShutdown::deleteAll();
        current = this;
    }

    ~TimerOwner()
    {
        removeHostHook();
        timer.reset();
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
        GetMainHwnd = nullptr;
        GetProjectPath = nullptr;
        InsertMediaSection = nullptr;
        current = nullptr;
    }

    // Puts a new timer in place of the one held (whose destruction cleans the
    // files up once more), then starts it.
    void replace (std::unique_ptr<ReaperFileTimer> newTimer, HostApi::RegisterFunction registerHook)
    {
        auto previous = std::exchange (timer, std::move (newTimer));
        removeHostHook();
        previous.reset();

        if (registerHook != nullptr && registerHook (HostApi::timerHookName, reinterpret_cast<void*> (&onHostTimer)) != 0)
        {
            hookRegistration = registerHook;
            nextTickMs = juce::Time::getMillisecondCounterHiRes() + tickIntervalMs;
        }
        else
        {
            timer->startTimer (tickIntervalMs);
        }
    }

    void hostTick()
    {
        // A host call made during a tick may run the host's loop and so this
        // hook again: a tick never runs inside another.
        if (timer == nullptr || ticking)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now < nextTickMs)
            return;

        nextTickMs += tickIntervalMs;
        if (nextTickMs <= now)
            nextTickMs = now + tickIntervalMs;

        ticking = true;
        timer->timerCallback();
        ticking = false;
    }

    static TimerOwner* current;

private:
    void removeHostHook()
    {
        if (auto registerHook = std::exchange (hookRegistration, nullptr))
            registerHook (HostApi::timerHookRemovalName, reinterpret_cast<void*> (&onHostTimer));
    }

    std::unique_ptr<ReaperFileTimer> timer;
    HostApi::RegisterFunction hookRegistration = nullptr;
    double nextTickMs = 0.0;
    bool ticking = false;
};

TimerOwner* TimerOwner::current = nullptr;

void onHostTimer()
{
    if (TimerOwner::current != nullptr)
        TimerOwner::current->hostTick();
}

template <typename Function>
Function lookUp (HostApi::LookupFunction lookup, const char* name)
{
    return reinterpret_cast<Function> (lookup (name));
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) int ReaperPluginEntry (void* /*module*/, HostApi::HostRecord* record)
{
    // Destroyed at the library's teardown.
    static TimerOwner g_Timer;

    // A null record is the host's notice that it unloads the library; the
    // timer keeps running until the teardown itself.
    if (record == nullptr)
        return 0;

    if (record->version != HostApi::supportedVersion || record->lookup == nullptr)
        return 0;

    // All three are looked up before any is tested. A load that fails leaves
    // the functions of an earlier load (and its running timer) alone.
    const auto getMainHwnd = lookUp<HostApi::GetMainHwndFunction> (record->lookup, HostApi::getMainHwndName);
    const auto getProjectPath = lookUp<HostApi::GetProjectPathFunction> (record->lookup, HostApi::getProjectPathName);
    const auto insertMediaSection = lookUp<HostApi::InsertMediaSectionFunction> (record->lookup, HostApi::insertMediaSectionName);

    if (getMainHwnd == nullptr || getProjectPath == nullptr || insertMediaSection == nullptr)
        return 0;

    GetMainHwnd = getMainHwnd;
    GetProjectPath = getProjectPath;
    InsertMediaSection = insertMediaSection;

    juce::MessageManager::getInstance();

    auto timer = std::make_unique<ReaperFileTimer>();

    // Spots written while the host was not running are never inserted, and a
    // stale project path disappears.
    ReaperFileTimer::cleanupFiles();

    g_Timer.replace (std::move (timer), record->registerHook);
    return 1;
}
