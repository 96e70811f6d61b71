/*
 * Keeps a journal of rewrite copies in progress, so that a later start can delete those whose
 * rewrite was cut off. add() and remove() append a plus or a minus line; pendingEntries() replays
 * the lines into the paths started but not ended, and rewriteList() shrinks the journal to a given
 * set of them. removeLeftovers() replays the same journal, deletes what qualifies and writes back
 * what must be asked about again. These three entry points take the lock in State, and the helpers
 * rely on the caller holding it.
 */
#include "PendingRewrites.h"

#include "MarlLogger.h"
#include "ResourceUtilities.h"
#include "SafeFileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace chunked
{
namespace
{
    const char* const source = "PendingRewrites:";

    /** The list grows by two lines per rewrite; past this size it is rewritten
    with the entries still pending. */
    constexpr juce::int64 compactionSize = 64 * 1024;

    // Shared by the three public functions that change the list. The set is what tells a live copy
    // from a leftover, since both look the same in the list file.
    struct State
    {
        std::mutex lock;
        std::set<std::string> own; // copies this process is writing
    };

    State& state()
    {
        static State s;
        return s;
    }

    // One entry per line: the characters that would end or confuse a line are escaped.
    std::string escape (const std::string& path)
    {
        std::string out;
        out.reserve (path.size());
        for (char c : path)
        {
            // The percent sign is escaped too, so a name that really holds a%0Ab is stored as
            // a%250Ab and comes back unchanged instead of gaining a line break.
            if (c == '%')
                out += "%25";
            else if (c == '\n')
                out += "%0A";
            else if (c == '\r')
                out += "%0D";
            else
                out += c;
        }
        return out;
    }

    // Works in one pass from left to right and never looks again at what it has produced: for
    // %250A it emits a percent sign, skips the code and copies 0A. A percent sign that starts none
    // of the three codes is kept as it stands.
    std::string unescape (const std::string& text)
    {
        std::string out;
        out.reserve (text.size());
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '%' && i + 2 < text.size())
            {
                const auto code = text.substr (i + 1, 2);
                if (code == "25")
                {
                    out += '%';
                    i += 2;
                    continue;
                }
                if (code == "0A")
                {
                    out += '\n';
                    i += 2;
                    continue;
                }
                if (code == "0D")
                {
                    out += '\r';
                    i += 2;
                    continue;
                }
            }
            out += text[i];
        }
        return out;
    }

    bool writeAll (int fd, const std::string& text)
    {
        size_t done = 0;
        while (done < text.size())
        {
            const auto n = ::write (fd, text.data() + done, text.size() - done);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += (size_t) n;
        }
        return true;
    }

    /** Appends one line; synced when asked. */
    bool append (const juce::File& list, const std::string& line, bool sync)
    {
        const auto folder = list.getParentDirectory();
        // Noted before open creates the file: a new name in the folder needs its own sync, or a
        // power cut could lose the whole list although its line was flushed.
        const bool existed = list.existsAsFile();
        if (! existed && ! folder.createDirectory())
            return false;

        const int fd = ::open (list.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = writeAll (fd, line);
        if (sync)
            ok = ::fdatasync (fd) == 0 && ok;
        ok = ::close (fd) == 0 && ok;
        if (ok && sync && ! existed)
            ok = SafeFileReplacement::syncFolder (folder);
        return ok;
    }

    /** The entries started and not ended, in the order they were started. */
    std::vector<std::string> pendingEntries (const juce::File& list)
    {
        // For the lines +a, +b, -a this vector ends up with a and b and the set with b alone, so
        // only b is returned.
        std::vector<std::string> order;
        std::set<std::string> open;
        juce::StringArray lines;
        list.readLines (lines);

        for (auto& l : lines)
        {
            const auto raw = l.toStdString();
            if (raw.size() < 2 || (raw[0] != '+' && raw[0] != '-'))
                continue; // a torn last line, or nothing
            const auto path = unescape (raw.substr (1));
            if (raw[0] == '+')
            {
                if (open.insert (path).second)
                    order.push_back (path);
            }
            else
                open.erase (path);
        }

        std::vector<std::string> result;
        for (auto& p : order)
            if (open.count (p) > 0)
                result.push_back (p);
        return result;
    }

    /** Replaces the list by these entries (or removes it when there are none). */
    bool rewriteList (const juce::File& list, const std::vector<std::string>& entries)
    {
        if (entries.empty())
        {
            const bool gone = ! list.exists() || list.deleteFile();
            SafeFileReplacement::syncFolder (list.getParentDirectory());
            return gone;
        }

        std::string text;
        for (auto& e : entries)
            text += "+" + escape (e) + "\n";

        const auto fresh = list.getSiblingFile (list.getFileName() + ".new");
        const int fd = ::open (fresh.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // Flushed before the rename, so that the list's name does not come to point at content
        // still missing from the disk; until the rename the old list stays whole.
        bool ok = writeAll (fd, text) && ::fdatasync (fd) == 0;
        ok = ::close (fd) == 0 && ok;
        ok = ok && std::rename (fresh.getFullPathName().toRawUTF8(), list.getFullPathName().toRawUTF8()) == 0;
        if (! ok)
        {
            fresh.deleteFile();
            return false;
        }
        SafeFileReplacement::syncFolder (list.getParentDirectory());
        return true;
    }
} // namespace

juce::File PendingRewrites::getListFile()
{
    return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("data").getChildFile ("rewrites.pending");
}

bool PendingRewrites::add (const juce::File& temporary)
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    const auto path = temporary.getFullPathName().toStdString();
    // Entered whether or not the line below reaches the disk, so removeLeftovers() spares this
    // path until remove() is called.
    s.own.insert (path);

    return append (getListFile(), "+" + escape (path) + "\n", true);
}

