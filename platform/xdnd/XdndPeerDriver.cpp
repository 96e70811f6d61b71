/*
 * Runs a helper program and xdotool as child processes to play the other side of a drag, and turns
 * what they report into values a test can compare. A target process reports through two files in
 * the scratch folder: a record of its drops and a ".ready" marker beside it. A source process
 * reports its outcome through a pipe, and a probe through its exit code. The waits go through
 * waitUntil, which keeps the message loop running on the message thread, since our windows must
 * answer the peer while the test waits for it.
 */
#include "XdndPeerDriver.h"

#include "ChildStart.h"
#include "QueuedXEventDispatcher.h"

#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace xdnd
{
namespace
{
    /** Starts the peer; it dies with this process. With `output`, its standard
    output goes to that pipe's write end; its errors reach the test's log. */
    pid_t start (const juce::StringArray& arguments, int output = -1)
    {
        std::vector<std::string> args { HARKWELL_XDND_PEER };
        for (const auto& a : arguments)
            args.push_back (a.toStdString());
        return harkwell::test::startChild (args, { output, true });
    }

    juce::String point (juce::Point<int> p) { return juce::String (p.x) + "," + juce::String (p.y); }
} // namespace

bool waitUntil (const std::function<bool()>& condition, int ms)
{
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // wait of 0 ms.
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool pump = mm != nullptr && mm->isThisTheMessageThread();
    // The pointer's events must not wait in Xlib's queue while we wait (a
    // press held there never starts the drag the test waits for).
    std::unique_ptr<juce::SharedResourcePointer<QueuedXEventDispatcher>> queuedXEvents;
    // The dispatcher works from a timer, which needs the message loop, so it is held just when
    // this call runs that loop.
    if (pump)
        queuedXEvents = std::make_unique<juce::SharedResourcePointer<QueuedXEventDispatcher>>();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (pump)
            mm->runDispatchLoopUntil (10);
        else
            juce::Thread::sleep (10);
    }
    return true;
}

DropTarget::DropTarget (juce::Rectangle<int> screenArea, const juce::File& scratchFolder, bool refuseDrops)
    : area (screenArea), record (scratchFolder.getChildFile ("xdnd-drops-" + juce::Uuid().toString() + ".txt"))
{
    // X geometry order is size first, then position: the rectangle { 600, 400, 200, 150 } becomes
    // "200x150+600+400".
    const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX())
                          + "+" + juce::String (area.getY());
    juce::StringArray args { "target", "--geometry", geometry, "--record", record.getFullPathName() };
    if (refuseDrops)
        args.add ("--refuse");
    process = start (args);
}

DropTarget::~DropTarget()
{
    // A pid of -1 or 0 would make kill signal a whole set of processes instead of one child.
    if (process > 0)
    {
        kill (process, SIGTERM);
        // Reaps the child and makes sure it has ended before its files are deleted, so it can't
        // write them again.
        waitpid (process, nullptr, 0);
    }
    record.deleteFile();
    juce::File (record.getFullPathName() + ".ready").deleteFile();
}

bool DropTarget::waitUntilShown (int ms)
{
    const auto ready = juce::File (record.getFullPathName() + ".ready");
    return waitUntil ([&] { return ready.existsAsFile(); }, ms);
}

bool DropTarget::waitForDrops (int count, int ms)
{
    return waitUntil ([&] { return (int) drops().size() >= count; }, ms);
}

std::vector<juce::StringArray> DropTarget::drops() const
{
    std::vector<juce::StringArray> result;
    juce::StringArray current;
    juce::StringArray lines;
    lines.addLines (record.loadFileAsString());
    for (const auto& line : lines)
    {
        if (line.isEmpty())
        {
            if (! current.isEmpty())
                result.push_back (current);
            current.clear();
        }
        else
            current.add (line);
    }
    return result;
}

juce::StringArray DropTarget::lastDroppedFiles() const
{
    const auto all = drops();
    juce::StringArray files;
    // Without a drop the list stays empty; a URI of another scheme still adds an entry, an empty
    // one, so positions match those in the drop.
    if (! all.empty())
        for (const auto& uri : all.back())
            files.add (pathOfUri (uri));
    return files;
}

