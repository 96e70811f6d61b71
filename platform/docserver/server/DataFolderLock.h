#pragma once

#include <string>

namespace docserver {
/** The exclusive hold of one server on its data folder: the file
    "mongod.lock" in it, locked with flock() for the life of this object and
    holding the server's process id. A second server on the same folder fails
    to take it and must leave the folder alone. The kernel drops the lock when
    the process dies, so a killed server never blocks the next one. */
class DataFolderLock
{
public:
    enum class Result
    {
        acquired,
        heldByOther,
        failed
    };

    DataFolderLock() = default;
    ~DataFolderLock();

    /** Takes the lock without waiting. On heldByOther or failed, error says why. */
    Result acquire(const std::string& dbPath, std::string& error);

    /** Empties the file and drops the lock (clean shutdown). */
    void release();

    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

private:
    int fd = -1;
};
} // namespace docserver
