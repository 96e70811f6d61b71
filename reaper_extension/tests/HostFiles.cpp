/*
 * Plays the application's part in the file exchange by writing, reading and clearing the shared
 * files. The paths all start from applicationFolder(), which reads HOME at each call, so HOME must
 * be set first.
 */
#include "HostFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

fs::path HostFiles::applicationFolder()
{
    return fs::path (std::getenv ("HOME")) / ".config" / "Application Support" / "Holtmark" / "Harkwell";
}

fs::path HostFiles::spotFolder()
{
    return applicationFolder() / "REAPERSpotFiles";
}

fs::path HostFiles::projectPathFile()
{
    return applicationFolder() / "ReaperProjectPath";
}

void HostFiles::reset()
{
    std::error_code ignored;
    // remove_all can't empty a folder its owner may not write to, so the permissions come back
    // first; a missing folder is ignored.
    fs::permissions (applicationFolder(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all (applicationFolder(), ignored);
}

std::string HostFiles::readAll (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void HostFiles::writeAll (const fs::path& file, const std::string& bytes)
{
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
}

void HostFiles::dropSpot (const std::string& name, const std::string& bytes)
{
    fs::create_directories (spotFolder());
    const auto temporary = spotFolder() / ("." + name + "_temp1a2b");
    writeAll (temporary, bytes);
    // A rename within one folder is atomic, so a reader finds the complete file under its final
    // name.
    fs::rename (temporary, spotFolder() / name);
}

void HostFiles::dropNextSpot (const std::string& bytes)
{
    fs::create_directories (spotFolder());
    for (int number = 1;; ++number)
    {
        const auto name = number == 1 ? std::string ("spot") : "spot(" + std::to_string (number) + ")";
        if (! fs::exists (spotFolder() / name))
            return dropSpot (name, bytes);
    }
}
