#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A buffered output stream on a new file whose failures outlive it.

    An audio writer owns its stream and writes the last buffered bytes (and
    its final header) while it is destroyed, where nobody sees a failure, and
    the library's file stream does not report a write the disk took only in
    part. This stream writes every byte or records why not, with the
    system's reason ("No space left on device"), in an outcome that its
    creator keeps after the writer is gone; so a file the disk could not take
    is never reported as written. The file is synced when the stream ends.

    Any one thread at a time. */
class CheckedFileOutputStream final : public juce::OutputStream
{
public:
    /** Ok, or the first failure. */
    using Outcome = std::shared_ptr<juce::Result>;

    /** Creates (or empties) the file. */
    CheckedFileOutputStream (const juce::File& file, size_t bufferSize);
    ~CheckedFileOutputStream() override;

    bool openedOk() const noexcept { return fd >= 0; }
    Outcome getOutcome() const noexcept { return outcome; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeBuffer();
    bool writeAll (const char* data, size_t numBytes);
    void failWithErrno (const char* what);

    int fd = -1;
    juce::HeapBlock<char> buffer;
    size_t bufferSize = 0, bytesInBuffer = 0;
    juce::int64 position = 0;
    Outcome outcome = std::make_shared<juce::Result> (juce::Result::ok());

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckedFileOutputStream)
};
