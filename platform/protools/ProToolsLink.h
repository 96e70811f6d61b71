#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>

/** Our own stand-in for what the desktop platform of the specification
    offers towards Pro Tools: the import event, the accessibility reading of
    its windows and the accessibility trust prompt.

    A Pro Tools process (on this machine, the peer "fake-protools") listens
    on a Unix-domain socket named by its process id in the runtime folder:
    $XDG_RUNTIME_DIR/harkwell-protools/<pid>.sock (the user's runtime folder
    is private to the user). One request per connection:

        request:  4-byte kind, 4-byte little-endian payload length, payload
        reply:    4-byte little-endian payload length, payload

    Kinds: "aevt" (payload: a serialised event, see ProToolsEvent; reply: a
    4-byte little-endian result code, 0 = handled), "wins" (no payload;
    reply: one byte 1 when we may read its windows, then the windows'
    document attributes in window order, each UTF-8 ended by a NUL byte),
    "trst" (payload: one byte, 1 = prompt the user; reply: one byte 1 when
    we are trusted).

    Every call waits at most its time-out and then gives up. */
namespace ProToolsLink
{
/** The folder of the peers' sockets. */
juce::File socketFolder();
juce::File socketFor (int pid);

/** Sends one request and reads its reply; nothing when the peer cannot be
    reached, refuses, or does not answer in time. */
std::optional<juce::MemoryBlock> request (int pid, const char kind[4], const juce::MemoryBlock& payload, int timeoutMs);

/** The "AXDocument" attributes of the peer's windows, in order; nothing
    when the windows cannot be read (no peer, or no permission). */
std::optional<juce::StringArray> readWindowDocuments (int pid, int timeoutMs = 2000);

/** Whether the peer trusts us; with prompt, it asks its user first. */
bool isTrusted (int pid, bool prompt, int timeoutMs = 2000);

/** Sends the event; the peer's result code, or nothing on no answer. */
std::optional<int> sendEvent (int pid, const juce::MemoryBlock& event, int timeoutMs);

/** The time-out of the spot event: the platform's default wait for a reply
    is about two minutes; Pro Tools imports in seconds, so a minute is ample
    and bounds how long the interface can stall. */
constexpr int spotEventTimeoutMs = 60000;
} // namespace ProToolsLink

/** Little-endian stores of the link's and the event's integers. */
inline void putLE32 (juce::uint32 value, void* destination)
{
    const auto v = juce::ByteOrder::swapIfBigEndian (value);
    std::memcpy (destination, &v, 4);
}
inline void putLE64 (juce::int64 value, void* destination)
{
    const auto v = juce::ByteOrder::swapIfBigEndian ((juce::uint64) value);
    std::memcpy (destination, &v, 8);
}
