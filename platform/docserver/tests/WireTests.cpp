// The wire protocol over a raw socket: OP_MSG forms, the OP_QUERY
// handshake, and malformed input that must close only its own connection.

#include "RawConnection.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace docserver::test {
namespace {
// One server is started for the whole suite and shared by its tests, so data written by one test
// stays visible to the next; the tests use collections of their own. A server that failed to start
// makes the assertion in SetUp fail, and the test body is then skipped.
class WireTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = std::make_unique<TestServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { ASSERT_TRUE(server->ok()); }

    // Sends one message and reads one reply. A null Doc stands for a failed send, so callers check
    // get() before reading fields.
    static Doc roundTrip(RawConnection& connection, const std::vector<uint8_t>& message)
    {
        if (!connection.send(message))
            return Doc(nullptr);
        const auto reply = connection.receive();
        return Doc(RawConnection::replyDocument(reply));
    }

    // Uses a fresh connection, which shows that the server still accepts new clients and not just
    // that old ones survive.
    static bool serverStillServes()
    {
        RawConnection other(server->port());
        Doc ping(R"({"ping": 1, "$db": "admin"})");
        Doc reply = roundTrip(other, RawConnection::opMsg(ping.get()));
        return reply.get() != nullptr && number(reply.get(), "ok") == 1;
    }

    static std::unique_ptr<TestServer> server;
};

std::unique_ptr<TestServer> WireTest::server;

TEST_F(WireTest, OpMsgBodyChecksumAndMoreToCome)
{
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.connected());

    Doc hello(R"({"hello": 1, "$db": "admin"})");
    Doc reply = roundTrip(connection, RawConnection::opMsg(hello.get()));
    ASSERT_NE(reply.get(), nullptr);
    EXPECT_EQ(number(reply.get(), "maxWireVersion"), 9);
    EXPECT_EQ(number(reply.get(), "isWritablePrimary"), 1);

    Doc ping(R"({"ping": 1, "$db": "admin"})");
    reply = roundTrip(connection, RawConnection::opMsg(ping.get(), 1u /* checksum present */));
    ASSERT_NE(reply.get(), nullptr);
    EXPECT_EQ(number(reply.get(), "ok"), 1);

    // moreToCome: the write runs, no reply comes, the connection goes on.
    Doc insert(R"({"insert": "raw", "documents": [{"_id": "quiet"}], "$db": "wire"})");
    // Flag bit 1 is moreToCome, so this only sends and does not call receive. The count below goes
    // over the same connection and matches just the document inserted here.
    ASSERT_TRUE(connection.send(RawConnection::opMsg(insert.get(), 2u)));
    Doc count(R"({"count": "raw", "query": {"_id": "quiet"}, "$db": "wire"})");
    reply = roundTrip(connection, RawConnection::opMsg(count.get()));
    ASSERT_NE(reply.get(), nullptr);
    EXPECT_EQ(number(reply.get(), "n"), 1);
}

TEST_F(WireTest, DocumentSequencesBecomeTheCommandsArray)
{
    RawConnection connection(server->port());
    Doc body(R"({"insert": "seq", "$db": "wire", "ordered": true})");
    Doc d1(R"({"_id": 1, "a": "x"})"), d2(R"({"_id": 2, "a": "y"})");

    std::vector<uint8_t> payload;
    // An OP_MSG payload begins with four flag bytes, followed by sections that each start with a
    // kind byte: 0 for the single body document, 1 for a document sequence.
    RawConnection::appendInt32(payload, 0);
    payload.push_back(0);
    const auto bodyBytes = RawConnection::bytesOf(body.get());
    payload.insert(payload.end(), bodyBytes.begin(), bodyBytes.end());
    payload.push_back(1);
    std::vector<uint8_t> section;
    const std::string id = "documents";
    section.insert(section.end(), id.begin(), id.end());
    section.push_back(0);
    for (auto* d : {d1.get(), d2.get()})
    {
        const auto bytes = RawConnection::bytesOf(d);
        section.insert(section.end(), bytes.begin(), bytes.end());
    }
    // The size field counts itself but not the kind byte. Here the section holds "documents" with
    // its terminator (10 bytes) and two documents of 23 bytes, 56 in all, so the field says 60.
    RawConnection::appendInt32(payload, static_cast<int32_t>(section.size() + 4));
    payload.insert(payload.end(), section.begin(), section.end());

    Doc reply = roundTrip(connection, RawConnection::message(2013, payload));
    ASSERT_NE(reply.get(), nullptr);
    EXPECT_EQ(number(reply.get(), "n"), 2) << reply.str();
}

