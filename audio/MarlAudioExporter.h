#pragma once

#include "Clip.h"
#include "ExportSettings.h"
#include "MarlAudioExportListener.h"
#include "MarlBroadcaster.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

class MarlAudio;

/** Renders one sound, or its clip's selection with handles, fades, reverse,
    channel choice or mono sum and transposition, into a WAV, AIFF or FLAC
    file on "Export Thread", through a private copy of the audition chain;
    then writes the record's bext and iXML chunks (iXML track list reduced to
    the exported channels) into WAV and AIFF files.

    exportToFile, cancelling (stopThread) and destruction run on the message
    thread; listeners are told on the message thread. One render at a time:
    the members belong to the render while it runs. Every render ends with
    exactly one of: exportProgress 1.0 (success), exportFailed (nothing left
    at the output path), or nothing (cancelled). */
class CheckedFileOutputStream;

class MarlAudioExporter : public juce::Thread,
                          public MarlBroadcaster
{
public:
    MarlAudioExporter();
    ~MarlAudioExporter() override;

    /** Checks the output folder, copies everything and starts the render. */
    juce::Result exportToFile (MarlSound sound, juce::File outputFile, ExportSettings settings, Clip clip,
                               bool deleteSourceWhenDone);

    void run() override;

    /** ".wav", ".aiff", ".flac" for format ids 1 to 3, else ".unknown". */
    static juce::String extensionForFormat (int formatId);

    /** Output samples rendered, written and reported per step: large enough
        that the per-block work of the sources, the writer and the progress
        messages stays small against the samples themselves. */
    static constexpr int renderBlockSize = 8192;
    /** The output file's write buffer. */
    static constexpr int outputBufferBytes = 1 << 18;

    /** The render's fraction done, written by the render thread; any thread
        may read it. */
    std::atomic<float> progress { 0.0f };
    // Read back by the controller once 1.0 has arrived.
    ExportSettings settings;
    MarlSound sound;
    juce::File outputFile;
    Clip clip;
    bool deleteSourceWhenDone = false;
    double sourceSampleRate = 0.0;

private:
    std::unique_ptr<juce::AudioFormatWriter> createWriter (std::unique_ptr<CheckedFileOutputStream>& stream, int numChannels);
    void render();
    void writeMetadata (int numChannels);
    void fail (const juce::String& reason);
    void post (float value);
    void postFailure (const juce::String& reason);

    std::shared_ptr<std::atomic<MarlAudioExporter*>> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlAudioExporter)
};
