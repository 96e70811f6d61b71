#include "ReaperFileTimer.h"

#include "HostFunctions.h"
#include "SpotFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace
{
std::string toNative (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}

// A hidden name beside the target that no other writer has taken: "." + the
// target's name + "_temp" + a random hexadecimal number.
int createHiddenTemporary (const std::string& target, std::string& temporaryPath)
{
    static std::mt19937 random { std::random_device {}() };
    const auto slash = target.rfind ('/');
    const auto folder = target.substr (0, slash + 1);
    const auto name = target.substr (slash + 1);

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        char suffix[16];
        std::snprintf (suffix, sizeof (suffix), "%x", static_cast<unsigned> (random()));
        temporaryPath = folder + "." + name + "_temp" + suffix;

        const int fd = ::open (temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
} // namespace

ReaperFileTimer::ReaperFileTimer()
    : spotFolder (toNative (getReaperSpotDir())),
      projectPathFile (toNative (getProjectPathFile()))
{
}

ReaperFileTimer::~ReaperFileTimer()
{
    cleanupFiles();
    stopTimer();
}

juce::File ReaperFileTimer::getReaperSpotDir()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Holtmark/Harkwell/REAPERSpotFiles");
}

juce::File ReaperFileTimer::getProjectPathFile()
{
    return getReaperSpotDir().getSiblingFile ("ReaperProjectPath");
}

void ReaperFileTimer::cleanupFiles()
{
    getReaperSpotDir().deleteRecursively();
    getProjectPathFile().deleteFile();
}

void ReaperFileTimer::timerCallback()
{
    publishProjectPath();
    importSpotFiles();
}

void ReaperFileTimer::publishProjectPath()
{
    char buffer[HostApi::projectPathBufferSize] = {};
    GetProjectPath (buffer, HostApi::projectPathBufferSize);

    // A host that fills the whole buffer without a terminator still gives a
    // path of at most the buffer's size.
    const std::string path (buffer, ::strnlen (buffer, sizeof (buffer)));
    if (path == lastProjectPath)
        return;

    if (writeProjectPathFile (path))
        lastProjectPath = path;
}

bool ReaperFileTimer::writeProjectPathFile (const std::string& path) const
{
    // Before the application has ever run, its folder does not exist yet.
    if (! juce::File (juce::String::fromUTF8 (projectPathFile.c_str())).getParentDirectory().createDirectory())
        return false;

    // The bytes go into a hidden temporary beside the file, which then
    // replaces it in one rename: a reader sees the old path or the new one,
    // never half of one.
    std::string temporary;
    const int fd = createHiddenTemporary (projectPathFile, temporary);
    if (fd < 0)
        return false;

    const bool written = writeAll (fd, path.data(), path.size()) && writeAll (fd, "", 1);
    const bool closed = ::close (fd) == 0;

    if (written && closed && ::rename (temporary.c_str(), projectPathFile.c_str()) == 0)
        return true;

    ::unlink (temporary.c_str());
    return false;
}

void ReaperFileTimer::importSpotFiles()
{
    const auto listing = SpotFolder::list (spotFolder);
    if (! listing.exists)
        return;

    if (listing.spotFiles.empty())
    {
        // A writer's temporary keeps the folder for a later tick.
        if (! listing.holdsHiddenEntry)
            SpotFolder::removeDrained (spotFolder, listing);
        return;
    }

    for (const auto& file : listing.spotFiles)
    {
        if (const auto request = SpotFolder::read (file))
            InsertMediaSection (request->path.c_str(), HostApi::insertSectionMode, request->start, request->end, 0.0);

        // Deleted whatever the host made of it.
        ::unlink (file.c_str());
    }
}
