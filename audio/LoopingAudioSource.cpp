/*
 * Fetches audio from the source below into readBuffer and copies it to the caller's block, either
 * wrapping around the region or running through it once with fades. The play position is not
 * stored here: it lives in the source below, and both block methods read it at the start. Region
 * and fade times are kept in seconds and converted to samples with the file's rate. The setters
 * take the same lock as the block methods, so a region never changes halfway through a piece.
 */
#include "LoopingAudioSource.h"

#include "ReversingAudioFormatReaderSource.h"

LoopingAudioSource::LoopingAudioSource (ReversingPositionableAudioSource* s, bool takeOwnership, int numChannels)
    : source (s),
      ownsSource (takeOwnership),
      readBuffer (juce::jmax (1, numChannels), defaultReadLength),
      readInfo (&readBuffer, 0, defaultReadLength)
{
    jassert (source != nullptr);
    // With a source of another type the rate stays at its 48000 default, and seconds are converted
    // with that.
    if (auto* fileSource = dynamic_cast<ReversingAudioFormatReaderSource*> (source))
        rate = fileSource->getSampleRate();
    readBuffer.clear();
}

LoopingAudioSource::~LoopingAudioSource()
{
    if (ownsSource)
        delete source;
}

void LoopingAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    source->prepareToPlay (samplesPerBlockExpected, sampleRate);
    const juce::ScopedLock sl (lock);
    hasEnteredLoop = false;
    // The buffer only grows, and it does so here so that block processing need not allocate.
    // readInfo refers to the buffer object, so it stays valid after the resize.
    if (readBuffer.getNumSamples() < samplesPerBlockExpected)
    {
        readBuffer.setSize (readBuffer.getNumChannels(), samplesPerBlockExpected, false, false, false);
        readBuffer.clear();
        readInfo.numSamples = samplesPerBlockExpected;
    }
    reachedEnd = false;
}

void LoopingAudioSource::releaseResources()
{
    source->releaseResources();
}

juce::int64 LoopingAudioSource::getNextReadPosition() const { return source->getNextReadPosition(); }
juce::int64 LoopingAudioSource::getTotalLength() const { return source->getTotalLength(); }
bool LoopingAudioSource::isLooping() const { return source->isLooping(); }
bool LoopingAudioSource::isReverse() const { return source->isReverse(); }

void LoopingAudioSource::setNextReadPosition (juce::int64 p)
{
    const juce::ScopedLock sl (lock);
    const auto current = source->getNextReadPosition();
    // Wraps only while looping from a position already inside the region; otherwise a seek goes
    // wherever it is told. With a region of 1000 to 2000 and the position at 1500, a seek to 2300
    // lands on 1300 and one to 800 lands on 1800. The current position being inside also proves
    // that length is not zero.
    if (loopEnabled && current >= loopStartSample && current < loopEndSample)
    {
        hasEnteredLoop = true;
        const auto length = loopEndSample - loopStartSample;
        if (p > loopEndSample)
            p = loopStartSample + (p - loopEndSample) % length;
        else if (p < loopStartSample)
            p = loopEndSample - (loopStartSample - p) % length;
    }
    source->setNextReadPosition (p);
}

void LoopingAudioSource::setReverse (bool r)
{
    reverse = r;
    {
        const juce::ScopedLock sl (lock);
        source->setReverse (r);
    }
    // The position itself does not change here, but if it lies inside an active loop,
    // hasEnteredLoop gets set. The lock is released first and taken again by the call.
    setNextReadPosition (getNextReadPosition());
}

void LoopingAudioSource::setLoopTimes (double startSeconds, double endSeconds)
{
    // Written as a negation so that NaN is refused as well.
    if (! (startSeconds < endSeconds))
        return;

    {
        const juce::ScopedLock sl (lock);
        loopStartSeconds = startSeconds;
        loopEndSeconds = endSeconds;
        loopStartSample = toSamples (startSeconds);
        loopEndSample = toSamples (endSeconds);
        recomputeFades();
    }
    setNextReadPosition (getNextReadPosition());
}

