#pragma once

// The spot folder as the extension reads it, through plain POSIX calls: an
// idle tick tests one path, and a busy one lists, reads and deletes a few
// small files.

#include "SpotFile.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

struct SpotFolderListing
{
    bool exists = false;                   // the folder could be opened
    std::vector<std::string> spotFiles;    // full paths, oldest first
    bool holdsHiddenEntry = false;         // a name beginning with a dot: a writer's temporary
    std::vector<std::string> otherEntries; // neither hidden nor a file (sub-folders, broken links)
};

namespace SpotFolder
{
// Lists the folder's files (symbolic links followed, hidden names left out)
// oldest first by their change time, which the writer's rename into place
// sets, to the nanosecond. Equal times go by the number in brackets of
// "spot", "spot(2)", "spot(3)", … (the writer's name order), then by name.
SpotFolderListing list (const std::string& folder);

// The order of a writer's spot name: 1 for "spot", N for "spot(N)", and
// after every such name for anything else.
long long spotNameNumber (const std::string& name);

struct ListedFile
{
    std::string path;
    std::string name;
    struct timespec changed;
};

// Puts listed files in the order they were written (see list).
void order (std::vector<ListedFile>& files);

// Reads one spot file; empty when it cannot be read or is no spot file. A
// file larger than SpotFile::maximumSize is not read.
std::optional<SpotRequest> read (const std::string& file);

// Removes a folder that the listing found without files or hidden entries,
// with anything left in it. A spot file that arrived since the listing keeps
// the folder in place.
void removeDrained (const std::string& folder, const SpotFolderListing& listing);
} // namespace SpotFolder