void PendingRewrites::remove (const juce::File& temporary)
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    const auto path = temporary.getFullPathName().toStdString();
    s.own.erase (path);

    const auto list = getListFile();
    // Not synced: a lost line only leaves an entry whose file is gone, which
    // the next start forgets.
    append (list, "-" + escape (path) + "\n", false);

    // Above 65536 bytes the finished pairs are dropped and the pending copies remain as plus
    // lines. This comes after the minus line, so that the path just ended is not carried over.
    if (list.getSize() > compactionSize)
        rewriteList (list, pendingEntries (list));
}

int PendingRewrites::removeLeftovers()
{
    auto& s = state();
    // Held across the replay, the deletions and the rewrite: a line that add() appended in between
    // would be lost when the new list replaces the old one.
    const std::lock_guard<std::mutex> guard (s.lock);
    const auto list = getListFile();
    if (! list.existsAsFile())
        return 0;

    auto& logger = MarlLogger::getInstance();
    std::vector<std::string> kept;
    int deleted = 0;

    for (auto& path : pendingEntries (list))
    {
        // Kept so that the rewritten list still names the copy, should this process be killed
        // later.
        if (s.own.count (path) > 0)
        {
            kept.push_back (path);
            continue;
        }
        // A relative path would be resolved against the current folder. Since it is not put in
        // kept, the rewrite at the end forgets it.
        if (path.empty() || path[0] != '/')
            continue;

        // Only a rewrite copy's name is ever acted on (a torn last line has none).
        const juce::File file (juce::String::fromUTF8 (path.c_str()));
        if (! SafeFileReplacement::isTemporaryFileName (file.getFileName()))
        {
            logger.logWarning (source, "Left alone, not a rewrite copy: " + file.getFullPathName());
            continue;
        }

        struct stat info
        {
        };
        // lstat looks at the entry itself, so a symbolic link bearing a copy's name is not
        // followed: it fails the regular-file test below, and neither the link nor its target is
        // deleted.
        if (::lstat (path.c_str(), &info) != 0)
        {
            // Gone: forgotten. A folder that is not there (a drive not
            // mounted) may still hold the copy: asked again next time.
            if (errno != ENOENT || ! file.getParentDirectory().isDirectory())
                kept.push_back (path);
            continue;
        }

        if (! S_ISREG (info.st_mode))
        {
            logger.logWarning (source, "Left alone, not a rewrite copy: " + file.getFullPathName());
            continue;
        }

        if (::unlink (path.c_str()) == 0)
        {
            ++deleted;
            logger.logWarning (source, "Removed the copy an interrupted rewrite left behind: " + file.getFullPathName());
        }
        else
        {
            logger.logError (source, "Could not remove the copy an interrupted rewrite left behind: " + file.getFullPathName());
            kept.push_back (path);
        }
    }

    if (! rewriteList (list, kept))
        logger.logError (source, "Could not rewrite " + list.getFullPathName());
    return deleted;
}
} // namespace chunked
