#pragma once

#include "AudioFileCollection.h"
#include "AudioResourceManager.h"
#include "LoopingAudioSource.h"
#include "ReversibleAudioTransportSource.h"
#include "ReversingAudioFormatReaderSource.h"

class MarlSound;

/** The playback model of one loaded sound: its open files, the chain
    file reader source → looping source → transport, and the channel flags.

    The owner reads `transport`, `loopingSource`, `readerSource` and
    `sampleRate` directly. Loads and flag changes run on the owner's thread
    (the message thread for audition, the export thread for an export);
    everything the audio thread sees changes under the transport's lock, and
    old sources are deleted only while detached. */
class MarlAudio
{
public:
    MarlAudio();
    ~MarlAudio();

    /** Replaces the chain with one over the sound's file, or its multimono
        files in channel order. lengthInSamples > 0 tells a reader of a file
        that is still growing how long it will be. False (logged, nothing
        attached) when the record is empty or any file cannot be read. */
    bool loadFilesIntoAudioSources (MarlSound sound, juce::int64 lengthInSamples);

    /** The same for an explicit list of files (one file, or a multimono set). */
    bool loadFiles (const juce::Array<juce::File>& files, juce::int64 lengthInSamples);

    /** The readers of a sound's files, opened ahead of the swap: opening
        reads the disk, which the audio thread must never wait for. */
    struct OpenedFiles
    {
        AudioFileCollection collection;
        double sampleRate = 0.0;
        bool ok = false;
        bool emptyRecord = false; ///< nothing to open: the last sample rate stays
    };

    /** Opens the readers of the sound's file (or its multimono files) on the
        calling thread; changes nothing of the chain. Logs a file that cannot
        be read. */
    static OpenedFiles openFiles (MarlSound sound, juce::int64 lengthInSamples);
    static OpenedFiles openFiles (const juce::Array<juce::File>& files, juce::int64 lengthInSamples);

    /** Replaces the chain with one over readers opened before; false
        (nothing attached) when they could not all be opened. The caller
        holds its audio lock around this call only. */
    bool install (OpenedFiles opened);

    /** Replaces the transport's and the collection's channel flags. */
    void setChannelEnableds (const juce::Array<bool>& flags);

    /** Channels of the loaded sound: the first reader's for one file, the
        number of files for a multimono set; 0 when nothing is loaded. */
    int getNumChannels() const noexcept;

    AudioResourceManager resources;
    std::unique_ptr<ReversingAudioFormatReaderSource> readerSource;
    std::unique_ptr<LoopingAudioSource> loopingSource;
    std::unique_ptr<ReversibleAudioTransportSource> transport;
    double sampleRate = 0.0;
    AudioFileCollection collection;

private:
    void detach();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlAudio)
};
