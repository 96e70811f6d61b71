// The pure parsers: server and export command lines, wire messages, CSV cells.

#include "mongoexport/CsvFormat.h"
#include "mongoexport/ExportOptions.h"
#include "server/ServerOptions.h"
#include "server/WireMessage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace docserver::test {
namespace {
// Calls the parsers and formatters directly on arrays and byte buffers, with no server or
// connection involved. The parse functions share one shape: they return whether the input was
// accepted, fill a result object and put the reason for a refusal in an error string. The wire
// tests build messages by hand, byte by byte, and then damage them, so opMsgBytes and the small
// builder lambdas have to follow the message layout exactly. Inputs are mostly tables of good and
// bad cases, with the offending input printed on failure.
TEST(ServerOptionsTest, ParsesTheApplicationsCommandLineAndRefusesTheRest)
{
    const char* good[] = {"mongod", "--dbpath", "/d/Harkwell/db", "--port", "27018", "--verbose",
                          "--bind_ip", "127.0.0.1", "--logpath", "/l/mongo.log"};
    ServerOptions options;
    std::string error;
    ASSERT_TRUE(ServerOptions::parse(10, good, options, error)) << error;
    EXPECT_EQ(options.dbPath, "/d/Harkwell/db");
    EXPECT_EQ(options.port, 27018);
    EXPECT_EQ(options.verbosity, 1);
    EXPECT_EQ(options.logPath, "/l/mongo.log");
    // The stored arguments include the program name: ten strings in, ten kept.
    EXPECT_EQ(options.argv.size(), 10u);

    // Checks the --name=value spelling; the same options object is reused, so the new port must
    // replace 27018.
    const char* inlineForm[] = {"mongod", "--dbpath=/x", "--port=1234"};
    ASSERT_TRUE(ServerOptions::parse(3, inlineForm, options, error));
    EXPECT_EQ(options.port, 1234);
    EXPECT_FALSE(options.enableTestCommands);

    // The value may follow as its own argument or after an equals sign, in which case only the
    // first equals sign separates the option from name=value. When the parameter is repeated the
    // last one wins, as in the row with 1 and then 0.
    const std::vector<std::pair<std::vector<const char*>, bool>> testCommands = {
        {{"mongod", "--setParameter", "enableTestCommands=1"}, true},
        {{"mongod", "--setParameter=enableTestCommands=1"}, true},
        {{"mongod", "--setParameter", "enableTestCommands=true"}, true},
        {{"mongod", "--setParameter", "enableTestCommands=1", "--setParameter", "enableTestCommands=0"}, false},
        {{"mongod", "--setParameter=enableTestCommands=false"}, false},
    };
    for (const auto& [args, enabled] : testCommands)
    {
        ASSERT_TRUE(ServerOptions::parse(static_cast<int>(args.size()), args.data(), options, error)) << error;
        EXPECT_EQ(options.enableTestCommands, enabled) << args.back();
    }

    // The ports cover both ends of the range (0, and 70000 above the 16-bit limit of 65535) and
    // trailing characters (12a). An address outside loopback is refused even when it comes second
    // in a list. A setParameter needs a known name and a value it understands, so "yes" and an
    // empty value fail just like an unknown name.
    const std::vector<std::vector<const char*>> bad = {
        {"mongod", "--fork"},
        {"mongod", "--port", "0"},
        {"mongod", "--port", "70000"},
        {"mongod", "--port", "12a"},
        {"mongod", "--dbpath"},
        {"mongod", "--bind_ip", "192.168.1.2"},
        {"mongod", "--bind_ip", "127.0.0.1,0.0.0.0"},
        {"mongod", "--verbose=2"},
        {"mongod", "--setParameter"},
        {"mongod", "--setParameter", "enableTestCommands"},
        {"mongod", "--setParameter", "enableTestCommands=yes"},
        {"mongod", "--setParameter", "enableTestCommands="},
        {"mongod", "--setParameter", "internalQueryMaxBlockingSortMemoryUsageBytes=1000"},
        {"mongod", "--setParameter=nosuch=1"},
    };
    for (const auto& args : bad)
    {
        // Cleared for each row, so a message found afterwards must come from this call and not
        // from the row before.
        error.clear();
        EXPECT_FALSE(ServerOptions::parse(static_cast<int>(args.size()), args.data(), options, error)) << args.back();
        EXPECT_FALSE(error.empty()) << args.back();
    }
}

// Builds a message with one body section: 16 header bytes, 4 flag bytes, a section kind byte and
// the BSON document. The length at offset 0 and the operation code at offset 12 are written last,
// once the total size is known; the two ids between them stay zero.
std::vector<uint8_t> opMsgBytes(const bson_t* body, uint32_t flags = 0)
{
    std::vector<uint8_t> out(16, 0);
    // The protocol sends integers with the lowest byte first, so the value is split by shifting
    // from the bottom.
    auto put32 = [&out](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back (static_cast<uint8_t> (v >> (8 * i))); };
    put32(flags);
    out.push_back(0);
    out.insert(out.end(), bson_get_data(body), bson_get_data(body) + body->len);
    const auto len = static_cast<uint32_t>(out.size());
    std::memcpy(out.data(), &len, 4);
    const int32_t op = wire::opMsg;
    std::memcpy(out.data() + 12, &op, 4);
    return out;
}

TEST(WireMessageTest, ParsesOpMsgAndBuildsReplies)
{
    bson_t* body = BCON_NEW("ping", BCON_INT32(1), "$db", BCON_UTF8("admin"));
    // The flag is set here so that the test can see it come out as request.moreToCome.
    auto bytes = opMsgBytes(body, wire::msgMoreToCome);
    WireRequest request;
    std::string error;
    ASSERT_TRUE(parseWireMessage(bytes.data(), bytes.size(), request, error)) << error;
    EXPECT_EQ(request.opCode, wire::opMsg);
    EXPECT_TRUE(request.moreToCome);
    EXPECT_TRUE(bson_equal(request.body->get(), body));

    const auto reply = buildMsgReply(5, 9, body);
    int32_t len = 0, responseTo = 0;
    std::memcpy(&len, reply.data(), 4);
    // Offset 8 of the header names the request being answered, so the second argument, 9, must
    // appear there.
    std::memcpy(&responseTo, reply.data() + 8, 4);
    EXPECT_EQ(static_cast<size_t>(len), reply.size());
    EXPECT_EQ(responseTo, 9);
    // The 16 header bytes and 4 flag bytes put the section kind at index 20; 0 marks a single body
    // document.
    EXPECT_EQ(reply[20], 0);

    // Every truncation of a valid message is refused, never read past.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        // The length field is rewritten to the shortened size, so the refusal has to come from the
        // missing content and not from a simple length mismatch. With fewer than 4 bytes there is
        // no whole field to rewrite.
        if (shorter.size() >= 4)
        {
            const auto l = static_cast<uint32_t>(shorter.size());
            std::memcpy(shorter.data(), &l, 4);
        }
        EXPECT_FALSE(parseWireMessage(shorter.data(), shorter.size(), request, error)) << cut;
    }
    bson_destroy(body);
}