void LoopingAudioSource::setFadeTimes (double in, double out)
{
    const juce::ScopedLock sl (lock);
    fadeInSeconds = in;
    fadeOutSeconds = out;
    recomputeFades();
}

// The caller holds the lock. For a region of 1 to 3 s with fades of 0.5 and 0.25 s at 48000 Hz,
// the fade-in covers samples 48000 to 72000 and the fade-out 132000 to 144000.
void LoopingAudioSource::recomputeFades() noexcept
{
    fadeInStartSample = toSamples (loopStartSeconds);
    fadeInEndSample = toSamples (loopStartSeconds + fadeInSeconds);
    fadeOutStartSample = toSamples (loopEndSeconds - fadeOutSeconds);
    fadeOutEndSample = toSamples (loopEndSeconds);
}

// The fade-in is tested first, so it wins where the two fades overlap. Past the end of a fade-out
// the formula turns negative and the final limit makes it 0. Each division is reached only when
// its fade has a length above zero.
double LoopingAudioSource::fadeGainAt (juce::int64 q) const noexcept
{
    double g = 1.0;
    const bool hasFadeIn = fadeInEndSample > fadeInStartSample;
    const bool hasFadeOut = fadeOutEndSample > fadeOutStartSample;

    if (q < fadeInStartSample && hasFadeIn)
        g = 0.0;
    else if (q >= fadeInStartSample && q < fadeInEndSample)
        g = (double) (q - fadeInStartSample) / (double) (fadeInEndSample - fadeInStartSample);
    else if (q < fadeOutStartSample || ! hasFadeOut)
        g = 1.0;
    else
        g = 1.0 - (double) (q - fadeOutStartSample) / (double) (fadeOutEndSample - fadeOutStartSample);

    return juce::jlimit (0.0, 1.0, g);
}

void LoopingAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.numSamples <= 0 || info.buffer == nullptr)
        return;

    // readBuffer keeps its length for the life of the sound; longer blocks are
    // served in pieces that each fit into it.
    const int maxPiece = readBuffer.getNumSamples();
    // A block of 20000 samples with a buffer of 8192 runs as 8192, 8192 and 3616. The loop switch
    // is read again for each piece, so a change can take effect within one block.
    for (int done = 0; done < info.numSamples;)
    {
        const int k = juce::jmin (info.numSamples - done, maxPiece);
        if (loopEnabled)
            loopBlock (*info.buffer, info.startSample + done, k);
        else
            singlePassBlock (*info.buffer, info.startSample + done, k);
        done += k;
    }
}

void LoopingAudioSource::copyReadBufferTo (juce::AudioBuffer<float>& out, int s, int n)
{
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        // Output channels that the buffer lacks are silenced, as they would otherwise keep the
        // caller's old content.
        if (c < readBuffer.getNumChannels() && ! readBuffer.hasBeenCleared())
            out.copyFrom (c, s, readBuffer, c, 0, n);
        else
            out.clear (c, s, n);
    }
}

