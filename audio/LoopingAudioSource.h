#pragma once

#include "ReversingPositionableAudioSource.h"

#include <atomic>

/** Plays the region [loopStart, loopEnd) of the file reader source below it,
    either as a loop that wraps around in both directions, or as a single pass
    with linear fade gains measured from the region's ends.

    getNextAudioBlock runs on the audio thread (inside the transport's
    callback lock); the setters come from the message thread or, for an
    export, from the export thread on its own chain. `lock` serialises them.
    Nothing here allocates per block; blocks longer than `readBuffer` are
    served in pieces. */
class LoopingAudioSource : public ReversingPositionableAudioSource
{
public:
    static constexpr int defaultReadLength = 8192;

    /** source: the file reader source below (a ReversingAudioFormatReaderSource,
        whose first reader gives the sample rate); deleted with this object when
        takeOwnership is set. */
    LoopingAudioSource (ReversingPositionableAudioSource* source, bool takeOwnership, int numChannels);
    ~LoopingAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool) override {}

    void setReverse (bool shouldReverse) override;
    bool isReverse() const override;

    /** Sets the region in seconds; ignored unless start < end. */
    void setLoopTimes (double startSeconds, double endSeconds);
    /** Sets the fade lengths in seconds, measured from the region's ends. */
    void setFadeTimes (double fadeInSeconds, double fadeOutSeconds);

    /** The gain the single-pass mode applies at a file position. */
    double fadeGainAt (juce::int64 filePosition) const noexcept;

    double getSampleRate() const noexcept { return rate; }
    juce::int64 getLoopStartSample() const noexcept { return loopStartSample; }
    juce::int64 getLoopEndSample() const noexcept { return loopEndSample; }
    bool getHasEnteredLoop() const noexcept { return hasEnteredLoop; }

    // Switches set directly by the transport controls and the exporter, and
    // read by the audio thread. reachedEnd is raised on the audio thread when
    // a single pass runs past the region's end; whoever polls it takes it
    // with reachedEnd.exchange (false), so an end raised between a read and
    // a clear is never lost.
    std::atomic<bool> loopEnabled { false };
    std::atomic<bool> fadesEnabled { true };
    std::atomic<bool> reachedEnd { false };

private:
    void loopBlock (juce::AudioBuffer<float>& out, int s, int n);
    void singlePassBlock (juce::AudioBuffer<float>& out, int s, int n);
    void copyReadBufferTo (juce::AudioBuffer<float>& out, int s, int n);
    void recomputeFades() noexcept;
    juce::int64 toSamples (double seconds) const noexcept { return (juce::int64) (seconds * rate); }

    ReversingPositionableAudioSource* source;
    bool ownsSource;
    double rate = 48000.0;
    juce::CriticalSection lock;
    bool hasEnteredLoop = false;
    bool reverse = false;
    double loopStartSeconds = 0, loopEndSeconds = 0;
    juce::int64 loopStartSample = 0, loopEndSample = 0;
    double fadeInSeconds = 0, fadeOutSeconds = 0;
    juce::int64 fadeInStartSample = 0, fadeInEndSample = 0, fadeOutStartSample = 0, fadeOutEndSample = 0;
    juce::AudioBuffer<float> readBuffer;
    juce::AudioSourceChannelInfo readInfo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopingAudioSource)
};
