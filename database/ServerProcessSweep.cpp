/*
 * Stops leftover "mongod" processes that use this program's own data folder, working from what
 * /proc says about them. sweep first finds the holder of the folder's lock, then takes a snapshot
 * of all processes and puts each through matches. A match is asked to end, watched through
 * repeated readProcess calls and killed if it outlasts the grace period. The id together with the
 * start time identifies a process throughout, because an id alone can be reused. dataFolder has to
 * be set before sweep, or nothing matches.
 */
#include "ServerProcessSweep.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
// /proc also holds folders such as "sys" and "self"; only names made of digits are process ids.
bool isNumeric (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789");
}

/** The path with links resolved when it exists, else as given. */
juce::String canonical (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist, and the plain full path is then used, so two
    // missing folders still compare by name.
    if (::realpath (path.toRawUTF8(), resolved) != nullptr)
        return juce::String::fromUTF8 (resolved);
    return juce::File (path).getFullPathName();
}

/** "--dbpath VALUE" or "--dbpath=VALUE" of a NUL-separated command line. */
juce::String dataPathFrom (const juce::MemoryBlock& commandLine)
{
    // Each argument ends with a NUL, so "mongod", "--dbpath", "/data" become three entries and the
    // result is "/data". The first match wins, and a "--dbpath" with no value after it yields
    // nothing.
    juce::StringArray args;
    const auto* data = static_cast<const char*> (commandLine.getData());
    const auto size = commandLine.getSize();
    size_t start = 0;
    for (size_t i = 0; i < size; ++i)
        if (data[i] == 0)
        {
            args.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
            start = i + 1;
        }
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--dbpath" && i + 1 < args.size())
            return args[i + 1];
        if (args[i].startsWith ("--dbpath="))
            return args[i].fromFirstOccurrenceOf ("=", false, false);
    }
    return {};
}
} // namespace

ServerProcessSweep::ServerProcessSweep (juce::String m) : marker (std::move (m))
{
    // A variable that is set but empty counts as not set, so it places no limit on the folder.
    if (const char* bundle = std::getenv ("HARKWELL_BUNDLE_DIR"); bundle != nullptr && *bundle != 0)
        requiredFolder = juce::File (bundle).getFullPathName();
}

std::optional<ServerProcessSweep::ProcessInfo> ServerProcessSweep::readProcess (int pid)
{
    const juce::File dir ("/proc/" + juce::String (pid));
    const auto stat = dir.getChildFile ("stat").loadFileAsString();
    // The process can end between the listing and this read; an empty stat file is taken to mean
    // that it is gone.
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
    // For "4242 (a) b) S 1" the name is "a) b", and the fields after it begin with "S". Splitting
    // the whole line at blanks would shift every later field.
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
    // The line lists several ids separated by tabs, the real one first: "Uid:", 1000, 1000 and so
    // on gives 1000.
    for (const auto& line : status)
        if (line.startsWith ("Uid:"))
            info.uid = line.fromFirstOccurrenceOf ("Uid:", false, false).trim().upToFirstOccurrenceOf ("\t", false, false).getIntValue();

    // Files of /proc report no size: read until the end.
    juce::FileInputStream cmdline (dir.getChildFile ("cmdline"));
    if (cmdline.openedOk())
    {
        juce::MemoryBlock commandLine;
        cmdline.readIntoMemoryBlock (commandLine);
        info.dataPath = dataPathFrom (commandLine);
    }

    char path[4096];
    const auto exeLink = dir.getChildFile ("exe").getFullPathName();
    // readlink does not terminate the text, so one byte is kept free for the 0 added below. When
    // the link cannot be read the path stays empty, and matches then rejects the process for any
    // non-empty marker.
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

bool ServerProcessSweep::sameFolder (const juce::File& a, const juce::File& b)
{
    // Without the first two tests, two unset folders would compare as equal.
    return a != juce::File() && b != juce::File() && canonical (a.getFullPathName()) == canonical (b.getFullPathName());
}

int ServerProcessSweep::findLockHolder (const juce::File& folder)
{
    if (folder == juce::File())
        return 0;
    const auto lockFile = folder.getChildFile ("mongod.lock");
    struct stat info
    {
    };
    if (::stat (lockFile.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    // The server writes its id into the file once it holds the lock; the
    // id counts only while /proc/locks shows that process holding a lock
    // on this very file ("1: FLOCK  ADVISORY  WRITE 4242 08:01:123456 0 EOF").
    const int written = lockFile.loadFileAsString().trim().getIntValue();
    if (written <= 0)
        return 0;
    // The last part of the sixth field in /proc/locks is the file's inode number. In the line
    // above, fields[4] is 4242 and fields[5] ends in 123456, and both must agree with this file. A
    // process still waiting for the lock has "->" in fields[1] and is not counted.
    const auto inode = juce::String ((juce::int64) info.st_ino);
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/locks").loadFileAsString()))
    {
        juce::StringArray fields;
        fields.addTokens (line, " ", "");
        fields.removeEmptyStrings();
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[4].getIntValue() == written
            && fields[5].fromLastOccurrenceOf (":", false, false) == inode)
            return written;
    }
    return 0;
}

// Every test before the last must pass; the data folder or the lock then decides. Loosening any of
// them widens the set of processes that sweep will kill.
bool ServerProcessSweep::matches (const ProcessInfo& process, int lockHolder) const
{
    if (process.name != "mongod" || ! process.executablePath.contains (marker))
        return false;
    if (process.uid != static_cast<int> (::getuid()))
        return false;
    if (requiredFolder.isNotEmpty() && ! juce::File (process.executablePath).isAChildOf (juce::File (requiredFolder)))
        return false;
    if (process.pid == ::getpid() || dataFolder == juce::File())
        return false;
    // A relative "--dbpath" depends on the other process's working directory, which is not known
    // here, so only an absolute one is compared. A server started with a relative path can still
    // be recognised by its lock.
    const bool ownFolder = juce::File::isAbsolutePath (process.dataPath) && sameFolder (juce::File (process.dataPath), dataFolder);
    return ownFolder || (lockHolder != 0 && lockHolder == process.pid);
}

int ServerProcessSweep::sweep()
{
    int signalled = 0;
    // Looked up before the first signal, since a server that ends gives up its lock and could no
    // longer be found by it.
    const int lockHolder = findLockHolder (dataFolder);
    for (const auto& process : listProcesses())
    {
        if (! matches (process, lockHolder))
            continue;

        ::kill (process.pid, SIGTERM);
        ++signalled;

        // Wait for the grace period, or less when the process has gone.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) gracePeriodMs;
        // Matches are handled one after another, each with its own grace period: two servers that
        // ignore SIGTERM hold the caller for about 4 seconds at the default 2000 ms.
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            auto now = readProcess (process.pid);
            // Gone means no entry in /proc, another start time (the id now belongs to a new
            // process), or a zombie, which has ended and only waits for its parent to collect it.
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
