#pragma once

#include <string>
#include <vector>

namespace docserver::exporttool {
/** mongoexport's command line: --host, --port, --db/-d, --collection/-c,
    --type (csv or json), --fields/-f, --query/-q, --out/-o, --quiet,
    --noHeaderLine; "--name=value" and "--name value" both work. */
struct ExportOptions
{
    std::string host = "127.0.0.1";
    int port = 27017;
    std::string db;
    std::string collection;
    std::string type = "json";
    std::vector<std::string> fields;
    std::string query; // extended JSON, empty for all documents
    std::string out;   // empty: standard output
    bool quiet = false;
    bool noHeaderLine = false;

    /** False with a message for the user on anything unknown or missing. */
    static bool parse(int argc, const char* const* argv, ExportOptions& out, std::string& error);

    /** The connection string for host and port. */
    std::string uri() const;
};
} // namespace docserver::exporttool
