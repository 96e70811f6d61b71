#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Feeds AudioHardware's default-output notifications from the device
    manager's audio device types: whenever a type reports a changed device
    list and the default output device of the manager's current type is not
    the one seen before, it reports the default-output property as changed.

    Made and destroyed on the message thread; the device manager must outlive
    it. */
class DeviceTypeChangeFeed : private juce::AudioIODeviceType::Listener
{
public:
    explicit DeviceTypeChangeFeed (juce::AudioDeviceManager& manager);
    ~DeviceTypeChangeFeed() override;

    /** The default output device name of the manager's current device type
        (the first type when none matches); empty when there is none. */
    static juce::String defaultOutputDeviceName (juce::AudioDeviceManager& manager);

    /** Re-reads the default output and reports a change when it differs. */
    void checkDefaultOutput();

private:
    void audioDeviceListChanged() override;

    juce::AudioDeviceManager& deviceManager;
    juce::Array<juce::AudioIODeviceType*> watchedTypes;
    juce::String lastDefault;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceTypeChangeFeed)
};
