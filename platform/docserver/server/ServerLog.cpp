/*
 * Writes one JSON object per line to a file or standard output, and can switch to a fresh file
 * while running. open() picks the target and must come first, since write() discards lines while
 * file is null. write() and rotate() take the same mutex, so no line can land on a stream that is
 * being swapped.
 */
#include "ServerLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace docserver {
namespace {
std::string timestamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    // Only the part below a second: 1500 ms after the epoch gives 500, and the seconds field reads
    // 01.500.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d+00:00",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}

std::string jsonEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char>(ch);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char buffer[8];
                    std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
                    out += buffer;
                }
                else
                {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

const char* severityLetter(ServerLog::Severity s)
{
    switch (s)
    {
        case ServerLog::Severity::error: return "E";
        case ServerLog::Severity::warning: return "W";
        case ServerLog::Severity::info: return "I";
        case ServerLog::Severity::debug: return "D1";
    }
    return "I";
}
} // namespace

ServerLog::~ServerLog()
{
    // Standard output belongs to the process and stays open.
    if (file != nullptr && file != stdout)
        std::fclose(file);
}

bool ServerLog::open(const std::string& path, int verbosityLevel, std::string& error)
{
    std::lock_guard<std::mutex> guard(lock);
    verbosity = verbosityLevel;
    logPath = path;
    if (path.empty())
    {
        file = stdout;
        return true;
    }
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr)
    {
        error = "Failed to open log file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    file = f;
    return true;
}

void ServerLog::write(Severity severity, const char* component, const std::string& context, const std::string& message)
{
    if (severity == Severity::debug && verbosity < 1)
        return;

    // Built before the lock is taken, so other threads wait only for the write itself. component
    // goes in as it is and must need no escaping.
    const std::string line = "{\"t\":{\"$date\":\"" + timestamp() + "\"},\"s\":\"" + severityLetter(severity) + "\",\"c\":\"" + component + "\",\"ctx\":\"" + jsonEscape(context) + "\",\"msg\":\"" + jsonEscape(message) + "\"}\n";

    std::lock_guard<std::mutex> guard(lock);
    if (file == nullptr)
        return;
    std::fwrite(line.data(), 1, line.size(), file);
    // Each line leaves the process's buffer at once, so it survives a crash of the server.
    std::fflush(file);
}

bool ServerLog::rotate(std::string& error)
{
    std::lock_guard<std::mutex> guard(lock);
    // Without a named file there is nothing to rename, which counts as success.
    if (logPath.empty() || file == nullptr || file == stdout)
        return true;

    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char suffix[80];
    std::snprintf(suffix, sizeof(suffix), "%04d-%02d-%02dT%02d-%02d-%02d",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);

    // Two rotations within one second must not overwrite the older file.
    std::string target = logPath + "." + suffix;
    struct stat info
    {
    };
    // If the name with the time is taken, .1 is tried, then .2, until stat() finds nothing there.
    for (int n = 1; ::stat(target.c_str(), &info) == 0; ++n)
        target = logPath + "." + suffix + "." + std::to_string(n);

    std::fflush(file);
    if (std::rename(logPath.c_str(), target.c_str()) != 0)
    {
        error = "Failed to rename \"" + logPath + "\" to \"" + target + "\": " + std::strerror(errno);
        return false;
    }
    // The open stream follows the renamed file, so lines still have a place to go if this fails.
    // The old stream is closed only once the new one is open.
    std::FILE* fresh = std::fopen(logPath.c_str(), "a");
    if (fresh == nullptr)
    {
        error = "Failed to open fresh log file \"" + logPath + "\": " + std::strerror(errno);
        return false; // keep writing to the renamed file
    }
    std::fclose(file);
    file = fresh;
    return true;
}
} // namespace docserver
