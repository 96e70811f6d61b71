#pragma once

#include "MarlDatabase.h"

#include <TemporaryFolder.h>

#include <memory>

namespace harkwell::test
{
/** A document server started from the bundle for the library store tests,
    with a database object connected to it as start-up would leave it: pool,
    message-thread client, a current catalogue database, a signed-in user and
    the application's indexes of "sounds". The server is the database object's own
    child, so destroying the object stops exactly this server. */
class StoreTestServer
{
public:
    StoreTestServer();
    ~StoreTestServer();

    /** False when no server could be started (the reason is in skipReason; the
        fixtures fail the test with it). */
    bool isRunning() const noexcept { return running; }
    juce::String skipReason;

    MarlDatabase& database() { return *db; }
    /** Switches to a new empty catalogue database with the application's
        indexes of "sounds". */
    void useFreshDatabase();
    /** A collection of the current catalogue database, through a client of
        the test's own. */
    mongocxx::collection collection (const std::string& name);

    static constexpr const char* userId = "user1";

private:
    TemporaryFolder folder;
    std::unique_ptr<MarlDatabase> db;
    std::optional<mongocxx::pool::entry> testClient;
    bool running = false;
    int databaseCounter = 0;
};
} // namespace harkwell::test
