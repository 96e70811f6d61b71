/*
 * Reduces a sound file to the lowest and highest sample of each fixed-size group of samples, and
 * draws and measures the waveform from those pairs. setReader sizes the arrays and asks the cache
 * first. On a miss it joins the cache's thread, whose time slices call readNextBlock until the
 * file is done and the result is stored in the cache. addLevels folds samples into the arrays
 * under dataLock, for background reads and addBlock alike, and samplesFinished tells the drawing
 * code how far the arrays count. The reader itself has no lock, so the client must leave the
 * thread before the reader is replaced or deleted.
 */
#include "WaveformThumbnail.h"

#include <limits>

namespace
{
// One block is this many thumbnail samples; at 64 samples each that makes 32 * 64 = 2048 file
// samples.
constexpr int blockThumbSamples = 32;
constexpr double sliceMilliseconds = 8.0;
constexpr juce::int32 storedMagic = 0x48575448; // "HWTH"
// loadFrom refuses every other number, so a change to the layout saveTo writes needs a new one
// here.
constexpr juce::int32 storedVersion = 1;

juce::uint64 mix (juce::uint64 x) noexcept
{
    // splitmix64 finaliser: spreads every input bit over the whole key.
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}
} // namespace

WaveformThumbnail::WaveformThumbnail (int spt, juce::AudioThumbnailCache& c)
    : samplesPerThumbSample (juce::jmax (1, spt)), cache (c)
{
}

WaveformThumbnail::~WaveformThumbnail()
{
    detachFromThread();
}

juce::int64 WaveformThumbnail::hashForFile (const juce::File& file)
{
    // Each step feeds the previous key into the next mix, so a change in one of the three values
    // alters the final key.
    auto h = mix ((juce::uint64) file.getFullPathName().hashCode64());
    h = mix (h ^ (juce::uint64) file.getSize());
    h = mix (h ^ (juce::uint64) file.getLastModificationTime().toMilliseconds());
    return (juce::int64) h;
}

// Must not be called with dataLock held: the running slice that the removal waits for may itself
// need that lock in addLevels, and neither would go on.
void WaveformThumbnail::detachFromThread()
{
    // A running slice ends after its current block; the removal waits for it.
    stopAsked = true;
    cache.getTimeSliceThread().removeTimeSliceClient (this);
    attached = false;
}

void WaveformThumbnail::setProgress (double fraction)
{
    // The upper limit of 1 keeps the arrived length computed in readNextBlock from going beyond
    // the file's length.
    progress = juce::jlimit (0.0, 1.0, fraction);
}

void WaveformThumbnail::clear()
{
    // The order matters: the background thread uses the reader without a lock, so it may be
    // deleted only once the client has left the thread.
    detachFromThread();
    reader.reset();
    const juce::ScopedLock sl (dataLock);
    numChannels = 0;
    sampleRate = 0.0;
    totalSamples = 0;
    samplesFinished = 0;
    mins.clear();
    maxs.clear();
    hash = 0;
    sendChangeMessage();
}

// Takes ownership as the base class demands, so the source is deleted even though it is not used;
// the thumbnail ends up empty and false reports that nothing was loaded.
bool WaveformThumbnail::setSource (juce::InputSource* newSource)
{
    // Files reach this thumbnail as readers (setReader) only.
    delete newSource;
    clear();
    return false;
}

void WaveformThumbnail::reset (int channels, double rate, juce::int64 total)
{
    const juce::ScopedLock sl (dataLock);
    numChannels = juce::jmax (0, channels);
    sampleRate = rate;
    totalSamples = juce::jmax ((juce::int64) 0, total);
    samplesFinished = 0;
    // Rounds up so that a short last group gets its own entry: 100 samples at 64 per group give
    // (100 + 63) / 64 = 2.
    const auto n = (size_t) ((totalSamples + samplesPerThumbSample - 1) / samplesPerThumbSample);
    // The inverted start values (lowest above highest) mark a group without data. The first real
    // sample replaces both, and the reading code skips groups where they are still inverted.
    mins.assign ((size_t) numChannels, std::vector<float> (n, std::numeric_limits<float>::max()));
    maxs.assign ((size_t) numChannels, std::vector<float> (n, std::numeric_limits<float>::lowest()));
}

