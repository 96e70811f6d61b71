/*
 * Lists, orders, reads and clears the folder in which spot files wait. A listing splits the
 * entries into regular files, hidden names and the rest, and sorts the files by age; each file is
 * then read through a bounded buffer that SpotFile::parse judges. No state is kept between calls:
 * the listing is handed back to removeDrained, so the folder may have changed in between.
 */
#include "SpotFolder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int removeEntry (const char* path, const struct stat*, int, struct FTW*)
{
    ::remove (path);
    // Zero keeps the walk going, so one entry that cannot be removed does not save the others.
    return 0;
}
} // namespace

long long SpotFolder::spotNameNumber (const std::string& name)
{
    static const std::string base = "spot";
    if (name == base)
        return 1;

    // The shortest numbered name, "spot(2)", has 7 characters: the base's 4 plus 3. "spot()" has 6
    // and is refused here.
    if (name.size() < base.size() + 3 || name.compare (0, base.size(), base) != 0
        || name[base.size()] != '(' || name.back() != ')')
        return LLONG_MAX;

    const auto digits = name.substr (base.size() + 1, name.size() - base.size() - 2);
    // Any 18-digit number fits a long long, so the conversion below cannot overflow.
    if (digits.empty() || digits.size() > 18 || ! std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return LLONG_MAX;

    return std::strtoll (digits.c_str(), nullptr, 10);
}

void SpotFolder::order (std::vector<ListedFile>& files)
{
    // The names' numbers are worked out once, not at every comparison.
    struct Key
    {
        struct timespec changed;
        long long number;
        size_t index;
    };

    std::vector<Key> keys;
    keys.reserve (files.size());
    for (size_t i = 0; i < files.size(); ++i)
        keys.push_back ({ files[i].changed, spotNameNumber (files[i].name), i });

    // The sort moves only the small keys. The files stay where they are until it ends, so a key's
    // index still finds its name for the last tie-break.
    std::sort (keys.begin(), keys.end(), [&files] (const Key& a, const Key& b) {
        if (a.changed.tv_sec != b.changed.tv_sec)
            return a.changed.tv_sec < b.changed.tv_sec;
        if (a.changed.tv_nsec != b.changed.tv_nsec)
            return a.changed.tv_nsec < b.changed.tv_nsec;
        if (a.number != b.number)
            return a.number < b.number;
        return files[a.index].name < files[b.index].name;
    });

    std::vector<ListedFile> ordered;
    ordered.reserve (files.size());
    for (const auto& key : keys)
        ordered.push_back (std::move (files[key.index]));
    files = std::move (ordered);
}

SpotFolderListing SpotFolder::list (const std::string& folder)
{
    SpotFolderListing listing;

    DIR* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return listing;

    listing.exists = true;
    std::vector<ListedFile> files;

    while (const auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);
        if (name == "." || name == "..")
            continue;

        if (name[0] == '.')
        {
            listing.holdsHiddenEntry = true;
            continue;
        }

        auto path = folder + "/" + name;
        struct stat info;
        if (::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode))
            files.push_back ({ std::move (path), name, info.st_ctim });
        else
            listing.otherEntries.push_back (std::move (path));
    }

    ::closedir (dir);

    order (files);
    listing.spotFiles.reserve (files.size());
    for (auto& file : files)
        listing.spotFiles.push_back (std::move (file.path));

    return listing;
}

std::optional<SpotRequest> SpotFolder::read (const std::string& file)
{
    const int fd = ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    struct stat info;
    if (::fstat (fd, &info) != 0 || info.st_size < 0 || static_cast<size_t> (info.st_size) > SpotFile::maximumSize)
    {
        ::close (fd);
        return std::nullopt;
    }

    // One byte more than a spot file can hold, so a file that grew since its
    // size was taken is still refused without reading it whole.
    uint8_t buffer[SpotFile::maximumSize + 1];
    size_t size = 0;
    while (size < sizeof (buffer))
    {
        // A read may return less than asked for or be interrupted by a signal (EINTR), so the loop
        // goes on until the end of the file, a full buffer or another error.
        const auto got = ::read (fd, buffer + size, sizeof (buffer) - size);
        if (got > 0)
            size += static_cast<size_t> (got);
        else if (got == 0 || errno != EINTR)
            break;
    }

    ::close (fd);
    return SpotFile::parse (buffer, size);
}

void SpotFolder::removeDrained (const std::string& folder, const SpotFolderListing& listing)
{
    for (const auto& entry : listing.otherEntries)
    {
        struct stat info;
        // lstat looks at a link itself, so a link to a directory is unlinked below and its target
        // is not walked.
        if (::lstat (entry.c_str(), &info) != 0)
            continue;

        if (S_ISDIR (info.st_mode))
            ::nftw (entry.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        else
            ::unlink (entry.c_str());
    }

    // Only an empty folder goes: a spot written since the listing stays for
    // the next tick.
    ::rmdir (folder.c_str());
}
