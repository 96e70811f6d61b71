#pragma once

#include "ReversingPositionableAudioSource.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace FFAU
{
class LevelMeterSource;
}

/** The top of the audition and export chains: starts and stops with a short
    fade, resamples from the sound's rate (times the playback speed) to the
    output rate, detects the end of the sound in either direction, picks the
    enabled channels, can sum them to mono and feeds the level meter.

    getNextAudioBlock runs on the audio thread (or the export thread for an
    export's private chain) under `callbackLock`; everything else comes from
    the message thread. Lock order: `callbackLock`, then the looping source's
    lock. Change messages follow start, stop and the end of the sound. */
class ReversibleAudioTransportSource : public ReversingPositionableAudioSource,
                                       public juce::ChangeBroadcaster
{
public:
    static constexpr int mixLength = 8192;

    ReversibleAudioTransportSource();
    ~ReversibleAudioTransportSource() override;

    /** Attaches a source (not owned) with its channel count and sample rate;
        detach with (nullptr, 2, 0). Always leaves the transport not playing,
        the source at position 0. */
    void setSource (juce::PositionableAudioSource* newSource, int numChannels, double sourceSampleRate);

    void start();
    /** Asks the audio thread to fade out and waits up to 1 s for it. */
    void stop();
    bool isPlaying() const noexcept { return playing.load(); }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Positions in output samples. */
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    void setReverse (bool shouldReverse) override { reverse = shouldReverse; }
    bool isReverse() const override { return reverse; }

    /** Positions in seconds of the sound's own time line. */
    void setPosition (double seconds);
    double getCurrentPosition() const;

    void setSpeed (double factor);
    double getSpeed() const noexcept { return speed; }

    bool hasStreamFinished() const noexcept { return inputStreamEOF; }
    double getSampleRate() const noexcept { return sampleRate; }

    juce::CriticalSection& getCallbackLock() noexcept { return callbackLock; }

    // Written directly by their users.
    std::atomic<bool> sumToMono { false };
    FFAU::LevelMeterSource* levelMeterSource = nullptr; ///< not owned
    juce::Array<bool> channelEnableds;                  ///< write under getCallbackLock()
    std::atomic<bool> playing { false };

private:
    void processPiece (juce::AudioBuffer<float>& out, int s, int n);

    juce::PositionableAudioSource* source = nullptr;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::PositionableAudioSource* positionableSource = nullptr;
    juce::AudioSource* masterSource = nullptr;
    std::atomic<bool> reverse { false };
    juce::CriticalSection callbackLock;
    float gain = 1.0f, lastGain = 1.0f;
    std::atomic<bool> stopped { true };
    double sampleRate = 44100.0;
    double sourceSampleRate = 0.0;
    double speed = 1.0;
    int blockSize = 128;
    bool isPrepared = false;
    std::atomic<bool> inputStreamEOF { false };
    juce::AudioBuffer<float> mixBuffer { 2, mixLength };
    std::unique_ptr<juce::AudioSourceChannelInfo> mixInfo;
    /** The last piece came straight from the source (no change of rate). */
    bool bypassedResampler = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReversibleAudioTransportSource)
};
