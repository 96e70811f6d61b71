// The extension's tick against plain system calls, in one process.
//
//   reaper_extension_bench [--rounds R] [--spots N]
//
// Idle: a tick while no spot is waiting (one GetProjectPath, one comparison,
// one existence test of the spot folder) next to a bare stat of that folder;
// target at most 3x. Busy: N spots drained in one tick next to listing,
// reading and deleting N such files with plain POSIX calls; target at most
// 3x. Both are medians of paired rounds, with the load average beside them.
// The host functions are stand-ins that cost next to nothing.

#include "HostFunctions.h"
#include "ReaperFileTimer.h"
#include "SpotFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

long long inserted = 0;

void benchProjectPath (char* buffer, int size)
{
    static const char path[] = "/home/user/Projects/Harbour at night/";
    std::memcpy (buffer, path, std::min<size_t> (sizeof (path), static_cast<size_t> (size)));
}

int benchInsert (const char*, int, double, double, double)
{
    ++inserted;
    return 1;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

std::string loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

void dropSpots (const fs::path& folder, int count)
{
    fs::create_directories (folder);
    const auto bytes = SpotFile::encode ("/home/user/Harkwell Audio/Rain on a tin roof 01.wav", 0.2, 0.8);
    for (int i = 1; i <= count; ++i)
    {
        const std::string name = i == 1 ? "spot" : "spot(" + std::to_string (i) + ")";
        const auto temporary = folder / ("." + name + "_temp");
        {
            std::ofstream out (temporary, std::ios::binary);
            out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
        }
        fs::rename (temporary, folder / name);
    }
}

// What the busy tick is measured against: list, read and delete every file.
void plainDrain (const std::string& folder)
{
    DIR* dir = ::opendir (folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> files;
    while (const auto* entry = ::readdir (dir))
        if (entry->d_name[0] != '.')
            files.push_back (folder + "/" + entry->d_name);
    ::closedir (dir);

    char buffer[SpotFile::maximumSize + 1];
    for (const auto& file : files)
    {
        const int fd = ::open (file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            [[maybe_unused]] const auto got = ::read (fd, buffer, sizeof (buffer));
            ::close (fd);
        }
        ::unlink (file.c_str());
    }
}
} // namespace

int main (int argc, char** argv)
{
    int rounds = 15, spots = 1000;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--rounds") == 0)
            rounds = std::max (1, std::atoi (argv[i + 1]));
        else if (std::strcmp (argv[i], "--spots") == 0)
            spots = std::max (1, std::atoi (argv[i + 1]));
    }

    // A private HOME: the extension's files live below it.
    const auto home = fs::temp_directory_path() / ("harkwell-reaper-bench-" + std::to_string (::getpid()));
    fs::create_directories (home / ".config");
    setenv ("HOME", home.c_str(), 1);

    GetProjectPath = benchProjectPath;
    InsertMediaSection = benchInsert;

    bool ok = true;
    {
        juce::MessageManager::getInstance();
        ReaperFileTimer timer;
        timer.timerCallback(); // publishes the path once
        const auto spotFolder = ReaperFileTimer::getReaperSpotDir().getFullPathName().toStdString();

        // Idle.
        constexpr int calls = 20000;
        std::vector<double> tickNs, statNs, idleRatios;
        for (int round = 0; round < rounds; ++round)
        {
            auto start = Clock::now();
            for (int i = 0; i < calls; ++i)
                timer.timerCallback();
            const double tick = std::chrono::duration<double, std::nano> (Clock::now() - start).count() / calls;

            struct stat info;
            int found = 0;
            start = Clock::now();
            for (int i = 0; i < calls; ++i)
                found += ::stat (spotFolder.c_str(), &info) == 0;
            const double bare = std::chrono::duration<double, std::nano> (Clock::now() - start).count() / calls;

            tickNs.push_back (tick);
            statNs.push_back (bare);
            idleRatios.push_back (tick / bare);
            if (found != 0)
                std::printf ("reaper_extension.bench: the spot folder exists during the idle run\n");
        }
        const double idleRatio = median (idleRatios);
        ok = ok && idleRatio <= 3.0;
        std::printf ("reaper_extension.bench: idle tick %8.0f ns   bare stat %8.0f ns   ratio %.2f (median of %d paired rounds of %d; target 3.0)   load %s   %s\n",
                     median (tickNs), median (statNs), idleRatio, rounds, calls, loadAverage().c_str(), idleRatio <= 3.0 ? "ok" : "MISSED");

        // Busy.
        std::vector<double> drainMs, plainMs, busyRatios;
        for (int round = 0; round < rounds; ++round)
        {
            dropSpots (spotFolder, spots);
            const auto before = inserted;
            auto start = Clock::now();
            timer.timerCallback();
            const double drain = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            if (inserted - before != spots)
            {
                std::printf ("reaper_extension.bench: %lld of %d spots inserted\n", inserted - before, spots);
                ok = false;
            }

            dropSpots (spotFolder, spots);
            start = Clock::now();
            plainDrain (spotFolder);
            const double plain = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

            drainMs.push_back (drain);
            plainMs.push_back (plain);
            busyRatios.push_back (drain / plain);
        }
        const double busyRatio = median (busyRatios);
        ok = ok && busyRatio <= 3.0;
        std::printf ("reaper_extension.bench: %d spots in one tick %8.2f ms   plain list+read+delete %8.2f ms   ratio %.2f (median of %d paired rounds; target 3.0)   load %s   %s\n",
                     spots, median (drainMs), median (plainMs), busyRatio, rounds, loadAverage().c_str(), busyRatio <= 3.0 ? "ok" : "MISSED");
    }
    juce::MessageManager::deleteInstance();

    std::error_code ignored;
    fs::remove_all (home, ignored);
    return ok ? 0 : 1;
}