void WaveformThumbnail::setReader (juce::AudioFormatReader* newReader, juce::int64 hashCode)
{
    // Owned from the start, so each early return below deletes the reader; only a cache miss moves
    // it into the member.
    std::unique_ptr<juce::AudioFormatReader> owned (newReader);
    detachFromThread();
    reader.reset();
    reset (0, 0.0, 0);
    hash = hashCode;

    if (owned == nullptr)
        return;

    reset ((int) owned->numChannels, owned->sampleRate, owned->lengthInSamples);

    if (cache.loadThumb (*this, hashCode))
    {
        sendChangeMessage();
        return;
    }

    // Sets the arrays up again from the reader's own figures, so that nothing a failed load may
    // have written stays behind.
    reset ((int) owned->numChannels, owned->sampleRate, owned->lengthInSamples);
    // Room for two blocks, the most a single read takes; at least one channel keeps the buffer
    // valid for a reader that reports none.
    readBuffer.setSize (juce::jmax (1, numChannels), 2 * blockThumbSamples * samplesPerThumbSample);
    reader = std::move (owned);
    if (totalSamples == 0)
        return;

    // detachFromThread left this set; unless it is cleared before the client is added,
    // useTimeSlice would return at once each time without reading.
    stopAsked = false;
    attached = true;
    cache.getTimeSliceThread().addTimeSliceClient (this);
}

void WaveformThumbnail::addLevels (juce::int64 firstSample, const juce::AudioBuffer<float>& data, int numSamples)
{
    const juce::ScopedLock sl (dataLock);
    const int channels = juce::jmin (numChannels, data.getNumChannels());
    for (int k = 0; k < numSamples;)
    {
        const auto position = firstSample + k;
        const auto index = (size_t) (position / samplesPerThumbSample);
        // Takes samples only up to the end of the current group. With 64 per group and position
        // 100, the index is 1 and 100 % 64 = 36, so at most 28 samples go into this group and the
        // next round starts at 128.
        const int inGroup = (int) juce::jmin ((juce::int64) (numSamples - k),
                                              (juce::int64) samplesPerThumbSample - position % samplesPerThumbSample);
        // Samples past the announced length have no group and are dropped.
        if (index >= (mins.empty() ? 0 : mins[0].size()))
            break;
        for (int c = 0; c < channels; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (data.getReadPointer (c, k), inGroup);
            // Merges with what the group already holds, so a group may be filled in several
            // pieces.
            mins[(size_t) c][index] = juce::jmin (mins[(size_t) c][index], range.getStart());
            maxs[(size_t) c][index] = juce::jmax (maxs[(size_t) c][index], range.getEnd());
        }
        k += inGroup;
    }
}

void WaveformThumbnail::addBlock (juce::int64 start, const juce::AudioBuffer<float>& data, int offset, int numSamples)
{
    if (numSamples <= 0)
        return;
    // Refers to the caller's samples without copying them; the cast only satisfies the
    // constructor, as addLevels just reads.
    juce::AudioBuffer<float> piece (const_cast<float* const*> (data.getArrayOfReadPointers()), data.getNumChannels(), offset,
                                    numSamples);
    addLevels (start, piece, numSamples);
    // The count never goes back when an earlier part of the sound is added after a later one.
    samplesFinished = juce::jmax (samplesFinished.load(), start + numSamples);
    sendChangeMessage();
}

juce::int64 WaveformThumbnail::readNextBlock()
{
    if (reader == nullptr)
        return -1;

    const auto length = totalSamples;
    const auto done = samplesFinished.load();
    if (done >= length)
        return -1;

    const auto block = juce::jmin (length - done, (juce::int64) blockThumbSamples * samplesPerThumbSample);
    const auto available = (juce::int64) std::floor ((double) length * progress.load());

    // Every whole block with a further block arrived behind it, as many as
    // the buffer holds (a complete file goes in buffer-sized reads).
    juce::int64 n = 0;
    // With blocks of 2048 and a length of 100000, 5000 arrived samples allow one block: 2048 <=
    // 5000 - 2048, and 5000 / 2048 - 1 = 1. At done = 2048 the test fails (4096 > 2952) and the
    // thumbnail waits. With the whole file there, the count is 48 - 1 = 47, cut to the two blocks
    // the buffer holds.
    if (done + block <= available - block)
        n = block * juce::jlimit ((juce::int64) 1, (juce::int64) readBuffer.getNumSamples() / block, (available - done) / block - 1);
    else if (length - done < 2 * block)
        n = available - done;
    // Also catches a negative count, which arises when the progress is set back below what has
    // been read.
    if (n <= 0)
        return 0;

    n = juce::jmin (n, (juce::int64) readBuffer.getNumSamples());
    // The reader fills every sample it is asked for; a read that fails counts
    // as silence.
    if (! reader->read (readBuffer.getArrayOfWritePointers(), readBuffer.getNumChannels(), done, (int) n))
        readBuffer.clear (0, (int) n);
    addLevels (done, readBuffer, (int) n);
    // Raised only after the levels are in, so the drawing code does not count groups that are
    // still to be filled.
    samplesFinished = done + n;

    if (done + n >= length)
    {
        // Without a key file the key given to setReader stays in use.
        if (keyFile != juce::File())
            hash = hashForFile (keyFile);
        // The cache calls back into saveTo here, which takes dataLock itself.
        cache.storeThumb (*this, hash.load());
        return -1;
    }
    return n;
}

