/*
 * Writes audio files with known samples and opens files as a collection for the tests. Both kinds
 * of signal go through one block-wise writer that asks a function for each sample, so a new signal
 * needs only a new function.
 */
#include "TestSignals.h"

#include <cmath>
#include <functional>

namespace audiotest
{
// Returns null when the extension has no known format, the file cannot be opened or the format
// refuses the settings.
static std::unique_ptr<juce::AudioFormatWriter> makeWriter (const juce::File& file, int numChannels, double rate, int bits)
{
    juce::AudioFormatManager fm;
    fm.registerBasicFormats();
    auto* format = fm.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        return nullptr;
    // JUCE's output stream appends to an existing file, so old content has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) numChannels, bits, {}, 0));
    // The writer owns the stream only if it was created; otherwise the pointer here still deletes
    // it.
    if (writer != nullptr)
        stream.release();
    return writer;
}

/** Writes numSamples samples whose value at (channel, index) is valueAt. */
static void writeFile (const juce::File& file, int numChannels, int numSamples, double sampleRate, int bitDepth,
                       const std::function<float (int, int)>& valueAt)
{
    auto writer = makeWriter (file, numChannels, sampleRate, bitDepth);
    jassert (writer != nullptr);
    juce::AudioBuffer<float> block (numChannels, 4096);
    // The last block may be short: 4800 samples are written as 4096 and 704. The file is completed
    // when the writer goes at the end of the function.
    for (int start = 0; start < numSamples; start += 4096)
    {
        const int n = juce::jmin (4096, numSamples - start);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, valueAt (c, start + i));
        writer->writeFromAudioSampleBuffer (block, 0, n);
    }
}

void writeCodedWav (const juce::File& file, int numChannels, int numSamples, double sampleRate, int firstChannel)
{
    writeFile (file, numChannels, numSamples, sampleRate, 32, [firstChannel] (int c, int i) { return codedValue (firstChannel + c, i); });
}

void writeSineFile (const juce::File& file, int numChannels, int numSamples, double sampleRate, int bitDepth, double frequency)
{
    writeFile (file, numChannels, numSamples, sampleRate, bitDepth, [=] (int, int i) {
        return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
    });
}

AudioFileCollection openCollection (const juce::Array<juce::File>& files)
{
    juce::AudioFormatManager fm;
    fm.registerBasicFormats();
    AudioFileCollection collection;
    for (auto& f : files)
    {
        std::shared_ptr<juce::AudioFormatReader> reader (fm.createReaderFor (f));
        jassert (reader != nullptr);
        // Several files count as one channel each; a single file brings all its channels.
        const int channels = files.size() > 1 ? 1 : (int) reader->numChannels;
        collection.add (f, reader, channels);
    }
    return collection;
}
} // namespace audiotest