TEST(WireMessageTest, DocumentSequencesJoinTheBodyAsArraysInOrder)
{
    // Two sequences (one of twelve documents, so that keys reach two digits)
    // after the body: the command sees one document with both arrays.
    bson_t* body = BCON_NEW("update", BCON_UTF8("c"), "$db", BCON_UTF8("d"));
    // Array keys are decimal strings, so twelve entries bring in "10" and "11", whose extra
    // character makes those elements one byte longer.
    constexpr size_t count = 12;
    bson_t* updates[count];
    for (size_t i = 0; i < count; ++i)
        updates[i] = BCON_NEW("q", "{", "i", BCON_INT32(static_cast<int32_t>(i)), "}", "u", "{", "$set", "{", "s", BCON_UTF8(std::string(i, 'x').c_str()), "}", "}");
    bson_t* extra = BCON_NEW("e", BCON_BOOL(true));
    // Builds a section of kind 1: the kind byte, a size, the name with its closing zero, then the
    // documents back to back. The size counts its own 4 bytes but not the kind byte. For "more"
    // with the 9-byte document extra, that is 4 + 5 + 9 = 18.
    const auto sequence = [](const std::string& id, bson_t* const* docs, size_t n) {
        std::vector<uint8_t> content(id.begin(), id.end());
        content.push_back(0);
        for (size_t i = 0; i < n; ++i)
            content.insert(content.end(), bson_get_data(docs[i]), bson_get_data(docs[i]) + docs[i]->len);
        const auto size = static_cast<uint32_t>(content.size() + 4);
        std::vector<uint8_t> section{1, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
                                     static_cast<uint8_t>(size >> 24)};
        section.insert(section.end(), content.begin(), content.end());
        return section;
    };
    const auto message = [&](const std::vector<std::vector<uint8_t>>& sections) {
        auto bytes = opMsgBytes(body);
        for (const auto& s : sections)
            bytes.insert(bytes.end(), s.begin(), s.end());
        // opMsgBytes wrote a length that covers the body alone, so it must be written again after
        // the sections are added.
        const auto len = static_cast<uint32_t>(bytes.size());
        std::memcpy(bytes.data(), &len, 4);
        return bytes;
    };

    bson_t expected, array;
    // Copies the body into a new document that owns its memory, to which the arrays are then added
    // in the order of the sections; it has to be destroyed at the end.
    bson_copy_to(body, &expected);
    BSON_APPEND_ARRAY_BEGIN(&expected, "updates", &array);
    for (size_t i = 0; i < count; ++i)
        BSON_APPEND_DOCUMENT(&array, std::to_string(i).c_str(), updates[i]);
    bson_append_array_end(&expected, &array);
    BSON_APPEND_ARRAY_BEGIN(&expected, "more", &array);
    BSON_APPEND_DOCUMENT(&array, "0", extra);
    bson_append_array_end(&expected, &array);

    WireRequest request;
    std::string error;
    auto bytes = message({sequence("updates", updates, count), sequence("more", &extra, 1)});
    ASSERT_TRUE(parseWireMessage(bytes.data(), bytes.size(), request, error)) << error;
    EXPECT_EQ(request.body->get()->len, expected.len);
    EXPECT_TRUE(bson_equal(request.body->get(), &expected));
    // Equal bytes alone would not show that the joined document is well formed if both sides were
    // built wrongly in the same way, so its structure is checked too.
    EXPECT_TRUE(bson_validate(request.body->get(), BSON_VALIDATE_NONE, nullptr));

    // a name the body or an earlier sequence already holds is refused
    for (const char* name : {"update", "updates"})
    {
        // The name "update" clashes with a field of the body, and "updates" with the sequence just
        // before it.
        bytes = message({sequence("updates", updates, count), sequence(name, &extra, 1)});
        WireRequest refused;
        EXPECT_FALSE(parseWireMessage(bytes.data(), bytes.size(), refused, error)) << name;
        EXPECT_NE(error.find("duplicate field"), std::string::npos) << error;
    }

    bson_destroy(&expected);
    for (auto* d : updates)
        bson_destroy(d);
    bson_destroy(extra);
    bson_destroy(body);
}

