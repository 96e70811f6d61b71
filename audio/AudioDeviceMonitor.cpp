/*
 * Three kinds of event lead to initCurrentAudioDevice: a change message from the device manager, a
 * change of the device list, and the system naming another default output. The last two are posted
 * to the message queue and arrive with settingsChanged true, while the manager's own message
 * arrives with false. The routine compares the open device with what the option asks for, reopens
 * where needed, and leaves its result, set-up snapshots and failure marks in members that the next
 * call reads. Once a change message from the manager has been handled, this object's own listeners
 * are told.
 */
#include "AudioDeviceMonitor.h"

#include "MarlLogger.h"
#include "Options.h"

AudioDeviceMonitor* AudioDeviceMonitor::instance = nullptr;

// Only the first call uses the manager; later calls ignore the argument. A first call without one
// returns null and creates nothing, so a later call can still make the monitor.
AudioDeviceMonitor* AudioDeviceMonitor::getInstance (juce::AudioDeviceManager* manager)
{
    if (instance == nullptr)
    {
        jassert (manager != nullptr);
        if (manager == nullptr)
            return nullptr;
        instance = new AudioDeviceMonitor (*manager);
        // Runs after instance is set, not in the constructor, so code reached while the device
        // opens already finds the monitor through getInstanceWithoutCreating.
        instance->initCurrentAudioDevice (false);
    }
    return instance;
}

void AudioDeviceMonitor::deleteInstance()
{
    // The destructor resets the pointer, so a second call deletes null, which does nothing.
    delete instance;
}

AudioDeviceMonitor::AudioDeviceMonitor (juce::AudioDeviceManager& manager)
    : deviceManager (&manager)
{
    MarlLogger::getInstance().logVerbose ("AudioDeviceMonitor::initDeviceManager:", "Initializing deviceManager...");
    deviceManager->addChangeListener (this);
    typeFeed = std::make_unique<DeviceTypeChangeFeed> (manager);
}

AudioDeviceMonitor::~AudioDeviceMonitor()
{
    deviceManager->removeChangeListener (this);
    // Address, procedure and client pointer are the same three that registerHardwareListener
    // passes, so that the removal names the same registration.
    AudioHardware::removePropertyListener (AudioHardware::systemObject, allProperties(), outputHardwareListenerProc,
                                           static_cast<DefaultOutputDeviceChangeListener*> (this));
    typeFeed.reset();
    // Cleared here and not in deleteInstance, because DeletedAtShutdown can also destroy the
    // object directly.
    if (instance == this)
        instance = nullptr;
}

const AudioHardware::PropertyAddress& AudioDeviceMonitor::allProperties()
{
    // One wildcard address serves adding, querying and removing the listener, which keeps the
    // three calls in step.
    static const AudioHardware::PropertyAddress address { AudioHardware::propertySelectorWildcard,
                                                          AudioHardware::propertyScopeWildcard,
                                                          AudioHardware::propertyElementWildcard };
    return address;
}

void AudioDeviceMonitor::registerHardwareListener()
{
    // The client pointer is cast to the listener base before it becomes a void pointer, because
    // the procedure casts it back to that type. With several base classes that address can differ
    // from this, so passing plain this would break the call.
    if (! isHardwareListenerRegistered())
        AudioHardware::addPropertyListener (AudioHardware::systemObject, allProperties(), outputHardwareListenerProc,
                                            static_cast<DefaultOutputDeviceChangeListener*> (this));
}

bool AudioDeviceMonitor::isHardwareListenerRegistered() const
{
    auto* self = const_cast<AudioDeviceMonitor*> (this);
    return AudioHardware::isPropertyListenerRegistered (AudioHardware::systemObject, allProperties(), outputHardwareListenerProc,
                                                        static_cast<DefaultOutputDeviceChangeListener*> (self));
}