void LoopingAudioSource::loopBlock (juce::AudioBuffer<float>& out, int s, int n)
{
    const juce::ScopedLock sl (lock);
    const auto ls = loopStartSample;
    const auto le = loopEndSample;

    // Two different times can truncate to the same sample, for example 1.00001 s and 1.00002 s at
    // 48000 Hz. A region of length zero would make the modulo below divide by zero.
    if (ls == le)
    {
        // No region: nothing to loop over.
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.clear (c, s, n);
        return;
    }

    const bool backwards = isReverse();
    const auto total = juce::jmax ((juce::int64) 1, source->getTotalLength());
    auto p = getNextReadPosition();
    // Tells whether this block touches the region. Until it does, playback runs through the whole
    // file, so a start ahead of the loop plays up to it.
    bool inside = backwards ? (p >= ls && p - n <= le) : (p + n >= ls && p <= le);

    for (int o = 0, r = n; r > 0;)
    {
        if (ls < p && p < le)
            hasEnteredLoop = true;
        if (hasEnteredLoop)
            inside = true;

        const auto spanStart = inside ? ls : (juce::int64) 0;
        const auto spanEnd = inside ? le : total;
        const auto spanLength = spanEnd - spanStart;

        // Backwards, p is one past the next sample to play, so the samples left are those below p.
        // A position beyond the end of the span going forwards gives a negative count, hence no
        // read, and the wrap below brings it back.
        const auto available = backwards ? p - spanStart : spanEnd - p;
        auto k = (int) juce::jmin (available, (juce::int64) r);
        if (k < 1)
            k = 0;

        if (k > 0)
        {
            readInfo.startSample = o;
            readInfo.numSamples = k;
            // Set before every read, because after a wrap p is no longer where the previous read
            // ended.
            source->setNextReadPosition (p);
            source->getNextAudioBlock (readInfo);
        }

        if (backwards)
        {
            p -= k;
            // Keeps p above the start and lets it equal the end. With a region of 1000 to 2000, p
            // at 1200 and 512 samples, 200 are read, p becomes 2000, and the other 312 leave it at
            // 1688.
            while (p <= spanStart)
                p += spanLength;
        }
        else
        {
            // The second modulo keeps the result in the span when p is still ahead of its start
            // and the first remainder is negative.
            p = spanStart + (((p - spanStart + k) % spanLength) + spanLength) % spanLength;
        }

        o += k;
        r -= k;
    }

    // Stores the wrapped position, from which the next block continues.
    source->setNextReadPosition (p);
    readInfo.startSample = 0;
    readInfo.numSamples = readBuffer.getNumSamples();
    copyReadBufferTo (out, s, n);
}

void LoopingAudioSource::singlePassBlock (juce::AudioBuffer<float>& out, int s, int n)
{
    for (int c = 0; c < out.getNumChannels(); ++c)
        out.clear (c, s, n);
    if (! readBuffer.hasBeenCleared())
        readBuffer.clear();

    const juce::ScopedLock sl (lock);
    const auto p = getNextReadPosition();
    const auto ls = loopStartSample;
    const auto le = loopEndSample;
    if (ls == le)
        return;

    const bool backwards = isReverse();
    const auto available = backwards ? p - ls : le - p;
    // Raised when fewer than n samples remain: with the end at 2000 and p at 1900, a block of 512
    // raises it. A block that ends exactly on the boundary does not; the next one does.
    if (juce::jmax ((juce::int64) 0, juce::jmin (available, (juce::int64) n)) != n)
        reachedEnd = true;

    readInfo.startSample = 0;
    readInfo.numSamples = n;
    source->setNextReadPosition (p);
    source->getNextAudioBlock (readInfo);
    readInfo.numSamples = readBuffer.getNumSamples();
    copyReadBufferTo (out, s, n);

    if (fadesEnabled)
    {
        // Backwards, output sample k comes from file position p - 1 - k.
        const auto first = backwards ? p - n : p;
        const auto last = backwards ? p - 1 : p + n - 1;
        // first and last are the lowest and highest file positions in either direction. A block
        // clear of both fades skips the gain loop below.
        const bool fullLevel = (first >= fadeInEndSample || fadeInEndSample <= fadeInStartSample)
                               && (last < fadeOutStartSample || fadeOutEndSample <= fadeOutStartSample)
                               && (first >= fadeInStartSample || fadeInEndSample <= fadeInStartSample);
        if (! fullLevel)
        {
            for (int k = 0; k < n; ++k)
            {
                // The gain follows the file position, not the playing time, so in reverse the
                // fade-out is heard first, as a rise.
                const auto gain = (float) fadeGainAt (backwards ? p - 1 - k : p + k);
                for (int c = 0; c < out.getNumChannels(); ++c)
                    out.getWritePointer (c, s)[k] *= gain;
            }
        }
    }
}