juce::String dragFiles (const juce::StringArray& filesOrUris, juce::Point<int> from, juce::Point<int> to, int steps, int ms)
{
    int fds[2];
    if (pipe (fds) != 0)
        return "timeout";
    // With nothing to read, read() must return at once, or the polling below would block the
    // message loop.
    fcntl (fds[0], F_SETFL, O_NONBLOCK);

    // The peer gives up two seconds before we do, so that it can report the outcome itself: 15000
    // ms here gives it 13000. The floor of 1000 applies when ms is below 3000.
    juce::StringArray args { "source", "--from", point (from), "--to", point (to), "--steps", juce::String (steps), "--timeout",
                             juce::String (juce::jmax (1000, ms - 2000)) };
    args.addArray (filesOrUris);
    const pid_t child = start (args, fds[1]);
    // The pipe reaches its end only when every write end is closed, ours included.
    close (fds[1]);

    std::string output;
    int status = 0;
    bool ended = false;
    waitUntil (
        [&] {
            char buffer[256];
            ssize_t n;
            while ((n = read (fds[0], buffer, sizeof (buffer))) > 0)
                output.append (buffer, (size_t) n);
            // WNOHANG gives 0 while the child runs. Once it gives the pid, the child is reaped and
            // must not be waited for or signalled again.
            ended = waitpid (child, &status, WNOHANG) == child;
            return ended;
        },
        ms);
    if (! ended)
    {
        kill (child, SIGTERM);
        waitpid (child, &status, 0);
        output = "timeout";
    }
    else
    {
        // The child may have written its outcome between the last read and its exit, so the pipe
        // is drained once more.
        char buffer[256];
        ssize_t n;
        while ((n = read (fds[0], buffer, sizeof (buffer))) > 0)
            output.append (buffer, (size_t) n);
    }
    close (fds[0]);
    return juce::String (output).trim();
}

namespace
{
    void xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray args { "xdotool" };
        args.addArray (arguments);
        juce::ChildProcess process;
        if (process.start (args))
            process.waitForProcessToFinish (5000);
        // A condition that never holds makes this a plain 40 ms wait that still runs the message
        // loop; the wait for xdotool above doesn't run it.
        waitUntil ([] { return false; }, 40);
    }
} // namespace

void movePointerTo (juce::Point<int> p) { xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }); }

void clickAt (juce::Point<int> p)
{
    movePointerTo (p);
    xdotool ({ "click", "1" });
}

bool dragOutWithPointer (juce::Point<int> from, juce::Point<int> to, const std::function<bool()>& dragStarted, int ms, int steps)
{
    movePointerTo (from);
    xdotool ({ "mousedown", "1" });
    // The pointer stays still until the drag has begun; moving earlier could carry it off the
    // component that starts the drag.
    const bool started = waitUntil (dragStarted, ms);
    if (started)
    {
        // Multiplying before dividing makes the last step land exactly on the end point. For a
        // distance of 100 in 8 steps, step 3 is at 37 and step 8 at 100; dividing first would stop
        // at 96.
        for (int i = 1; i <= steps; ++i)
            movePointerTo (from + (to - from) * i / steps);
        // Gives the window under the pointer time to answer the last position before the button is
        // released.
        waitUntil ([] { return false; }, 200);
    }
    xdotool ({ "mouseup", "1" });
    return started;
}

bool waitForDropWindowAt (juce::Point<int> p, int ms)
{
    return waitUntil (
        [p] {
            // Each poll runs a new probe and blocks until it exits, so the time limit is checked
            // between probes, not during one.
            const pid_t child = start ({ "probe", point (p) });
            int status = 0;
            waitpid (child, &status, 0);
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        },
        ms);
}

juce::String fileUri (const juce::File& file)
{
    juce::String uri ("file://");
    const auto path = file.getFullPathName().toStdString();
    static const char* hex = "0123456789ABCDEF";
    for (const char ch : path)
    {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and index outside the
        // hex digits.
        const auto c = static_cast<unsigned char> (ch);
        // The cast to char picks the ASCII test, so bytes of other letters are escaped one by one:
        // "ü" becomes "%C3%BC" and a space "%20". The slash stays, as it separates folders.
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || juce::String ("/-._~").containsChar ((juce::juce_wchar) c))
            uri << (char) c;
        else
            uri << '%' << hex[c >> 4] << hex[c & 15];
    }
    return uri;
}

juce::String pathOfUri (const juce::String& uri)
{
    if (! uri.startsWithIgnoreCase ("file://"))
        return {};
    auto rest = uri.substring (7);
    // A host part ("file://localhost/...") is dropped.
    if (! rest.startsWith ("/"))
        rest = rest.fromFirstOccurrenceOf ("/", true, false);

    // Bytes are collected first and decoded as UTF-8 at the end, because one character can span
    // several escapes.
    juce::MemoryOutputStream bytes;
    const auto raw = rest.toStdString();
    for (size_t i = 0; i < raw.size(); ++i)
    {
        // A percent sign without two hex digits after it is copied as it stands, so an unescaped
        // "100%.aiff" survives.
        if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit ((unsigned char) raw[i + 1]) && std::isxdigit ((unsigned char) raw[i + 2]))
        {
            bytes.writeByte ((char) std::stoi (raw.substr (i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            bytes.writeByte (raw[i]);
    }
    return bytes.toUTF8();
}
} // namespace xdnd
