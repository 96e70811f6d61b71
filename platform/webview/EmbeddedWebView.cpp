#include "EmbeddedWebView.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The engine's process speaks in frames: the length of a JSON text as a
// native size_t, then the text. It sends "pageAboutToLoad" (with a
// "decision_id" it waits an answer for), "pageFinishedLoading",
// "pageLoadHadNetworkError" and "newWindowAttemptingToLoad"; it takes
// "goToURL", "decision" and "quit". Its first bytes are the X window id of
// the plug that shows the page.

namespace juce
{
// The engine's entry point in juce_gui_extra.
int juce_gtkWebkitMain (int argc, const char* argv[]);
} // namespace juce

namespace
{
constexpr int startTimeoutMs = 15000;
constexpr int quitGraceMs = 1000;
constexpr size_t largestFrame = 16u << 20;

void closeQuietly (int& fd)
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

/** Reads exactly `size` bytes within the time; false on end, error or time-out. */
bool readFully (int fd, void* data, size_t size, int timeoutMs)
{
    auto* bytes = static_cast<char*> (data);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    size_t got = 0;
    while (got < size)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return false;
        pollfd p { fd, POLLIN, 0 };
        const int ready = ::poll (&p, 1, (int) (end - now));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const auto n = ::read (fd, bytes + got, size - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        got += (size_t) n;
    }
    return true;
}
} // namespace

/** The engine's process, the sockets to it and the thread that reads its
    events. Shared with the messages that carry events to the message thread,
    which find `owner` null once the view is gone. */
class EmbeddedWebView::Engine
{
public:
    explicit Engine (EmbeddedWebView& v) : owner (&v) {}

    ~Engine()
    {
        stop();
        closeQuietly (toEngine);
        closeQuietly (fromEngine);
        closeQuietly (wake[0]);
        closeQuietly (wake[1]);
    }

    /** Starts the process and reads its window id; an error text on failure. */
    juce::String start (unsigned long& windowId)
    {
        int down[2] = { -1, -1 }, up[2] = { -1, -1 };
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, down) != 0
            || ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, up) != 0
            || ::pipe2 (wake, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            const juce::String error = std::strerror (errno);
            for (int* fd : { &down[0], &down[1], &up[0], &up[1] })
                closeQuietly (*fd);
            return "no sockets for the web engine: " + error;
        }
        toEngine = down[0];
        fromEngine = up[0];
        const int engineIn = down[1], engineOut = up[1];

        // Everything the child needs is made before the fork: after it, the
        // child only calls what is safe in a copy of a threaded process.
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        std::vector<std::string> arguments { program, "--juce-gtkwebkitfork-child", std::to_string (engineIn), std::to_string (engineOut) };
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        // A program that is not an application of ours (a plug-in host, a tool)
        // may not hand the engine's argument over: run the engine in the copy.
        const bool exec = juce::JUCEApplicationBase::isStandaloneApp();
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
        {
            // The engine goes with this program, even when it ends by force.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit (0);
            // Only this program may hold its ends: the engine sees it go.
            ::close (toEngine);
            ::close (fromEngine);
            if (! exec)
                ::_exit (juce::juce_gtkWebkitMain ((int) arguments.size(), const_cast<const char**> (argv.data())));
            ::fcntl (engineIn, F_SETFD, 0);
            ::fcntl (engineOut, F_SETFD, 0);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }
        const int forkError = errno;
        ::close (engineIn);
        ::close (engineOut);
        if (pid < 0)
            return "the web engine could not start: " + juce::String (std::strerror (forkError));

        windowId = 0;
        if (! readFully (fromEngine, &windowId, sizeof (windowId), startTimeoutMs) || windowId == 0)
        {
            windowId = 0;
            stop();
            return "the web engine did not start (" + juce::String (program) + " --juce-gtkwebkitfork-child)";
        }

        ::fcntl (fromEngine, F_SETFL, ::fcntl (fromEngine, F_GETFL) | O_NONBLOCK);
        reader = std::thread ([this] { readEvents(); });
        return {};
    }

    /** Sends a command; never blocks (a command the engine cannot take now is
        dropped: an engine that stopped reading is ended on close anyway). */
    void send (const juce::String& command, const juce::var& params = {})
    {
        if (toEngine < 0 || broken)
            return;
        auto* object = new juce::DynamicObject();
        object->setProperty ("cmd", command);
        if (! params.isVoid())
            object->setProperty ("params", params);
        const auto json = juce::JSON::toString (juce::var (object), true).toStdString();
        std::string frame (sizeof (size_t), '\0');
        const size_t length = json.size();
        std::memcpy (frame.data(), &length, sizeof (length));
        frame += json;

        const auto sent = ::send (toEngine, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent != (ssize_t) frame.size())
            broken = sent > 0; // a partial frame would garble every later one
    }

    /** Tells the process to quit, ends the reader and the process. Returns
        within about quitGraceMs whatever the engine does. */
    void stop()
    {
        if (pid <= 0)
            return;
        send ("quit");
        if (reader.joinable())
        {
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write (wake[1], &byte, 1);
            reader.join();
        }

        // The process closes its end when it quits.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) quitGraceMs;
        for (;;)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
                break;
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= end)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                break;
            }
            pollfd p { fromEngine, POLLIN, 0 };
            if (::poll (&p, 1, (int) juce::jmin<juce::uint32> (5, end - now)) > 0)
            {
                char discard[4096];
                if (::read (fromEngine, discard, sizeof (discard)) == 0)
                    juce::Thread::sleep (1); // closed: the exit is a moment away
            }
        }
        pid = -1;
    }

    /** Message thread only: null once the view is gone. */
    EmbeddedWebView* owner = nullptr;
    std::weak_ptr<Engine> self;

