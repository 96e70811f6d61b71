/*
 * Keeps open cursors in a map under one mutex and hands them out as shared pointers, so that a
 * removal never destroys one in use. The removals by namespace, database or connection, and
 * clear(), share removeIf(), which takes entries out under the lock and lets go of them after it
 * is released.
 */
#include "CursorTable.h"

namespace docserver {
CursorTable::CursorTable() : random(std::random_device{}()) {}

int64_t CursorTable::add(std::shared_ptr<ServerCursor> cursor)
{
    std::lock_guard<std::mutex> guard(lock);
    for (;;)
    {
        // The mask clears the sign bit, so the id is never negative. 0 is drawn again because it
        // marks an exhausted cursor in a reply, and so is an id already in use.
        const auto id = static_cast<int64_t>(random() & 0x7fffffffffffffffULL);
        if (id != 0 && cursors.count(id) == 0)
        {
            cursors.emplace(id, std::move(cursor));
            return id;
        }
    }
}

std::shared_ptr<ServerCursor> CursorTable::get(int64_t id) const
{
    std::lock_guard<std::mutex> guard(lock);
    const auto it = cursors.find(id);
    return it == cursors.end() ? nullptr : it->second;
}

bool CursorTable::remove(int64_t id)
{
    std::shared_ptr<ServerCursor> victim; // destroyed outside the lock
    // Locals are destroyed in reverse order, so the guard must be declared after victim to unlock
    // first.
    std::lock_guard<std::mutex> guard(lock);
    const auto it = cursors.find(id);
    if (it == cursors.end())
        return false;
    victim = std::move(it->second);
    cursors.erase(it);
    return true;
}

template <typename Pred>
void CursorTable::removeIf(Pred pred)
{
    std::vector<std::shared_ptr<ServerCursor>> victims;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = cursors.begin(); it != cursors.end();)
        {
            // pred runs with the mutex held, so it must not call back into the table.
            if (pred(*it->second))
            {
                victims.push_back(std::move(it->second));
                it = cursors.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
}

void CursorTable::removeNamespace(const std::string& db, const std::string& collection)
{
    removeIf([&](const ServerCursor& c) { return c.db == db && c.collection == collection; });
}

void CursorTable::removeDatabase(const std::string& db)
{
    removeIf([&](const ServerCursor& c) { return c.db == db; });
}

void CursorTable::removeConnection(uint64_t connectionId)
{
    removeIf([&](const ServerCursor& c) { return c.ownerConnection == connectionId; });
}

void CursorTable::clear()
{
    removeIf([](const ServerCursor&) { return true; });
}

size_t CursorTable::size() const
{
    std::lock_guard<std::mutex> guard(lock);
    return cursors.size();
}
} // namespace docserver
