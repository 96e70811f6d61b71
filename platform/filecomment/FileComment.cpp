/*
 * Keeps one source for the whole process behind a mutex; read copies it out and calls the copy.
 */
#include "FileComment.h"

#include <mutex>

namespace FileComment
{
namespace
{
    std::mutex& sourceLock()
    {
        static std::mutex m;
        return m;
    }

    Source& installedSource()
    {
        static Source s;
        return s;
    }
} // namespace

void setSource (Source source)
{
    std::lock_guard<std::mutex> guard (sourceLock());
    installedSource() = std::move (source);
}

juce::String read (const juce::File& file)
{
    Source source;
    {
        std::lock_guard<std::mutex> guard (sourceLock());
        source = installedSource();
    }

    // Called after the lock is released, so a source may itself call setSource or read without
    // deadlock.
    return source ? source (file) : juce::String();
}
} // namespace FileComment
