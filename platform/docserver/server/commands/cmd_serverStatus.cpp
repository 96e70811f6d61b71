/*
 * Reports the health of the running process: identity, uptime, connections, memory and open
 * cursors. Figures are read one after another from the server state and the system, so they are
 * not one consistent snapshot. The memory breakdown is added only on request.
 */
#include "CommandHelpers.h"
#include "ServerVersion.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace docserver::commands {
namespace {
/** Resident and virtual size of this process in MiB, from /proc. */
void memoryInMiB(int64_t& resident, int64_t& virtualSize)
{
    // Both stay 0 when the file cannot be opened or read.
    resident = virtualSize = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        // The file counts in pages, total first and resident second. Multiplying before dividing
        // keeps small sizes from vanishing: 1000 pages of 4096 bytes are 4096000 bytes, reported
        // as 3 MiB.
        long long pages = 0, residentPages = 0;
        if (std::fscanf(f, "%lld %lld", &pages, &residentPages) == 2)
        {
            const long long pageSize = ::sysconf(_SC_PAGESIZE);
            resident = residentPages * pageSize / (1024 * 1024);
            virtualSize = pages * pageSize / (1024 * 1024);
        }
        std::fclose(f);
    }
}
} // namespace

void serverStatus(CommandRequest& request, bson_t* reply)
{
    using namespace std::chrono;
    auto& server = request.server;
    // Zeroed, with the last byte held back from gethostname, so the name is terminated even when
    // it is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof(host) - 1);
    BSON_APPEND_UTF8(reply, "host", (std::string(host) + ":" + std::to_string(server.options.port)).c_str());
    BSON_APPEND_UTF8(reply, "version", serverVersion);
    BSON_APPEND_UTF8(reply, "process", "mongod");
    BSON_APPEND_INT64(reply, "pid", static_cast<int64_t>(::getpid()));
    // The steady clock keeps uptime right when the system time is changed; localTime needs the
    // system clock.
    const auto upMs = duration_cast<milliseconds>(steady_clock::now() - server.startTime).count();
    // The integer division comes first, so 12345 ms gives an uptime of 12.0, not 12.345.
    BSON_APPEND_DOUBLE(reply, "uptime", static_cast<double>(upMs / 1000));
    BSON_APPEND_INT64(reply, "uptimeMillis", upMs);
    BSON_APPEND_INT64(reply, "uptimeEstimate", upMs / 1000);
    BSON_APPEND_DATE_TIME(reply, "localTime", duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());

    bson_t connections;
    BSON_APPEND_DOCUMENT_BEGIN(reply, "connections", &connections);
    const auto current = server.currentConnections.load();
    BSON_APPEND_INT32(&connections, "current", static_cast<int32_t>(current));
    // Held at 0 if the count ever exceeds the limit; 5 connections give 838855.
    BSON_APPEND_INT32(&connections, "available", static_cast<int32_t>(std::max<int64_t>(0, 838860 - current)));
    BSON_APPEND_INT32(&connections, "totalCreated", static_cast<int32_t>(server.totalConnections.load()));
    bson_append_document_end(reply, &connections);

    int64_t resident = 0, virtualSize = 0;
    memoryInMiB(resident, virtualSize);
    bson_t mem;
    BSON_APPEND_DOCUMENT_BEGIN(reply, "mem", &mem);
    BSON_APPEND_INT32(&mem, "bits", 64);
    BSON_APPEND_INT32(&mem, "resident", static_cast<int32_t>(resident));
    BSON_APPEND_INT32(&mem, "virtual", static_cast<int32_t>(virtualSize));
    BSON_APPEND_BOOL(&mem, "supported", true);
    bson_append_document_end(reply, &mem);

    // asked for by name: it walks every index
    if (request.args.flag("memoryBreakdown", false))
    {
        bson_t parts;
        BSON_APPEND_ARRAY_BEGIN(reply, "memoryBreakdown", &parts);
        int i = 0;
        for (const auto& part : server.engine.memoryBreakdown())
        {
            bson_t entry;
            // BSON array elements are keyed by their decimal position.
            const std::string key = std::to_string(i++);
            bson_append_document_begin(&parts, key.c_str(), -1, &entry);
            BSON_APPEND_UTF8(&entry, "name", part.name.c_str());
            BSON_APPEND_INT64(&entry, "bytes", part.bytes);
            bson_append_document_end(&parts, &entry);
        }
        bson_append_array_end(reply, &parts);
    }

    // Nested documents are closed innermost first: a parent must not be appended to while a child
    // is still open.
    bson_t metrics;
    BSON_APPEND_DOCUMENT_BEGIN(reply, "metrics", &metrics);
    bson_t cursor;
    BSON_APPEND_DOCUMENT_BEGIN(&metrics, "cursor", &cursor);
    bson_t open;
    BSON_APPEND_DOCUMENT_BEGIN(&cursor, "open", &open);
    BSON_APPEND_INT64(&open, "total", static_cast<int64_t>(server.cursors.size()));
    bson_append_document_end(&cursor, &open);
    bson_append_document_end(&metrics, &cursor);
    bson_append_document_end(reply, &metrics);
}
} // namespace docserver::commands
