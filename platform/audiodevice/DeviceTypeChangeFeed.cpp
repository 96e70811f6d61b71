/*
 * Turns device list changes into default-output notifications. It listens to the manager's device
 * types and compares the default output's name with the last one seen, so a list change that
 * leaves the default alone is not passed on.
 */
#include "DeviceTypeChangeFeed.h"

#include "DefaultOutputDeviceNotifier.h"

DeviceTypeChangeFeed::DeviceTypeChangeFeed (juce::AudioDeviceManager& manager)
    : deviceManager (manager)
{
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        type->addListener (this);
        watchedTypes.add (type);
    }
    // The starting value, so the device already in use is not reported as a change.
    lastDefault = defaultOutputDeviceName (deviceManager);
}

DeviceTypeChangeFeed::~DeviceTypeChangeFeed()
{
    for (auto* type : watchedTypes)
        type->removeListener (this);
}

juce::String DeviceTypeChangeFeed::defaultOutputDeviceName (juce::AudioDeviceManager& manager)
{
    auto& types = manager.getAvailableDeviceTypes();
    if (types.isEmpty())
        return {};

    juce::AudioIODeviceType* type = types.getFirst();
    for (auto* t : types)
        if (t->getTypeName() == manager.getCurrentAudioDeviceType())
            type = t;

    const auto names = type->getDeviceNames (false);
    const auto index = type->getDefaultDeviceIndex (false);
    // False asks for outputs. An index outside the list, such as -1, gives an empty name.
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
}

void DeviceTypeChangeFeed::checkDefaultOutput()
{
    const auto current = defaultOutputDeviceName (deviceManager);
    if (current == lastDefault)
        return;

    // Stored before notifying, so a listener that causes another check finds no difference and no
    // loop starts.
    lastDefault = current;
    AudioHardware::notifyPropertyChanged (AudioHardware::propertyDefaultOutputDevice);
}

void DeviceTypeChangeFeed::audioDeviceListChanged()
{
    checkDefaultOutput();
}