int WaveformThumbnail::useTimeSlice()
{
    // The cache's thread pauses a millisecond after every round of its
    // clients, and a thread that sleeps must wait for a processor again on a
    // busy machine. Alone on the thread a thumbnail therefore reads on until
    // it is done, has to wait for the download, or is asked to stop; beside
    // other thumbnails (the files of a multimono sound) it hands on after a
    // few milliseconds so that they fill side by side. The panel is told
    // every few milliseconds either way.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto told = start;
    bool readAny = false;
    while (! stopAsked.load())
    {
        const auto result = readNextBlock();
        if (result < 0)
        {
            attached = false;
            sendChangeMessage();
            // A negative result makes the time-slice thread drop this client, so no removal call
            // is needed here.
            return -1;
        }
        if (result == 0)
        {
            // Reports what was read before the wait; a slice that read nothing stays silent, so a
            // stalled download does not cause a repaint every 20 ms.
            if (readAny)
                sendChangeMessage();
            return 20; // wait for the download to bring more
        }
        readAny = true;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - told >= sliceMilliseconds)
        {
            sendChangeMessage();
            told = now;
        }
        if (now - start >= sliceMilliseconds && cache.getTimeSliceThread().getNumClients() > 1)
            break;
    }
    // Reached when the turn is handed on or a stop is asked, for the blocks read since the last
    // message.
    if (readAny)
        sendChangeMessage();
    return 0;
}

bool WaveformThumbnail::loadFrom (juce::InputStream& input)
{
    if (input.readInt() != storedMagic || input.readInt() != storedVersion)
        return false;
    const int channels = input.readInt();
    const double rate = input.readDouble();
    const auto total = input.readInt64();
    const int spt = input.readInt();
    const auto n = input.readInt64();
    // The stored group count must agree with the length, for example 2 for 100 samples at 64 per
    // group. The checks run before reset, so refused data leaves the thumbnail as it was.
    if (spt != samplesPerThumbSample || channels < 0 || channels > 256 || total < 0
        || n != (total + spt - 1) / spt)
        return false;

    reset (channels, rate, total);
    const juce::ScopedLock sl (dataLock);
    for (int c = 0; c < channels; ++c)
    {
        const auto bytes = (size_t) n * sizeof (float);
        if ((size_t) input.read (mins[(size_t) c].data(), (int) bytes) != bytes
            || (size_t) input.read (maxs[(size_t) c].data(), (int) bytes) != bytes)
        {
            // After a short read the arrays are only partly filled; a count of zero keeps them
            // from being drawn.
            samplesFinished = 0;
            return false;
        }
    }
    samplesFinished = total;
    return true;
}

void WaveformThumbnail::saveTo (juce::OutputStream& output) const
{
    // The fields must be written in exactly the order loadFrom reads them; the levels follow as
    // raw floats, per channel first the lows, then the highs.
    const juce::ScopedLock sl (dataLock);
    output.writeInt (storedMagic);
    output.writeInt (storedVersion);
    output.writeInt (numChannels);
    output.writeDouble (sampleRate);
    output.writeInt64 (totalSamples);
    output.writeInt (samplesPerThumbSample);
    // Without channels there is no array to measure, so the count is computed from the length in
    // the way loadFrom checks it.
    output.writeInt64 (mins.empty() ? (totalSamples + samplesPerThumbSample - 1) / samplesPerThumbSample
                                    : (juce::int64) mins[0].size());
    for (int c = 0; c < numChannels; ++c)
    {
        output.write (mins[(size_t) c].data(), mins[(size_t) c].size() * sizeof (float));
        output.write (maxs[(size_t) c].data(), maxs[(size_t) c].size() * sizeof (float));
    }
}

int WaveformThumbnail::getNumChannels() const noexcept
{
    return numChannels;
}

double WaveformThumbnail::getTotalLength() const noexcept
{
    return sampleRate > 0.0 ? (double) totalSamples / sampleRate : 0.0;
}

bool WaveformThumbnail::isFullyLoaded() const noexcept
{
    // An empty thumbnail counts as fully loaded, since 0 >= 0.
    return samplesFinished.load() >= totalSamples;
}

juce::int64 WaveformThumbnail::getNumSamplesFinished() const noexcept
{
    return samplesFinished.load();
}

juce::int64 WaveformThumbnail::getHashCode() const
{
    return hash.load();
}

