#include "Unprivileged.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace harkwell::test
{
juce::String runUnprivileged (const std::function<void()>& body)
{
    juce::String error;
    std::thread worker ([&body, &error]
    {
        if (::geteuid() == 0)
        {
            // Groups first: without root's user id the group calls are refused.
            const auto id = (long) unprivilegedId;
            if (::syscall (SYS_setgroups, 0L, nullptr) != 0
                || ::syscall (SYS_setresgid, id, id, id) != 0
                || ::syscall (SYS_setresuid, id, id, id) != 0)
            {
                error = "cannot drop to user " + juce::String (unprivilegedId) + ": " + juce::String (std::strerror (errno));
                return;
            }
        }
        body();
    });
    worker.join();
    return error;
}

bool makeWritableByAll (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return ::chmod (file.getFullPathName().toRawUTF8(), info.st_mode | S_IWOTH | S_IWGRP | S_IWUSR) == 0;
}
} // namespace harkwell::test
