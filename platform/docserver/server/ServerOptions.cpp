/*
 * Turns the command line into a ServerOptions in one pass from left to right, stopping at the
 * first argument it refuses. A value comes either from the text after '=' or from the next
 * argument, and both forms go through one lambda inside the loop, so the branches do not care
 * which was used. Ports, addresses and start-up parameters pass through small checking functions
 * before they take effect. An option given twice keeps its last value, and after a failure the
 * output may still hold what was read before it.
 */
#include "ServerOptions.h"

#include <cerrno>
#include <cstdlib>

namespace docserver {
bool isLoopbackAddress(const std::string& address)
{
    return address == "127.0.0.1" || address == "localhost";
}

namespace {
bool parsePort(const std::string& text, int& port)
{
    // Five digits at most keeps strtol far from overflow, and the digit check refuses signs and
    // spaces that strtol would accept. "00080" gives 80, while "70000" passes both checks and
    // fails the range test below; port is written only on success.
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<int>(value);
    return true;
}

/** One --setParameter argument "name=value"; only enableTestCommands may be
    set at start-up. */
bool parseStartupParameter(const std::string& text, ServerOptions& out, std::string& error)
{
    // The first '=' splits the text, so a later one belongs to the value: "a=b=c" is name "a" and
    // value "b=c".
    const auto eq = text.find('=');
    if (eq == std::string::npos)
    {
        error = "Error parsing command line: the argument ('" + text + "') for option '--setParameter' is invalid: expected name=value";
        return false;
    }
    const std::string name = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    if (name != "enableTestCommands")
    {
        error = "Error parsing command line: unknown --setParameter '" + name + "'";
        return false;
    }
    if (value == "1" || value == "true")
        out.enableTestCommands = true;
    else if (value == "0" || value == "false")
        out.enableTestCommands = false;
    else
    {
        error = "Error parsing command line: bad value for --setParameter '" + name + "': '" + value + "' (expected 1, 0, true or false)";
        return false;
    }
    return true;
}
} // namespace

bool ServerOptions::parse(int argc, const char* const* argv, ServerOptions& out, std::string& error)
{
    // Starts from the defaults, so nothing left in a reused out survives.
    out = ServerOptions();
    for (int i = 0; i < argc; ++i)
        out.argv.emplace_back(argv[i]);

    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        std::string value;
        bool hasInlineValue = false;

        // Only arguments with two dashes are split at '='; "-v=1" stays whole and ends as
        // unrecognised.
        if (arg.rfind("--", 0) == 0)
        {
            const auto eq = arg.find('=');
            if (eq != std::string::npos)
            {
                // The value must be taken before arg is cut down to the bare option name.
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                hasInlineValue = true;
            }
        }

        // Moves i past a separate value so that the loop does not read it as an option. Whatever
        // follows is taken, dashes or not: "--dbpath --port" sets the folder to "--port".
        auto takeValue = [&](std::string& target) -> bool {
            if (hasInlineValue)
            {
                target = value;
                return true;
            }
            if (i + 1 >= argc)
            {
                error = "Error parsing command line: the required argument for option '" + arg + "' is missing";
                return false;
            }
            target = argv[++i];
            return true;
        };

        if (arg == "--dbpath")
        {
            if (!takeValue(out.dbPath))
                return false;
            // Reached by "--dbpath=" or by an empty next argument; both would otherwise replace
            // the default folder with nothing.
            if (out.dbPath.empty())
            {
                error = "Error parsing command line: --dbpath must not be empty";
                return false;
            }
        }
        else if (arg == "--port")
        {
            std::string text;
            if (!takeValue(text))
                return false;
            if (!parsePort(text, out.port))
            {
                error = "Error parsing command line: the argument ('" + text + "') for option '--port' is invalid";
                return false;
            }
        }
        else if (arg == "--bind_ip")
        {
            std::string text;
            if (!takeValue(text))
                return false;
            if (!isLoopbackAddress(text))
            {
                error = "Error: this server listens on the loopback address only; --bind_ip '" + text + "' is not allowed";
                return false;
            }
            // "localhost" is stored in its numeric form too, so later code meets a single
            // spelling.
            out.bindIp = "127.0.0.1";
        }
        else if (arg == "--logpath")
        {
            if (!takeValue(out.logPath))
                return false;
        }
        else if (arg == "--setParameter")
        {
            std::string text;
            if (!takeValue(text) || !parseStartupParameter(text, out, error))
                return false;
        }
        else if (arg == "--verbose" && !hasInlineValue)
        {
            out.verbosity = 1;
        }
        else if (arg.size() >= 2 && arg[0] == '-' && arg.find_first_not_of('v', 1) == std::string::npos)
        {
            out.verbosity = static_cast<int>(arg.size() - 1); // -v, -vv, ...
        }
        else
        {
            // Quotes argv[i] rather than arg, which has lost any "=value" part by now.
            error = "Error parsing command line: unrecognised option '" + std::string(argv[i]) + "'";
            return false;
        }
    }
    return true;
}
} // namespace docserver
