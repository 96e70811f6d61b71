/*
 * Pulls audio from the attached source, through a resampler where rates differ, into a mix buffer,
 * then applies fade, channel choice and mono sum before copying to the output and metering. Two
 * flags link the threads: clearing playing asks for silence, and stopped is set by the rendering
 * side once the last piece is done. A source must be attached before start has an effect, while
 * preparing may come before or after attaching, since both paths set the resampling ratio.
 */
#include "ReversibleAudioTransportSource.h"

#include "LevelMeterSource.h"

#include <chrono>
#include <thread>

ReversibleAudioTransportSource::ReversibleAudioTransportSource()
{
    mixBuffer.clear();
}

ReversibleAudioTransportSource::~ReversibleAudioTransportSource()
{
    setSource (nullptr, 2, 0.0);
    const juce::ScopedLock sl (callbackLock);
    if (masterSource != nullptr)
        masterSource->releaseResources();
    isPrepared = false;
}

void ReversibleAudioTransportSource::setSource (juce::PositionableAudioSource* newSource, int numChannels, double newSourceRate)
{
    {
        const juce::ScopedLock sl (callbackLock);
        // At least two channels are kept because a single chosen channel is later copied into
        // channel 1. mixInfo starts at full length, so the first piece clears the whole buffer.
        mixBuffer.setSize (juce::jmax (2, numChannels), mixLength, false, false, false);
        mixBuffer.clear();
        mixInfo = std::make_unique<juce::AudioSourceChannelInfo> (&mixBuffer, 0, mixLength);
    }

    if (newSource == source)
    {
        if (source == nullptr)
            return;
        setSource (nullptr, 2, 0.0);
    }

    sourceSampleRate = newSourceRate;
    // The local keeps the old resampler alive while masterSource still points to it and a block
    // may be pulling from it, until the swap below.
    auto oldResampler = std::move (resampler);
    auto* oldMaster = masterSource;

    std::unique_ptr<juce::ResamplingAudioSource> newResampler;
    if (newSource != nullptr)
    {
        newSource->setNextReadPosition (0);
        newResampler = std::make_unique<juce::ResamplingAudioSource> (newSource, false, juce::jmax (1, numChannels));
        if (isPrepared)
        {
            // The ratio is source samples used per output sample: 48000 Hz at speed 1 into 44100
            // Hz gives about 1.088.
            if (sourceSampleRate > 0 && sampleRate > 0)
                newResampler->setResamplingRatio (sourceSampleRate * speed / sampleRate);
            newResampler->prepareToPlay (blockSize, sampleRate);
        }
    }

    {
        const juce::ScopedLock sl (callbackLock);
        source = newSource;
        positionableSource = newSource;
        resampler = std::move (newResampler);
        masterSource = resampler.get();
        inputStreamEOF = false;
        playing = false;
    }

    // The resampler passes the release on to its input, so the old source must still exist when it
    // is replaced or detached.
    if (oldMaster != nullptr)
        oldMaster->releaseResources();
    oldResampler.reset();
}

void ReversibleAudioTransportSource::start()
{
    if (playing || masterSource == nullptr)
        return;

    {
        const juce::ScopedLock sl (callbackLock);
        playing = true;
        // While stopped is set, processPiece gives silence without reading the source, so it has
        // to be cleared together with setting playing.
        stopped = false;
        inputStreamEOF = false;
    }
    sendChangeMessage();
}

void ReversibleAudioTransportSource::stop()
{
    if (! playing)
        return;

    {
        // The lock covers just the flag: holding it during the wait would keep the audio thread
        // from rendering the fade-out that sets stopped. If no blocks are being pulled, the wait
        // runs its full second.
        const juce::ScopedLock sl (callbackLock);
        playing = false;
    }

    // Wait up to a second of real time for the audio thread to play the
    // fade-out; counted on the clock, so a busy machine's longer sleeps do
    // not stretch the wait.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (1);
    while (! stopped && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    sendChangeMessage();
}

void ReversibleAudioTransportSource::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    const juce::ScopedLock sl (callbackLock);
    sampleRate = newSampleRate;
    blockSize = samplesPerBlockExpected;
    if (masterSource != nullptr)
        masterSource->prepareToPlay (samplesPerBlockExpected, newSampleRate);
    if (resampler != nullptr && sourceSampleRate > 0)
        resampler->setResamplingRatio (sourceSampleRate * speed / sampleRate);
    inputStreamEOF = false;
    isPrepared = true;
}

