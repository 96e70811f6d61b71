/*
 * Opens audio files and builds the playback chain from them: a reader source, the looping source
 * above it and the transport on top. Loading has two stages: openFiles gathers readers into a
 * separate result without changing this object, and install tears down the old chain and puts the
 * new one in place. Each upper stage holds a plain pointer to the one below, so teardown runs from
 * the top down.
 */
#include "MarlAudio.h"

#include "MarlLogger.h"
#include "DatabaseFieldNames.h"
#include "formats/ChunkAwareAudioFormatReader.h"
#include "formats/MetadataFormats.h"
#include "sound/MarlSound.h"

MarlAudio::MarlAudio()
    : transport (std::make_unique<ReversibleAudioTransportSource>())
{
}

MarlAudio::~MarlAudio()
{
    collection.clear();
    transport.reset();
    loopingSource.reset();
    readerSource.reset();
}

void MarlAudio::detach()
{
    transport->setSource (nullptr, 2, 0.0);
}

int MarlAudio::getNumChannels() const noexcept
{
    // Several files count as one channel each, so six mono files give 6; a single file gives its
    // own channel count.
    if (collection.readers.empty())
        return 0;
    return collection.readers.size() > 1 ? (int) collection.readers.size() : (int) collection.readers.front()->numChannels;
}

bool MarlAudio::loadFilesIntoAudioSources (MarlSound sound, juce::int64 lengthInSamples)
{
    return install (openFiles (std::move (sound), lengthInSamples));
}

bool MarlAudio::loadFiles (const juce::Array<juce::File>& files, juce::int64 lengthInSamples)
{
    return install (openFiles (files, lengthInSamples));
}

MarlAudio::OpenedFiles MarlAudio::openFiles (MarlSound sound, juce::int64 lengthInSamples)
{
    if (! sound.hasTree() || sound.getMetadataTree().getNumProperties() == 0)
    {
        OpenedFiles none;
        // Lets install tell a record with nothing to open from a file that failed to open.
        none.emptyRecord = true;
        return none;
    }

    juce::Array<juce::File> files;
    const auto multimono = sound.getMultimonoFiles();
    // A multimono list takes precedence over the single path.
    if (! multimono.isEmpty())
        for (const auto& path : multimono)
            files.add (juce::File (path));
    else
        files.add (juce::File (sound.getProperty (metadata::filePath).toString()));

    return openFiles (files, lengthInSamples);
}

MarlAudio::OpenedFiles MarlAudio::openFiles (const juce::Array<juce::File>& files, juce::int64 lengthInSamples)
{
    OpenedFiles opened;
    opened.emptyRecord = files.isEmpty();
    if (files.isEmpty())
        return opened;

    juce::AudioFormatManager formats;
    chunked::registerBasicFormats (formats);
    const bool multimono = files.size() > 1;

    for (const auto& file : files)
    {
        std::shared_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
        if (reader == nullptr || reader->lengthInSamples < 1)
        {
            MarlLogger::getInstance().logError ("MarlAudio::loadFilesIntoAudioSources: ",
                                                "Error: Failed to get reader for: " + file.getFullPathName()
                                                    + " length: " + juce::String (lengthInSamples));
            // One unreadable or empty file rejects the whole set; readers opened so far are
            // released with the local result.
            return {};
        }

        // Only an Ogg Vorbis reader takes the expected length of a file that
        // is still being written; the other formats know theirs from the header.
        if (lengthInSamples > 0)
            if (auto* chunkAware = chunked::asChunkAware (reader.get()))
                chunkAware->setLengthInSamples ((juce::uint32) lengthInSamples);

        // The first file's rate stands for the whole set.
        if (opened.sampleRate == 0.0)
            opened.sampleRate = reader->sampleRate;

        opened.collection.add (file, reader, multimono ? 1 : (int) reader->numChannels);
    }
    opened.ok = true;
    return opened;
}

bool MarlAudio::install (OpenedFiles opened)
{
    // The transport must let go of its source before the two resets below delete the chain.
    transport->stop();
    detach();
    loopingSource.reset();
    readerSource.reset();
    collection = AudioFileCollection();
    // After a failed open the rate reads 0, while an empty record leaves the previous rate
    // standing.
    if (! opened.emptyRecord)
        sampleRate = 0.0;

    if (! opened.ok)
        return false;

    collection = std::move (opened.collection);
    sampleRate = opened.sampleRate;
    readerSource = std::make_unique<ReversingAudioFormatReaderSource> (collection);
    const int channels = getNumChannels();
    // Ownership is declined because readerSource already belongs to this object.
    loopingSource = std::make_unique<LoopingAudioSource> (readerSource.get(), false, channels);

    transport->setSource (loopingSource.get(), channels, sampleRate);
    transport->setSpeed (1.0);
    loopingSource->loopEnabled = false;
    transport->setPosition (0.0);
    return true;
}

void MarlAudio::setChannelEnableds (const juce::Array<bool>& flags)
{
    {
        // The audio callback runs inside this lock, so it cannot meet the array while it is being
        // replaced. The collection's own flags last only until the next install, which replaces
        // the collection.
        const juce::ScopedLock sl (transport->getCallbackLock());
        transport->channelEnableds = flags;
    }
    collection.channelEnableds = flags;
}
