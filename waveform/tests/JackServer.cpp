/*
 * Runs a private jackd for a test and opens a JUCE output device on it. The constructor spawns the
 * server, then scans and opens in a loop until a device appears, the server exits or the attempts
 * run out; a failure leaves its reason in error and no device. start() and stop() only attach and
 * detach the audio callback. The destructor closes the client before it ends the server.
 */
#include "JackServer.h"

#include <cstdlib>
#include <unistd.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of environ to the program; the spawn below passes it on to the
// server.
extern char** environ;
#include <thread>

namespace wftest
{
JackServer::JackServer()
{
    if (! juce::File ("/usr/bin/jackd").existsAsFile())
    {
        error = "jackd is not installed";
        return;
    }

    name = "hk-waveform-" + juce::String ((int) getpid()) + "-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 20));
    // JACK clients in this process take their server name from this variable, so it has to be set
    // before the device type is created.
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // Started directly (not through a shell) so that it can be stopped with
    // SIGTERM: a server killed outright leaves its entry in JACK's shared
    // registry, which holds only eight.
    const std::string argv0 = "/usr/bin/jackd", nameArg = name.toStdString();
    // The array only points into argv0 and nameArg, so both must live until the spawn returns. The
    // rate of 48000 and the period of 256 match the values the device is opened with.
    const char* argv[] = { argv0.c_str(), "--no-realtime", "-n", nameArg.c_str(), "-d", "dummy", "-r", "48000", "-p", "256", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn (&serverPid, argv0.c_str(), &actions, nullptr, const_cast<char**> (argv), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
    {
        // After a failed spawn the pid has no defined value; -1 keeps the destructor from
        // signalling some other process.
        serverPid = -1;
        error = "jackd did not start";
        return;
    }

    // The server needs a moment before clients can connect.
    type.reset (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (type == nullptr)
    {
        error = "no JACK device type in this build";
        return;
    }
    // At most 100 rounds of 50 ms, so about 5 s of waiting before giving up.
    for (int attempt = 0; attempt < 100 && device == nullptr; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (! serverRunning())
        {
            error = "jackd exited (a full JACK server registry in /dev/shm?)";
            return;
        }
        type->scanForDevices();
        const auto outputs = type->getDeviceNames (false);
        if (outputs.isEmpty())
            continue;
        device.reset (type->createDevice (outputs[0], {}));
        if (device == nullptr)
            continue;
        // No inputs; 3 has bits 0 and 1 set, which asks for the first two output channels.
        const auto openError = device->open ({}, juce::BigInteger (3), 48000.0, 256);
        if (openError.isNotEmpty())
        {
            error = openError;
            // Dropping the device keeps the loop going. A later round can still succeed with the
            // old text in error, so the device, not the text, tells whether the server can be
            // used.
            device.reset();
        }
    }
    if (device == nullptr && error.isEmpty())
        error = "no JACK output device appeared";
}

JackServer::~JackServer()
{
    stop();
    if (device != nullptr)
        device->close();
    device.reset();
    type.reset();
    if (serverPid > 0)
    {
        ::kill (serverPid, SIGTERM);
        // Up to 300 waits of 10 ms give the server about 3 s to clean up before SIGKILL.
        for (int i = 0; i < 300 && serverRunning(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (serverRunning())
            ::kill (serverPid, SIGKILL);
        waitpid (serverPid, nullptr, 0);
    }
}

bool JackServer::serverRunning() const
{
    if (serverPid <= 0)
        return false;
    int status = 0;
    // With WNOHANG this returns 0 while the child runs; an exited child gives its pid, and an
    // error gives -1.
    return waitpid (serverPid, &status, WNOHANG) == 0;
}

bool JackServer::start (juce::AudioIODeviceCallback& callback)
{
    if (device == nullptr)
        return false;
    device->start (&callback);
    return device->isPlaying();
}

void JackServer::stop()
{
    if (device != nullptr && device->isPlaying())
        device->stop();
}
} // namespace wftest
