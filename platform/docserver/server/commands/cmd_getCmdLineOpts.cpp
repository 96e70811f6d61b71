/*
 * Reports how the server was started: the raw arguments as an array, then the settings in effect
 * as nested sections. Both come from the server's options, and the request's own arguments are not
 * read.
 */
#include "CommandHelpers.h"

namespace docserver::commands {
void getCmdLineOpts(CommandRequest& request, bson_t* reply)
{
    const auto& options = request.server.options;
    bson_t argv;
    BSON_APPEND_ARRAY_BEGIN(reply, "argv", &argv);
    uint32_t i = 0;
    for (const auto& arg : options.argv)
    {
        char keyBuffer[16];
        const char* key = nullptr;
        // libbson may return a static string instead of filling keyBuffer, so key is what gets
        // appended.
        const size_t keyLen = bson_uint32_to_string(i++, &key, keyBuffer, sizeof(keyBuffer));
        bson_append_utf8(&argv, key, static_cast<int>(keyLen), arg.c_str(), static_cast<int>(arg.size()));
    }
    bson_append_array_end(reply, &argv);

    bson_t parsed, net, storage, systemLog;
    BSON_APPEND_DOCUMENT_BEGIN(reply, "parsed", &parsed);
    // An open subdocument writes into its parent's buffer, so each section must be closed before
    // the next one begins on parsed.
    BSON_APPEND_DOCUMENT_BEGIN(&parsed, "net", &net);
    BSON_APPEND_UTF8(&net, "bindIp", options.bindIp.c_str());
    BSON_APPEND_INT32(&net, "port", options.port);
    bson_append_document_end(&parsed, &net);
    BSON_APPEND_DOCUMENT_BEGIN(&parsed, "storage", &storage);
    BSON_APPEND_UTF8(&storage, "dbPath", options.dbPath.c_str());
    bson_append_document_end(&parsed, &storage);
    BSON_APPEND_DOCUMENT_BEGIN(&parsed, "systemLog", &systemLog);
    // Without a log path these three fields are left out, but the systemLog section itself still
    // appears, possibly empty.
    if (!options.logPath.empty())
    {
        BSON_APPEND_UTF8(&systemLog, "destination", "file");
        BSON_APPEND_UTF8(&systemLog, "path", options.logPath.c_str());
        BSON_APPEND_BOOL(&systemLog, "logAppend", true);
    }
    // The default of no extra verbosity is shown by leaving the field out.
    if (options.verbosity > 0)
        BSON_APPEND_INT32(&systemLog, "verbosity", options.verbosity);
    bson_append_document_end(&parsed, &systemLog);
    bson_append_document_end(reply, &parsed);
}
} // namespace docserver::commands
