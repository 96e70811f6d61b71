#include "SafeFileReplacement.h"

#include "PendingRewrites.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace chunked
{
namespace
{
    juce::File freeTemporaryBeside (const juce::File& target)
    {
        const auto folder = target.getParentDirectory();
        auto& random = juce::Random::getSystemRandom();
        for (;;)
        {
            const auto digits = juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16);
            auto candidate = folder.getChildFile (SafeFileReplacement::temporaryPrefix + digits);
            if (! candidate.exists())
                return candidate;
        }
    }

} // namespace

bool SafeFileReplacement::syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync (fd) == 0;
    ::close (fd);
    return ok;
}

SafeFileReplacement::SafeFileReplacement (const juce::File& targetFile)
    : target (targetFile.getLinkedTarget()),
      temporary (freeTemporaryBeside (target))
{
}

SafeFileReplacement::~SafeFileReplacement()
{
    if (! committed && temporary.exists())
        temporary.deleteFile();
    release();
}

void SafeFileReplacement::release()
{
    // A copy that could not be deleted stays listed, for the next start.
    if (recorded && ! temporary.exists())
    {
        PendingRewrites::remove (temporary);
        recorded = false;
    }
}

bool SafeFileReplacement::isTemporaryFileName (const juce::String& fileName)
{
    const juce::String prefix (temporaryPrefix);
    if (! fileName.startsWith (prefix) || fileName.length() != prefix.length() + 16)
        return false;
    return fileName.substring (prefix.length()).containsOnly ("0123456789abcdef");
}

std::unique_ptr<juce::FileOutputStream> SafeFileReplacement::createOutputStream (size_t bufferSize)
{
    // Listed before the file exists, so that no moment leaves a copy that a
    // later start would not know about.
    if (! recorded)
    {
        PendingRewrites::add (temporary);
        recorded = true;
    }

    auto stream = std::make_unique<juce::FileOutputStream> (temporary, bufferSize);

    if (stream->failedToOpen())
        return {};

    return stream;
}

bool SafeFileReplacement::commit()
{
    const auto tempPath = temporary.getFullPathName();
    const auto targetPath = target.getFullPathName();

    auto fd = ::open (tempPath.toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    if (::fsync (fd) != 0)
    {
        ::close (fd);
        return false;
    }

    struct stat targetInfo
    {
    };

    if (::stat (targetPath.toRawUTF8(), &targetInfo) == 0)
    {
        // The owner and group first (a change of owner clears the set-id
        // bits), then the permission bits. Only a privileged process may
        // give a file away: otherwise the group alone is kept when the
        // user belongs to it, and the file becomes the user's.
        if (::fchown (fd, targetInfo.st_uid, targetInfo.st_gid) != 0)
            (void) ::fchown (fd, (uid_t) -1, targetInfo.st_gid);
        (void) ::fchmod (fd, targetInfo.st_mode & 07777);
    }

    ::close (fd);

    if (std::rename (tempPath.toRawUTF8(), targetPath.toRawUTF8()) != 0)
        return false;

    committed = true;
    // The rename reaches the disk with the folder.
    syncFolder (target.getParentDirectory());
    release();
    return true;
}
} // namespace chunked
