#pragma once

#include "../engine/Cursor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace docserver {
/** An open result stream that the client reads on with getMore. */
struct ServerCursor
{
    std::string db;
    std::string collection;
    std::unique_ptr<Cursor> source;
    uint64_t ownerConnection = 0;
    Document pending;   // fetched but did not fit into the previous batch
    std::mutex useLock; // one getMore at a time

    std::string ns() const { return db + "." + collection; }
};

/** The server's open cursors by id. Thread-safe. A cursor stays until it is
    exhausted, killed, its collection or database is dropped, or the
    connection that opened it closes (the driver cannot read on from another
    connection anyway). A cursor in use while it is removed lives on until its
    user lets it go, so nothing is destroyed under a running getMore. */
class CursorTable
{
public:
    CursorTable();

    /** Stores the cursor and returns its new id (positive, never 0). */
    int64_t add(std::shared_ptr<ServerCursor> cursor);
    /** nullptr when no cursor has that id. */
    std::shared_ptr<ServerCursor> get(int64_t id) const;
    bool remove(int64_t id);

    void removeNamespace(const std::string& db, const std::string& collection);
    void removeDatabase(const std::string& db);
    void removeConnection(uint64_t connectionId);
    void clear();
    size_t size() const;

    CursorTable(const CursorTable&) = delete;
    CursorTable& operator=(const CursorTable&) = delete;

private:
    template <typename Pred> void removeIf(Pred pred);

    mutable std::mutex lock;
    std::map<int64_t, std::shared_ptr<ServerCursor>> cursors;
    std::mt19937_64 random;
};
} // namespace docserver
