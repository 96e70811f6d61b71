/*
 * Checks a singleton that puts a JUCE AudioDeviceManager on an output device, with a fake device
 * type in place of hardware. Each test builds a MonitorFixture, which sets the follow option and
 * installs the fake, then prepares a saved setup if it needs one and only then creates the
 * monitor, because the first choice of device is made during that getInstance call. Results are
 * read from the manager, the options and the log. Later device changes travel as messages, so the
 * message loop has to run before they are checked.
 */
#include "AudioDeviceMonitor.h"
#include "FakeAudioDeviceType.h"
#include "MarlLogger.h"
#include "Options.h"

#include <gtest/gtest.h>

namespace
{
struct MonitorFixture
{
    // The follow option and the fake's open error are set here because both must be in place
    // before a test creates the monitor.
    MonitorFixture (bool follow, const juce::String& failOpenWith = {})
    {
        MarlLogger::getInstance().setCurrentLevel (MarlLogger::Verbose);
        Options::getInstance()->writeBoolOption (Options::optionFollowSystemOutputDevice, follow);
        auto type = std::make_unique<audiotest::FakeAudioDeviceType>();
        type->failOpenWith = failOpenWith;
        fake = type.get();
        manager.addAudioDeviceType (std::move (type));
        // The log is shared and keeps growing, so its size at this point marks where the fixture's
        // own lines begin.
        logStart = MarlLogger::getInstance().getLogFile().getSize();
    }

    // The singleton was given this manager's address, so it is deleted while the manager still
    // exists; the next test then gets a new monitor.
    ~MonitorFixture()
    {
        AudioDeviceMonitor::deleteInstance();
        manager.closeAudioDevice();
    }

    juce::String newLogText() const
    {
        const auto text = MarlLogger::getInstance().getLogFile().loadFileAsString();
        return text.substring ((int) logStart);
    }

    // JUCE change messages are delivered asynchronously; without running the loop, a check
    // straight after a device change would still see the old state.
    void pumpMessages (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    juce::AudioDeviceManager manager;
    // Owned by the manager once the type is added, so it is valid only as long as the manager.
    audiotest::FakeAudioDeviceType* fake = nullptr;
    juce::int64 logStart = 0;
};
} // namespace

TEST (AudioDeviceMonitor, FollowsTheDefaultOutputAtStartAndWhenItChanges)
{
    MonitorFixture fx (true);
    auto* monitor = AudioDeviceMonitor::getInstance (&fx.manager);
    ASSERT_NE (monitor, nullptr);
    EXPECT_EQ (monitor->getCurrentDeviceName(), "Fake Out");
    EXPECT_TRUE (monitor->isHardwareListenerRegistered());
    // No device is open yet at the start, so the name after "currentOutputDevice:" is empty and
    // two spaces follow each other.
    EXPECT_TRUE (fx.newLogText().contains ("deviceChanged: 1 settingsChanged: 0 currentOutputDevice:  defaultOutputDevice : Fake Out"));

    auto xml = monitor->createStateXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "DEVICESETUP");
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), "Fake Out");
    EXPECT_EQ (xml->getStringAttribute ("deviceType"), "Fake");

    // The system default moves: the type reports it, the hardware listener
    // hears it and the manager is put on the new default.
    fx.fake->changeDevices ({ "Fake Out", "Fake Two" }, 1);
    // The list now holds two devices and index 1, "Fake Two", is the default.
    fx.pumpMessages();
    EXPECT_EQ (fx.manager.getCurrentAudioDevice()->getName(), "Fake Two");
    EXPECT_EQ (monitor->getCurrentDeviceName(), "Fake Two");

    // The user picks another device: the monitor switches back to the default.
    auto setup = fx.manager.getAudioDeviceSetup();
    setup.outputDeviceName = "Fake Out";
    fx.manager.setAudioDeviceSetup (setup, true);
    fx.pumpMessages();
    EXPECT_EQ (fx.manager.getCurrentAudioDevice()->getName(), "Fake Two");
}

