/*
 * Bytes collect in a buffer and reach the descriptor through writeAll, when the buffer fills, on a
 * seek, on flush and at destruction. The first failure goes into the shared outcome, after which
 * write and setPosition refuse.
 */
#include "CheckedFileOutputStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CheckedFileOutputStream::CheckedFileOutputStream (const juce::File& file, size_t size)
    : bufferSize (juce::jmax ((size_t) 16, size))
{
    buffer.malloc (bufferSize);
    fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        failWithErrno ("the file could not be created");
}

CheckedFileOutputStream::~CheckedFileOutputStream()
{
    if (fd < 0)
        return;
    if (writeBuffer() && ::fsync (fd) != 0)
        failWithErrno ("the file could not be written");
    ::close (fd);
}

void CheckedFileOutputStream::failWithErrno (const char* what)
{
    // Later errors are usually consequences, so the first reason is kept.
    if (outcome->wasOk())
        *outcome = juce::Result::fail (juce::String (what) + ": " + juce::String (std::strerror (errno)));
}

bool CheckedFileOutputStream::writeAll (const char* data, size_t numBytes)
{
    // A disk that is nearly full takes part of a write; the rest is tried
    // again, so that a full disk answers with its reason.
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);
        if (written < 0)
        {
            // A signal interrupted the call before any byte was taken, so the same bytes are tried
            // again.
            if (errno == EINTR)
                continue;
            failWithErrno ("the file could not be written");
            return false;
        }
        if (written == 0)
        {
            // A return of 0 sets no errno, so one is supplied for the message.
            errno = ENOSPC;
            failWithErrno ("the file could not be written");
            return false;
        }
        data += written;
        numBytes -= (size_t) written;
    }
    return true;
}

bool CheckedFileOutputStream::writeBuffer()
{
    const auto count = bytesInBuffer;
    // Reset before writing, so bytes that failed are not sent again by the destructor.
    bytesInBuffer = 0;
    return count == 0 || writeAll (buffer.get(), count);
}

void CheckedFileOutputStream::flush()
{
    if (fd >= 0)
        writeBuffer();
}

bool CheckedFileOutputStream::setPosition (juce::int64 newPosition)
{
    if (fd < 0 || ! outcome->wasOk())
        return false;
    if (newPosition == position)
        return true;
    // Buffered bytes belong at the old offset and must go out before the seek.
    if (! writeBuffer())
        return false;
    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
    {
        failWithErrno ("the file could not be written");
        return false;
    }
    position = newPosition;
    return true;
}

juce::int64 CheckedFileOutputStream::getPosition()
{
    return position;
}

bool CheckedFileOutputStream::write (const void* data, size_t numBytes)
{
    // After a failure nothing more is written: the file is given up.
    if (fd < 0 || ! outcome->wasOk())
        return false;

    // With a buffer of 16 holding 10, 8 more bytes first empty it and are then stored; 20 bytes
    // empty it and go straight to the file.
    if (bytesInBuffer + numBytes > bufferSize && ! writeBuffer())
        return false;

    if (numBytes <= bufferSize)
    {
        std::memcpy (buffer.get() + bytesInBuffer, data, numBytes);
        bytesInBuffer += numBytes;
    }
    else if (! writeAll (static_cast<const char*> (data), numBytes))
    {
        return false;
    }

    // Counts buffered bytes too, so the position can be ahead of the descriptor's own offset.
    position += (juce::int64) numBytes;
    return true;
}
