#include "ScopedLockFile.h"

#include <map>
#include <mutex>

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
    if (! file.existsAsFile() && ! file.create().wasOk())
        return false;
    if (! holding)
    {
        holding = true;
        ++h.counts[file.getFullPathName()];
    }
    return true;
}
