/*
 * Stands in for a real listener during a scan: the callbacks store what the scanner reports, and
 * pumpUntil keeps the message loop running while a test waits for a condition, such as a rise in
 * completions. The file lists, failures and tag are written under one mutex.
 */
#pragma once

#include "MarlScanListener.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace scanning::test
{
/** Records what a scanner tells its listeners (on the scanner's thread). */
struct ScanTestListener : MarlScanListener
{
    void startScan (MarlBroadcaster*) override { ++starts; }
    void fileScanned (MarlBroadcaster*, const juce::String& file, int count) override
    {
        std::lock_guard<std::mutex> l (mutex);
        scannedFiles.add (file);
        counts.add (count);
        // Called with the mutex held, so the callback must not lock it again.
        if (onFileScanned)
            onFileScanned (count);
    }
    // Zero never cancels; 3 cancels once three files have been reported.
    bool wantsToCancel (MarlBroadcaster*) override { return cancelAfter > 0 && counts.size() >= cancelAfter; }
    void scanCompletedSuccessfully (MarlBroadcaster*, juce::StringArray skipped, juce::String tag) override
    {
        std::lock_guard<std::mutex> l (mutex);
        skippedFiles = skipped;
        transactionId = tag;
        // Raised last, so a test that sees it can read the skipped files and the tag.
        ++completions;
    }
    void scanFailed (MarlBroadcaster*, juce::String title, juce::String message, juce::String) override
    {
        std::lock_guard<std::mutex> l (mutex);
        failures.add (title + ": " + message);
    }

    std::mutex mutex;
    std::atomic<int> starts { 0 }, completions { 0 };
    int cancelAfter = 0;
    std::function<void (int)> onFileScanned;
    juce::StringArray scannedFiles, skippedFiles, failures;
    juce::Array<int> counts;
    juce::String transactionId;
};

/** Runs the message loop until `done` holds or `timeoutMs` has passed. */
template <typename Predicate>
bool pumpUntil (Predicate done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace scanning::test
