#pragma once

#include "AudioFileCollection.h"
#include "ReversingPositionableAudioSource.h"

#include <atomic>

/** Reads a sound's files forwards or backwards, straight from its readers.

    With one file, output channel c is the file's channel c; with a multimono
    set, output channel c is file c. Output channels without a file channel
    are cleared, and samples outside a file read as silence. Blocks of any
    length are served through the collection's scratch buffers in pieces.

    getNextAudioBlock runs on the audio thread and allocates nothing; the
    owner serialises it with the other calls (the looping source's lock). */
class ReversingAudioFormatReaderSource : public ReversingPositionableAudioSource
{
public:
    explicit ReversingAudioFormatReaderSource (const AudioFileCollection& collection);
    ~ReversingAudioFormatReaderSource() override = default;

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override { nextReadPosition.store (newPosition, std::memory_order_relaxed); }
    /** Any thread: the playhead reads it while the audio thread moves it. */
    juce::int64 getNextReadPosition() const override { return nextReadPosition.load (std::memory_order_relaxed); }
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return looping; }
    void setLooping (bool shouldLoop) override { looping = shouldLoop; }

    void setReverse (bool shouldReverse) override { reverse = shouldReverse; }
    bool isReverse() const override { return reverse; }

    /** The first reader's sample rate, or 48000 without a reader. */
    double getSampleRate() const noexcept;

private:
    std::atomic<juce::int64> nextReadPosition { 0 };
    bool looping = false;
    bool reverse = false;
    AudioFileCollection collection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReversingAudioFormatReaderSource)
};
