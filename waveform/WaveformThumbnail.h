#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>
#include <vector>

/** The level data of one sound file: per channel the lowest and highest
    sample of every `samplesPerThumbSample` samples, read on the cache's
    background thread and kept in the cache by a key of the file.

    A download still arriving is read only as far as `progress` (0..1 of the
    file's final length) says it has come: a block of 32 thumbnail samples is
    read when a further block has arrived behind it, the arrived rest only
    when fewer than two blocks remain in the file, and otherwise the
    thumbnail waits; up to two blocks go in one read. A time slice reads by
    this rule until it must wait, alone on the cache's thread, or for a few
    milliseconds beside other thumbnails. With progress 0 nothing is read;
    with 1 the file is read to its end.

    The time-slice client leaves the cache's thread before the thumbnail (and
    its reader) is deleted, so the thread never runs a destroyed client. The
    level data is written on the cache's thread and drawn on the message
    thread under `dataLock`. */
class WaveformThumbnail : public juce::AudioThumbnailBase,
                          private juce::TimeSliceClient
{
public:
    WaveformThumbnail (int samplesPerThumbSample, juce::AudioThumbnailCache& cache);
    ~WaveformThumbnail() override;

    /** Fraction of the file's final length that is on disk; read by the
        background thread, written by the owner. */
    void setProgress (double fraction);
    double getProgress() const noexcept { return progress.load(); }

    int getSamplesPerThumbSample() const noexcept { return samplesPerThumbSample; }

    /** The file whose key the finished data is stored under: taken again when
        reading ends, so a preview that grew while it was read is kept under
        its complete file's key. */
    void setKeyFile (const juce::File& file) { keyFile = file; }

    /** A cache key for a file: its path, size and modification time folded
        into 64 bits, so a file changed on disk never finds its old data. */
    static juce::int64 hashForFile (const juce::File& file);

    // AudioThumbnailBase
    void clear() override;
    bool setSource (juce::InputSource* newSource) override;
    /** Takes ownership of the reader. The data comes from the cache when it
        holds the key; otherwise the reader is read in the background. */
    void setReader (juce::AudioFormatReader* newReader, juce::int64 hashCode) override;
    bool loadFrom (juce::InputStream& input) override;
    void saveTo (juce::OutputStream& output) const override;
    int getNumChannels() const noexcept override;
    double getTotalLength() const noexcept override;
    void drawChannel (juce::Graphics& g, const juce::Rectangle<int>& area, double startTimeSeconds, double endTimeSeconds,
                      int channelNum, float verticalZoomFactor) override;
    void drawChannels (juce::Graphics& g, const juce::Rectangle<int>& area, double startTimeSeconds, double endTimeSeconds,
                       float verticalZoomFactor) override;
    bool isFullyLoaded() const noexcept override;
    juce::int64 getNumSamplesFinished() const noexcept override;
    float getApproximatePeak() const override;
    void getApproximateMinMax (double startTime, double endTime, int channelIndex, float& minValue,
                               float& maxValue) const noexcept override;
    juce::int64 getHashCode() const override;
    void reset (int numChannels, double sampleRate, juce::int64 totalSamplesInSource) override;
    void addBlock (juce::int64 sampleNumberInSource, const juce::AudioBuffer<float>& newData, int startOffsetInBuffer,
                   int numSamples) override;

    /** One background step, as the cache's thread runs it (public for tests):
        the number of samples read (0 when waiting), or -1 when finished. */
    juce::int64 readNextBlock();

private:
    int useTimeSlice() override;
    void detachFromThread();
    void addLevels (juce::int64 firstSample, const juce::AudioBuffer<float>& data, int numSamples);

    const int samplesPerThumbSample;
    juce::AudioThumbnailCache& cache;

    std::unique_ptr<juce::AudioFormatReader> reader; ///< touched by the background thread while attached
    std::atomic<double> progress { 0.0 };
    std::atomic<juce::int64> samplesFinished { 0 };
    std::atomic<bool> attached { false };
    std::atomic<bool> stopAsked { false }; ///< ends a running slice early (set before leaving the thread)
    std::atomic<juce::int64> hash { 0 };
    juce::File keyFile;

    juce::CriticalSection dataLock;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 totalSamples = 0;
    std::vector<std::vector<float>> mins, maxs; ///< per channel, per thumbnail sample
    juce::AudioBuffer<float> readBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformThumbnail)
};
