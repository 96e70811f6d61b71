/*
 * Runs a server as a child process for the tests and talks to it through libmongoc. startAndWait
 * forks the child, then polls until a connection succeeds and the answering server reports the
 * child's own pid. Once running or waitForExit has collected the child, exitStatus holds its
 * result and the pid is no longer waited for or signalled. TestServer builds on this, or takes its
 * URI from the environment and then starts nothing. The free functions at the end read values out
 * of BSON replies by dotted path.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace docserver::test {
namespace {
// Creates a new directory and returns its path, or an empty string on failure. mkdtemp replaces
// the six X characters in place, so it needs a writable, terminated copy of the pattern.
std::string temporaryPath(const char* stem)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/" + stem + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        return {};
    return buffer.data();
}

// Returns the child's pid to the parent, or -1 when fork fails. In the child, stdout and stderr
// share one descriptor, so their output lands in a single file. If execv fails, the child ends
// with status 127, through _exit so that the test program's exit handlers don't run twice.
int spawn(const std::vector<std::string>& argv, const std::string& outputFile)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return child;
}

// Folds a wait status into one int: a normal exit gives its code, a signal gives -2 minus its
// number, so SIGKILL (9) becomes -11. Signal results start at -3 and stay clear of -1, which
// exitStatus uses for "not collected yet".
int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return -2 - WTERMSIG(status);
    return -1;
}

// Polls with WNOHANG because waitpid itself has no timeout. Returns the decoded status, -1 when
// waitpid fails, or -1000 when time runs out, a value decodeStatus can't produce. On a timeout the
// child is left as it is, and killing it is up to the caller.
int waitFor(int pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return decodeStatus(status);
        if (r < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline)
            return -1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

/** 127.0.0.1 at that port. */
sockaddr_in loopbackAddress(int port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

// Kills a child whose status was not collected and waits for it, so that no zombie stays behind.
// The output file goes too, so output() must be read before this.
ServerProcess::~ServerProcess()
{
    if (pid > 0 && exitStatus == -1)
    {
        ::kill(pid, SIGKILL);
        waitFor(pid, 5000);
    }
    if (!outputPath.empty())
        std::remove(outputPath.c_str());
}

std::string ServerProcess::executable(const char* name)
{
    const char* bundle = std::getenv("HARKWELL_BUNDLE_DIR");
    return std::string(bundle != nullptr ? bundle : "Harkwell") + "/Contents/Resources/" + name;
}

int ServerProcess::freePort()
{
    // Below the kernel's range for outgoing connections (32768 and up here),
    // so that no client's source port takes it before the server binds it,
    // and from a start of this process's own, so that test processes running
    // side by side rarely probe the same ports.
    constexpr int first = 20000, count = 12000;
    // Shared by the threads of this process and only counted upwards, so a retry gets a new port.
    // With pid 1000 the start is 7919000 % 12000 = 11000, so port 31000 is probed first; after
    // 31999 the search wraps to 20000.
    static std::atomic<int> next{static_cast<int>((static_cast<unsigned>(::getpid()) * 7919u) % count)};
    for (int tries = 0; tries < count; ++tries)
    {
        const int port = first + (next++ % count);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const auto addr = loopbackAddress(port);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        if (bound)
            return port;
    }
    return first;
}

void ServerProcess::start(const std::vector<std::string>& arguments, bool)
{
    std::vector<std::string> argv{executable()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    char name[64];
    std::snprintf(name, sizeof(name), "/tmp/dsserver-out-%d-%d.txt", static_cast<int>(::getpid()), std::rand());
    outputPath = name;
    // Marks the new child as not collected, or running() would report it as ended. The previous
    // pid is overwritten below, so an earlier child should be collected before starting again.
    exitStatus = -1;
    pid = spawn(argv, outputPath);
}

bool ServerProcess::startAndWait(const std::string& dbPath, int port, const std::string& logPath,
                                 const std::vector<std::string>& extra)
{
    serverPort = port;
    std::vector<std::string> arguments{"--dbpath", dbPath, "--port", std::to_string(port), "--verbose",
                                       "--bind_ip", "127.0.0.1", "--logpath", logPath};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    start(arguments);
    return waitUntilListening(10000);
}

bool ServerProcess::waitUntilListening(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        // Ends the wait at once when the child has exited, instead of using up the timeout.
        if (!running())
            return false;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const auto addr = loopbackAddress(serverPort);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        // Whatever answers there must be this child: a port found free can be
        // taken by another process's server before this one binds it, and
        // this one then exits ("Address already in use").
        if (connected && answersAsThisChild())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Asks whatever listens on the port for its serverStatus and compares the reported pid with the
// child's. The one-second limits keep a silent listener from holding up the polling for long.
bool ServerProcess::answersAsThisChild() const
{
    Client client("mongodb://127.0.0.1:" + std::to_string(serverPort) + "/?directConnection=true&serverSelectionTimeoutMS=1000&connectTimeoutMS=1000");
    Doc reply;
    if (client.get() == nullptr || !client.command("admin", "{\"serverStatus\": 1}", reply))
        return false;
    return static_cast<int>(number(reply.get(), "pid")) == pid;
}

int ServerProcess::waitForExit(int timeoutMs)
{
    if (pid <= 0)
        return -1;
    if (exitStatus != -1)
        return exitStatus;
    const int status = waitFor(pid, timeoutMs);
    // A timeout is not stored, so the caller can wait again later.
    if (status == -1000)
        return -1;
    exitStatus = status;
    return status;
}

void ServerProcess::signal(int sig)
{
    // After the status is collected the system may give the pid to another process, so nothing is
    // sent then.
    if (pid > 0 && exitStatus == -1)
        ::kill(pid, sig);
}

bool ServerProcess::running()
{
    if (pid <= 0 || exitStatus != -1)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid)
    {
        // The system hands out an exit status only once. It is kept here so that a later
        // waitForExit can still return it, for example 48 for a port already in use.
        exitStatus = decodeStatus(status);
        return false;
    }
    return true;
}

std::string ServerProcess::uri() const
{
    return "mongodb://127.0.0.1:" + std::to_string(serverPort) + "/?directConnection=true&serverSelectionTimeoutMS=5000";
}

std::string ServerProcess::output() const
{
    return readFile(outputPath);
}

int runProgram(const std::vector<std::string>& argv, std::string& output, int timeoutMs)
{
    char name[64];
    std::snprintf(name, sizeof(name), "/tmp/dsserver-run-%d-%d.txt", static_cast<int>(::getpid()), std::rand());
    const int pid = spawn(argv, name);
    int status = waitFor(pid, timeoutMs);
    // A program that runs too long is killed and collected, and the result is -1; output still
    // receives what it wrote until then.
    if (status == -1000)
    {
        ::kill(pid, SIGKILL);
        waitFor(pid, 5000);
        status = -1;
    }
    output = readFile(name);
    std::remove(name);
    return status;
}

TestServer::TestServer()
{
    if (const char* external_ = std::getenv("DOCSERVER_TEST_URI"))
    {
        serverUri = external_;
        external = true;
        started = true;
        return;
    }
    dbPath = temporaryPath("dsserver-db");
    // A free port can be taken by a parallel test before the server binds it (exit 48): try another.
    for (int attempt = 0; attempt < 5 && !started; ++attempt)
    {
        // Replacing the pointer destroys the previous attempt, which kills its child if that is
        // still running. When the attempts run out, started stays false and ok() tells the tests.
        process = std::make_unique<ServerProcess>();
        started = process->startAndWait(dbPath, ServerProcess::freePort(), dbPath + ".log");
    }
    serverUri = process->uri();
}

TestServer::~TestServer()
{
    if (!external && !dbPath.empty())
    {
        // SIGTERM gives the server time to shut down before its files are deleted.
        process->signal(SIGTERM);
        process->waitForExit(10000);
        // The asterisk stands outside the quotes so that the shell expands it, which also removes
        // files whose names continue after ".log".
        const std::string command = "rm -rf '" + dbPath + "' '" + dbPath + ".log'*";
        [[maybe_unused]] const int r = std::system(command.c_str());
    }
}

int TestServer::port() const
{
    const auto start = serverUri.find(':', serverUri.find("//") + 2);
    return start == std::string::npos ? 27017 : std::atoi(serverUri.c_str() + start + 1);
}

bson_t* json(const std::string& text)
{
    bson_error_t error;
    bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()), static_cast<ssize_t>(text.size()), &error);
    if (doc == nullptr)
    {
        std::fprintf(stderr, "bad JSON in test: %s\n%s\n", error.message, text.c_str());
        std::abort();
    }
    // The caller owns the document; wrapping it in a Doc takes care of destroying it.
    return doc;
}

