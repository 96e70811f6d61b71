/*
 * Makes the sound files, metadata and window that the waveform tests work on, and measures colours
 * in what was drawn. The files carry a square wave, so a drawn peak can be compared directly with
 * the amplitude asked for. The functions share no state; those that run the message loop belong on
 * the message thread.
 */
#include "WaveformTestSupport.h"

namespace wftest
{
void writeWav (const juce::File& file, const std::vector<float>& amplitudes, juce::int64 numSamples, double rate)
{
    // An output stream on an existing file appends to it, so the old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (out.get(), rate, (unsigned int) amplitudes.size(), 16, {}, 0));
    jassert (writer != nullptr);
    // The writer now owns the stream and deletes it, so out must give it up. Destroying the writer
    // on return completes the file.
    out.release();

    const int block = 4800;
    juce::AudioBuffer<float> buffer ((int) amplitudes.size(), block);
    for (juce::int64 done = 0; done < numSamples;)
    {
        // The last block may be short: 48,100 samples make ten blocks of 4800 and one of 100. With
        // 0 samples only the header is written.
        const int n = (int) juce::jmin ((juce::int64) block, numSamples - done);
        for (int c = 0; c < (int) amplitudes.size(); ++c)
            for (int k = 0; k < n; ++k)
                buffer.setSample (c, k, ((done + k) % 100 < 50 ? 1.0f : -1.0f) * amplitudes[(size_t) c]);
        writer->writeFromAudioSampleBuffer (buffer, 0, n);
        done += n;
    }
}

MarlSound soundFor (const juce::File& file, double duration, int channels)
{
    // The duration and channel count are taken on trust from the caller, not read from the file.
    MarlSound s;
    s.setProperty (metadata::uuid, file.getFileName());
    s.setProperty (metadata::filePath, file.getFullPathName());
    s.setProperty (metadata::durationSeconds, duration);
    s.setProperty (metadata::sampleRate, 48000.0);
    s.setProperty (metadata::channelNumber, juce::String (channels));
    return s;
}

bool pumpUntil (std::function<bool()> predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return predicate();
}

void showPanelInWindow (juce::DocumentWindow& window, juce::Component& content, juce::Component& panel, juce::Component& transport)
{
    content.setSize (1048, 240);
    panel.setBounds (0, 0, 1048, 200);
    transport.setBounds (0, 200, 1048, 40);
    content.addAndMakeVisible (panel);
    content.addAndMakeVisible (transport);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    window.setContentNonOwned (&content, true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
}

std::pair<int, int> extentOfColour (const juce::Image& image, int x, juce::Colour colour)
{
    // The result is half-open: colour in rows 20 to 79 gives { 20, 80 }, and none gives { -1, -1
    // }.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
        {
            if (top < 0)
                top = y;
            bottom = y + 1;
        }
    }
    return { top, bottom };
}
} // namespace wftest
