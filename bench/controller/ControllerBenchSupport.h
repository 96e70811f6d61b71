#pragma once

// What the controller benchmarks share: their sandbox (settings, logs and the
// server's bundle of their own, the GUI library as in the application), the
// controller they launch and quit, and the document server's own start-up
// that a launch is measured against.

#include "MarlComponent.h"

#include <functional>
#include <memory>

namespace harkwell::bench
{
double secondsSince (juce::int64 startTicks);

/** Runs the message loop in 1 ms slices until condition holds; false when
    timeoutSeconds passed first. */
bool pumpUntil (const std::function<bool()>& condition, double timeoutSeconds);

/** The load averages over 1, 5 and 15 minutes, for the figure lines. */
juce::String loadAverage();

/** A benchmark's own settings and application-data folders below a new
    temporary folder (removed with it), a private copy of the server's
    bundle, and the GUI library started as the application starts it. */
class ControllerBenchSandbox
{
public:
    /** Makes the folders and points the settings and application data at
        them. */
    explicit ControllerBenchSandbox (const juce::String& prefix);
    ~ControllerBenchSandbox();

    const juce::File& folder() const noexcept { return root; }

    /** Copies the bundle and starts the GUI library; false (with a line on
        the error stream) when the bundle cannot be copied. */
    bool start();

private:
    juce::File root;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

/** A controller whose catalogue runs on the benchmark's own ports
    (firstPort up to firstPort + 3), signed in as userId from the start; on
    the screen when onScreen. */
std::unique_ptr<MarlComponent> launchController (int firstPort, const juce::String& userId, bool onScreen);

/** Quits the controller, waits for its server to end and deletes it. */
void quit (std::unique_ptr<MarlComponent>& controller);

/** The document server alone on the catalogue folder, launched as the
    database object launches it on port, until its first ping answers (in
    seconds; -1 on failure); prepare runs on the connected client before the
    clean shutdown, so the next start-up on the folder finds it as a quit
    left it. */
double serverStartup (int port, const std::function<void (mongocxx::client&)>& prepare = nullptr);
} // namespace harkwell::bench