void ReversibleAudioTransportSource::releaseResources()
{
    const juce::ScopedLock sl (callbackLock);
    if (masterSource != nullptr)
        masterSource->releaseResources();
    isPrepared = false;
}

void ReversibleAudioTransportSource::setNextReadPosition (juce::int64 p)
{
    if (positionableSource == nullptr)
        return;

    // The source counts its own samples: 22050 at 44100 Hz output becomes 24000 in a 48000 Hz
    // sound. Speed plays no part here.
    if (sourceSampleRate > 0 && sampleRate > 0)
        p = (juce::int64) ((double) p * sourceSampleRate / sampleRate);

    positionableSource->setNextReadPosition (p);
    if (resampler != nullptr)
        resampler->flushBuffers();
    inputStreamEOF = false;
}

juce::int64 ReversibleAudioTransportSource::getNextReadPosition() const
{
    if (positionableSource == nullptr)
        return 0;
    const double ratio = (sampleRate > 0 && sourceSampleRate > 0) ? sampleRate / sourceSampleRate : 1.0;
    return (juce::int64) ((double) positionableSource->getNextReadPosition() * ratio);
}

juce::int64 ReversibleAudioTransportSource::getTotalLength() const
{
    const juce::ScopedLock sl (callbackLock);
    if (positionableSource == nullptr)
        return 0;
    const double ratio = (sampleRate > 0 && sourceSampleRate > 0) ? sampleRate / sourceSampleRate : 1.0;
    // Speed counts here, unlike in the read position: 96000 samples at 48000 Hz, speed 2 and 44100
    // Hz output give 44100.
    return (juce::int64) ((double) positionableSource->getTotalLength() * ratio / speed);
}

bool ReversibleAudioTransportSource::isLooping() const
{
    const juce::ScopedLock sl (callbackLock);
    return positionableSource != nullptr && positionableSource->isLooping();
}

void ReversibleAudioTransportSource::setLooping (bool shouldLoop)
{
    if (positionableSource != nullptr)
        positionableSource->setLooping (shouldLoop);
}

void ReversibleAudioTransportSource::setPosition (double seconds)
{
    if (sampleRate > 0)
        setNextReadPosition ((juce::int64) (seconds * sampleRate));
}

double ReversibleAudioTransportSource::getCurrentPosition() const
{
    return sampleRate > 0 ? (double) getNextReadPosition() / sampleRate : 0.0;
}

void ReversibleAudioTransportSource::setSpeed (double factor)
{
    speed = factor;
    if (resampler != nullptr && sampleRate > 0)
        resampler->setResamplingRatio (juce::jmax (0.0, factor * sourceSampleRate / sampleRate));
}

void ReversibleAudioTransportSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    // Clearing first leaves silence on the early return below and in output channels beyond those
    // of the mix.
    for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        info.buffer->clear (c, info.startSample, info.numSamples);

    const juce::ScopedLock sl (callbackLock);
    if (mixInfo == nullptr)
        return;

    // mixBuffer holds mixLength samples: longer blocks go through in pieces.
    for (int done = 0; done < info.numSamples;)
    {
        const int k = juce::jmin (info.numSamples - done, mixBuffer.getNumSamples());
        processPiece (*info.buffer, info.startSample + done, k);
        done += k;
    }
}

