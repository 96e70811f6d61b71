/*
 * Mounts a size-limited tmpfs on a fresh temporary folder and takes both away again. The
 * constructor records either success or a reason, and the destructor undoes only what was reached.
 */
#include "SmallDisk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>

namespace harkwell::test
{
namespace
{
    juce::String options (int kilobytes) { return "size=" + juce::String (kilobytes) + "k,mode=0777"; }
} // namespace

SmallDisk::SmallDisk (int kilobytes)
{
    char name[] = "/tmp/harkwell-small-disk-XXXXXX";
    if (::mkdtemp (name) == nullptr)
    {
        reason = "no temporary folder: " + juce::String (std::strerror (errno));
        return;
    }
    folder = juce::File (name);
    if (::mount ("tmpfs", name, "tmpfs", 0, options (kilobytes).toRawUTF8()) != 0)
    {
        reason = "a tmpfs could not be mounted: " + juce::String (std::strerror (errno));
        // The reason is built first, since deleting may change errno.
        folder.deleteRecursively();
        folder = juce::File();
        return;
    }
    mounted = true;
}

SmallDisk::~SmallDisk()
{
    // Unmounting comes before deleting, because a mount point cannot be removed; MNT_DETACH works
    // even with files still open.
    if (mounted)
        ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    if (folder != juce::File())
        folder.deleteRecursively();
}

} // namespace harkwell::test
