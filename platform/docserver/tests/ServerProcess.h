#pragma once

#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <memory>
#include <string>
#include <vector>

namespace docserver::test {
/** A mongod child process of the test: started from the bundle's resources
    folder on a free loopback port; killed (SIGKILL) when this object goes if
    it still runs. */
class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess();

    /** Path of the built mongod (or mongoexport) in the bundle. */
    static std::string executable(const char* name = "mongod");
    /** A TCP port on 127.0.0.1 free at the time of the call, below the range
        the kernel hands out to outgoing connections. */
    static int freePort();

    /** Starts mongod with extra arguments (the usual ones come first unless
        rawArguments). Does not wait. */
    void start(const std::vector<std::string>& arguments, bool rawArguments = false);
    /** Starts with --dbpath dbPath --port port --bind_ip 127.0.0.1 --logpath
        logPath (then the extra arguments) and waits until it accepts
        connections as this child (its serverStatus pid); false if it ended
        or did not answer within 10 s. */
    bool startAndWait(const std::string& dbPath, int port, const std::string& logPath,
                      const std::vector<std::string>& extra = {});
    bool waitUntilListening(int timeoutMs);

    /** Waits for the process to end; its exit status, or -1 on timeout
        (-2 - signal when it died from a signal). */
    int waitForExit(int timeoutMs);
    void signal(int sig);
    bool running();

    int port() const noexcept { return serverPort; }
    int processId() const noexcept { return pid; }
    std::string uri() const;
    /** Everything the child wrote to stdout/stderr (after it ended). */
    std::string output() const;

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

private:
    bool answersAsThisChild() const;

    int pid = -1;
    int serverPort = 0;
    int exitStatus = -1;
    std::string outputPath;
};

/** Runs a program to its end and returns its exit status; output collects
    stdout and stderr. */
int runProgram(const std::vector<std::string>& argv, std::string& output, int timeoutMs = 20000);

/** The server a black-box test talks to: DOCSERVER_TEST_URI when set (a real
    mongod, for comparison), else an own mongod on a temporary folder. */
class TestServer
{
public:
    TestServer();
    ~TestServer();
    const std::string& uri() const noexcept { return serverUri; }
    bool isExternal() const noexcept { return external; }
    bool ok() const noexcept { return started; }
    /** The port of the server (parsed from the URI for an external one). */
    int port() const;

private:
    std::string serverUri;
    std::string dbPath;
    bool external = false;
    bool started = false;
    std::unique_ptr<ServerProcess> process;
};

/** Parses relaxed extended JSON; aborts the test program on a typo. */
bson_t* json(const std::string& text);

/** Owned bson_t*; destroyed with the object. */
class Doc
{
public:
    Doc() : doc(bson_new()) {}
    explicit Doc(bson_t* d) : doc(d) {}
    explicit Doc(const std::string& jsonText) : doc(json(jsonText)) {}
    ~Doc()
    {
        if (doc != nullptr) bson_destroy(doc);
    }
    Doc(Doc&& other) noexcept : doc(other.doc) { other.doc = nullptr; }
    Doc& operator=(Doc&& other) noexcept
    {
        if (this != &other)
        {
            if (doc != nullptr)
                bson_destroy(doc);
            doc = other.doc;
            other.doc = nullptr;
        }
        return *this;
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    bson_t* get() const noexcept { return doc; }
    /** Canonical-free relaxed JSON, for messages and comparisons. */
    std::string str() const;

private:
    bson_t* doc;
};

/** A libmongoc client on uri with the error API v2. */
class Client
{
public:
    explicit Client(const std::string& uri);
    ~Client();
    mongoc_client_t* get() const noexcept { return client; }

    /** Runs a command; reply holds the server's answer (also for errors). */
    bool command(const std::string& db, const std::string& commandJson, Doc& reply, bson_error_t* error = nullptr);
    bool command(const std::string& db, const bson_t* command, Doc& reply, bson_error_t* error = nullptr);

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

private:
    mongoc_client_t* client = nullptr;
};

/** Reads the int64/int32/double at a dotted path as a number, or -1e300. */
double number(const bson_t* doc, const char* dottedPath);
std::string text(const bson_t* doc, const char* dottedPath);
bool hasPath(const bson_t* doc, const char* dottedPath);
} // namespace docserver::test
