/*
 * Serves the endpoint table on loopback through one httplib server per address, all on the same
 * port and sharing one State. start() configures, binds and then threads each server; stop() ends
 * the waiting replies, joins the threads and keeps the port for the next start(). A request to a
 * table route is logged, then tried as a redirect hop, then as an override, and only then given to
 * its handler. An override with apply set lets the handler run first and then delays or reshapes
 * its reply.
 */
#include "HoltApiServer.h"

#include "Exchange.h"
#include "handlers/Handlers.h"

#include <httplib.h>

#include <chrono>

namespace holtapi
{
namespace
{
    // Rewrites a reply as the override says. A mode that matches none of the branches, the empty
    // one included, ends in the plain reply at the bottom.
    void applyOverride (const Override& o, const httplib::Request& request, httplib::Response& response, const std::atomic<bool>& running)
    {
        // Status 0 keeps the endpoint's own answer (status, body and type), sent
        // the way the mode says: late, held, dropped halfway...
        const bool own = o.status == 0;
        const auto body = own ? response.body : o.body;
        const auto type = own ? response.get_header_value ("Content-Type") : o.contentType;
        if (! own)
            response.status = o.status;
        // Body and type were copied above, so every mode starts from a reply that has neither. The
        // erase matters because httplib keeps headers in a multimap: setting Content-Type again
        // would add a second one instead of replacing the first.
        response.body.clear();
        response.headers.erase ("Content-Type");

        // The count follows the ten characters of the prefix, so "redirects:3" starts a chain with
        // hop=1 and of=3. Status 307 makes the client repeat its method and body at each hop.
        if (o.mode.rfind ("redirects:", 0) == 0)
        {
            const int hops = std::atoi (o.mode.c_str() + 10);
            response.set_redirect (request.path + "?hop=1&of=" + std::to_string (hops), 307);
            return;
        }
        if (o.mode == "no-length")
        {
            // The provider runs after this function has returned, so it holds its own copy of the
            // body. The whole body goes out as one chunk, and done() marks the end that no
            // Content-Length announces.
            response.set_chunked_content_provider (type, [body] (size_t, httplib::DataSink& sink) {
                sink.write (body.data(), body.size());
                sink.done();
                return true;
            });
            return;
        }
        if (o.mode == "stall")
        {
            // Promises one byte more than the body and sends none of it. The loop gives up after
            // 600 waits of 50 ms, about 30 seconds, or as soon as the server stops. The flag can
            // be captured by reference because it lives in a static map.
            response.set_content_provider (body.size() + 1, type, [&running] (size_t, size_t, httplib::DataSink&) {
                for (int i = 0; i < 600 && running; ++i)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                return false;
            });
            return;
        }
        if (o.mode == "slow")
        {
            // One byte per call, each after 20 ms, so a body of 500 bytes takes at least 10
            // seconds.
            response.set_content_provider (body.size(), type, [body] (size_t offset, size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                sink.write (body.data() + offset, 1);
                return true;
            });
            return;
        }
        if (o.mode == "drop")
        {
            // Promises more than it sends: the connection closes after the body
            // (at once when there is none), short of the promised length.
            response.set_content_provider (body.size() * 2 + 16, type, [body] (size_t offset, size_t, httplib::DataSink& sink) {
                // A body of 100 bytes is announced as 216. The first call, at offset 0, sends the
                // 100; the second comes with offset 100 and returns false, which breaks the reply
                // off.
                if (offset > 0 || body.empty())
                    return false;
                sink.write (body.data(), body.size());
                return true;
            });
            return;
        }
        response.body = body;
        if (! type.empty())
            response.set_header ("Content-Type", type);
        else
            omitContentType (response);
    }

