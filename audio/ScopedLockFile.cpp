#include "ScopedLockFile.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <signal.h>
#include <unistd.h>

namespace
{
/** The holders of each lock file in this process, by full path. The mutex is
    held across the file's creation and deletion, so a new holder never sees
    the file being deleted by the holder that was last until then. */
struct Holders
{
    std::mutex mutex;
    std::map<juce::String, int> counts;
};

Holders& holders()
{
    static Holders h;
    return h;
}

/** About when this process started (when this file's statics were made). */
const juce::int64 processStartMillis = juce::Time::currentTimeMillis();

/** Slack for file systems that keep modification times in whole seconds. */
constexpr juce::int64 timeStampSlackMillis = 2000;

bool heldByThisProcess (const juce::File& lockFile)
{
    auto& h = holders();
    const std::lock_guard<std::mutex> g (h.mutex);
    const auto it = h.counts.find (lockFile.getFullPathName());
    return it != h.counts.end() && it->second > 0;
}
} // namespace

ScopedLockFile::ScopedLockFile (const juce::File& lockFile)
    : file (lockFile),
      timeTaken (juce::Time::currentTimeMillis())
{
}

ScopedLockFile::~ScopedLockFile()
{
    if (! holding)
        return;

    auto& h = holders();
    const std::lock_guard<std::mutex> g (h.mutex);
    const auto it = h.counts.find (file.getFullPathName());
    if (it == h.counts.end() || --it->second > 0)
        return;
    h.counts.erase (it);
    if (file.existsAsFile())
        file.deleteFile();
}

bool ScopedLockFile::create()
{
    auto& h = holders();
    const std::lock_guard<std::mutex> g (h.mutex);
    file.getParentDirectory().createDirectory();
    // The first holder of this process writes its id even over a file that is
    // already there: that one was left by a process that ended, or belongs to
    // another process that deletes it when its own transfer ends.
    const auto it = h.counts.find (file.getFullPathName());
    const bool firstInProcess = it == h.counts.end() || it->second == 0;
    if ((firstInProcess || ! file.existsAsFile()) && ! file.replaceWithText (juce::String ((int) ::getpid())))
        return false;
    if (! holding)
    {
        holding = true;
        ++h.counts[file.getFullPathName()];
    }
    return true;
}

bool ScopedLockFile::isHeld (const juce::File& lockFile)
{
    if (! lockFile.existsAsFile())
        return false;

    const auto text = lockFile.loadFileAsString().trim();
    if (text.isEmpty())
    {
        // Older builds left the file empty. One written before this process
        // started was left by a run that has ended (the application runs one
        // instance at a time), unless a copy of ours has taken it over since.
        return lockFile.getLastModificationTime().toMilliseconds() >= processStartMillis - timeStampSlackMillis
               || heldByThisProcess (lockFile);
    }
    if (! text.containsOnly ("0123456789") || text.length() > 9)
        return true;

    const auto pid = (pid_t) text.getIntValue();
    if (pid <= 0)
        return true;

    if (pid == ::getpid())
    {
        // Our own id, but none of our holders has the file: it was left by an
        // earlier process that had the same id (as happens in a container).
        return heldByThisProcess (lockFile);
    }

    return ::kill (pid, 0) == 0 || errno == EPERM;
}