TEST_F(WireTest, LegacyOpQueryHandshakeGetsAnOpReply)
{
    RawConnection connection(server->port());
    Doc isMaster(R"({"isMaster": 1, "client": {"driver": {"name": "raw", "version": "1"}}})");
    std::vector<uint8_t> payload;
    // An OP_QUERY body is laid out in order as flags, the zero-terminated namespace, the number to
    // skip, the number to return and the query document. The -1 asks for a single document without
    // leaving a cursor open.
    RawConnection::appendInt32(payload, 0);
    const std::string ns = "admin.$cmd";
    payload.insert(payload.end(), ns.begin(), ns.end());
    payload.push_back(0);
    RawConnection::appendInt32(payload, 0);
    RawConnection::appendInt32(payload, -1);
    const auto bytes = RawConnection::bytesOf(isMaster.get());
    payload.insert(payload.end(), bytes.begin(), bytes.end());

    ASSERT_TRUE(connection.send(RawConnection::message(2004, payload, 42)));
    const auto reply = connection.receive();
    // An OP_REPLY has 36 bytes before its first document: the 16-byte header, then flags (4),
    // cursor id (8), starting position (4) and document count (4). The check also protects the two
    // copies from the header below.
    ASSERT_GE(reply.size(), 36u);
    int32_t opCode = 0, responseTo = 0;
    std::memcpy(&responseTo, reply.data() + 8, 4);
    std::memcpy(&opCode, reply.data() + 12, 4);
    EXPECT_EQ(opCode, 1);
    // The reply must name the request it answers, so the message was sent with id 42 instead of
    // the default 7.
    EXPECT_EQ(responseTo, 42);
    Doc doc(RawConnection::replyDocument(reply));
    ASSERT_NE(doc.get(), nullptr);
    EXPECT_EQ(number(doc.get(), "ismaster"), 1);
    EXPECT_EQ(number(doc.get(), "maxWireVersion"), 9);
    EXPECT_EQ(number(doc.get(), "maxBsonObjectSize"), 16777216);
    EXPECT_EQ(number(doc.get(), "maxMessageSizeBytes"), 48000000);
    EXPECT_EQ(number(doc.get(), "maxWriteBatchSize"), 100000);
    EXPECT_TRUE(hasPath(doc.get(), "localTime"));
    EXPECT_TRUE(hasPath(doc.get(), "connectionId"));
    EXPECT_EQ(number(doc.get(), "readOnly"), 0);
}

