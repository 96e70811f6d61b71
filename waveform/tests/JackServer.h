#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

#include <sys/types.h>

namespace wftest
{
/** A private JACK server on the dummy driver (no sound card, no realtime),
    named after this process so it never meets another test run's server,
    and an output device of JUCE's JACK type on it. */
class JackServer
{
public:
    JackServer();
    ~JackServer();

    bool isRunning() const noexcept { return device != nullptr; }
    /** Plays the source through the server until stop() or destruction. */
    bool start (juce::AudioIODeviceCallback& callback);
    void stop();
    juce::String getError() const { return error; }

private:
    juce::String name;
    bool serverRunning() const;
    pid_t serverPid = -1;
    std::unique_ptr<juce::AudioIODeviceType> type;
    std::unique_ptr<juce::AudioIODevice> device;
    juce::String error;
};
} // namespace wftest
