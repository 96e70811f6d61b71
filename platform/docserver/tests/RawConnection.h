#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <string>
#include <vector>

namespace docserver::test {
/** A plain TCP connection for sending hand-made wire messages. */
class RawConnection
{
public:
    explicit RawConnection(int port);
    ~RawConnection();

    bool connected() const noexcept { return fd >= 0; }
    bool send(const std::vector<uint8_t>& bytes);
    void shutdownWrite();
    /** Reads one whole reply message; empty when the server closed the
        connection (or nothing came within timeoutMs). */
    std::vector<uint8_t> receive(int timeoutMs = 5000);
    /** True when the server closed the connection within timeoutMs. */
    bool closedByServer(int timeoutMs = 5000);

    /** A message: header (length patched) + body bytes. */
    static std::vector<uint8_t> message(int32_t opCode, const std::vector<uint8_t>& body, int32_t requestId = 7);
    static std::vector<uint8_t> opMsg(const bson_t* body, uint32_t flags = 0);
    static std::vector<uint8_t> bytesOf(const bson_t* doc);
    static void appendInt32(std::vector<uint8_t>& out, int32_t v);
    /** The body document of an OP_MSG reply (or the first document of an OP_REPLY). */
    static bson_t* replyDocument(const std::vector<uint8_t>& reply);

    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

private:
    int fd = -1;
};
} // namespace docserver::test