TEST_F(WireTest, MalformedInputClosesOnlyThatConnection)
{
    Doc ping(R"({"ping": 1, "$db": "admin"})");
    const auto good = RawConnection::opMsg(ping.get());

    // Takes the message by value, so good stays intact for the other cases, and overwrites the
    // length field at its start. The values used are 8, less than the 16-byte header, 48000001,
    // one more than the maxMessageSizeBytes expected in the handshake test, and a negative one.
    auto withLength = [](std::vector<uint8_t> m, int32_t length) {
        std::memcpy(m.data(), &length, 4);
        return m;
    };
    // Wraps {"a": 1} in depth further documents, so nested(2) gives {"a": {"a": {"a": 1}}}.
    // Appending copies the inner document, which is why it can be destroyed right away.
    auto nested = [](int depth) {
        // Built from the inside out: libbson's JSON parser stops at a lower depth.
        bson_t* inner = BCON_NEW("a", BCON_INT32(1));
        for (int i = 0; i < depth; ++i)
        {
            bson_t* outer = bson_new();
            BSON_APPEND_DOCUMENT(outer, "a", inner);
            bson_destroy(inner);
            inner = outer;
        }
        return Doc(inner);
    };

    struct Case
    {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        // Set for the truncated message: its header promises three bytes more than are sent, so
        // the server could go on waiting for them. Closing the write side tells it that nothing
        // more will come.
        bool closeWrite;
    };
    // The edits rely on fixed offsets in good: the opcode at 12, the flags at 16, the section kind
    // at 20 and the body document, starting with its own length, at 21. The last byte is the
    // document's terminator, so a 7 there breaks it.
    const std::vector<Case> cases = {
        {"length below the header", [&] { return withLength(good, 8); }, false},
        {"length above 48 MB", [&] { return withLength(good, 48000001); }, false},
        {"negative length", [&] { return withLength(good, -5); }, false},
        {"truncated body", [&] { auto m = good; m.resize (m.size() - 3); return m; }, true},
        {"unknown opcode", [&] { auto m = good; const int32_t op = 2012; std::memcpy (m.data() + 12, &op, 4); return m; }, false},
        {"unknown required flag", [&] { Doc d (R"({"ping": 1, "$db": "admin"})"); return RawConnection::opMsg (d.get(), 1u << 4); }, false},
        {"document length past the end", [&] { auto m = good; const int32_t l = 1000; std::memcpy (m.data() + 21, &l, 4); return m; }, false},
        {"document without terminator", [&] { auto m = good; m.back() = 7; return m; }, false},
        {"unknown section kind", [&] { auto m = good; m[20] = 9; return m; }, false},
        {"no body section", [&] { std::vector<uint8_t> p; RawConnection::appendInt32 (p, 0); return RawConnection::message (2013, p); }, false},
        {"two body sections", [&] {
              // Starts after the 16-byte header, because message() puts a new one with the right
              // length in front. The second copy starts at 20, leaving out the flags, and so adds
              // just another kind byte and body.
              std::vector<uint8_t> p (good.begin() + 16, good.end());
              p.insert (p.end(), good.begin() + 20, good.end());
              return RawConnection::message (2013, p); }, false},
        {"bad sequence size", [&] {
              std::vector<uint8_t> p (good.begin() + 16, good.end());
              p.push_back (1);
              // Announces 999 bytes although the message ends right after this field.
              RawConnection::appendInt32 (p, 999);
              return RawConnection::message (2013, p); }, false},
        {"nesting too deep", [&] {
              Doc deep = nested (500);
              bson_t cmd;
              bson_init (&cmd);
              BSON_APPEND_INT32 (&cmd, "ping", 1);
              BSON_APPEND_UTF8 (&cmd, "$db", "admin");
              BSON_APPEND_DOCUMENT (&cmd, "deep", deep.get());
              auto m = RawConnection::opMsg (&cmd);
              bson_destroy (&cmd);
              return m; }, false},
    };

    for (const auto& c : cases)
    {
        RawConnection bad(server->port());
        // Connected before the bad bytes go out, so its ping afterwards shows that a connection
        // already open is not affected.
        RawConnection bystander(server->port());
        ASSERT_TRUE(bad.connected());
        // The result of send is not checked, since the server may close while bytes are still
        // being written; closedByServer below decides the case.
        bad.send(c.bytes());
        if (c.closeWrite)
            bad.shutdownWrite();
        EXPECT_TRUE(bad.closedByServer()) << c.name;
        Doc reply = roundTrip(bystander, good);
        ASSERT_NE(reply.get(), nullptr) << c.name;
        EXPECT_EQ(number(reply.get(), "ok"), 1) << c.name;
    }
    EXPECT_TRUE(serverStillServes());
}

TEST_F(WireTest, CommandErrorsAreRepliesNotDisconnects)
{
    RawConnection connection(server->port());
    struct Case
    {
        const char* json;
        int code;
        const char* codeName;
    };
    // These messages are well formed and only their commands are wrong. They share one connection,
    // so each case after the first also shows that the error before it left the connection usable.
    const Case cases[] = {
        {R"({"noSuchThing": 1, "$db": "admin"})", 59, "CommandNotFound"},
        {R"({"ping": 1})", 40571, "Location40571"},
        {R"({"find": 5, "$db": "x"})", 73, "InvalidNamespace"},
        {R"({"listDatabases": 1, "$db": "notadmin"})", 13, "Unauthorized"},
        {R"({"find": "c", "filter": "text", "$db": "x"})", 14, "TypeMismatch"},
        {R"({"insert": "c", "$db": "x"})", 40414, "Location40414"},
        {R"({"ping": 1, "$db": "bad.name"})", 73, "InvalidNamespace"},
    };
    for (const auto& c : cases)
    {
        Doc command(c.json);
        Doc reply = roundTrip(connection, RawConnection::opMsg(command.get()));
        ASSERT_NE(reply.get(), nullptr) << c.json;
        EXPECT_EQ(number(reply.get(), "ok"), 0) << c.json;
        EXPECT_EQ(number(reply.get(), "code"), c.code) << c.json << " " << reply.str();
        EXPECT_EQ(text(reply.get(), "codeName"), c.codeName) << c.json;
    }
    Doc unknown(R"({"frobnicate": 1, "$db": "admin"})");
    Doc reply = roundTrip(connection, RawConnection::opMsg(unknown.get()));
    EXPECT_EQ(text(reply.get(), "errmsg"), "no such command: 'frobnicate'");
}
} // namespace
} // namespace docserver::test