TEST(WireMessageTest, ALargeSequenceIsRefusedForItsFirstFaultyDocument)
{
    // A sequence this large is checked in parts at once; what it refuses,
    // and why, is what checking its documents one by one gives.
    bson_t* body = BCON_NEW("insert", BCON_UTF8("c"), "$db", BCON_UTF8("d"));
    // Each document takes 1020 bytes, so the sequence comes to 408,000 bytes.
    constexpr size_t count = 400;
    const std::string text(1000, 'x');
    std::vector<uint8_t> documents;
    std::vector<size_t> at;
    for (size_t i = 0; i < count; ++i)
    {
        bson_t* d = BCON_NEW("i", BCON_INT32(static_cast<int32_t>(i)), "s", BCON_UTF8(text.c_str()));
        // Noted before the bytes are appended, so at[i] is where document i starts; the two break
        // functions below rely on that.
        at.push_back(documents.size());
        documents.insert(documents.end(), bson_get_data(d), bson_get_data(d) + d->len);
        bson_destroy(d);
    }
    const auto message = [&](const std::vector<uint8_t>& docs) {
        const std::string id = "documents";
        auto bytes = opMsgBytes(body);
        // The size covers itself (4), the name with its closing zero and the documents, but not
        // the kind byte pushed next.
        const auto size = static_cast<uint32_t>(4 + id.size() + 1 + docs.size());
        bytes.push_back(1);
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(size >> (8 * b)));
        bytes.insert(bytes.end(), id.begin(), id.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), docs.begin(), docs.end());
        const auto len = static_cast<uint32_t>(bytes.size());
        std::memcpy(bytes.data(), &len, 4);
        return bytes;
    };
    // the type byte of a document's first element, and its length
    const auto breakContent = [&](std::vector<uint8_t>& docs, size_t i) { docs[at[i] + 4] = 0x55; };
    // Offset 3 is the highest byte of the length; 0x40 there claims more than a billion bytes, far
    // beyond the message, so nothing after this document can be located.
    const auto breakLength = [&](std::vector<uint8_t>& docs, size_t i) { docs[at[i] + 3] = 0x40; };
    struct Case
    {
        std::vector<size_t> badContent, badLength;
        const char* error; // nullptr: accepted
    };
    // The mixed rows settle which fault is reported. With bad content at 100 and a bad length at
    // 350, the content comes first. With the length at 350 and bad content at 360, the length
    // wins, since a walk in order never gets to 360. Rows 0 and count - 1 cover both ends of the
    // sequence.
    const std::vector<Case> cases = {
        {{}, {}, nullptr},
        {{0}, {}, "invalid BSON document"},
        {{250}, {}, "invalid BSON document"},
        {{count - 1}, {}, "invalid BSON document"},
        {{120, 390}, {}, "invalid BSON document"},
        {{}, {350}, "invalid document length"},
        {{100}, {350}, "invalid BSON document"},
        {{360}, {350}, "invalid document length"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error != nullptr ? c.error : "valid");
        // Works on a copy, so the damage from one row does not carry over to the next.
        auto docs = documents;
        for (size_t i : c.badContent)
            breakContent(docs, i);
        for (size_t i : c.badLength)
            breakLength(docs, i);
        const auto bytes = message(docs);
        WireRequest request;
        std::string error;
        const bool parsed = parseWireMessage(bytes.data(), bytes.size(), request, error);
        EXPECT_EQ(parsed, c.error == nullptr) << error;
        if (c.error != nullptr)
            EXPECT_EQ(error, c.error);
        else
        {
            bson_iter_t it, array;
            ASSERT_TRUE(bson_iter_init_find(&it, request.body->get(), "documents") && bson_iter_recurse(&it, &array));
            size_t n = 0;
            // Counting the entries shows that an accepted sequence arrives whole, with no document
            // dropped or doubled.
            while (bson_iter_next(&array))
                ++n;
            EXPECT_EQ(n, count);
        }
    }
    bson_destroy(body);
}

