// The server program on a data folder that was damaged while it did not run:
// a copy of a real catalogue, its storage file, index image or change log
// damaged in one way each. The server must either serve every acknowledged
// document as it was written, or refuse the folder with its own exit status
// and a message that names the folder and the cause; it must never serve
// other data, start an empty catalogue in its place, or crash.

#include "ServerProcess.h"
#include "SmallDisk.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace docserver::test {
namespace {
// The exit status that tells a refusal from a crash or an ordinary stop. The log check in
// servesIntactOrRefuses spells the same number out as text, so the two must change together.
constexpr int damagedFolderStatus = 60;
// Enough for the server to keep an index image at a clean stop.
constexpr int documentCount = 12000;

// Returns the whole file, or an empty string when it cannot be opened, so a missing file and an
// empty one look alike to the caller.
std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The name is worked out from the number alone, so a check can rebuild the expected text instead
// of keeping it. The number makes it unique and the letter repeats every 26: 27 gives "sound-27-"
// followed by 120 times 'b'.
std::string nameOf(int i)
{
    return "sound-" + std::to_string(i) + "-" + std::string(120, static_cast<char>('a' + i % 26));
}

// A missing file gives -1, so a check for more than 0 catches both a missing and an empty file.
int64_t sizeOf(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

// Overwrites bytes in place. The file is opened without O_CREAT or O_TRUNC, so a missing file is a
// failure and the bytes around the damage stay as they were. A short write counts as a failure
// too.
bool writeAt(const std::string& path, int64_t at, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

// The C++ standard fixes the sequence of mt19937 for a given seed, so a case does the same damage
// on every run and a failure can be repeated.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xff);
    return bytes;
}

class DamagedFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running at all. The variable only has to exist;
        // its value is not looked at.
        if (std::getenv("DOCSERVER_TEST_URI") != nullptr)
            GTEST_SKIP() << "these tests need the own server";
    }

