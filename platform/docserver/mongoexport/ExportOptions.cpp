/*
 * Reads the command line into ExportOptions and builds the connection string from the result.
 * parse goes through the arguments once, with a repeated value flag replacing the earlier one,
 * then splits a port off the host and finally checks the settings that depend on several flags. On
 * failure it returns false with a message in error and may leave out partly filled, so uri is
 * meant for use after a successful parse.
 */
#include "ExportOptions.h"

#include <cstdlib>

namespace docserver::exporttool {
namespace {
std::vector<std::string> splitFields(const std::string& text)
{
    std::vector<std::string> fields;
    std::string current;
    for (char c : text)
    {
        if (c == ',')
        {
            // Empty entries are dropped, so "a,, b" yields a and b.
            if (!current.empty())
                fields.push_back(current);
            current.clear();
        }
        else if (!(current.empty() && c == ' '))
        {
            current += c;
        }
    }
    while (!current.empty() && current.back() == ' ')
        current.pop_back();
    if (!current.empty())
        fields.push_back(current);
    return fields;
}
} // namespace

bool ExportOptions::parse(int argc, const char* const* argv, ExportOptions& out, std::string& error)
{
    // Starts from the defaults, so nothing from an earlier parse into the same object survives.
    out = ExportOptions();
    // Lets --port win over a port inside --host, whichever comes first.
    bool portGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0)
        {
            // Splits at the first equals sign only, so a query value may contain more of them.
            // Short flags are not split.
            const auto eq = arg.find('=');
            if (eq != std::string::npos)
            {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        // Fetches the flag's value from behind the equals sign or else from the next argument. i
        // is captured by reference, so ++i also moves the loop past the value it consumed.
        auto take = [&](std::string& target) -> bool {
            if (inlineValue)
            {
                target = value;
                return true;
            }
            if (i + 1 >= argc)
            {
                error = "error parsing command line options: expected argument for flag `" + arg + "'";
                return false;
            }
            target = argv[++i];
            return true;
        };

        if (arg == "--host" || arg == "-h")
        {
            if (!take(out.host))
                return false;
        }
        else if (arg == "--port")
        {
            std::string text;
            if (!take(text))
                return false;
            char* end = nullptr;
            const long port = std::strtol(text.c_str(), &end, 10);
            // The end check rejects trailing text such as 80x, and the range check also catches
            // overflow, where strtol returns its largest or smallest value.
            if (text.empty() || *end != '\0' || port < 1 || port > 65535)
            {
                error = "error parsing command line options: invalid port '" + text + "'";
                return false;
            }
            out.port = static_cast<int>(port);
            portGiven = true;
        }
        else if (arg == "--db" || arg == "-d")
        {
            if (!take(out.db))
                return false;
        }
        else if (arg == "--collection" || arg == "-c")
        {
            if (!take(out.collection))
                return false;
        }
        else if (arg == "--type")
        {
            if (!take(out.type))
                return false;
            if (out.type != "csv" && out.type != "json")
            {
                error = "error validating settings: invalid output type '" + out.type + "', choose 'json' or 'csv'";
                return false;
            }
        }
        else if (arg == "--fields" || arg == "-f")
        {
            std::string text;
            if (!take(text))
                return false;
            out.fields = splitFields(text);
        }
        else if (arg == "--query" || arg == "-q")
        {
            if (!take(out.query))
                return false;
        }
        else if (arg == "--out" || arg == "-o")
        {
            if (!take(out.out))
                return false;
        }
        else if (arg == "--quiet" && !inlineValue)
        {
            out.quiet = true;
        }
        else if (arg == "--noHeaderLine" && !inlineValue)
        {
            out.noHeaderLine = true;
        }
        else
        {
            // Switches given a value, such as --quiet=true, end up here too. The message uses
            // argv[i] because arg has already lost the part after the equals sign.
            error = "error parsing command line options: unknown option \"" + std::string(argv[i]) + "\"";
            return false;
        }
    }

    // --host may carry the port as host:port.
    const auto colon = out.host.rfind(':');
    // Only a single colon is taken as a port separator: db1:27018 splits into db1 and 27018, while
    // an IPv6 address such as ::1 stays whole.
    if (colon != std::string::npos && out.host.find(':') == colon)
    {
        const std::string portText = out.host.substr(colon + 1);
        out.host = out.host.substr(0, colon);
        // With --port given, the suffix is still removed from the host but its text is neither
        // checked nor used.
        if (!portGiven)
        {
            char* end = nullptr;
            const long port = std::strtol(portText.c_str(), &end, 10);
            if (portText.empty() || *end != '\0' || port < 1 || port > 65535)
            {
                error = "error parsing command line options: invalid port in host '" + portText + "'";
                return false;
            }
            out.port = static_cast<int>(port);
        }
    }

    if (out.collection.empty())
    {
        error = "error validating settings: must specify a collection";
        return false;
    }
    if (out.db.empty())
        out.db = "test";
    // Checked after the loop because --fields may follow --type. A list made only of commas is
    // empty too and fails here.
    if (out.type == "csv" && out.fields.empty())
    {
        error = "error validating settings: CSV mode requires a field list";
        return false;
    }
    return true;
}

// directConnection keeps the driver on the named server even when it belongs to a replica set. The
// two timeouts are in milliseconds, 10 seconds each.
std::string ExportOptions::uri() const
{
    return "mongodb://" + host + ":" + std::to_string(port) + "/?directConnection=true&serverSelectionTimeoutMS=10000&connectTimeoutMS=10000";
}
} // namespace docserver::exporttool
