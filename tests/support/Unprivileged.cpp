/*
 * Makes file permissions bind code that runs as root, in two ways. One runs a body on a
 * short-lived thread with changed ids; the other strips capabilities from the calling thread for
 * good. Both report failure as text, empty on success.
 */
#include "Unprivileged.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace harkwell::test
{
juce::String runUnprivileged (const std::function<void()>& body)
{
    juce::String error;
    std::thread worker ([&body, &error] {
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
        // An exception leaving the body would end the process, as nothing on this thread catches
        // it.
        body();
    });
    // Joining before returning keeps the captured references valid and makes the error text
    // readable here.
    worker.join();
    return error;
}

juce::String obeyFilePermissionsFromNowOn()
{
    // The calling thread's own sets, through the raw system calls (the
    // threads and programs it starts inherit them).
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    // Version 3 splits the capability sets over two 32-bit words; both capabilities dropped here,
    // numbers 1 and 2, lie in the first, giving the mask 6.
    __user_cap_data_struct data[2] {};
    if (::syscall (SYS_capget, &header, data) != 0)
        return "cannot read the capabilities: " + juce::String (std::strerror (errno));
    const auto overriding = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // Permitted counts too, since a thread can raise a permitted capability to effective again.
    if (((data[0].effective | data[0].permitted) & overriding) == 0)
        return {}; // a user's process: permissions bind it already

    // Without this, a program executed as root would regain them from the bounding set. EINVAL is
    // passed over.
    for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
        if (::prctl (PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL)
            return "cannot drop capability " + juce::String (capability) + " from the bounding set: " + juce::String (std::strerror (errno));
    data[0].effective &= ~overriding;
    data[0].permitted &= ~overriding;
    data[0].inheritable &= ~overriding;
    if (::syscall (SYS_capset, &header, data) != 0)
        return "cannot drop the capabilities: " + juce::String (std::strerror (errno));
    return {};
}

bool makeWritableByAll (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    // Adds write bits and keeps the others: 0644 becomes 0666.
    return ::chmod (file.getFullPathName().toRawUTF8(), info.st_mode | S_IWOTH | S_IWGRP | S_IWUSR) == 0;
}
} // namespace harkwell::test