    /** A catalogue of documentCount documents {_id: i, v: i, name} in t.c
        with an index on name, written in commands of a thousand; the server
        then stopped (SIGTERM: everything in the storage file, an index image
        beside it) or killed (SIGKILL: the changes still in the change log). */
    void makeCatalogue(const std::string& dbPath, bool kill)
    {
        ::mkdir(dbPath.c_str(), 0755);
        ServerProcess server;
        // A failed ASSERT returns from this method only, not from the test. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with half a catalogue.
        ASSERT_TRUE(server.startAndWait(dbPath, ServerProcess::freePort(), logOf("made")));
        Client client(server.uri());
        Doc reply;
        ASSERT_TRUE(client.command("t", R"({"createIndexes": "c", "indexes": [{"key": {"name": 1}, "name": "name_1"}]})", reply));
        // Each round inserts a full thousand, so documentCount must be a multiple of 1000. With
        // 12500 the last round would run on to 12999 and the later counts would not match.
        for (int first = 0; first < documentCount; first += 1000)
        {
            std::string docs;
            for (int i = first; i < first + 1000; ++i)
                docs += (i > first ? "," : "") + std::string(R"({"_id": )") + std::to_string(i) + R"(, "v": )" + std::to_string(i) + R"(, "name": ")" + nameOf(i) + "\"}";
            ASSERT_TRUE(client.command("t", R"({"insert": "c", "documents": [)" + docs + "]}", reply)) << reply.str();
        }
        server.signal(kill ? SIGKILL : SIGTERM);
        // A server ended by a signal is expected to report -2 minus the signal number: SIGKILL is
        // 9, which gives -11. The wait also ensures that the files no longer change when they are
        // copied.
        ASSERT_EQ(server.waitForExit(30000), kill ? -2 - SIGKILL : 0);
    }

    std::string logOf(const std::string& name) const { return folder.getChildFile(name + ".log").getFullPathName().toStdString(); }
    std::string pathOf(const std::string& name) const { return folder.getChildFile(name).getFullPathName().toStdString(); }

    /** Copies a catalogue folder (regular files only). */
    static void copyFolder(const std::string& from, const std::string& to)
    {
        ASSERT_TRUE(juce::File(from).copyDirectoryTo(juce::File(to)));
    }

    /** Every document as written, found both by a scan and through the index. */
    static ::testing::AssertionResult servesEveryDocument(ServerProcess& server)
    {
        // The count comes first because it gives the plainest message when documents are missing.
        // The scan then compares contents, and the lookups test the index separately.
        Client client(server.uri());
        Doc reply;
        if (!client.command("t", R"({"count": "c"})", reply))
            return ::testing::AssertionFailure() << "count failed: " << reply.str();
        if (number(reply.get(), "n") != documentCount)
            return ::testing::AssertionFailure() << "served " << number(reply.get(), "n") << " documents of " << documentCount;

        mongoc_collection_t* collection = mongoc_client_get_collection(client.get(), "t", "c");
        // Sorting by _id makes the position in the scan equal to the expected number. If document
        // 500 were missing, 501 would arrive in its place and be reported as a wrong reading of
        // 500.
        Doc query("{}"), options(R"({"sort": {"_id": 1}})");
        mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(collection, query.get(), options.get(), nullptr);
        const bson_t* doc = nullptr;
        int expected = 0;
        std::string wrong;
        // The loop notes the first mismatch and ends instead of returning, so that the cursor and
        // the collection are released below on every path.
        while (wrong.empty() && mongoc_cursor_next(cursor, &doc))
        {
            // The cursor owns doc, which is valid only until the next step, so the text for the
            // message is made from a copy.
            Doc copy(bson_copy(doc));
            if (number(doc, "_id") != expected || number(doc, "v") != expected || text(doc, "name") != nameOf(expected))
                wrong = "document " + std::to_string(expected) + " reads " + copy.str();
            ++expected;
        }
        bson_error_t error;
        // mongoc_cursor_next returns false both at the end and on an error, so the error has to be
        // asked for, and before the cursor is destroyed.
        if (wrong.empty() && mongoc_cursor_error(cursor, &error))
            wrong = std::string("the scan failed: ") + error.message;
        mongoc_cursor_destroy(cursor);
        mongoc_collection_destroy(collection);
        if (!wrong.empty())
            return ::testing::AssertionFailure() << wrong;
        // A scan that ends early has no mismatch to show: after 11999 correct documents only this
        // comparison tells that the last one is missing.
        if (expected != documentCount)
            return ::testing::AssertionFailure() << "the scan gave " << expected << " documents";

        // Samples the first, the last and two between: 0, 1234, 6000 and 11999. The hint makes the
        // server use name_1, so a collection scan cannot hide a damaged index.
        for (int i : {0, 1234, documentCount / 2, documentCount - 1})
        {
            const std::string filter = R"({"find": "c", "filter": {"name": ")" + nameOf(i) + R"("}, "hint": "name_1"})";
            if (!client.command("t", filter, reply))
                return ::testing::AssertionFailure() << "the index lookup failed: " << reply.str();
            // The second path must be absent, as names are unique and an extra match would mean a
            // wrong index entry.
            if (number(reply.get(), "cursor.firstBatch.0.v") != i || hasPath(reply.get(), "cursor.firstBatch.1"))
                return ::testing::AssertionFailure() << "the index finds " << reply.str() << " for " << i;
        }
        return ::testing::AssertionSuccess();
    }

    /** Starts the server on the damaged folder: it serves every document,
        or it refuses with the damaged folder's status, naming the folder
        and a cause in its log and on its error output. */
    ::testing::AssertionResult servesIntactOrRefuses(const std::string& dbPath, const std::string& name, bool& refused)
    {
        const auto log = logOf(name);
        ServerProcess server;
        refused = false;
        // A server that is not up after the first wait gets a second one before it is taken to
        // have refused, since a start on a damaged folder may take longer.
        if (server.startAndWait(dbPath, ServerProcess::freePort(), log) || server.waitUntilListening(30000))
        {
            // The verdict is taken before the stop because the queries need a running server.
            auto served = servesEveryDocument(server);
            server.signal(SIGTERM);
            server.waitForExit(30000);
            return served;
        }
        const int status = server.waitForExit(30000);
        // Set before the status is examined, so it only says that the server did not come up.
        // Whether it refused in the proper way is told by the returned result.
        refused = true;
        if (status != damagedFolderStatus)
            return ::testing::AssertionFailure() << "ended with status " << status << "; log:\n"
                                                 << readAll(log);
        // This variable hides the text() helper for the rest of the method.
        const auto text = readAll(log);
        const auto line = text.find("\"s\":\"E\"");
        // The path is looked for from the first error entry onwards, so a mention of the folder in
        // earlier entries does not count.
        if (line == std::string::npos || text.find(dbPath, line) == std::string::npos)
            return ::testing::AssertionFailure() << "no error line naming the folder; log:\n"
                                                 << text;
        if (text.find("exiting with code 60") == std::string::npos)
            return ::testing::AssertionFailure() << "the log does not say how it ended:\n"
                                                 << text;
        if (server.output().find(dbPath) == std::string::npos)
            return ::testing::AssertionFailure() << "nothing on the error output: " << server.output();
        return ::testing::AssertionSuccess();
    }

    // Holds the logs, the base catalogues and their copies. As a fixture member it outlives the
    // server objects, which are locals of the tests and helpers.
    harkwell::test::TemporaryFolder folder;
};