void WaveformThumbnail::getApproximateMinMax (double startTime, double endTime, int channel, float& minValue,
                                              float& maxValue) const noexcept
{
    minValue = maxValue = 0.0f;
    const juce::ScopedLock sl (dataLock);
    if (! juce::isPositiveAndBelow (channel, numChannels) || sampleRate <= 0.0)
        return;
    // Rounds up, so a group that is only partly read already counts.
    const auto finished = (samplesFinished.load() + samplesPerThumbSample - 1) / samplesPerThumbSample;
    const auto first = juce::jmax ((juce::int64) 0, (juce::int64) (startTime * sampleRate) / samplesPerThumbSample);
    // The start is rounded down and the end up to whole groups. At 48000 Hz and 64 samples per
    // group, 0.5 to 1.0 s gives groups 375 to 749. If none holds data, both results stay 0.
    const auto last = juce::jmin (finished, (juce::int64) std::ceil (endTime * sampleRate / samplesPerThumbSample));
    bool any = false;
    for (auto i = first; i < last; ++i)
    {
        const auto lo = mins[(size_t) channel][(size_t) i], hi = maxs[(size_t) channel][(size_t) i];
        if (lo > hi)
            continue;
        minValue = any ? juce::jmin (minValue, lo) : lo;
        maxValue = any ? juce::jmax (maxValue, hi) : hi;
        any = true;
    }
}

float WaveformThumbnail::getApproximatePeak() const
{
    float peak = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        float lo = 0, hi = 0;
        getApproximateMinMax (0.0, getTotalLength(), c, lo, hi);
        peak = juce::jmax (peak, std::abs (lo), std::abs (hi));
    }
    // Levels above full scale are reported as 1.
    return juce::jlimit (0.0f, 1.0f, peak);
}

void WaveformThumbnail::drawChannel (juce::Graphics& g, const juce::Rectangle<int>& area, double startTime,
                                     double endTime, int channel, float verticalZoom)
{
    if (area.isEmpty() || endTime <= startTime)
        return;

    const juce::ScopedLock sl (dataLock);
    if (! juce::isPositiveAndBelow (channel, numChannels) || sampleRate <= 0.0)
        return;

    const auto& lows = mins[(size_t) channel];
    const auto& highs = maxs[(size_t) channel];
    // Also bounded by the array's size, because addBlock can raise the finished count past the
    // announced length.
    const auto finished = juce::jmin ((juce::int64) lows.size(),
                                      (samplesFinished.load() + samplesPerThumbSample - 1) / samplesPerThumbSample);
    const double thumbPerSecond = sampleRate / samplesPerThumbSample;
    const double secondsPerPixel = (endTime - startTime) / area.getWidth();
    const float mid = (float) area.getCentreY();
    const float half = (float) area.getHeight() * 0.5f;
    const float top = (float) area.getY(), bottom = (float) area.getBottom();

    juce::RectangleList<float> columns;
    for (int x = 0; x < area.getWidth(); ++x)
    {
        const double t0 = startTime + x * secondsPerPixel;
        auto i0 = (juce::int64) std::floor (t0 * thumbPerSecond);
        auto i1 = (juce::int64) std::floor ((t0 + secondsPerPixel) * thumbPerSecond);
        // Zoomed in, a pixel may span less than one group: at 0.75 groups per pixel, the first
        // column floors to 0 and 0 and is widened to group 0. This comes before the limits below,
        // so a column left of time zero stays empty instead of showing the first group.
        i1 = juce::jmax (i1, i0 + 1);
        i0 = juce::jmax ((juce::int64) 0, i0);
        i1 = juce::jmin (i1, finished);
        float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
        for (auto i = i0; i < i1; ++i)
        {
            lo = juce::jmin (lo, lows[(size_t) i]);
            hi = juce::jmax (hi, highs[(size_t) i]);
        }
        if (lo > hi)
            continue;
        // The screen's y axis points down, so the highest sample gives the upper edge. In an area
        // from 0 to 100 at zoom 1, levels of 0.5 and -0.5 give 25 and 75.
        const float y0 = juce::jlimit (top, bottom, mid - hi * verticalZoom * half);
        const float y1 = juce::jlimit (top, bottom, mid - lo * verticalZoom * half);
        // At least one pixel high, so silence shows as a line while columns without data stay
        // blank.
        columns.addWithoutMerging ({ (float) (area.getX() + x), y0, 1.0f, juce::jmax (1.0f, y1 - y0) });
    }
    g.fillRectList (columns);
}

void WaveformThumbnail::drawChannels (juce::Graphics& g, const juce::Rectangle<int>& area, double startTime,
                                      double endTime, float verticalZoom)
{
    const int channels = getNumChannels();
    for (int c = 0; c < channels; ++c)
    {
        // Edges come from the whole height, so rounding leaves no gap between channels: a height
        // of 101 with two channels splits into 0 to 50 and 50 to 101.
        const int y0 = area.getY() + area.getHeight() * c / channels;
        const int y1 = area.getY() + area.getHeight() * (c + 1) / channels;
        drawChannel (g, { area.getX(), y0, area.getWidth(), y1 - y0 }, startTime, endTime, c, verticalZoom);
    }
}