TEST(CsvFormatTest, QuotesAndFormatsLikeMongoexport)
{
    struct QuoteCase
    {
        const char* in;
        const char* out;
    };
    // A cell is quoted for a comma, a quote, a line break, a carriage return or a leading space; a
    // trailing space and an empty string stay bare. Quotes inside a quoted cell are doubled.
    const QuoteCase quotes[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {" lead", "\" lead\""},
        {"trail ", "trail "},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& q : quotes)
        EXPECT_EQ(exporttool::CsvFormat::quote(q.in), q.out) << q.in;

    struct FloatCase
    {
        double v;
        const char* cell;
        const char* json;
    };
    // The two forms switch to an exponent at different points. In a cell 123456 stays plain but
    // 1234567 becomes 1.234567e+06, and 0.00001 becomes 1e-05; in JSON both stay plain, and of
    // these values only 1e21 gets an exponent.
    const FloatCase floats[] = {
        {1.5, "1.5", "1.5"},
        {3.0, "3", "3"},
        {48000.0, "48000", "48000"},
        {0.1, "0.1", "0.1"},
        {1e21, "1e+21", "1e+21"},
        {1234567.0, "1.234567e+06", "1234567"},
        {0.00001, "1e-05", "0.00001"},
        {-2.25, "-2.25", "-2.25"},
        {123456.0, "123456", "123456"},
    };
    for (const auto& f : floats)
    {
        // The second argument chooses the form: false for a bare cell, true for a number inside
        // JSON text.
        EXPECT_EQ(exporttool::CsvFormat::goFloat(f.v, false), f.cell) << f.v;
        EXPECT_EQ(exporttool::CsvFormat::goFloat(f.v, true), f.json) << f.v;
    }

    bson_error_t error;
    const char* json = R"({"name": "Door, \"big\"", "n": 2, "l": {"$numberLong": "7"}, "d": 0.5, "b": true, "z": null,
                           "m": {"sr": 48000, "t": "x"}, "arr": [1, "a<b"], "id": {"$oid": "5f1b2c3d4e5f601122334455"},
                           "when": {"$date": "2020-01-02T03:04:05.678Z"}})";
    // A length of -1 tells libbson to read up to the closing zero; the document returned has to be
    // destroyed by the caller.
    bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(json), -1, &error);
    ASSERT_NE(doc, nullptr) << error.message;
    const std::vector<std::string> fields{"name", "n", "l", "d", "b", "z", "missing", "m.sr", "m", "arr", "arr.1", "id", "when"};
    EXPECT_EQ(exporttool::CsvFormat::row(doc, fields),
              "\"Door, \"\"big\"\"\",2,7,0.5,true,,,48000,\"{\"\"sr\"\":48000,\"\"t\"\":\"\"x\"\"}\","
              "\"[1,\"\"a\\u003cb\"\"]\",a<b,ObjectId(5f1b2c3d4e5f601122334455),2020-01-02T03:04:05.678Z\n");
    EXPECT_EQ(exporttool::CsvFormat::headerLine({"a", "b.c"}), "a,b.c\n");
    bson_destroy(doc);
}

