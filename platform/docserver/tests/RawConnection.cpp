/*
 * Talks to a server in MongoDB's wire protocol over a plain loopback socket, so that a test
 * decides on each byte itself. The static functions build a message from a BSON body, send()
 * writes it, receive() collects one whole reply by its length field, and replyDocument() takes the
 * document out of it.
 */
#include "RawConnection.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace docserver::test {
RawConnection::RawConnection(int port)
{
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        ::close(fd);
        // Marks the failed connection: the destructor then closes nothing, send() fails, and
        // poll() ignores the negative descriptor, so receive() returns empty after its timeout.
        fd = -1;
    }
}

RawConnection::~RawConnection()
{
    if (fd >= 0)
        ::close(fd);
}

bool RawConnection::send(const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        // May take just a part of the bytes, hence the loop. Without MSG_NOSIGNAL, a connection
        // closed by the server would end the test process with SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void RawConnection::shutdownWrite()
{
    ::shutdown(fd, SHUT_WR);
}

std::vector<uint8_t> RawConnection::receive(int timeoutMs)
{
    std::vector<uint8_t> out;
    // First the 16-byte header, then the length given in its first four bytes. No more than that
    // is read, so a following reply stays in the socket.
    size_t wanted = 16;
    while (out.size() < wanted)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return {};
        uint8_t buffer[65536];
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof(buffer), wanted - out.size()), 0);
        if (n <= 0)
            return {};
        out.insert(out.end(), buffer, buffer + n);
        if (out.size() >= 4 && wanted == 16)
        {
            int32_t len = 0;
            std::memcpy(&len, out.data(), 4);
            wanted = static_cast<size_t>(std::max(16, len));
        }
    }
    return out;
}

// Data that arrives instead counts as still open, and up to 256 bytes of it are consumed.
bool RawConnection::closedByServer(int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    uint8_t buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    return n <= 0;
}

void RawConnection::appendInt32(std::vector<uint8_t>& out, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    // Lowest byte first: 2013, or 0x7dd, becomes dd 07 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>((u >> (8 * i)) & 0xff));
}

std::vector<uint8_t> RawConnection::message(int32_t opCode, const std::vector<uint8_t>& body, int32_t requestId)
{
    std::vector<uint8_t> out;
    // The length includes the header itself.
    appendInt32(out, static_cast<int32_t>(16 + body.size()));
    appendInt32(out, requestId);
    appendInt32(out, 0);
    appendInt32(out, opCode);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> RawConnection::bytesOf(const bson_t* doc)
{
    const uint8_t* data = bson_get_data(doc);
    return {data, data + doc->len};
}

std::vector<uint8_t> RawConnection::opMsg(const bson_t* body, uint32_t flags)
{
    std::vector<uint8_t> payload;
    appendInt32(payload, static_cast<int32_t>(flags));
    payload.push_back(0);
    const auto doc = bytesOf(body);
    payload.insert(payload.end(), doc.begin(), doc.end());
    if ((flags & 1u) != 0)
        appendInt32(payload, 0x12345678); // checksum (not checked by the server)
    return message(2013, payload);
}

bson_t* RawConnection::replyDocument(const std::vector<uint8_t>& reply)
{
    if (reply.size() < 21)
        return nullptr;
    int32_t opCode = 0;
    std::memcpy(&opCode, reply.data() + 12, 4);
    // OP_MSG has 4 flag bytes and a section kind byte after the header; the older reply format has
    // 20 bytes there.
    const size_t offset = opCode == 2013 ? 16 + 5 : 16 + 20;
    if (reply.size() < offset + 5)
        return nullptr;
    // Copies the bytes, so the caller owns the result and frees it with bson_destroy.
    return bson_new_from_data(reply.data() + offset, reply.size() - offset);
}
} // namespace docserver::test