// One row of the damage table. The name appears in failure traces and in the printed result. With
// mustRefuse false both outcomes are accepted, but a server that comes up must still serve every
// document.
struct Damage
{
    const char* name;
    bool killed; // the base catalogue's server was killed (changes in the change log)
    // Gets the path of the copy to damage. It returns void because the ASSERT macros need that.
    std::function<void(const std::string& dbPath)> apply;
    bool mustRefuse; // nothing acknowledged can be served from what is left
};

// Two base catalogues are built once, one stopped and one killed. Each damage is then done to a
// fresh copy of the base it names, so no case sees the damage of another.
TEST_F(DamagedFolderTest, EachDamageIsServedIntactOrRefusedWithTheFolderAndItsCause)
{
    const auto storage = [](const std::string& db) { return db + "/docserver.sqlite"; };
    const auto image = [](const std::string& db) { return db + "/index-image.sqlite"; };
    // SQLite itself gives its write-ahead log this name, the database file's name with "-wal"
    // added.
    const auto changeLog = [](const std::string& db) { return db + "/docserver.sqlite-wal"; };
    // Inside the frame that holds the middle of the change log, past its header.
    const auto middleFrame = [](int64_t size) { return 32 + ((size - 32) / 4120 / 2) * 4120 + 24 + 1000; };

    // The first three rows must be refused: after a clean stop the documents are in the storage
    // file, and no change log can replace them. The zeroed page is aligned by integer division: a
    // file of 1001 pages gives page 500, offset 2048000, so exactly one whole page is wiped.
    const std::vector<Damage> damages = {
        {"storage file truncated to half", false, [&](const std::string& db) { ASSERT_EQ(::truncate(storage(db).c_str(), sizeOf(storage(db)) / 2), 0); }, true},
        {"storage file emptied", false, [&](const std::string& db) { ASSERT_EQ(::truncate(storage(db).c_str(), 0), 0); }, true},
        {"storage file removed", false, [&](const std::string& db) { ASSERT_EQ(::unlink(storage(db).c_str()), 0); }, true},
        {"storage file emptied, change log kept", true, [&](const std::string& db) { ASSERT_EQ(::truncate(storage(db).c_str(), 0), 0); }, false},
        {"a page of zeros in the storage file", false, [&](const std::string& db) { ASSERT_TRUE(writeAt(storage(db), (sizeOf(storage(db)) / 4096 / 2) * 4096, std::string(4096, '\0'))); }, false},
        {"random bytes in the middle of the storage file", false, [&](const std::string& db) { ASSERT_TRUE(writeAt(storage(db), sizeOf(storage(db)) / 2, randomBytes(64, 1))); }, false},
        {"random bytes at a third of the storage file", false, [&](const std::string& db) { ASSERT_TRUE(writeAt(storage(db), sizeOf(storage(db)) / 3, randomBytes(64, 2))); }, false},
        {"index image truncated", false, [&](const std::string& db) {
              // Without this check a server that kept no image would pass the case with nothing
              // damaged.
              ASSERT_GT (sizeOf (image (db)), 0) << "no index image was kept";
              ASSERT_EQ (::truncate (image (db).c_str(), sizeOf (image (db)) / 2), 0); }, false},
        {"random bytes in the middle of the index image", false, [&](const std::string& db) {
              ASSERT_GT (sizeOf (image (db)), 0) << "no index image was kept";
              ASSERT_TRUE (writeAt (image (db), sizeOf (image (db)) / 2, randomBytes (256, 3))); }, false},
        {"index image removed", false, [&](const std::string& db) { ASSERT_EQ(::unlink(image(db).c_str()), 0); }, false},
        {"random bytes in the middle of the change log", true, [&](const std::string& db) {
              // 100000 bytes hold 24 whole frames of 4120, so the damaged middle frame has intact
              // ones on both sides.
              ASSERT_GT (sizeOf (changeLog (db)), 100000) << "the changes are not in the change log";
              // A log of 412032 bytes holds 100 frames. Half of that is 50, so the frame starts at
              // 32 + 50 * 4120 = 206032, and the write lands at 207056, which is 1000 bytes into
              // its page.
              ASSERT_TRUE (writeAt (changeLog (db), middleFrame (sizeOf (changeLog (db))), randomBytes (64, 4))); }, false},
        {"a page of zeros across a frame of the change log", true, [&](const std::string& db) {
              ASSERT_GT (sizeOf (changeLog (db)), 100000) << "the changes are not in the change log";
              // Starting 2000 bytes earlier makes the zeros cross a frame boundary. In a log of
              // 412032 bytes they run from 205056 to 209152: the last 976 bytes of one frame, then
              // the 24-byte header of the next and 3096 bytes of its page.
              ASSERT_TRUE (writeAt (changeLog (db), middleFrame (sizeOf (changeLog (db))) - 2000, std::string (4096, '\0'))); }, false},
    };

    const auto stopped = pathOf("stopped"), killed = pathOf("killed");
    ASSERT_NO_FATAL_FAILURE(makeCatalogue(stopped, false));
    ASSERT_NO_FATAL_FAILURE(makeCatalogue(killed, true));

    int n = 0;
    for (const auto& damage : damages)
    {
        SCOPED_TRACE(damage.name);
        // The counter is raised here only; the log below uses the same number, so folder case3
        // belongs to case3.log.
        const auto copy = pathOf("case" + std::to_string(++n));
        ASSERT_NO_FATAL_FAILURE(copyFolder(damage.killed ? killed : stopped, copy));
        ASSERT_NO_FATAL_FAILURE(damage.apply(copy));
        bool refused = false;
        // EXPECT lets the remaining damages run after a failure, whereas a copy or damage that
        // cannot be made ends the test.
        EXPECT_TRUE(servesIntactOrRefuses(copy, "case" + std::to_string(n), refused));
        if (damage.mustRefuse)
        {
            EXPECT_TRUE(refused) << "a catalogue that lost its documents was served";
        }
        // Where both outcomes are allowed, a pass does not show which one happened; this line
        // does.
        std::printf("[ damage   ] %s: %s\n", damage.name, refused ? "refused" : "served intact");
    }
}

