#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace docserver {
/** The server's log: one JSON line per event, appended to the --logpath file
    (or written to standard output without one). Thread-safe. */
class ServerLog
{
public:
    enum class Severity
    {
        error,
        warning,
        info,
        debug
    };

    ServerLog() = default;
    ~ServerLog();

    /** Opens the file for appending; false (and the reason in error) when it
        cannot be opened. An empty path logs to standard output. */
    bool open(const std::string& path, int verbosity, std::string& error);

    void write(Severity severity, const char* component, const std::string& context, const std::string& message);
    void info(const char* component, const std::string& message) { write(Severity::info, component, "main", message); }
    void error(const char* component, const std::string& message) { write(Severity::error, component, "main", message); }

    /** Renames the current file to "<path>.<UTC time as YYYY-MM-DDTHH-MM-SS>"
        and opens a fresh one. Returns false (with the reason) when the rename
        or the reopen fails; the log keeps working on some file either way. */
    bool rotate(std::string& error);

    const std::string& path() const noexcept { return logPath; }

    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

private:
    std::mutex lock;
    std::FILE* file = nullptr;
    std::string logPath;
    int verbosity = 0;
};
} // namespace docserver
