/*
 * Claims a data folder by an flock() on its lock file and writes the process id there. acquire()
 * opens the file, locks it without waiting and only then changes its content; release() undoes
 * this and also runs from the destructor. fd is -1 whenever nothing is held.
 */
#include "DataFolderLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace docserver {
DataFolderLock::~DataFolderLock()
{
    release();
}

DataFolderLock::Result DataFolderLock::acquire(const std::string& dbPath, std::string& error)
{
    const std::string path = dbPath + "/mongod.lock";
    // No O_TRUNC: the file of a running server must not be touched before the lock is ours.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        error = "Unable to create/open the lock file: " + path + " (" + std::strerror(errno) + ")";
        return Result::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // close() may change errno, so it is saved first to tell a held lock from other failures.
        const int err = errno;
        ::close(fd);
        fd = -1;
        if (err == EWOULDBLOCK)
        {
            error = "Unable to lock the lock file: " + path + " (Resource temporarily unavailable). Another mongod instance is already running on the " + dbPath + " directory";
            return Result::heldByOther;
        }
        error = "Unable to lock the lock file: " + path + " (" + std::strerror(err) + ")";
        return Result::failed;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    {
        // The text is built before release(), whose calls may overwrite errno.
        error = "Unable to write the process id to the lock file: " + path + " (" + std::strerror(errno) + ")";
        release();
        return Result::failed;
    }
    ::fsync(fd);
    return Result::acquired;
}

void DataFolderLock::release()
{
    if (fd < 0)
        return;
    // Emptied while still locked: after the unlock the file could already hold the next server's
    // process id.
    if (::ftruncate(fd, 0) == 0)
        ::fsync(fd);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}
} // namespace docserver
