// The server program as the application starts it: command line, exit
// statuses, data-folder lock, log file, shutdown and crash durability.

#include "ServerProcess.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace docserver::test {
namespace {
// Fixture whose server tests share one layout: an empty data folder and a log file next to it,
// both inside a temporary folder made for that one test. The servers are locals of the test
// bodies, so they are destroyed before the folder is.
class ServerProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no test sees the paths below
        // unset.
        if (std::getenv("DOCSERVER_TEST_URI") != nullptr)
            GTEST_SKIP() << "process tests need the own server";
        dbPath = folder.getChildFile("db").getFullPathName().toStdString();
        // The folder has to exist before a server starts: a missing one ends the server with
        // status 100, as a test below expects.
        folder.getChildFile("db").createDirectory();
        logPath = folder.getChildFile("mongo.log").getFullPathName().toStdString();
    }

    // Gives an empty string for a file that can't be opened, so a missing file and an empty one
    // look the same to the caller. It streams to the end rather than asking for a size, which also
    // suits the /proc and /sys files read below.
    static std::string readAll(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Counts occurrences that don't overlap. `what` must not be empty, because the search moves on
    // by its length.
    static size_t countOf(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }

    /** Inserts {_id: i, v: i} for i in [from, to) into t.c, a thousand a
        command, each with a string `pad` when one is given. */
    static bool insertNumbered(Client& client, int from, int to, const std::string& pad = {})
    {
        Doc reply;
        // The last command takes what is left: 60000 to 60700 is a single one with 700 documents.
        // A failed command ends the loop, and the batches before it stay inserted.
        for (int first = from; first < to; first += 1000)
        {
            std::string docs;
            for (int i = first; i < std::min(to, first + 1000); ++i)
                docs += (i > first ? "," : "") + std::string(R"({"_id": )") + std::to_string(i) + R"(, "v": )" + std::to_string(i) + (pad.empty() ? "" : R"(, "pad": ")" + pad + "\"") + "}";
            if (!client.command("t", R"({"insert": "c", "documents": [)" + docs + "]}", reply))
                return false;
        }
        return true;
    }

    harkwell::test::TemporaryFolder folder;
    std::string dbPath, logPath;
};

