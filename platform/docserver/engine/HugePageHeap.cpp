#include "HugePageHeap.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace docserver {

namespace {
bool setsTunable(const std::string& tunables, const std::string& name)
{
    // entries are name=value, separated by ':'
    for (size_t at = 0; at < tunables.size();)
    {
        const size_t end = std::min(tunables.find(':', at), tunables.size());
        if (tunables.compare(at, name.size() + 1, name + "=") == 0) return true;
        at = end + 1;
    }
    return false;
}
} // namespace

std::string serverHeapTunables(const char* existing)
{
    std::string value = existing != nullptr ? existing : "";
    for (const char* tunable : {"glibc.malloc.hugetlb=1", "glibc.malloc.tcache_count=512", "glibc.malloc.arena_max=8"})
    {
        const std::string entry = tunable;
        if (setsTunable(value, entry.substr(0, entry.find('=')))) continue;
        value += (value.empty() ? "" : ":") + entry;
    }
    return value;
}

void reexecWithHugePageHeap(char** argv)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && setsTunable(tunables, "glibc.malloc.hugetlb")) return;
    // a second pass that still lacks the tunable (a loader that drops it) must not loop
    if (std::getenv("DOCSERVER_HEAP_REEXEC") != nullptr) return;
    const std::string value = serverHeapTunables(tunables);
    const std::string previous = tunables != nullptr ? tunables : "";
    // the program's own path, not /proc/self/exe, so that the process keeps
    // its name (others find the server by it)
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return;
    self[n] = '\0';
    ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
    ::setenv("DOCSERVER_HEAP_REEXEC", "1", 1);
    ::execv(self, argv);
    // still here: carry on with the ordinary heap
    if (tunables != nullptr)
        ::setenv("GLIBC_TUNABLES", previous.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
    ::unsetenv("DOCSERVER_HEAP_REEXEC");
}

} // namespace docserver
