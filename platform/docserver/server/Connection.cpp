/*
 * Serves one client socket on a thread of its own. The thread reads a message, parses it, has the
 * dispatcher run the command and sends the reply before reading the next, so commands on one
 * connection run strictly in order. A read, framing or write failure ends the loop, after which
 * the connection's cursors are removed. Another thread can stop it through interrupt, which makes
 * blocked socket calls return.
 */
#include "Connection.h"

#include "WireMessage.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace docserver {
Connection::Connection(ServerContext& server, CommandDispatcher& dispatcher, int socket, ConnectionInfo connectionInfo)
    : context(server), commands(dispatcher), fd(socket), info(std::move(connectionInfo))
{
    // Started in the constructor body, when the members that run uses have been initialised.
    thread = std::thread([this] { run(); });
}

// The order matters: the shutdown wakes a thread blocked on the socket, the join waits for it, and
// the descriptor is closed last so that its number cannot be reused while the thread still needs
// it. Must not run on the connection's own thread, which cannot join itself.
Connection::~Connection()
{
    interrupt();
    if (thread.joinable())
        thread.join();
    ::close(fd);
}

void Connection::interrupt()
{
    ::shutdown(fd, SHUT_RDWR);
}

void Connection::log(const std::string& message)
{
    context.log.write(ServerLog::Severity::info, "NETWORK", "conn" + std::to_string(info.id), message);
}

// recv may deliver fewer bytes than asked for, so it is repeated until count is reached. False
// covers both an error and a peer that closed, even part-way through.
bool Connection::readExactly(uint8_t* target, size_t count)
{
    while (count > 0)
    {
        const ssize_t n = ::recv(fd, target, count, 0);
        if (n == 0)
            return false;
        if (n < 0)
        {
            // A signal interrupted the call before data arrived; the connection itself is still
            // usable.
            if (errno == EINTR)
                continue;
            return false;
        }
        target += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool Connection::writeAll(const std::vector<uint8_t>& bytes)
{
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0)
    {
        // Without MSG_NOSIGNAL, writing to a socket the peer has closed would raise SIGPIPE, which
        // by default ends the process.
        const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void Connection::run()
{
    context.currentConnections++;
    log("Connection accepted from " + info.remote);
    std::vector<uint8_t> buffer;
    int32_t nextRequestId = 1;

    for (;;)
    {
        uint8_t header[wire::headerSize];
        if (!readExactly(header, sizeof(header)))
            break;
        const int32_t length = messageLengthFromHeader(header);
        // The length counts the header itself, so a smaller value would make the body size below
        // wrap around. The check also comes before the buffer is resized, so a client cannot
        // demand an arbitrary allocation.
        if (length < wire::headerSize || length > wire::maxMessageSizeBytes)
        {
            log("Closing connection: invalid message length " + std::to_string(length));
            break;
        }
        buffer.resize(static_cast<size_t>(length));
        // The parser expects the whole message, so the header already read is put back in front of
        // the body.
        std::copy(header, header + wire::headerSize, buffer.begin());
        if (!readExactly(buffer.data() + wire::headerSize, buffer.size() - wire::headerSize))
        {
            log("Closing connection: message truncated");
            break;
        }

        WireRequest request;
        std::string error;
        if (!parseWireMessage(buffer.data(), buffer.size(), request, error))
        {
            log("Closing connection: " + error);
            break;
        }

        OwnedBson reply;
        std::vector<uint8_t> out;
        if (request.opCode == wire::opQuery)
        {
            const auto& ns = request.queryNamespace;
            const auto dot = ns.find('.');
            // The split is at the first dot: shop.$cmd gives database shop, while shop.users and
            // a.b.$cmd are answered with an error. The connection stays open in that case.
            if (dot == std::string::npos || ns.compare(dot + 1, std::string::npos, "$cmd") != 0)
            {
                // Only commands travel as OP_QUERY on a 4.4 server.
                BSON_APPEND_UTF8(reply.get(), "$err", "OP_QUERY is only supported for commands");
                BSON_APPEND_INT32(reply.get(), "code", 5739101);
                out = buildQueryReply(nextRequestId++, request.requestId, reply.get(), 2 /* QueryFailure */);
            }
            else
            {
                const std::string db = ns.substr(0, dot);
                commands.dispatch(info, request.body->get(), &db, reply.get());
                out = buildQueryReply(nextRequestId++, request.requestId, reply.get());
            }
        }
        else
        {
            // No legacy database is passed, so the dispatcher insists on a $db field in the
            // document.
            commands.dispatch(info, request.body->get(), nullptr, reply.get());
            // The command has already run; its reply, even an error, is dropped and uses no
            // request id.
            if (request.moreToCome)
                continue; // the client asked for no reply
            out = buildMsgReply(nextRequestId++, request.requestId, reply.get());
        }
        buffer.clear();
        // Gives back the memory of an unusually large message, so that an idle connection does not
        // hold on to it. Below 1 MiB the buffer is kept for the next message.
        if (buffer.capacity() > 1024 * 1024)
            buffer.shrink_to_fit();
        if (!writeAll(out))
            break;
    }

    // Every way out of the loop arrives here, so cursors are dropped after a clean close and after
    // a failure alike.
    context.cursors.removeConnection(info.id);
    log("Connection ended");
    context.currentConnections--;
    // Set last, when the cursors, the log line and the connection count have been dealt with.
    done = true;
}
} // namespace docserver
