/*
 * Implements an output-only audio device that never touches hardware: it keeps the settings given
 * to open, reports them back, and never calls the callback passed to start. createDevice makes one
 * for a name in the type's output list and hands it the failure text held at that moment, so
 * whether a device opens is settled when it is created and not when it is opened.
 */
#include "FakeAudioDeviceType.h"

namespace audiotest
{
namespace
{
    class FakeDevice : public juce::AudioIODevice
    {
    public:
        FakeDevice (const juce::String& deviceName, const juce::String& failure)
            : juce::AudioIODevice (deviceName, "Fake"), failOpenWith (failure) {}

        juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
        juce::StringArray getInputChannelNames() override { return {}; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
        int getDefaultBufferSize() override { return 512; }

        juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int bufferSize) override
        {
            // A refused open returns before any state changes, so isOpen and the reported rate
            // stay as they were.
            if (failOpenWith.isNotEmpty())
                return failOpenWith;
            opened = true;
            // Zero or negative values fall back to the defaults: a rate of 0 with a size of 0
            // reports 48000 Hz and 512 samples.
            currentRate = rate > 0 ? rate : 48000.0;
            currentBuffer = bufferSize > 0 ? bufferSize : 512;
            activeOutputs = outputs;
            return {};
        }

        void close() override { opened = false; }
        bool isOpen() override { return opened; }
        // The callback is dropped, so starting sets the flag but no audio is ever pulled.
        void start (juce::AudioIODeviceCallback*) override { playing = true; }
        void stop() override { playing = false; }
        bool isPlaying() override { return playing; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return currentBuffer; }
        double getCurrentSampleRate() override { return currentRate; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override { return {}; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

    private:
        juce::String failOpenWith;
        bool opened = false, playing = false;
        double currentRate = 48000.0;
        int currentBuffer = 512;
        juce::BigInteger activeOutputs;
    };
} // namespace

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputName, const juce::String&)
{
    // A name outside the list gives null. Otherwise the caller owns the new device.
    if (! outputs.contains (outputName))
        return nullptr;
    return new FakeDevice (outputName, failOpenWith);
}
} // namespace audiotest
