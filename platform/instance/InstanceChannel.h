#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

/** The channel by which a refused second launch hands its command line to
    the running instance.

    The running instance listens on a Unix-domain socket in a folder only its
    user can enter; it accepts peers of its own user id only (checked with
    SO_PEERCRED), reads one length-prefixed message of at most maxMessageBytes
    with a time-out, answers with one byte, and posts the text to the message
    thread in arrival order. Once its program has begun to quit it answers
    "quitting" instead and posts nothing, so the sender keeps the text. A socket file left by a killed instance is
    replaced: only the holder of the application's instance lock listens.

    Wire form: a 4-byte big-endian length, then that many bytes of UTF-8. */
class InstanceChannel
{
public:
    using Receiver = std::function<void (const juce::String&)>;

    /** `socketFile` is where the socket lives; its folder is created with
        mode 0700 when missing and must belong to this user. */
    InstanceChannel (juce::File socketFile, Receiver onMessage);
    ~InstanceChannel();

    /** Starts listening; false (with the reason in getLastError) when the
        folder is unsafe or the socket cannot be made. */
    bool listen();
    void stop();

    juce::String getLastError() const { return lastError; }

    /** From now on every message is answered "quitting" and dropped (the
        program has begun to quit and would lose it). Any thread. */
    void refuseFromNowOn() noexcept { refusing = true; }

    /** The listening instance's answer to one message. */
    enum class Answer
    {
        taken,    ///< it will act on the text
        quitting, ///< it is quitting and dropped the text
        none      ///< no answer: nobody listens, or the exchange failed
    };

    /** Sends one message to a listening instance and waits for its answer;
        retries connecting until `timeoutMs` has passed (the first instance
        may still be starting). */
    static Answer handOver (const juce::File& socketFile, const juce::String& text, int timeoutMs = 5000);

    /** handOver, true when the text was taken. */
    static bool send (const juce::File& socketFile, const juce::String& text, int timeoutMs = 5000)
    {
        return handOver (socketFile, text, timeoutMs) == Answer::taken;
    }

    /** $XDG_RUNTIME_DIR/harkwell/instance.sock, or, without a usable runtime
        folder, "run/instance.sock" below `fallbackFolder`. */
    static juce::File defaultSocketFile (const juce::File& fallbackFolder);

    /** Makes the folder (mode 0700) or checks an existing one: a real
        directory of this user that no one else may enter (tightened to 0700
        when it is ours but open). */
    static bool makePrivateFolder (const juce::File& folder, juce::String& error);

    /** The per-user instance lock: an flock on "instance.lock" beside the
        socket (in the private folder). True when this process now holds it
        (for the rest of its life); false when another process of this user
        does. The descriptor is closed on exec, so child processes (the
        database server) never keep the lock. */
    static bool acquireInstanceLock (const juce::File& socketFile);

    static constexpr size_t maxMessageBytes = 64 * 1024;
    static constexpr int readTimeoutMs = 2000;

private:
    void acceptLoop();
    void serve (int connection);

    juce::File socketFile;
    Receiver receiver;
    juce::String lastError;
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    std::thread thread;
    std::atomic<bool> refusing { false };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