TEST (AudioDeviceMonitor, RestoresTheSavedSetupWhenNotFollowingEvenWithALowerCaseTag)
{
    MonitorFixture fx (false);
    juce::ValueTree saved ("audioSetup");
    auto xml = juce::parseXML ("<devicesetup deviceType=\"Fake\" audioOutputDeviceName=\"Fake Two\"/>");
    // The saved form is an "audioSetup" tree whose child is the device setup element. It must be
    // written before getInstance, which restores from it.
    saved.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
    Options::getInstance()->writeGlobalOption (saved, {});

    auto* monitor = AudioDeviceMonitor::getInstance (&fx.manager);
    EXPECT_EQ (monitor->getCurrentDeviceName(), "Fake Two");
    EXPECT_FALSE (fx.newLogText().contains ("error:"));
}

TEST (AudioDeviceMonitor, ASavedDeviceThatIsGoneFallsBackToTheDefaults)
{
    MonitorFixture fx (false);
    juce::ValueTree saved ("audioSetup");
    auto xml = juce::parseXML ("<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Unplugged\"/>");
    saved.appendChild (juce::ValueTree::fromXml (*xml), nullptr);
    Options::getInstance()->writeGlobalOption (saved, {});

    auto* monitor = AudioDeviceMonitor::getInstance (&fx.manager);
    // Read straight after creation, without pumping: the failed open and the fallback both happen
    // inside getInstance.
    const auto log = fx.newLogText();
    EXPECT_TRUE (log.contains ("error:")) << log;
    EXPECT_TRUE (log.contains ("resetting to defaults!  error:")) << log;
    EXPECT_EQ (monitor->getCurrentDeviceName(), "Fake Out");
}

TEST (AudioDeviceMonitor, ADeviceErrorAtStartDoesNotTurnFollowingOffForGood)
{
    MonitorFixture fx (true, "device busy");
    AudioDeviceMonitor::getInstance (&fx.manager);
    const auto log = fx.newLogText();
    EXPECT_TRUE (log.contains ("error:device busy opening:")) << log;
    EXPECT_TRUE (log.contains ("resetting to defaults!  error:")) << log;
    // Gives posted messages time to run, since a late one could still change the option.
    fx.pumpMessages (50);
    EXPECT_TRUE (Options::followSystemOutputDevice()) << "the user's setting survives a failing device";
    EXPECT_TRUE (Options::getOptionsFile().loadFileAsString().contains ("FollowSystemOutputDevice"));
}

TEST (AudioDeviceMonitor, WhenNotFollowingTheUsersChoiceIsSaved)
{
    MonitorFixture fx (false);
    // Options outlive a single test, so a setup saved by an earlier one is removed to make the
    // start fall to the default device.
    Options::removeGlobalOption ("audioSetup");
    auto* monitor = AudioDeviceMonitor::getInstance (&fx.manager);
    EXPECT_EQ (monitor->getCurrentDeviceName(), "Fake Out");

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    monitor->addChangeListener (&counter);

    auto setup = fx.manager.getAudioDeviceSetup();
    setup.outputDeviceName = "Fake Two";
    fx.manager.setAudioDeviceSetup (setup, true);
    fx.pumpMessages();
    EXPECT_EQ (fx.manager.getCurrentAudioDevice()->getName(), "Fake Two") << "not switched back";
    // JUCE may merge several change messages into one, so only a lower bound is certain.
    EXPECT_GE (counter.count, 1);
    const auto saved = Options::readGlobalOption ("audioSetup");
    ASSERT_TRUE (saved.isValid());
    EXPECT_EQ (saved.getChild (0).getProperty ("audioOutputDeviceName").toString(), "Fake Two");
    // The counter is destroyed before fx deletes the monitor, so it must leave the listener list
    // here.
    monitor->removeChangeListener (&counter);
}