TEST_F(DamagedFolderTest, AFolderTheServerCannotWriteIsRefusedWithTheFolderAndItsCause)
{
    // Root is not held back by permission bits, so a server run as root could write the folder
    // anyway, and only root may switch to another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the server as another user";
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv (util-linux) to run the server as another user";

    const auto db = pathOf("db");
    ASSERT_NO_FATAL_FAILURE(makeCatalogue(db, false));
    // The folder and its files belong to root; the server runs as nobody,
    // which may read them and write its log, but not the folder.
    ::chmod(folder.get().getFullPathName().toRawUTF8(), 0755);
    const auto log = pathOf("nobody.log");
    // The log is created here because user 65534 cannot create a file in a folder with mode 0755.
    // The mode is then set explicitly, as the umask would take away the write permission for
    // others.
    std::fclose(std::fopen(log.c_str(), "w"));
    ::chmod(log.c_str(), 0666);

    std::string output;
    // setpriv replaces itself with the server, so the status is the server's own. Clearing the
    // groups takes away any access that root's supplementary groups would still give.
    const int status = runProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ServerProcess::executable(),
                                   "--dbpath", db, "--port", std::to_string(ServerProcess::freePort()), "--bind_ip", "127.0.0.1",
                                   "--logpath", log},
                                  output, 30000);
    EXPECT_EQ(status, damagedFolderStatus) << output << readAll(log);
    EXPECT_NE(output.find(db), std::string::npos) << output;
    // This is the system's text for EACCES. It has to reach both the error output and the log.
    EXPECT_NE(output.find("Permission denied"), std::string::npos) << output;
    EXPECT_NE(readAll(log).find("Permission denied"), std::string::npos) << readAll(log);
}

