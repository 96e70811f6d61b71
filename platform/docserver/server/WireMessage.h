#pragma once

#include "BsonValue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace docserver {
/** The wire protocol's limits and operation codes as a 4.4 server states them. */
namespace wire {
constexpr int32_t opReply = 1;
constexpr int32_t opQuery = 2004;
constexpr int32_t opMsg = 2013;
constexpr int32_t headerSize = 16;
constexpr int32_t maxMessageSizeBytes = 48000000;
constexpr int32_t maxBsonObjectSize = 16 * 1024 * 1024;
constexpr int32_t maxWriteBatchSize = 100000;
constexpr int32_t maxWireVersion = 9;

constexpr uint32_t msgChecksumPresent = 1u << 0;
constexpr uint32_t msgMoreToCome = 1u << 1;
constexpr uint32_t msgExhaustAllowed = 1u << 16;
} // namespace wire

/** One request read off a connection, after every length and document in
    it has been checked. For OP_MSG the document sequences (kind 1) are
    merged into the body as arrays named by their identifiers, so commands
    see one document whatever form the driver chose. */
struct WireRequest
{
    int32_t requestId = 0;
    int32_t opCode = 0;
    bool moreToCome = false;         // OP_MSG: the client expects no reply
    std::string queryNamespace;      // OP_QUERY: "db.$cmd"
    std::unique_ptr<OwnedBson> body; // the command document
};

/** Reads the little-endian message length at the start of a header. */
int32_t messageLengthFromHeader(const uint8_t* header);

/** Parses one complete message (header included). Returns false with a
    reason for anything malformed, truncated, oversized or unsupported; the
    caller then closes the connection. Never reads outside the buffer. */
bool parseWireMessage(const uint8_t* data, size_t size, WireRequest& out, std::string& error);

/** The OP_MSG reply (flags 0, one kind-0 section) to request responseTo. */
std::vector<uint8_t> buildMsgReply(int32_t requestId, int32_t responseTo, const bson_t* reply);

/** The OP_REPLY to a legacy OP_QUERY, carrying one document. */
std::vector<uint8_t> buildQueryReply(int32_t requestId, int32_t responseTo, const bson_t* reply, int32_t responseFlags = 0);
} // namespace docserver
