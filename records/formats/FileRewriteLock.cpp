/*
 * Maps each resolved file path to a recursive mutex and a count of its holders and waiters. The
 * constructor counts itself in under the registry lock and then waits for the file's mutex; the
 * destructor unlocks, counts down and drops the entry at zero.
 */
#include "FileRewriteLock.h"

#include <map>

namespace chunked
{
namespace
{
    struct Registry
    {
        std::mutex lock;
        std::map<juce::String, std::pair<std::shared_ptr<std::recursive_mutex>, int>> files; // mutex and number of holders or waiters
    };

    Registry& registry()
    {
        static Registry r;
        return r;
    }

    juce::String keyFor (const juce::File& file)
    {
        // A link and its target must give the same key.
        auto resolved = file.getLinkedTarget();
        return resolved.getFullPathName();
    }
} // namespace

FileRewriteLock::FileRewriteLock (const juce::File& file) : key (keyFor (file))
{
    {
        auto& r = registry();
        std::lock_guard<std::mutex> guard (r.lock);
        auto& slot = r.files[key];

        if (slot.first == nullptr)
            slot.first = std::make_shared<std::recursive_mutex>();

        ++slot.second;
        mutex = slot.first;
    }

    // Taken outside the registry lock: the current holder's destructor needs that lock to finish.
    mutex->lock();
}

FileRewriteLock::~FileRewriteLock()
{
    mutex->unlock();

    auto& r = registry();
    std::lock_guard<std::mutex> guard (r.lock);
    auto found = r.files.find (key);

    if (found != r.files.end() && --found->second.second == 0)
        r.files.erase (found);
}
} // namespace chunked