AudioHardware::Status AudioDeviceMonitor::outputHardwareListenerProc (AudioHardware::ObjectID, std::uint32_t numberAddresses,
                                                                      const AudioHardware::PropertyAddress* addresses, void* clientData)
{
    // The wildcard registration also covers other properties, so the selector picks out a change
    // of the default output.
    if (clientData != nullptr && numberAddresses > 0 && addresses != nullptr
        && addresses[0].selector == AudioHardware::propertyDefaultOutputDevice)
        static_cast<DefaultOutputDeviceChangeListener*> (clientData)->defaultOutputDeviceChanged();
    return AudioHardware::noError;
}

void AudioDeviceMonitor::defaultOutputDeviceChanged()
{
    audioDeviceListChanged();
}

void AudioDeviceMonitor::audioDeviceListChanged()
{
    // The lambda captures nothing and looks the monitor up when it runs: one deleted in the
    // meantime gives null and the message is dropped. Passing true gets past the check for an
    // earlier failed open and reopens even when the device name is the same.
    juce::MessageManager::callAsync ([] {
        if (auto* monitor = getInstanceWithoutCreating())
            monitor->initCurrentAudioDevice (true);
    });
}

void AudioDeviceMonitor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != deviceManager)
        return;

    // With the option off, the short circuit saves the new set-up at once and leaves the device
    // alone. With it on, the manager is first put back on the default output, and the result of
    // that call decides whether to save.
    if (! Options::followSystemOutputDevice() || initCurrentAudioDevice (false))
        Options::getInstance()->writeAudioSettings (*deviceManager);

    sendChangeMessage();
}

juce::String AudioDeviceMonitor::openDeviceName (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    // An empty name stands for no open device; initCurrentAudioDevice tests for it with
    // current.isEmpty().
    return device != nullptr ? device->getName() : juce::String();
}

juce::String AudioDeviceMonitor::defaultOutputDeviceName (juce::AudioDeviceManager& manager)
{
    return DeviceTypeChangeFeed::defaultOutputDeviceName (manager);
}

std::unique_ptr<juce::XmlElement> AudioDeviceMonitor::createStateXml() const
{
    auto* device = deviceManager->getCurrentAudioDevice();
    if (device == nullptr)
        return nullptr;

    auto& types = deviceManager->getAvailableDeviceTypes();
    // The first available type is the fallback name, replaced below if a type matches the
    // manager's current one.
    juce::String typeName = types.isEmpty() ? juce::String() : types.getFirst()->getTypeName();
    for (auto* t : types)
        if (t->getTypeName() == deviceManager->getCurrentAudioDeviceType())
            typeName = t->getTypeName();

    const auto setup = deviceManager->getAudioDeviceSetup();
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", typeName);
    xml->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
    xml->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
    // Rate and buffer size come from the open device, so they are the values in use, whereas the
    // names above come from the manager's set-up.
    xml->setAttribute ("audioDeviceRate", device->getCurrentSampleRate());
    xml->setAttribute ("audioDeviceBufferSize", device->getCurrentBufferSizeSamples());
    return xml;
}

