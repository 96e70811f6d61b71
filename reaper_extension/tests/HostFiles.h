#pragma once

// The files the extension shares with the application, as a test sees them.

#include <filesystem>
#include <string>
#include <vector>

namespace HostFiles
{
std::filesystem::path applicationFolder(); // "~/.config/Application Support/Holtmark/Harkwell"
std::filesystem::path spotFolder();        // its "REAPERSpotFiles"
std::filesystem::path projectPathFile();   // its "ReaperProjectPath"

// Removes the application folder with everything in it.
void reset();

std::string readAll (const std::filesystem::path& file);
void writeAll (const std::filesystem::path& file, const std::string& bytes);

// Writes a spot file as the application does: a hidden temporary renamed
// into place.
void dropSpot (const std::string& name, const std::string& bytes);

// The same under the first free name of "spot", "spot(2)", "spot(3)", …
void dropNextSpot (const std::string& bytes);
} // namespace HostFiles
