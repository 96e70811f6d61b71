#pragma once

#include <MarlDatabase.h>

#include <memory>
#include <vector>

namespace harkwell::bench
{
/** A document server of one benchmark run and a database object connected
    to it as start-up leaves it: pool, message-thread client, the signed-in
    user `userId`, initialisation completed, `databaseName` current.

    The server runs from a private copy of the bundle's executable inside a
    fresh temporary folder (usePrivateServerBundle), so that no other
    process's sweep can stop it mid-run. The database object owns the server process, so destroying it
    stops exactly this server; the folder is deleted afterwards. */
class BenchCatalogue
{
public:
    BenchCatalogue (const juce::String& name, const juce::String& userId, const juce::String& databaseName);
    ~BenchCatalogue();

    /** False when the server did not start or answer; `failure` says why. */
    bool isRunning() const noexcept { return running; }
    juce::String failure;

    MarlDatabase& database() { return *db; }

private:
    juce::File folder;
    std::unique_ptr<MarlDatabase> db;
    bool running = false;
};

/** The median of the figures (0 for none). */
double median (std::vector<double> values);
/** The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them. */
juce::String loadAverage();
} // namespace harkwell::bench