bool AudioDeviceMonitor::initCurrentAudioDevice (bool settingsChanged)
{
    followSystemOutput = Options::followSystemOutputDevice();
    const auto current = openDeviceName (*deviceManager);
    juce::String error;

    // A failed open makes the manager report a change, which would try the
    // same devices again at once, for ever: after a failure that left no
    // device open, nothing is retried until the device list changes or
    // another default output appears.
    if (! settingsChanged && current.isEmpty() && openFailed && failedDefaultDevice == defaultOutputDeviceName (*deviceManager))
        return lastResult;
    // An attempt that gets this far starts afresh; the mark is set again only if the fallback at
    // the end also leaves nothing open.
    openFailed = false;

    if (followSystemOutput)
    {
        const auto defaultDevice = defaultOutputDeviceName (*deviceManager);
        // With nothing open this is true. Names are compared without case, so "Speakers" against
        // "speakers" is no change.
        const bool deviceChanged = current.isEmpty() || ! current.equalsIgnoreCase (defaultDevice);

        MarlLogger::getInstance().logVerbose ("AudioDeviceMonitor::initCurrentAudioDevice:",
                                              "deviceChanged: " + juce::String (deviceChanged ? "1" : "0")
                                                  + " settingsChanged: " + juce::String (settingsChanged ? "1" : "0")
                                                  + " currentOutputDevice: " + current
                                                  + " defaultOutputDevice : " + defaultDevice);

        if (deviceChanged || settingsChanged)
        {
            // Taken before the reopen, for comparison afterwards. With no device open there is no
            // document, and the earlier snapshot stays.
            if (auto xml = createStateXml())
                previousSetup = std::move (xml);

            // True when the caller reports a change but the right device is already open, as when
            // the device list changes around it.
            const bool keep = settingsChanged && ! deviceChanged;
            if (keep)
                if (auto* device = deviceManager->getCurrentAudioDevice())
                {
                    auto setup = deviceManager->getAudioDeviceSetup();
                    // A rate of 0 asks JUCE for the device's default rate, while the buffer size
                    // in use is carried over. The false below keeps this step from counting as the
                    // user's chosen set-up.
                    setup.sampleRate = 0;
                    setup.bufferSize = device->getCurrentBufferSizeSamples();
                    deviceManager->setAudioDeviceSetup (setup, false);
                }

            // No input channels and up to 128 outputs.
            error = deviceManager->initialiseWithDefaultDevices (0, 128);

            if (keep)
                if (auto* device = deviceManager->getCurrentAudioDevice())
                {
                    // Device and set-up are fetched again, since the initialisation above may have
                    // replaced both. This time the set-up is applied as a chosen one.
                    auto setup = deviceManager->getAudioDeviceSetup();
                    setup.bufferSize = device->getCurrentBufferSizeSamples();
                    deviceManager->setAudioDeviceSetup (setup, true);
                }

            if (auto xml = createStateXml())
                currentSetup = std::move (xml);
            if (previousSetup != nullptr)
                lastResult = (currentSetup != nullptr && previousSetup->isEquivalentTo (currentSetup.get(), false)) || deviceChanged;
        }
    }
    else if (deviceManager->getCurrentAudioDevice() == nullptr)
    {
        // Reached only with the option off and nothing open, so a device the user has already
        // opened is never overridden by the saved set-up.
        const auto saved = Options::readGlobalOption ("audioSetup");
        std::unique_ptr<juce::XmlElement> xml;
        if (saved.isValid() && saved.getNumChildren() > 0)
            xml = saved.getChild (0).createXml();

        // The tag is matched without case and then rewritten in capitals, the spelling JUCE looks
        // for, so a saved "DeviceSetup" is accepted too.
        if (xml != nullptr && xml->getTagName().equalsIgnoreCase ("DEVICESETUP"))
        {
            // Restored as written; a saved device that is gone is an error here,
            // handled below, rather than a silent switch to the default.
            xml->setTagName ("DEVICESETUP");
            error = deviceManager->initialise (0, 128, xml.get(), false);
        }
        else
        {
            error = deviceManager->initialiseWithDefaultDevices (0, 128);
        }
    }

    // The error is also empty when nothing had to be opened, so the hardware listener is
    // registered with the option off as well; repeated calls add nothing.
    if (error.isEmpty())
    {
        registerHardwareListener();
    }
    else
    {
        MarlLogger::getInstance().logError ("AudioDeviceMonitor::initCurrentAudioDevice:", "error:" + error + " opening:" + current);
        // The user's choice to follow the system output stays as it is: a device
        // that fails now (unplugged, busy) must not turn the option off for good.
        // This run falls back to the default devices.
        const auto second = deviceManager->initialiseWithDefaultDevices (0, 128);
        MarlLogger::getInstance().logError ("AudioDeviceMonitor::initCurrentAudioDevice:", "resetting to defaults!  error:" + second);
        // Together with the default's name this feeds the early return above: the same default is
        // not tried again, a different one is.
        openFailed = deviceManager->getCurrentAudioDevice() == nullptr;
        failedDefaultDevice = defaultOutputDeviceName (*deviceManager);
    }

    // This is the name at entry, even if the device stayed the same. The current name keeps its
    // last value when nothing is open.
    previousDeviceName = current;
    if (auto* device = deviceManager->getCurrentAudioDevice())
        currentDeviceName = device->getName();
    return lastResult;
}