TEST(ExportOptionsTest, ParsesTheStandardFlags)
{
    // Every value is attached with an equals sign; the query holds spaces and quotes and must come
    // through as one unchanged string.
    const char* args[] = {"mongoexport", "--host=127.0.0.1", "--port=27018", "--db=harkwell", "--collection=sounds",
                          "--type=csv", "--fields=name,meta.sr", "--query={\"a\": 1}", "--out=/tmp/x.csv"};
    exporttool::ExportOptions options;
    std::string error;
    ASSERT_TRUE(exporttool::ExportOptions::parse(9, args, options, error)) << error;
    EXPECT_EQ(options.port, 27018);
    EXPECT_EQ(options.db, "harkwell");
    EXPECT_EQ(options.fields, (std::vector<std::string>{"name", "meta.sr"}));
    EXPECT_EQ(options.query, "{\"a\": 1}");

    // The port may also come as part of the host, and has to be split off from it.
    const char* hostPort[] = {"mongoexport", "--host", "localhost:27019", "-d", "x", "-c", "y"};
    ASSERT_TRUE(exporttool::ExportOptions::parse(7, hostPort, options, error)) << error;
    EXPECT_EQ(options.host, "localhost");
    EXPECT_EQ(options.port, 27019);
    // The same object has just taken --type=csv, so json here also shows that a parse starts again
    // from the defaults.
    EXPECT_EQ(options.type, "json");

    // The flags have to fit together as well as be known: a collection is required whatever the
    // type, and csv also needs a list of fields.
    const std::vector<std::vector<const char*>> bad = {
        {"mongoexport", "--db=x"},                // no collection
        {"mongoexport", "-c", "y", "--type=csv"}, // csv without fields
        {"mongoexport", "-c", "y", "--type=xml"},
        {"mongoexport", "-c", "y", "--bogus"},
        {"mongoexport", "-c", "y", "--port=abc"},
    };
    for (const auto& a : bad)
        EXPECT_FALSE(exporttool::ExportOptions::parse(static_cast<int>(a.size()), a.data(), options, error)) << a.back();
}
} // namespace
} // namespace docserver::test
