/*
 * Keeps parallel lists in which one index stands for one file, its reader, its scratch buffer and
 * its channel info. Moves and destruction go through clear, so everything is released in one
 * order.
 */
#include "AudioFileCollection.h"

AudioFileCollection::AudioFileCollection (AudioFileCollection&& other) noexcept
    : files (std::move (other.files)),
      readers (std::move (other.readers)),
      buffers (std::move (other.buffers)),
      channelInfos (std::move (other.channelInfos)),
      channelEnableds (std::move (other.channelEnableds))
{
    // Leaves the source definitely empty rather than in whatever state the moves left it.
    other.clear();
}

AudioFileCollection& AudioFileCollection::operator= (AudioFileCollection&& other) noexcept
{
    if (this != &other)
    {
        clear();
        files = std::move (other.files);
        readers = std::move (other.readers);
        buffers = std::move (other.buffers);
        channelInfos = std::move (other.channelInfos);
        channelEnableds = std::move (other.channelEnableds);
        other.clear();
    }
    return *this;
}

AudioFileCollection::~AudioFileCollection()
{
    clear();
}

void AudioFileCollection::add (const juce::File& file, std::shared_ptr<juce::AudioFormatReader> reader, int scratchChannels)
{
    files.add (file);
    readers.push_back (std::move (reader));
    // A count of 0 still gives one channel of 8192 samples.
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (juce::jmax (1, scratchChannels), scratchLength);
    buffer->clear();
    // The info holds a bare pointer to the buffer, so it must be dropped before the buffer is, as
    // clear does.
    channelInfos.push_back (std::make_shared<juce::AudioSourceChannelInfo> (buffer.get(), 0, scratchLength));
    buffers.push_back (std::move (buffer));
}

void AudioFileCollection::clear()
{
    // Release order: flags, channel infos, buffers, readers, files.
    channelEnableds.clear();
    channelInfos.clear();
    buffers.clear();
    readers.clear();
    files.clear();
}
