/*
 * Turns audio blocks into per-channel peak, RMS and clip state that a display can poll.
 * measureBlock() writes the results into atomics and stamps the time; the getters read them
 * without a lock. decayIfNeeded() uses that stamp to let the levels sink once blocks stop coming.
 */
#include "LevelMeterSource.h"

#include <cmath>

namespace FFAU
{
LevelMeterSource::LevelMeterSource (int window)
    : rmsWindow (juce::jlimit (1, 64, window))
{
}

void LevelMeterSource::setNumChannels (int n) noexcept
{
    // measureBlock() indexes the channel array up to this count without a further check, so the
    // clamp protects it.
    numChannels.store (juce::jlimit (0, maxChannels, n));
}

void LevelMeterSource::measureBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    measureBlock (buffer, 0, buffer.getNumSamples());
}

void LevelMeterSource::measureBlock (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // Read once, so a change from another thread takes effect only with the next block.
    const int count = numChannels.load();
    lastMeasurement.store (juce::Time::getMillisecondCounter());
    // Cuts the range at the buffer's end: from sample 80 of 100, a request for 50 measures 20. A
    // start past the end gives 0 and the block counts as silent.
    numSamples = juce::jmax (0, juce::jmin (numSamples, buffer.getNumSamples() - startSample));

    for (int c = 0; c < count; ++c)
    {
        auto& ch = channels[(size_t) c];
        float peak = 0.0f;
        float meanSquare = 0.0f;

        if (c < buffer.getNumChannels() && numSamples > 0)
        {
            const auto* data = buffer.getReadPointer (c, startSample);
            double sum = 0.0;
            for (int i = 0; i < numSamples; ++i)
            {
                const float v = data[i];
                peak = juce::jmax (peak, std::abs (v));
                sum += (double) v * v;
            }
            meanSquare = (float) (sum / numSamples);
        }

        ch.max.store (peak);
        if (peak > ch.maxOverall.load())
            ch.maxOverall.store (peak);
        if (peak >= 1.0f)
            ch.clip.store (true);

        // Swaps the oldest block for the newest in a running sum, so the cost does not grow with
        // the window. Unused slots are 0, so the RMS climbs at first: with a window of 8 and a
        // steady mean square of 0.16 it reads 0.2 after two blocks and 0.4 after eight.
        ch.rmsSum -= ch.rmsHistory[(size_t) ch.rmsIndex];
        ch.rmsHistory[(size_t) ch.rmsIndex] = meanSquare;
        ch.rmsSum += meanSquare;
        ch.rmsIndex = (ch.rmsIndex + 1) % rmsWindow;
        // Rounding in the running sum can leave it slightly below 0, and the root of that would be
        // NaN.
        ch.rms.store (std::sqrt (juce::jmax (0.0f, ch.rmsSum / (float) rmsWindow)));
    }
}

float LevelMeterSource::getMaxLevel (int c) const noexcept { return isValid (c) ? channels[(size_t) c].max.load() : 0.0f; }
float LevelMeterSource::getMaxOverallLevel (int c) const noexcept { return isValid (c) ? channels[(size_t) c].maxOverall.load() : 0.0f; }
float LevelMeterSource::getRMSLevel (int c) const noexcept { return isValid (c) ? channels[(size_t) c].rms.load() : 0.0f; }
bool LevelMeterSource::getClipFlag (int c) const noexcept { return isValid (c) && channels[(size_t) c].clip.load(); }

void LevelMeterSource::clearClipFlag (int c) noexcept
{
    if (isValid (c))
        channels[(size_t) c].clip.store (false);
}

void LevelMeterSource::clearAllClipFlags() noexcept
{
    for (auto& ch : channels)
        ch.clip.store (false);
}

void LevelMeterSource::clearMaxLevels() noexcept
{
    for (auto& ch : channels)
        ch.maxOverall.store (0.0f);
}

void LevelMeterSource::reset() noexcept
{
    for (auto& ch : channels)
    {
        ch.max.store (0.0f);
        ch.maxOverall.store (0.0f);
        ch.rms.store (0.0f);
        ch.clip.store (false);
    }
}

float LevelMeterSource::getReductionLevel (int c) const noexcept
{
    // An invalid channel reads as 1, no reduction, where the level getters return 0.
    return isValid (c) ? channels[(size_t) c].reduction.load() : 1.0f;
}

void LevelMeterSource::setReductionLevel (int c, float value) noexcept
{
    if (isValid (c))
        channels[(size_t) c].reduction.store (value);
}

void LevelMeterSource::decayIfNeeded() noexcept
{
    // Unsigned subtraction stays right when the millisecond counter wraps around.
    const auto idle = juce::Time::getMillisecondCounter() - lastMeasurement.load();
    if (idle < holdMs)
        return;

    auto fall = [] (std::atomic<float>& level) {
        const float next = level.load() * 0.8f;
        // Scaling alone would take very long to reach 0, so tiny values snap to it.
        level.store (next < 1.0e-5f ? 0.0f : next);
    };
    // Clip flags and overall maxima are left standing; they have their own clear methods.
    for (auto& ch : channels)
    {
        fall (ch.max);
        fall (ch.rms);
    }
}
} // namespace FFAU
