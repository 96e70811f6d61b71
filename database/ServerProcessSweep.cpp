#include "ServerProcessSweep.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace
{
    bool isNumeric (const juce::String& s)
    {
        return s.isNotEmpty() && s.containsOnly ("0123456789");
    }
} // namespace

ServerProcessSweep::ServerProcessSweep (juce::String m) : marker (std::move (m))
{
    if (const char* bundle = std::getenv ("HARKWELL_BUNDLE_DIR"); bundle != nullptr && *bundle != 0)
        requiredFolder = juce::File (bundle).getFullPathName();
}

std::optional<ServerProcessSweep::ProcessInfo> ServerProcessSweep::readProcess (int pid)
{
    const juce::File dir ("/proc/" + juce::String (pid));
    const auto stat = dir.getChildFile ("stat").loadFileAsString();
    if (stat.isEmpty())
        return std::nullopt;

    ProcessInfo info;
    info.pid = pid;
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses, so
    // it runs to the last ')'.
    const int open = stat.indexOfChar ('(');
    const int close = stat.lastIndexOfChar (')');
    if (open < 0 || close < open)
        return std::nullopt;
    info.name = stat.substring (open + 1, close);
    juce::StringArray fields;
    fields.addTokens (stat.substring (close + 1), " ", "");
    fields.removeEmptyStrings();
    // fields[0] is the state, fields[19] the start time (field 22 of the line).
    if (fields.size() > 19)
    {
        info.zombie = fields[0] == "Z" || fields[0] == "X";
        info.startTime = fields[19].getLargeIntValue();
    }

    const auto status = juce::StringArray::fromLines (dir.getChildFile ("status").loadFileAsString());
    for (const auto& line : status)
        if (line.startsWith ("Uid:"))
            info.uid = line.fromFirstOccurrenceOf ("Uid:", false, false).trim().upToFirstOccurrenceOf ("\t", false, false).getIntValue();

    char path[4096];
    const auto exeLink = dir.getChildFile ("exe").getFullPathName();
    const auto len = ::readlink (exeLink.toRawUTF8(), path, sizeof (path) - 1);
    if (len > 0)
    {
        path[len] = 0;
        info.executablePath = juce::String::fromUTF8 (path, (int) len);
    }
    return info;
}

std::vector<ServerProcessSweep::ProcessInfo> ServerProcessSweep::listProcesses()
{
    std::vector<ProcessInfo> result;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (isNumeric (name))
            if (auto info = readProcess (name.getIntValue()))
                result.push_back (*info);
    }
    return result;
}

bool ServerProcessSweep::matches (const ProcessInfo& process) const
{
    if (process.name != "mongod" || ! process.executablePath.contains (marker))
        return false;
    if (process.uid != static_cast<int> (::getuid()))
        return false;
    if (requiredFolder.isNotEmpty() && ! juce::File (process.executablePath).isAChildOf (juce::File (requiredFolder)))
        return false;
    return process.pid != ::getpid();
}

int ServerProcessSweep::sweep()
{
    int signalled = 0;
    for (const auto& process : listProcesses())
    {
        if (! matches (process))
            continue;

        ::kill (process.pid, SIGTERM);
        ++signalled;

        // Wait for the grace period, or less when the process has gone.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) gracePeriodMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            auto now = readProcess (process.pid);
            if (! now || now->startTime != process.startTime || now->zombie)
                break;
            juce::Thread::sleep (20);
        }

        // The second signal only when the id still names the same process.
        if (auto now = readProcess (process.pid); now && now->startTime == process.startTime && ! now->zombie)
            ::kill (process.pid, SIGKILL);
    }
    return signalled;
}