std::string Doc::str() const
{
    if (doc == nullptr)
        return "(null)";
    char* s = bson_as_relaxed_extended_json(doc, nullptr);
    std::string out = s != nullptr ? s : "";
    bson_free(s);
    return out;
}

Client::Client(const std::string& uri)
{
    // The static makes mongoc_init run once, before the first client is created, even when several
    // threads get here together.
    static const bool initialised = [] { mongoc_init(); return true; }();
    (void)initialised;
    client = mongoc_client_new(uri.c_str());
    if (client != nullptr)
        mongoc_client_set_error_api(client, MONGOC_ERROR_API_VERSION_2);
}

Client::~Client()
{
    if (client != nullptr)
        mongoc_client_destroy(client);
}

bool Client::command(const std::string& db, const std::string& commandJson, Doc& reply, bson_error_t* error)
{
    Doc command(commandJson);
    // The local variable hides the method's name, so this-> is needed to reach the other overload.
    return this->command(db, command.get(), reply, error);
}

bool Client::command(const std::string& db, const bson_t* command, Doc& reply, bson_error_t* error)
{
    bson_error_t localError;
    bson_t out;
    const bool ok = mongoc_client_command_simple(client, db.c_str(), command, nullptr, &out, error != nullptr ? error : &localError);
    // The driver fills in out on failure as well, so it is copied and destroyed in both cases. The
    // Doc gets a heap copy because it must not own a stack document.
    reply = Doc(bson_copy(&out));
    bson_destroy(&out);
    return ok;
}