TEST_F(DamagedFolderTest, AFullDiskAtStartIsRefusedWithTheFolderAndItsCauseAndTheCatalogueIsKept)
{
    harkwell::test::SmallDisk disk(4096);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why();

    // The catalogue is built in the ordinary folder, so that making it does not depend on the room
    // on the small disk.
    const auto source = pathOf("source");
    ASSERT_NO_FATAL_FAILURE(makeCatalogue(source, false));
    const auto db = disk.getFolder().getChildFile("db").getFullPathName().toStdString();
    ASSERT_NO_FATAL_FAILURE(copyFolder(source, db));
    // Fill what is left of the disk.
    {
        const auto filler = disk.getFolder().getChildFile("filler").getFullPathName().toStdString();
        std::FILE* f = std::fopen(filler.c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'x');
        // Flushing after every block hands it to the system at once. Otherwise a full disk could
        // stay hidden in the stdio buffer.
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0)
        {
        }
        std::fclose(f);
    }
    // Read after the disk is full and before the server starts, so any difference at the end comes
    // from the refused start.
    const auto before = readAll(db + "/docserver.sqlite");

    ServerProcess server;
    if (server.startAndWait(db, ServerProcess::freePort(), logOf("full")) || server.waitUntilListening(20000))
    {
        // It may open on a full disk: then it serves the catalogue whole.
        EXPECT_TRUE(servesEveryDocument(server));
        return;
    }
    ASSERT_EQ(server.waitForExit(30000), damagedFolderStatus) << server.output();
    EXPECT_NE(server.output().find(db), std::string::npos) << server.output();
    EXPECT_NE(server.output().find("No space left on device"), std::string::npos) << server.output();
    // A refused start must leave the storage file the same byte for byte, so that the catalogue
    // can be opened once there is room.
    EXPECT_EQ(readAll(db + "/docserver.sqlite"), before);
}
} // namespace
} // namespace docserver::test

