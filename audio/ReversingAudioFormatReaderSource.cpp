/*
 * Fills an audio block from the collection's readers by way of its scratch buffers: each piece is
 * read from every file, flipped in place when playing backwards, then copied or cleared per output
 * channel. The read position is loaded once at the start and stored once at the end, and nothing
 * here wraps or clamps it at a file's end. Length and sample rate come from the first reader
 * alone.
 */
#include "ReversingAudioFormatReaderSource.h"

ReversingAudioFormatReaderSource::ReversingAudioFormatReaderSource (const AudioFileCollection& c)
    : collection (c)
{
}

juce::int64 ReversingAudioFormatReaderSource::getTotalLength() const
{
    return collection.readers.empty() || collection.readers.front() == nullptr ? 0 : collection.readers.front()->lengthInSamples;
}

double ReversingAudioFormatReaderSource::getSampleRate() const noexcept
{
    if (! collection.readers.empty() && collection.readers.front() != nullptr && collection.readers.front()->sampleRate > 0)
        return collection.readers.front()->sampleRate;
    return 48000.0;
}

void ReversingAudioFormatReaderSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    if (n <= 0 || info.buffer == nullptr)
        return;

    auto& out = *info.buffer;
    const int s = info.startSample;
    const auto numFiles = collection.readers.size();
    const bool multimono = numFiles > 1;
    const auto position = nextReadPosition.load (std::memory_order_relaxed);

    // The scratch buffers hold a fixed number of samples: longer blocks are
    // read piece by piece, each piece from the start of the scratch buffers.
    for (int done = 0; done < n;)
    {
        const int k = juce::jmin (n - done, AudioFileCollection::scratchLength);
        // Backwards, each piece is the stretch just before the previous one. From position 10000
        // with n = 5000 and scratch room for 4096, the reads start at 5904 and then at 5000, and
        // each is flipped after reading.
        const juce::int64 fileStart = reverse ? position - done - k : position + done;

        for (size_t i = 0; i < numFiles; ++i)
        {
            auto& scratch = *collection.buffers[i];
            const int k2 = juce::jmin (k, scratch.getNumSamples());
            collection.readers[i]->read (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), fileStart, k2);
            if (reverse)
                for (int ch = 0; ch < scratch.getNumChannels(); ++ch)
                    scratch.reverse (ch, 0, k2);
        }

        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            const juce::AudioBuffer<float>* from = nullptr;
            int fromChannel = 0;
            if (multimono)
            {
                if ((size_t) c < numFiles)
                    from = collection.buffers[(size_t) c].get();
            }
            else if (numFiles == 1 && c < collection.buffers.front()->getNumChannels())
            {
                from = collection.buffers.front().get();
                fromChannel = c;
            }

            if (from != nullptr)
                out.copyFrom (c, s + done, *from, fromChannel, 0, k);
            else
                out.clear (c, s + done, k);
        }

        done += k;
    }

    // A separate load and store, not an atomic add: a seek landing between them would be
    // overwritten.
    nextReadPosition.store (position + (reverse ? -n : n), std::memory_order_relaxed);
}
