#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace FFAU
{
/** The measuring half of the player's level meter.

    The audio thread hands each block to measureBlock(); the meter display
    reads the levels and clip flags from the message thread. Storage for
    maxChannels channels is made once, so measuring never allocates or locks.
    Channel counts above maxChannels are clamped.
*/
class LevelMeterSource
{
public:
    static constexpr int maxChannels = 64;

    /** rmsWindow: the number of blocks the RMS value is averaged over (1 … 64). */
    explicit LevelMeterSource (int rmsWindow = 8);
    ~LevelMeterSource() = default;

    /** Sets how many of the buffer's channels the next blocks measure
        (any thread; takes effect with the next block). */
    void setNumChannels (int numChannels) noexcept;
    int getNumChannels() const noexcept { return numChannels.load(); }

    /** Measures the first getNumChannels() channels of the buffer over all its
        samples (audio thread). Channels the buffer lacks count as silent. */
    void measureBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Measures numSamples samples from startSample. */
    void measureBlock (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** Peak of the last measured block, linear. */
    float getMaxLevel (int channel) const noexcept;
    /** Highest peak since the last clearMaxLevels(), linear. */
    float getMaxOverallLevel (int channel) const noexcept;
    /** RMS over the last rmsWindow blocks, linear. */
    float getRMSLevel (int channel) const noexcept;
    /** True once a sample of the channel reached 1.0 or more in magnitude. */
    bool getClipFlag (int channel) const noexcept;
    void clearClipFlag (int channel) noexcept;
    void clearAllClipFlags() noexcept;
    void clearMaxLevels() noexcept;

    /** Sets every level to 0 (e.g. when playback stops). */
    void reset() noexcept;

    /** Gain reduction of a channel, linear (1 = none); shown by meters with
        the reduction flag. */
    float getReductionLevel (int channel) const noexcept;
    void setReductionLevel (int channel, float reduction) noexcept;

    /** Lets the held levels fall when no block has been measured for
        holdMs: each call then scales peak and RMS by 0.8 (message thread,
        after each repaint of a meter), so a stopped stream does not leave
        the bars standing. */
    void decayIfNeeded() noexcept;

    /** How long the levels are held without new blocks before they fall. */
    static constexpr juce::uint32 holdMs = 100;

private:
    struct Channel
    {
        std::atomic<float> max { 0.0f };
        std::atomic<float> maxOverall { 0.0f };
        std::atomic<float> rms { 0.0f };
        std::atomic<bool> clip { false };
        std::atomic<float> reduction { 1.0f };
        std::array<float, 64> rmsHistory {};
        int rmsIndex = 0;
        float rmsSum = 0.0f;
    };

    static bool isValid (int channel) noexcept { return channel >= 0 && channel < maxChannels; }

    const int rmsWindow;
    std::atomic<int> numChannels { 0 };
    std::atomic<juce::uint32> lastMeasurement { 0 };
    std::array<Channel, maxChannels> channels;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LevelMeterSource)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterSource)
};
} // namespace FFAU