namespace docserver::test {
namespace {
// One server goes through the whole course: it inserts until the disk is full, is refused twice,
// gets space back and writes again. It is then killed, and a second server on the same folder must
// show every acknowledged document.
TEST_F(DamagedFolderTest, AFullDiskRefusesWritesKeepsWhatIsStoredAndTakesWritesAgainOnceSpaceIsFreed)
{
    harkwell::test::SmallDisk disk(3072);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why();
    const auto db = disk.getFolder().getChildFile("db").getFullPathName().toStdString();
    ::mkdir(db.c_str(), 0755);
    // Room taken up front, to give back later.
    const auto filler = disk.getFolder().getChildFile("filler").getFullPathName().toStdString();
    {
        std::FILE* f = std::fopen(filler.c_str(), "w");
        ASSERT_NE(f, nullptr);
        const std::string block(1024 * 1024, 'x');
        std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }

    const int port = ServerProcess::freePort();
    // The numbers of the acknowledged inserts. Each command carries one document, so this list is
    // exactly what the server has promised to keep.
    std::vector<int> stored;
    std::string refusal;
    {
        // The block ends the life of the first server and its client before another server opens
        // the same folder and port.
        ServerProcess server;
        ASSERT_TRUE(server.startAndWait(db, port, logOf("full")));
        Client client(server.uri());
        Doc reply;
        ASSERT_TRUE(client.command("t", R"({"createIndexes": "c", "indexes": [{"key": {"name": 1}, "name": "name_1"}]})", reply));
        // Names have at least 2128 characters, so 5000 inserts would bring over 10 MB. The limit
        // only keeps the loop from running on if no refusal comes.
        for (int i = 0; i < 5000 && refusal.empty(); ++i)
        {
            const std::string insert = R"({"insert": "c", "documents": [{"_id": )" + std::to_string(i) + R"(, "name": ")" + nameOf(i) + std::string(2000, 'p') + R"("}]})";
            bson_error_t error;
            const bool ok = client.command("t", insert, reply, &error);
            // A command can succeed while its reply reports that the document was not written, so
            // an insert counts as acknowledged only when neither error field is present.
            if (ok && !hasPath(reply.get(), "writeErrors") && !hasPath(reply.get(), "writeConcernError"))
                stored.push_back(i);
            else
                refusal = reply.str() + " / " + error.message;
        }
        ASSERT_FALSE(refusal.empty()) << "the disk never filled";
        EXPECT_NE(refusal.find("No space left on device: the disk that holds " + db + " is full"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("14031"), std::string::npos) << refusal;
        // With more than ten stored, the first, middle and last samples read back at the end are
        // three different documents.
        ASSERT_GT(stored.size(), 10u);

        // Still full: refused again, and what was stored reads back whole.
        EXPECT_FALSE(client.command("t", R"({"insert": "c", "documents": [{"_id": -1, "name": ")" + std::string(4000, 'q') + R"("}]})", reply) && !hasPath(reply.get(), "writeErrors"));
        // An equal count shows that neither refused insert left a document behind.
        ASSERT_TRUE(client.command("t", R"({"count": "c"})", reply));
        EXPECT_EQ(number(reply.get(), "n"), stored.size()) << reply.str();

        // Space freed: writes are taken again by the same server.
        ASSERT_EQ(::unlink(filler.c_str()), 0);
        ASSERT_TRUE(client.command("t", R"({"insert": "c", "documents": [{"_id": -2, "name": "after"}]})", reply)) << reply.str();
        EXPECT_FALSE(hasPath(reply.get(), "writeErrors")) << reply.str();
        // SIGKILL gives the server no chance to write anything out at the end, so the restart
        // depends on what was already kept when each insert was acknowledged.
        server.signal(SIGKILL);
        server.waitForExit(10000);
    }

    // Nothing acknowledged was lost.
    ServerProcess again;
    ASSERT_TRUE(again.startAndWait(db, port, logOf("again"))) << again.output();
    Client client(again.uri());
    Doc reply;
    ASSERT_TRUE(client.command("t", R"({"count": "c"})", reply));
    // The one extra is the document with _id -2, taken after space was freed: 500 stored inserts
    // would give 501.
    EXPECT_EQ(number(reply.get(), "n"), stored.size() + 1) << reply.str();
    for (int i : {stored.front(), stored[stored.size() / 2], stored.back()})
    {
        ASSERT_TRUE(client.command("t", R"({"find": "c", "filter": {"_id": )" + std::to_string(i) + "}}", reply));
        // The full name is compared, with its 2000 letters of padding, so a document cut short
        // would show.
        EXPECT_EQ(text(reply.get(), "cursor.firstBatch.0.name"), nameOf(i) + std::string(2000, 'p'));
    }
}
} // namespace
} // namespace docserver::test