private:
    void readEvents()
    {
        std::vector<char> buffer;
        char chunk[8192];
        for (;;)
        {
            pollfd p[2] = { { wake[0], POLLIN, 0 }, { fromEngine, POLLIN, 0 } };
            const int ready = ::poll (p, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (p[0].revents & POLLIN) != 0)
                return;

            const auto n = ::read (fromEngine, chunk, sizeof (chunk));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return; // the engine's process ended
            buffer.insert (buffer.end(), chunk, chunk + n);

            size_t used = 0;
            while (buffer.size() - used >= sizeof (size_t))
            {
                size_t length = 0;
                std::memcpy (&length, buffer.data() + used, sizeof (length));
                if (length > largestFrame)
                    return; // not the engine's protocol: stop listening
                if (buffer.size() - used - sizeof (size_t) < length)
                    break;
                const auto event = juce::JSON::fromString (juce::String::fromUTF8 (buffer.data() + used + sizeof (size_t), (int) length));
                used += sizeof (size_t) + length;
                deliver (event);
            }
            buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) used);
        }
    }

    void deliver (const juce::var& event)
    {
        const auto command = event.getProperty ("cmd", {}).toString();
        if (command.isEmpty())
            return;
        // Handed over, never waited for: the message thread may be deleting
        // the view right now.
        juce::MessageManager::callAsync ([weak = self, command, params = event.getProperty ("params", {})] {
            if (auto engine = weak.lock(); engine != nullptr && engine->owner != nullptr)
                engine->owner->handleEngineEvent (command, params);
        });
    }

    pid_t pid = -1;
    int toEngine = -1, fromEngine = -1;
    int wake[2] = { -1, -1 };
    bool broken = false;
    std::thread reader;
};

EmbeddedWebView::EmbeddedWebView()
    : engine (std::make_shared<Engine> (*this))
{
    JUCE_ASSERT_MESSAGE_THREAD
    setOpaque (true);
    engine->self = engine;
    unsigned long windowId = 0;
    engineError = engine->start (windowId);
    if (engineError.isNotEmpty())
        return;
    embedded = std::make_unique<juce::XEmbedComponent> (windowId);
    addAndMakeVisible (*embedded);
}

EmbeddedWebView::~EmbeddedWebView()
{
    JUCE_ASSERT_MESSAGE_THREAD
    engine->owner = nullptr;
    embedded.reset();
    engine->stop();
}

void EmbeddedWebView::goToURL (const juce::String& url)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* params = new juce::DynamicObject();
    params->setProperty ("url", url);
    engine->send ("goToURL", juce::var (params));
}

bool EmbeddedWebView::pageAboutToLoad (const juce::String&) { return true; }
void EmbeddedWebView::pageFinishedLoading (const juce::String&) {}
bool EmbeddedWebView::pageLoadHadNetworkError (const juce::String&) { return true; }
void EmbeddedWebView::newWindowAttemptingToLoad (const juce::String&) {}

void EmbeddedWebView::handleEngineEvent (const juce::String& command, const juce::var& params)
{
    // A handler may delete the view: what follows it uses only the engine,
    // and only while the view is still its owner.
    const auto keep = engine;
    const auto url = params.getProperty ("url", {}).toString();
    if (command == "pageAboutToLoad")
    {
        const auto decision = params.getProperty ("decision_id", juce::var (0));
        const bool allow = pageAboutToLoad (url);
        if ((juce::int64) decision != 0 && keep->owner != nullptr)
        {
            auto* answer = new juce::DynamicObject();
            answer->setProperty ("decision_id", decision);
            answer->setProperty ("allow", allow);
            keep->send ("decision", juce::var (answer));
        }
    }
    else if (command == "pageFinishedLoading")
    {
        pageFinishedLoading (url);
    }
    else if (command == "pageLoadHadNetworkError")
    {
        const auto error = params.getProperty ("error", "unknown error").toString();
        if (pageLoadHadNetworkError (error) && keep->owner != nullptr)
            goToURL ("data:text/plain," + error);
    }
    else if (command == "newWindowAttemptingToLoad")
    {
        newWindowAttemptingToLoad (url);
    }
}

void EmbeddedWebView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void EmbeddedWebView::resized()
{
    if (embedded != nullptr)
        embedded->setBounds (getLocalBounds());
}
