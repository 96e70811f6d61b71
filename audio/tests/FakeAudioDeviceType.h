#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace audiotest
{
/** An audio device type with named output devices that open (or fail to
    open) without hardware, for testing device handling headless. */
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType() : juce::AudioIODeviceType ("Fake") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? juce::StringArray() : outputs; }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : defaultIndex; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override { return d == nullptr || asInput ? -1 : outputs.indexOf (d->getName()); }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override;

    /** Changes the device list or default and tells the type's listeners. */
    void changeDevices (juce::StringArray newOutputs, int newDefault)
    {
        outputs = std::move (newOutputs);
        defaultIndex = newDefault;
        callDeviceChangeListeners();
    }

    juce::StringArray outputs { "Fake Out", "Fake Two" };
    int defaultIndex = 0;
    juce::String failOpenWith; ///< non-empty: every open fails with this text
};
} // namespace audiotest