void ReversibleAudioTransportSource::processPiece (juce::AudioBuffer<float>& out, int s, int n)
{
    const int K = mixBuffer.getNumChannels();
    // mixInfo still has the previous piece's length, which is as far as the buffer was written, so
    // this has to come before the new length is set.
    for (int c = 0; c < K; ++c)
        mixBuffer.clear (c, mixInfo->startSample, mixInfo->numSamples);
    mixInfo->numSamples = n;

    if (masterSource == nullptr || stopped)
    {
        for (int c = 0; c < K; ++c)
            mixBuffer.clear (c, 0, n);
        stopped = true;
    }
    else
    {
        // At unity rate the resampler would only copy: the source fills the
        // mix buffer itself. Leaving unity starts the resampler afresh.
        const bool unity = source != nullptr && resampler != nullptr && sampleRate > 0 && sourceSampleRate * speed == sampleRate;
        if (unity)
            source->getNextAudioBlock (*mixInfo);
        else
        {
            // The resampler's buffers date from before the bypass and no longer join up with the
            // source's position.
            if (bypassedResampler && resampler != nullptr)
                resampler->flushBuffers();
            masterSource->getNextAudioBlock (*mixInfo);
        }
        bypassedResampler = unity;

        // A stop request gets one last piece, faded over its first 256 samples, or over all of a
        // shorter one. With 512 samples the factor falls from 1 to 1/256 at sample 255 and the
        // rest is cleared. A sound that ends by itself is not faded, as playing is cleared further
        // down.
        if (! playing)
        {
            const int m = juce::jmin (256, n);
            const float step = 1.0f / (float) m;
            for (int c = 0; c < K; ++c)
            {
                auto* d = mixBuffer.getWritePointer (c);
                for (int k = 0; k < m; ++k)
                    d[k] *= 1.0f - (float) k * step;
                if (n > 256)
                    mixBuffer.clear (c, 256, n - 256);
            }
        }

        if (positionableSource != nullptr && ! positionableSource->isLooping())
        {
            const auto pos = positionableSource->getNextReadPosition();
            // A length of 1000 ends the sound at position 1002, not yet at 1001.
            if (pos > positionableSource->getTotalLength() + 1 || (reverse && pos < 0))
            {
                playing = false;
                inputStreamEOF = true;
                sendChangeMessage();
            }
        }

        // Set after the fade and the end check, so the piece just rendered is still heard, the
        // next is silent, and a waiting stop() returns.
        stopped = ! playing;

        if (gain != lastGain)
            for (int c = 0; c < K; ++c)
                mixBuffer.applyGainRamp (c, 0, n, lastGain, gain);
        else if (gain != 1.0f)
            mixBuffer.applyGain (0, n, gain);
    }

    lastGain = gain;

    int selected = K;
    bool duplicated = false;
    if (! channelEnableds.isEmpty())
    {
        int position = 0;
        // Enabled channels move down in place: with 1 and 3 of four enabled, 1 goes to 0 and 3 to
        // 1. The target is at or below i, so no channel is overwritten before it is read.
        for (int i = 0; i < channelEnableds.size(); ++i)
        {
            if (! channelEnableds.getUnchecked (i) || i >= K)
                continue;
            if (position != i)
                mixBuffer.copyFrom (position, 0, mixBuffer, i, 0, n);
            ++position;
        }
        selected = position;

        if (selected < 2)
        {
            mixBuffer.copyFrom (1, 0, mixBuffer, 0, 0, n);
            selected = 2;
            duplicated = true;
        }

        for (int c = selected; c < K; ++c)
            mixBuffer.clear (c, 0, n);
    }

    // Read once, because the switch may change between the sum and the copy below.
    const bool mono = sumToMono;
    if (mono)
    {
        for (int c = 1; c < selected; ++c)
            mixBuffer.addFrom (0, 0, mixBuffer, c, 0, n);
        // Averaging holds the level: 0.8 and 0.4 give 0.6, and a duplicated channel comes out
        // unchanged.
        mixBuffer.applyGain (0, n, 1.0f / (float) selected);
    }

    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        if (mono)
            out.copyFrom (c, s, mixBuffer, 0, 0, n);
        else if (c < K)
            out.copyFrom (c, s, mixBuffer, c, 0, n);
    }

    if (playing && levelMeterSource != nullptr)
    {
        // Measured after the mono sum, when channel 0 already has the full signal, so one channel
        // is enough for mono or a duplicated channel.
        levelMeterSource->setNumChannels (mono || duplicated ? 1 : (channelEnableds.isEmpty() ? 0 : selected));
        levelMeterSource->measureBlock (mixBuffer, 0, n);
    }
}
