#include "SafeFileReplacement.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace chunked
{
SafeFileReplacement::SafeFileReplacement (const juce::File& targetFile)
    : target (targetFile.getLinkedTarget()),
      temporary (juce::TemporaryFile (target).getFile())
{
}

SafeFileReplacement::~SafeFileReplacement()
{
    if (! committed && temporary.exists())
        temporary.deleteFile();
}

std::unique_ptr<juce::FileOutputStream> SafeFileReplacement::createOutputStream (size_t bufferSize) const
{
    auto stream = std::make_unique<juce::FileOutputStream> (temporary, bufferSize);

    if (stream->failedToOpen())
        return {};

    return stream;
}

bool SafeFileReplacement::commit()
{
    const auto tempPath = temporary.getFullPathName();
    const auto targetPath = target.getFullPathName();

    auto fd = ::open (tempPath.toRawUTF8(), O_RDONLY);

    if (fd < 0)
        return false;

    const bool synced = ::fsync (fd) == 0;
    ::close (fd);

    if (! synced)
        return false;

    struct stat targetInfo {};

    if (::stat (targetPath.toRawUTF8(), &targetInfo) == 0)
        ::chmod (tempPath.toRawUTF8(), targetInfo.st_mode & 07777);

    if (std::rename (tempPath.toRawUTF8(), targetPath.toRawUTF8()) != 0)
        return false;

    committed = true;
    return true;
}
} // namespace chunked