    // Map nodes do not move, so the returned reference stays valid while other servers are added.
    // The mutex guards the map only; the flag itself is atomic and is read without it. An entry
    // outlives its server, and configure() sets it to true again if a later server gets the same
    // address.
    std::atomic<bool>& runningFlag (const httplib::Server& server)
    {
        // The stall replies end when the server stops.
        static std::map<const httplib::Server*, std::atomic<bool>> flags;
        static std::mutex mutex;
        const std::lock_guard<std::mutex> sl (mutex);
        return flags[&server];
    }
} // namespace

// The catalogue setting is read from the member, not from the parameter, which has been moved from
// by then. This relies on options being declared before data in the class.
Server::Server (Options o) : options (std::move (o)), data (options.hostileNames)
{
    data.sections = options.sections;
}

// Destroying a thread that is still joinable would terminate the process, so the threads are
// joined here.
Server::~Server()
{
    stop();
}

// The environment variable wins whenever it is set, even to an empty text.
std::string Server::defaultCertFile()
{
    if (auto* env = std::getenv ("HARKWELL_HOLTAPI_CERT"))
        return env;
    return "/usr/local/share/harkwell-holtapi/server.crt";
}

std::string Server::defaultKeyFile()
{
    if (auto* env = std::getenv ("HARKWELL_HOLTAPI_KEY"))
        return env;
    return "/usr/local/share/harkwell-holtapi/server.key";
}

// The port is 0 until the first successful bind, so the address is of use only after start().
juce::String Server::baseUrl (const juce::String& host) const
{
    return juce::String (options.plainHttp ? "http://" : "https://") + host + ":" + juce::String (port);
}

// httplib calls the logger from its worker threads, so the mutex keeps lines from mixing.
void Server::writeLog (const std::string& line)
{
    if (options.logFile.empty())
        return;
    const std::lock_guard<std::mutex> sl (logMutex);
    if (options.logFile == "-")
        std::fprintf (stderr, "%s\n", line.c_str());
    else
        juce::File (options.logFile).appendText (juce::String (line) + "\n");
}

// The query is put together from the parsed parameters, so it shows decoded values and not the raw
// text. Keys are taken out later, in State::logRequest.
void Server::logRequest (const httplib::Request& request)
{
    std::string headers;
    for (const auto& [k, v] : request.headers)
        headers += k + ": " + v + "\n";
    std::string query;
    for (const auto& [k, v] : request.params)
        query += (query.empty() ? "?" : "&") + k + "=" + v;
    data.logRequest ({ request.method, request.path, query, request.body, headers });
}

// httplib uses the first pattern that matches in order of registration. The table therefore comes
// first, then test control, and the catch-all last; registered earlier, the catch-all would
// swallow the others.
void Server::configure (httplib::Server& server)
{
    auto& running = runningFlag (server);
    running = true;

    // Overrides and redirect chains are served from the route handlers, after
    // httplib has read the request body (answering before that would leave
    // the body in a kept-alive connection).
    auto special = [this, &running] (const httplib::Request& request, httplib::Response& response) {
        if (request.has_param ("hop") && request.has_param ("of"))
        {
            const int hop = std::atoi (request.get_param_value ("hop").c_str());
            const int of = std::atoi (request.get_param_value ("of").c_str());
            // With of=3, hops 1 and 2 redirect onward and hop 3 falls through to the normal path.
            // Counting the redirect that started the chain, the client follows three.
            if (hop < of)
            {
                response.set_redirect (request.path + "?hop=" + std::to_string (hop + 1) + "&of=" + std::to_string (of), 307);
                return true;
            }
        }
        return false;
    };

    // Late and held replies: a held one waits until the test releases it or
    // the server stops. Any release after the request was logged frees it
    // (the generation is read before the request shows in the log), so a
    // test that releases as soon as it sees the request never leaves it
    // held for good.
    auto releaseGeneration = [this] {
        const std::lock_guard<std::recursive_mutex> sl (data.mutex);
        return data.releaseGeneration;
    };
    auto wait = [this, &running] (const Override& o, int generation) {
        if (o.delayMs > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (o.delayMs));
        if (o.hold)
        {
            {
                const std::lock_guard<std::recursive_mutex> sl (data.mutex);
                ++data.heldNow;
            }
            while (running)
            {
                {
                    // The lock is dropped before each sleep, so another thread can take it to
                    // change the generation.
                    const std::lock_guard<std::recursive_mutex> sl (data.mutex);
                    if (data.releaseGeneration != generation)
                        break;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            const std::lock_guard<std::recursive_mutex> sl (data.mutex);
            --data.heldNow;
        }
    };
    auto overridden = [&running, wait] (const httplib::Request& request, httplib::Response& response, const std::optional<Override>& o,
                                        int generation) {
        // Only overrides without apply are answered here, in place of the handler.
        if (! o || o->apply)
            return false;
        wait (*o, generation);
        applyOverride (*o, request, response, running);
        return true;
    };
    auto afterApplying = [&running, wait] (const httplib::Request& request, httplib::Response& response, const std::optional<Override>& o,
                                           int generation) {
        if (! o || ! o->apply)
            return;
        wait (*o, generation);
        // With status 0 and no mode, the handler's reply goes out unchanged and only its timing
        // differs.
        if (o->status != 0 || ! o->mode.empty())
            applyOverride (*o, request, response, running);
    };

    for (const auto& route : routes())
    {
        auto handler = route.handler;
        // httplib keeps this closure after configure() returns, so the helper lambdas are captured
        // by copy.
        auto wrapped = [this, handler, special, overridden, afterApplying, releaseGeneration] (const httplib::Request& request,
                                                                                               httplib::Response& response) {
            const int generation = releaseGeneration();
            logRequest (request);
            if (special (request, response))
                return;
            // Taking an override uses up one of its counts. Redirect hops have returned before
            // this point and cost none.
            const auto o = data.takeOverride (request.path);
            if (overridden (request, response, o, generation))
                return;
            Exchange x { request, response, data, State::baseFor (request.get_header_value ("Host")) };
            // baseFor() gives an https address whatever the transport is.
            if (options.plainHttp)
                x.base = x.base.replace ("https://", "http://");
            if (x.refuseDeepBody())
                return;
            handler (x);
            afterApplying (request, response, o, generation);
        };
        if (juce::String (route.method) == "GET")
            server.Get (route.pattern, wrapped);
        else
            server.Post (route.pattern, wrapped);
    }

    // Control requests skip logRequest and the overrides, so they do not show among the requests a
    // test inspects.
    if (options.testControl)
    {
        auto control = [this] (const httplib::Request& request, httplib::Response& response) {
            Exchange x { request, response, data, State::baseFor (request.get_header_value ("Host")) };
            if (! x.refuseDeepBody())
                handlers::testControl (x);
        };
        server.Get (R"(/test-control/([a-z]+))", control);
        server.Post (R"(/test-control/([a-z]+))", control);
    }

    // Any other path: an override set up for it, or 404.
    auto other = [this, special, overridden, releaseGeneration] (const httplib::Request& request, httplib::Response& response) {
        const int generation = releaseGeneration();
        logRequest (request);
        // The override is taken only when the request was no redirect hop. One with apply set has
        // no handler to follow here, so it is used up and the reply is 404.
        if (! special (request, response) && ! overridden (request, response, data.takeOverride (request.path), generation))
        {
            Exchange x { request, response, data, State::baseFor (request.get_header_value ("Host")) };
            x.notFound();
        }
    };
    server.Get (".*", other);
    server.Post (".*", other);

    server.set_logger ([this] (const httplib::Request& request, const httplib::Response& response) {
        std::string query;
        for (const auto& [k, v] : request.params)
            query += (query.empty() ? "?" : "&") + k + "=" + v;
        // The body is cut to 400 characters before redaction. A JSON key value cut in half is
        // still hidden, because redact() reads an unclosed value to the end of the text.
        writeLog (State::redact (request.method + " " + request.path + query + " " + std::to_string (response.status)
                                 + " " + request.body.substr (0, 400)));
    });
    server.set_post_routing_handler ([] (const httplib::Request&, httplib::Response& response) { finishReply (response); });
    server.set_keep_alive_max_count (100);
}

bool Server::start()
{
    if (isRunning())
        return true;

    const auto cert = options.certFile.empty() ? defaultCertFile() : options.certFile;
    const auto key = options.keyFile.empty() ? defaultKeyFile() : options.keyFile;

    // IPv4 comes first because its bind settles the port number that ::1 then has to share.
    const char* hosts[] = { "127.0.0.1", "::1" };
    for (const char* host : hosts)
    {
        std::unique_ptr<httplib::Server> server;
        if (options.plainHttp)
            server = std::make_unique<httplib::Server>();
        else
            server = std::make_unique<httplib::SSLServer> (cert.c_str(), key.c_str());
        if (! server->is_valid())
        {
            writeLog ("holtapi: cannot read the certificate " + cert);
            return false;
        }
        configure (*server);
        if (std::string (host) == "::1")
            server->set_address_family (AF_INET6);

        bool bound = false;
        // True only for the first bind of the first start. After a stop() the port is already
        // known, so the other branch asks for the same one again.
        if (port == 0 && servers.empty())
        {
            const int chosen = options.port > 0 ? (server->bind_to_port (host, options.port) ? options.port : -1)
                                                : server->bind_to_any_port (host);
            bound = chosen > 0;
            if (bound)
                port = chosen;
        }
        else
        {
            bound = server->bind_to_port (host, port);
        }

        if (! bound)
        {
            if (servers.empty())
                return false;
            continue; // ::1 is a bonus: loopback IPv6 may be missing or the port taken there
        }
        // The server object stays where it is when its unique_ptr moves into the vector, so the
        // thread can use the plain pointer. Binding was done on this thread so that start() can
        // report a failure.
        auto* raw = server.get();
        threads.emplace_back ([raw] { raw->listen_after_bind(); });
        servers.push_back (std::move (server));
    }

    // Waits until each listening loop runs, so the caller can connect as soon as start() returns.
    for (auto& s : servers)
        while (! s->is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    writeLog ("holtapi: serving on " + baseUrl().toStdString());
    return true;
}

void Server::stop()
{
    for (auto& s : servers)
    {
        // The flag goes down before the join: a held reply waits without a time limit, and the
        // join would wait with it.
        runningFlag (*s) = false;
        s->stop();
    }
    for (auto& t : threads)
        if (t.joinable())
            t.join();
    threads.clear();
    // Servers are destroyed only after the join, since their threads use them through plain
    // pointers.
    servers.clear();
}

bool Server::isRunning() const
{
    return ! servers.empty();
}
} // namespace holtapi