namespace {
bool findPath(const bson_t* doc, const char* path, bson_iter_t& it)
{
    bson_iter_t root;
    return bson_iter_init(&root, doc) && bson_iter_find_descendant(&root, path, &it);
}
} // namespace

double number(const bson_t* doc, const char* path)
{
    bson_iter_t it;
    if (!findPath(doc, path, it))
        return -1e300;
    switch (bson_iter_type(&it))
    {
        case BSON_TYPE_INT32: return bson_iter_int32(&it);
        case BSON_TYPE_INT64: return static_cast<double>(bson_iter_int64(&it));
        case BSON_TYPE_DOUBLE: return bson_iter_double(&it);
        // Lets tests compare flags with 1 and 0 just like numeric fields such as "ok".
        case BSON_TYPE_BOOL: return bson_iter_bool(&it) ? 1 : 0;
        default: return -1e300;
    }
}

std::string text(const bson_t* doc, const char* path)
{
    bson_iter_t it;
    if (!findPath(doc, path, it) || !BSON_ITER_HOLDS_UTF8(&it))
        return "<missing>";
    return bson_iter_utf8(&it, nullptr);
}

// Tells whether the path exists with a value of whatever type, null included, where number and
// text also demand a fitting type.
bool hasPath(const bson_t* doc, const char* path)
{
    bson_iter_t it;
    return findPath(doc, path, it);
}
} // namespace docserver::test
