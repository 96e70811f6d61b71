// fake-protools: a stand-in Pro Tools for tests. It listens where the
// application looks for Pro Tools' socket (by its own process id), answers
// the window and trust questions, and records every event it receives.
//
//   fake-protools [--record FILE] [--result N|stall] [--untrusted]
//                 [--window URL]...   ("none": a window without a document)
//
// Each event is appended to FILE as one line of hexadecimal bytes.

#include "ProToolsLink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace
{
bool readAll (int fd, void* data, size_t size)
{
    auto* p = static_cast<char*> (data);
    while (size > 0)
    {
        const auto n = ::recv (fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t) n;
    }
    return true;
}

void reply (int fd, const juce::MemoryBlock& payload)
{
    char header[4];
    putLE32 ((juce::uint32) payload.getSize(), header);
    (void) ::send (fd, header, 4, MSG_NOSIGNAL);
    (void) ::send (fd, payload.getData(), payload.getSize(), MSG_NOSIGNAL);
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);
    juce::File record;
    juce::String result ("0");
    bool trusted = true;
    juce::StringArray windows;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--record" && i + 1 < argc)
            record = juce::File (juce::String (argv[++i]));
        else if (arg == "--result" && i + 1 < argc)
            result = argv[++i];
        else if (arg == "--untrusted")
            trusted = false;
        else if (arg == "--window" && i + 1 < argc)
        {
            const auto w = juce::String::fromUTF8 (argv[++i]);
            windows.add (w == "none" ? juce::String() : w);
        }
    }

    const auto socketFile = ProToolsLink::socketFor ((int) ::getpid());
    socketFile.getParentDirectory().createDirectory();
    // A peer that was killed leaves its socket behind, and this process may
    // have its process id. juce::File::deleteFile takes a socket for a
    // folder (its mode shares the folder bit) and only tries rmdir, so the
    // file is unlinked here; otherwise bind fails and the peer is gone.
    ::unlink (socketFile.getFullPathName().toRawUTF8());
    const int listener = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (listener, 8) != 0)
    {
        std::perror ("fake-protools: cannot listen");
        return 1;
    }

    for (;;)
    {
        const int fd = ::accept (listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        char header[8];
        if (readAll (fd, header, 8))
        {
            const juce::String kind (header, 4);
            const auto size = juce::ByteOrder::littleEndianInt (header + 4);
            juce::MemoryBlock payload (size);
            if (size == 0 || readAll (fd, payload.getData(), size))
            {
                if (kind == "wins")
                {
                    juce::MemoryOutputStream out;
                    out.writeByte (trusted ? 1 : 0);
                    if (trusted)
                        for (const auto& w : windows)
                        {
                            out.write (w.toRawUTF8(), w.getNumBytesAsUTF8());
                            out.writeByte (0);
                        }
                    reply (fd, out.getMemoryBlock());
                }
                else if (kind == "trst")
                {
                    juce::MemoryBlock b (1);
                    static_cast<char*> (b.getData())[0] = trusted ? 1 : 0;
                    reply (fd, b);
                }
                else if (kind == "aevt")
                {
                    if (record != juce::File())
                        record.appendText (juce::String::toHexString (payload.getData(), (int) payload.getSize(), 0) + "\n");
                    if (result != "stall")
                    {
                        juce::MemoryBlock b (4);
                        putLE32 ((juce::uint32) result.getIntValue(), b.getData());
                        reply (fd, b);
                    }
                    else
                    {
                        ::sleep (3600);
                    }
                }
            }
        }
        ::close (fd);
    }
}
