/*
 * Appends the crashing thread's stack to the log as a single line. install must run first: it
 * fills the descriptors and the time offset that handleCrash later only reads. In the crash, the
 * frames go from backtrace through the pipe into frameText, are copied with a time stamp into
 * line, and leave in one write loop.
 */
#include "CrashHandler.h"

#include "MarlLogger.h"

#include <atomic>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int logFd = -1;
int framePipe[2] { -1, -1 };
long utcOffsetSeconds = 0;
constexpr int maxFrames = 128;
void* frames[maxFrames];
char frameText[64 * 1024];
// Large enough for the worst case: if all 65536 bytes of frameText were newlines, they would
// double to 131072, which leaves room for the time stamp.
char line[160 * 1024];
std::atomic<bool> crashing { false };

// Text that no longer fits is cut off at the end of the buffer; the result is the next free
// position.
size_t append (size_t at, const char* text, size_t n)
{
    for (size_t i = 0; i < n && at < sizeof (line); ++i)
        line[at++] = text[i];
    return at;
}

size_t appendText (size_t at, const char* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return append (at, text, n);
}

// Collects the digits from the last to the first, then copies them in reverse: 7 with minDigits 2
// becomes "07". Expects a value of zero or more.
size_t appendNumber (size_t at, long value, int minDigits)
{
    char digits[24];
    int n = 0;
    do
    {
        digits[n++] = (char) ('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 20);
    while (n < minDigits)
        digits[n++] = '0';
    while (n > 0)
        at = append (at, &digits[--n], 1);
    return at;
}
} // namespace

void CrashHandler::install (const juce::File& logFile)
{
    logFile.getParentDirectory().createDirectory();
    logFd = ::open (logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // Non-blocking, because the handler is both writer and reader: a full pipe or an empty one
    // must return an error instead of hanging the dying process.
    if (pipe2 (framePipe, O_CLOEXEC | O_NONBLOCK) == 0)
        fcntl (framePipe[1], F_SETPIPE_SZ, (int) sizeof (frameText));

    // The first backtrace() loads the unwinder, which allocates: do it now.
    [[maybe_unused]] const int warm = backtrace (frames, maxFrames);

    // Worked out here because localtime_r may take a lock, which a signal handler must not do.
    const auto now = std::time (nullptr);
    std::tm local {};
    localtime_r (&now, &local);
    utcOffsetSeconds = local.tm_gmtoff;

    juce::SystemStats::setApplicationCrashHandler (&CrashHandler::handleCrash);
}

void CrashHandler::handleCrash (void*)
{
    // A second crash inside the handler: leave it to the framework's SIGKILL.
    if (crashing.exchange (true) || logFd < 0)
        return;

    const int count = backtrace (frames, maxFrames);

    // The symbolised frames, one per line, through the pipe into frameText.
    size_t textLength = 0;
    if (framePipe[0] >= 0)
    {
        backtrace_symbols_fd (frames, count, framePipe[1]);
        ssize_t got = 0;
        // The write end stays open, so there is no end of file; the error from the emptied pipe
        // ends the loop.
        while (textLength < sizeof (frameText)
               && (got = ::read (framePipe[0], frameText + textLength, sizeof (frameText) - textLength)) > 0)
            textLength += (size_t) got;
    }

    if (MarlLogger::getInstance().getCurrentLevel() < 0)
        return;

    // The logger's error line: marker, time of day, source (the frames, CR LF
    // after each), a tab and the empty message.
    timespec ts {};
    clock_gettime (CLOCK_REALTIME, &ts);
    const long secondsToday = (long) ((ts.tv_sec + utcOffsetSeconds) % 86400);

    size_t at = appendText (0, "\xf0\x9f\x93\x95 ");
    at = appendNumber (at, secondsToday / 3600, 1);
    at = appendText (at, ":");
    at = appendNumber (at, (secondsToday / 60) % 60, 2);
    at = appendText (at, ":");
    at = appendNumber (at, secondsToday % 60, 2);
    at = appendText (at, ": ");
    for (size_t i = 0; i < textLength; ++i)
        at = frameText[i] == '\n' ? append (at, "\r\n", 2) : append (at, frameText + i, 1);
    at = appendText (at, "\t\r\n");

    // write may accept only part of the text, so the loop goes on from where it stopped.
    for (size_t done = 0; done < at;)
    {
        const auto put = ::write (logFd, line + done, at - done);
        if (put <= 0)
            break;
        done += (size_t) put;
    }
}