TEST_F(ServerProcessTest, RefusesUnknownOrUnsafeOptionsWithAMessage)
{
    // "DB" stands in for the data folder, whose path is known once SetUp has run. Each case puts
    // the option under test last, so args.back() can name the case in a failure.
    const std::vector<std::vector<std::string>> cases = {
        {"--dbpath", "DB", "--nosuchflag"},
        {"--dbpath", "DB", "--port"},
        {"--dbpath", "DB", "--port", "notaport"},
        {"--dbpath", "DB", "--bind_ip", "0.0.0.0"},
        {"--dbpath", "DB", "--bind_ip_all"},
        {"--dbpath", "DB", "--setParameter", "enableTestCommands=2"},
        {"--dbpath", "DB", "--setParameter", "noSuchParameter=1"},
    };
    // Taken by value, since the placeholder is replaced in the copy and the table is const.
    for (auto args : cases)
    {
        for (auto& a : args)
            if (a == "DB")
                a = dbPath;
        std::vector<std::string> argv{ServerProcess::executable()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string output;
        const int status = runProgram(argv, output);
        EXPECT_NE(status, 0) << args.back();
        // 100 is the status for a data folder that can't be used. Getting it here would mean the
        // server went past its options and failed on the folder instead.
        EXPECT_NE(status, 100) << args.back();
        EXPECT_FALSE(output.empty()) << args.back();
    }
}

TEST_F(ServerProcessTest, ExitsWith100WhenAnotherServerHoldsTheFolderAndLeavesItIntact)
{
    ServerProcess first;
    ASSERT_TRUE(first.startAndWait(dbPath, ServerProcess::freePort(), logPath));
    {
        // The block closes this client before the second server is started.
        Client client(first.uri());
        Doc reply;
        ASSERT_TRUE(client.command("t", R"({"insert": "c", "documents": [{"_id": 1, "v": "kept"}]})", reply));
    }

    ServerProcess second;
    // The same folder but a port of its own, so the folder is the one thing the two can collide
    // on; a taken port would give 48 instead.
    second.start({"--dbpath", dbPath, "--port", std::to_string(ServerProcess::freePort()), "--logpath", logPath});
    EXPECT_EQ(second.waitForExit(10000), 100);
    // Both servers write to the same log, and it is read after the second has exited, so its last
    // words are in it.
    EXPECT_NE(readAll(logPath).find("Another mongod instance is already running"), std::string::npos);

    // The first server still serves the same data.
    Client client(first.uri());
    Doc reply;
    ASSERT_TRUE(client.command("t", R"({"count": "c"})", reply));
    EXPECT_EQ(number(reply.get(), "n"), 1);
}

TEST_F(ServerProcessTest, ExitsWith100WhenTheDataFolderIsMissing)
{
    ServerProcess server;
    // The parent exists and just the last folder is missing, which shows that the server doesn't
    // create its data folder by itself.
    server.start({"--dbpath", dbPath + "/missing", "--port", std::to_string(ServerProcess::freePort()), "--logpath", logPath});
    EXPECT_EQ(server.waitForExit(10000), 100);
}

TEST_F(ServerProcessTest, ExitsWith48WhenThePortIsTaken)
{
    ServerProcess first;
    const int port = ServerProcess::freePort();
    ASSERT_TRUE(first.startAndWait(dbPath, port, logPath));

    harkwell::test::TemporaryFolder other;
    ServerProcess second;
    // A separate data folder keeps the folder lock out of this: with a shared one the status could
    // be 100 before the port matters.
    second.start({"--dbpath", other.get().getFullPathName().toStdString(), "--port", std::to_string(port),
                  "--bind_ip", "127.0.0.1", "--logpath", logPath});
    EXPECT_EQ(second.waitForExit(10000), 48);
    EXPECT_TRUE(first.running());
}

// A test's server that lost its port to another process's server must not
// take that server for its own: the tests would talk to a server that goes
// away with the other process.
TEST_F(ServerProcessTest, AServerThatLostItsPortIsNotTakenForTheOneListeningThere)
{
    ServerProcess first;
    ASSERT_TRUE(first.startAndWait(dbPath, ServerProcess::freePort(), logPath));

    harkwell::test::TemporaryFolder other;
    ServerProcess second;
    // Something does answer on this port, namely the first server, so an answer alone must not
    // count as a successful start.
    EXPECT_FALSE(second.startAndWait(other.get().getFullPathName().toStdString(), first.port(), logPath + ".second"));
    // The status can still be fetched after startAndWait has failed, and it tells a lost port from
    // other failures.
    EXPECT_EQ(second.waitForExit(10000), 48);
    EXPECT_TRUE(first.running());

    // Ports handed out are below the range of outgoing connections' ports.
    for (int i = 0; i < 20; ++i)
    {
        const int port = ServerProcess::freePort();
        // Ports under 1024 are privileged on Linux, and outgoing connections get theirs from 32768
        // upwards by default. A port from that upper range could be taken by some connection
        // between being handed out and being used.
        EXPECT_GE(port, 1024);
        EXPECT_LT(port, 32768);
    }
}

TEST_F(ServerProcessTest, StopsCleanlyOnSigtermAndOnTheShutdownCommandAndReleasesTheFolder)
{
    // Both rounds use the same data folder, so the second can start only if the first stop
    // released it.
    for (int round = 0; round < 2; ++round)
    {
        ServerProcess server;
        ASSERT_TRUE(server.startAndWait(dbPath, ServerProcess::freePort(), logPath));
        if (round == 0)
        {
            server.signal(SIGTERM);
        }
        else
        {
            Client client(server.uri());
            Doc reply;
            // The result is left unchecked, as the exit status below decides whether the shutdown
            // worked.
            client.command("admin", R"({"shutdown": 1})", reply);
        }
        EXPECT_EQ(server.waitForExit(10000), 0) << "round " << round;
        // The struct keyword is needed because stat is also the name of the function called below.
        struct stat info
        {
        };
        // The lock file stays after a stop, and its size is what tells a clean one. ASSERT,
        // because without the file there would be no size to check.
        ASSERT_EQ(::stat((dbPath + "/mongod.lock").c_str(), &info), 0);
        EXPECT_EQ(info.st_size, 0) << "a clean stop empties the lock file";
    }
}

TEST_F(ServerProcessTest, AcknowledgedWritesSurviveKill9)
{
    const int port = ServerProcess::freePort();
    {
        ServerProcess server;
        ASSERT_TRUE(server.startAndWait(dbPath, port, logPath));
        Client client(server.uri());
        Doc reply;
        ASSERT_TRUE(client.command("lib", R"({"createIndexes": "sounds", "indexes": [{"key": {"name": 1}, "name": "name_1", "unique": true}]})", reply));
        // Writes 1000 documents with unique names s0 to s999, while n runs from 0 to 49 in every
        // batch. Each value of n therefore occurs 20 times, which the counts after the restart
        // build on.
        for (int batch = 0; batch < 20; ++batch)
        {
            std::string docs;
            for (int i = 0; i < 50; ++i)
                docs += std::string(docs.empty() ? "" : ",") + R"({"name": "s)" + std::to_string(batch * 50 + i) + R"(", "n": )" + std::to_string(i) + "}";
            ASSERT_TRUE(client.command("lib", R"({"insert": "sounds", "documents": [)" + docs + "]}", reply)) << reply.str();
        }
        ASSERT_TRUE(client.command("lib", R"({"update": "sounds", "updates": [{"q": {"n": 7}, "u": {"$set": {"seven": true}}, "multi": true}]})", reply));
        ASSERT_TRUE(client.command("lib", R"({"delete": "sounds", "deletes": [{"q": {"n": 9}, "limit": 0}]})", reply));
        // A collection without documents leaves no data to find it by, so its database shows up
        // after the restart only if the creation itself was kept.
        ASSERT_TRUE(client.command("other", R"({"create": "empty"})", reply));
        // SIGKILL can't be caught, so no shutdown code runs and the restart has just what was
        // stored by the time each command was answered.
        server.signal(SIGKILL);
        // waitForExit reports death by a signal as -2 minus the signal's number, here -2 - 9 =
        // -11, which keeps it apart from ordinary exit statuses.
        EXPECT_EQ(server.waitForExit(10000), -2 - SIGKILL);
    }

    ServerProcess restarted;
    ASSERT_TRUE(restarted.startAndWait(dbPath, port, logPath)) << restarted.output();
    Client client(restarted.uri());
    Doc reply;
    ASSERT_TRUE(client.command("lib", R"({"count": "sounds"})", reply));
    // 1000 inserted less the 20 with n = 9.
    EXPECT_EQ(number(reply.get(), "n"), 980);
    ASSERT_TRUE(client.command("lib", R"({"count": "sounds", "query": {"seven": true}})", reply));
    // One document with n = 7 from each of the 20 batches.
    EXPECT_EQ(number(reply.get(), "n"), 20);
    ASSERT_TRUE(client.command("lib", R"({"listIndexes": "sounds"})", reply));
    EXPECT_NE(reply.str().find("name_1"), std::string::npos);
    ASSERT_TRUE(client.command("admin", R"({"listDatabases": 1, "nameOnly": true})", reply));
    EXPECT_NE(reply.str().find("\"other\""), std::string::npos);
    // The unique index is back and enforced.
    bson_error_t error;
    // s1 was written with n = 1, so neither the update nor the delete touched it and its name is
    // still taken. A refusal may come as a failed command or as writeErrors in a successful reply,
    // and both count.
    EXPECT_FALSE(client.command("lib", R"({"insert": "sounds", "documents": [{"name": "s1"}]})", reply, &error) && !hasPath(reply.get(), "writeErrors"));
}

TEST_F(ServerProcessTest, ALargeCollectionIsReadAtStartWithTheChangesStillInTheLog)
{
    // enough documents for several readers, each taking several rowid ranges
    const int count = 60000, added = 700;
    // Makes each document bigger, so that the collection covers many more pages: the padding alone
    // comes to 7.2 MB.
    const std::string pad(120, 'x');
    const int port = ServerProcess::freePort();
    {
        // a clean stop: every page is in the database file
        ServerProcess server;
        ASSERT_TRUE(server.startAndWait(dbPath, port, logPath));
        Client client(server.uri());
        ASSERT_TRUE(insertNumbered(client, 0, count, pad));
        Doc reply;
        ASSERT_TRUE(client.command("admin", R"({"shutdown": 1})", reply));
        // Waits longer than the tests with little data do, as this stop has a large collection to
        // finish with.
        EXPECT_EQ(server.waitForExit(30000), 0);
    }
    {
        // changed pages all through the file, and new ones past its end, left
        // in the log: the next start must read them there, not the file's
        ServerProcess server;
        ASSERT_TRUE(server.startAndWait(dbPath, port, logPath)) << server.output();
        Client client(server.uri());
        Doc reply;
        ASSERT_TRUE(client.command("t", R"({"update": "c", "updates": [{"q": {"v": {"$mod": [7, 0]}}, "u": {"$set": {"v": -1}}, "multi": true}]})", reply));
        // Counts the multiples of 7 from 0 to 59999, with 0 included: (60000 + 6) / 7 = 8572 in
        // integer division.
        EXPECT_EQ(number(reply.get(), "nModified"), (count + 6) / 7);
        // This has to follow the update: the new values, 60000 to 60699, also contain multiples of
        // 7, which must keep their v for the counts below to hold.
        ASSERT_TRUE(insertNumbered(client, count, count + added, pad));
        server.signal(SIGKILL);
        EXPECT_EQ(server.waitForExit(10000), -2 - SIGKILL);
    }
    ServerProcess restarted;
    ASSERT_TRUE(restarted.startAndWait(dbPath, port, logPath)) << restarted.output();
    Client client(restarted.uri());
    Doc reply;
    ASSERT_TRUE(client.command("t", R"({"count": "c"})", reply));
    EXPECT_EQ(number(reply.get(), "n"), count + added);
    ASSERT_TRUE(client.command("t", R"({"count": "c", "query": {"v": -1}})", reply));
    // An old page read from the database file would bring back original values, and fewer than
    // 8572 documents would have -1.
    EXPECT_EQ(number(reply.get(), "n"), (count + 6) / 7);
    ASSERT_TRUE(client.command("t", R"({"count": "c", "query": {"v": {"$gte": 0}}})", reply));
    // The remaining 60700 - 8572 = 52128 documents. Together with the count before, this shows
    // that each document has either its old value or the new one.
    EXPECT_EQ(number(reply.get(), "n"), count + added - (count + 6) / 7);
    // The last document inserted lies in the part that was added after the clean stop.
    ASSERT_TRUE(client.command("t", R"({"find": "c", "filter": {"_id": )" + std::to_string(count + added - 1) + "}}", reply));
    EXPECT_EQ(number(reply.get(), "cursor.firstBatch.0.v"), count + added - 1);
}

TEST_F(ServerProcessTest, ACollectionWithFewDocumentsOverAWideRowidSpanIsReadWholeAtStart)
{
    // the readers are counted from the rowid span: most of their ranges are empty here
    const int port = ServerProcess::freePort();
    {
        ServerProcess server;
        ASSERT_TRUE(server.startAndWait(dbPath, port, logPath));
        Client client(server.uri());
        ASSERT_TRUE(insertNumbered(client, 0, 50000));
        Doc reply;
        // Keeps the documents whose v leaves 999 when divided by 1000, that is 999, 1999 and so on
        // up to 49999. One in each thousand survives, so the 50 that remain are spread over the
        // whole inserted range.
        ASSERT_TRUE(client.command("t", R"({"delete": "c", "deletes": [{"q": {"v": {"$not": {"$mod": [1000, 999]}}}, "limit": 0}]})", reply));
        EXPECT_EQ(number(reply.get(), "n"), 50000 - 50);
        ASSERT_TRUE(client.command("admin", R"({"shutdown": 1})", reply));
        EXPECT_EQ(server.waitForExit(30000), 0);
    }
    ServerProcess restarted;
    ASSERT_TRUE(restarted.startAndWait(dbPath, port, logPath)) << restarted.output();
    Client client(restarted.uri());
    Doc reply;
    ASSERT_TRUE(client.command("t", R"({"count": "c"})", reply));
    EXPECT_EQ(number(reply.get(), "n"), 50);
    // The total alone would also fit 50 wrong documents; the same condition as in the delete shows
    // that the right ones were read.
    ASSERT_TRUE(client.command("t", R"({"count": "c", "query": {"v": {"$mod": [1000, 999]}}})", reply));
    EXPECT_EQ(number(reply.get(), "n"), 50);
}

TEST_F(ServerProcessTest, AStopSavesAnIndexImageTheNextStartRestores)
{
    ServerProcess server;
    ASSERT_TRUE(server.startAndWait(dbPath, ServerProcess::freePort(), logPath));
    {
        // The block closes this client before the server is told to stop.
        Client client(server.uri());
        Doc reply;
        ASSERT_TRUE(client.command("t", R"({"createIndexes": "c", "indexes": [{"key": {"v": 1}, "name": "v_1", "unique": true}]})", reply));
        // enough documents to be worth an image
        for (int batch = 0; batch < 11; ++batch)
        {
            std::string docs;
            for (int i = 0; i < 1000; ++i)
                docs += (i > 0 ? "," : "") + std::string("{\"v\": ") + std::to_string(batch * 1000 + i) + "}";
            ASSERT_TRUE(client.command("t", R"({"insert": "c", "documents": [)" + docs + "]}", reply));
        }
    }
    server.signal(SIGTERM);
    // ASSERT, because the image and the second start both depend on this stop having finished.
    ASSERT_EQ(server.waitForExit(30000), 0);
    struct stat info
    {
    };
    EXPECT_EQ(::stat((dbPath + "/index-image.sqlite").c_str(), &info), 0);

    ServerProcess again;
    ASSERT_TRUE(again.startAndWait(dbPath, ServerProcess::freePort(), logPath));
    Client client(again.uri());
    Doc reply;
    ASSERT_TRUE(client.command("t", R"({"count": "c", "query": {"v": {"$gte": 10990}}})", reply));
    // 11 batches of 1000 give v from 0 to 10999, so 10990 to 10999 match.
    EXPECT_EQ(number(reply.get(), "n"), 10);
    // the unique index came back with its keys
    ASSERT_TRUE(client.command("t", R"({"insert": "c", "documents": [{"v": 5}]})", reply));
    // 11000 is MongoDB's code for a duplicate key. The command itself succeeds, and the refusal is
    // in the reply's writeErrors.
    EXPECT_EQ(number(reply.get(), "writeErrors.0.code"), 11000);
    // Indexes built anew from the documents would pass the checks above as well, so the log has to
    // show where they came from.
    EXPECT_NE(readAll(logPath).find("Indexes restored from the index image"), std::string::npos);
    // A change after the image is logged: the stop keeps the image as it is
    // and the next start restores it with the change applied.
    ASSERT_TRUE(client.command("t", R"({"insert": "c", "documents": [{"v": 20000}]})", reply));
    ASSERT_EQ(::stat((dbPath + "/index-image.sqlite").c_str(), &info), 0);
    // The inode would change if a new file replaced the image, and the modification time if the
    // image were rewritten in place. Both are taken before the stop and compared after it.
    const auto imageInode = info.st_ino;
    const auto imageChanged = info.st_mtim;
    again.signal(SIGTERM);
    EXPECT_EQ(again.waitForExit(30000), 0);
    ASSERT_EQ(::stat((dbPath + "/index-image.sqlite").c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, imageInode);
    EXPECT_EQ(info.st_mtim.tv_sec, imageChanged.tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, imageChanged.tv_nsec);
    EXPECT_NE(readAll(logPath).find("The index image serves the next start"), std::string::npos);

    // The log is appended to over all three runs and already holds this line from the second
    // start, so the third is checked by the increase and not by mere presence.
    const auto restoredBefore = countOf(readAll(logPath), "Indexes restored from the index image");
    ServerProcess third;
    ASSERT_TRUE(third.startAndWait(dbPath, ServerProcess::freePort(), logPath));
    Client thirdClient(third.uri());
    ASSERT_TRUE(thirdClient.command("t", R"({"insert": "c", "documents": [{"v": 20000}]})", reply));
    // 20000 was inserted after the image was saved, so this refusal shows that the change reached
    // the restored unique index.
    EXPECT_EQ(number(reply.get(), "writeErrors.0.code"), 11000);
    ASSERT_TRUE(thirdClient.command("t", R"({"count": "c", "query": {"v": {"$gte": 10990}}})", reply));
    // The ten from before and 20000.
    EXPECT_EQ(number(reply.get(), "n"), 11);
    // (the server logs it before it answers its first command)
    EXPECT_EQ(countOf(readAll(logPath), "Indexes restored from the index image"), restoredBefore + 1) << readAll(logPath);
    third.signal(SIGTERM);
    EXPECT_EQ(third.waitForExit(30000), 0);
}

TEST_F(ServerProcessTest, AppendsToTheLogAndLogRotateRenamesIt)
{
    {
        // The block closes the stream, so the line is in the file before the server opens it.
        std::ofstream existing(logPath);
        existing << "earlier line\n";
    }
    ServerProcess server;
    ASSERT_TRUE(server.startAndWait(dbPath, ServerProcess::freePort(), logPath));
    Client client(server.uri());
    Doc reply;
    ASSERT_TRUE(client.command("admin", R"({"ping": 1})", reply));
    const std::string before = readAll(logPath);
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(before.rfind("earlier line\n", 0), 0u) << "the log is appended to";
    EXPECT_NE(before.find("Waiting for connections"), std::string::npos);

    ASSERT_TRUE(client.command("admin", R"({"logRotate": 1})", reply)) << reply.str();
    int rotated = 0;
    // The pattern needs a dot and a suffix after the name, so the current log is not among the
    // matches.
    for (const auto& entry : folder.get().findChildFiles(juce::File::findFiles, false, "mongo.log.*"))
    {
        ++rotated;
        // The old first line shows that the rotated file is the former log itself, with its
        // contents.
        EXPECT_TRUE(entry.loadFileAsString().startsWith("earlier line"));
    }
    EXPECT_EQ(rotated, 1);
    // The server must go on answering after it has switched log files.
    ASSERT_TRUE(client.command("admin", R"({"ping": 1})", reply));
    server.signal(SIGTERM);
    EXPECT_EQ(server.waitForExit(10000), 0);
    EXPECT_FALSE(readAll(logPath).empty()) << "the fresh log is written to";
}

TEST_F(ServerProcessTest, ThreadHeapsAreHugePagedThroughout)
{
    // glibc asks for huge pages only when the kernel gives them to memory that asks
    const std::string mode = readAll("/sys/kernel/mm/transparent_hugepage/enabled");
    if (mode.find("[madvise]") == std::string::npos && mode.find("[always]") == std::string::npos)
        GTEST_SKIP() << "transparent huge pages are off";

    ServerProcess server;
    ASSERT_TRUE(server.startAndWait(dbPath, ServerProcess::freePort(), logPath));
    // connections open at the same time: their threads get heaps made after start-up
    std::vector<std::unique_ptr<Client>> clients;
    for (int c = 0; c < 4; ++c)
    {
        // Held in the vector until the test ends, so the connections are still open while the
        // mappings are read.
        clients.push_back(std::make_unique<Client>(server.uri()));
        Doc reply;
        ASSERT_TRUE(clients.back()->command("t", R"({"insert": "c", "documents": [{"v": )" + std::to_string(c) + "}]}", reply));
    }
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer (scripts/tsan.sh) the server's memory comes from
    // the sanitizer's own allocator and its shadow mappings, not from glibc's
    // per-thread heaps: there are none to look at, and the large anonymous
    // mappings found are the sanitizer's.
    GTEST_SKIP() << "the heaps are the sanitizer's under ThreadSanitizer";
#endif

    // One mapping of the server process: the range from start up to but not including end, and
    // what the heap search below needs to know of it.
    struct Mapping
    {
        uint64_t start = 0, end = 0;
        bool anonymous = false, readWrite = false, huge = false;
    };
    std::vector<Mapping> mappings;
    // The server must still be running here, since its smaps file goes away with the process.
    std::istringstream smaps(readAll("/proc/" + std::to_string(server.processId()) + "/smaps"));
    for (std::string line; std::getline(smaps, line);)
    {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range;
        // A mapping's VmFlags line comes after its address line, so the flags belong to the
        // mapping added last. The flag hg says that huge pages were asked for; the added spaces
        // make it match as a whole word, even at the end of the line.
        if (range == "VmFlags:")
        {
            if (!mappings.empty())
                mappings.back().huge = (" " + line + " ").find(" hg ") != std::string::npos;
            continue;
        }
        // An address line starts with a range such as 7f0000000000-7f0000021000. The detail lines
        // start with a name and a colon, such as Rss:, and are passed over.
        const auto dash = range.find('-');
        if (dash == std::string::npos || range.find(':') != std::string::npos)
            continue;
        // For anonymous memory the line ends after the inode, which leaves path empty. Names in
        // brackets such as [heap] or [stack] fill it, so those mappings don't count as anonymous.
        fields >> perms >> offset >> device >> inode >> path;
        Mapping m;
        m.start = std::stoull(range.substr(0, dash), nullptr, 16);
        m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        m.anonymous = path.empty();
        m.readWrite = perms.compare(0, 2, "rw") == 0;
        mappings.push_back(m);
    }

    // A thread's heap is an anonymous 64 MiB reservation at a 64 MiB
    // boundary, used from its start. All of it asks for huge pages; a part
    // that does not (a tail the heap grows into later) would be backed by
    // 4 KiB pages once used.
    constexpr uint64_t heapBytes = 64ull * 1024 * 1024;
    int heaps = 0;
    for (size_t i = 0; i < mappings.size(); ++i)
    {
        const auto& first = mappings[i];
        if (!first.anonymous || !first.readWrite || first.start % heapBytes != 0)
            continue;
        size_t last = i;
        // A heap shows up as several mappings, because the used part is readable and writable and
        // the reserved rest is not. Neighbours without a gap are joined until they cover 64 MiB,
        // whatever their access rights; the last may reach past that, as the kernel merges like
        // mappings.
        while (last + 1 < mappings.size() && mappings[last].end < first.start + heapBytes && mappings[last + 1].start == mappings[last].end && mappings[last + 1].anonymous)
            ++last;
        // The run ended at a gap or a named mapping before 64 MiB, so it is no heap reservation.
        if (mappings[last].end < first.start + heapBytes)
            continue;
        ++heaps;
        // Checks the reserved rest as well as the used part.
        for (size_t j = i; j <= last; ++j)
            EXPECT_TRUE(mappings[j].huge) << std::hex << "heap at " << first.start << ": " << mappings[j].start << "-" << mappings[j].end;
    }
    // With no heap found, the loop would have checked nothing and the test would pass without
    // meaning.
    EXPECT_GT(heaps, 0);
}
} // namespace
} // namespace docserver::test
