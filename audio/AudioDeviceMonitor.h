#pragma once

#include "DefaultOutputDeviceChangeListener.h"
#include "DefaultOutputDeviceNotifier.h"
#include "DeviceTypeChangeFeed.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** Keeps the application's audio device manager on the right output.

    With the option FollowSystemOutputDevice on, playback always goes to the
    system's default output: a change of the default, of the device list, or
    a switch to another device puts the manager back on the default. With
    the option off, the saved set-up is restored at start and saved whenever
    it changes.

    A process-wide singleton made on first use (with the application's device
    manager, which must outlive it) and deleted at shutdown. Message thread,
    except outputHardwareListenerProc, which only posts. */
class AudioDeviceMonitor : public juce::DeletedAtShutdown,
                           public juce::ChangeListener,
                           public juce::ChangeBroadcaster,
                           public juce::AudioIODeviceType::Listener,
                           public DefaultOutputDeviceChangeListener
{
public:
    /** The monitor, made on the first call, which must pass the manager. */
    static AudioDeviceMonitor* getInstance (juce::AudioDeviceManager* manager = nullptr);
    static AudioDeviceMonitor* getInstanceWithoutCreating() noexcept { return instance; }
    static void deleteInstance();

    ~AudioDeviceMonitor() override;

    void defaultOutputDeviceChanged() override;
    void audioDeviceListChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Puts the manager on the device the option asks for; true when the
        set-up changed (see the class comment). */
    bool initCurrentAudioDevice (bool settingsChanged);

    /** The set-up document "DEVICESETUP", or null when no device is open. */
    std::unique_ptr<juce::XmlElement> createStateXml() const;

    /** The hardware property listener: for a default-output change, tells the
        DefaultOutputDeviceChangeListener given as client data. Returns 0. */
    static AudioHardware::Status outputHardwareListenerProc (AudioHardware::ObjectID objectId, std::uint32_t numberAddresses,
                                                             const AudioHardware::PropertyAddress* addresses, void* clientData);

    /** Registers outputHardwareListenerProc for this monitor once (the
        controller also calls it when the option is switched on). */
    void registerHardwareListener();
    bool isHardwareListenerRegistered() const;

    const juce::String& getCurrentDeviceName() const noexcept { return currentDeviceName; }
    const juce::String& getPreviousDeviceName() const noexcept { return previousDeviceName; }

private:
    explicit AudioDeviceMonitor (juce::AudioDeviceManager& manager);
    static juce::String defaultOutputDeviceName (juce::AudioDeviceManager& manager);
    static juce::String openDeviceName (juce::AudioDeviceManager& manager);
    static const AudioHardware::PropertyAddress& allProperties();

    static AudioDeviceMonitor* instance;

    std::unique_ptr<juce::XmlElement> previousSetup;
    std::unique_ptr<juce::XmlElement> currentSetup;
    bool lastResult = false;
    bool followSystemOutput = true;
    juce::String previousDeviceName;
    juce::AudioDeviceManager* deviceManager;
    juce::String currentDeviceName;
    std::unique_ptr<DeviceTypeChangeFeed> typeFeed;
    bool openFailed = false;          ///< the last attempt left no device open
    juce::String failedDefaultDevice; ///< the default output at that failure

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceMonitor)
};
