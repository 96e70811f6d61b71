// Writes held for a file-copy backup: {fsync: 1, lock: true} keeps every
// writer out (on any connection) until fsyncUnlock, while reads go on, so
// that a copy of the data folder taken meanwhile opens as a server holding
// exactly the writes acknowledged before the lock.

#include "DriverTestBase.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace docserver::test {
namespace {
// Each test starts its own server process on a temporary folder and talks to it over several
// client connections, because a hold taken on one connection has to stop writers on the others.
// Writers run on their own threads, since an insert sent during a hold does not return until the
// hold ends. The tests therefore follow one order: take the hold, observe from a connection that
// does not write, release it, then join the writer.
class FsyncLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so no server is started when
        // the variable is set.
        if (std::getenv("DOCSERVER_TEST_URI") != nullptr)
            GTEST_SKIP() << "these tests hold every write of the server";
        folder.getChildFile("db").createDirectory();
    }

    std::string path(const char* name) const { return folder.getChildFile(name).getFullPathName().toStdString(); }

    std::unique_ptr<ServerProcess> startServer(const std::string& dbPath)
    {
        // Each attempt asks for a new port and builds a new process object, so a start lost to a
        // port taken in the meantime costs one attempt and not the test. After five failures the
        // caller gets null, which is why each caller asserts on the result before using it.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            auto server = std::make_unique<ServerProcess>();
            if (server->startAndWait(dbPath, ServerProcess::freePort(), dbPath + ".log", {}))
                return server;
        }
        ADD_FAILURE() << "mongod did not start";
        return nullptr;
    }

    static double count(Client& client, const char* db = "backup")
    {
        Doc reply;
        // The function returns a value, so it can only use the non-fatal check; a failed count
        // still goes on to read n from the reply.
        EXPECT_TRUE(client.command(db, R"({"count": "sounds"})", reply)) << reply.str();
        return number(reply.get(), "n");
    }

    harkwell::test::TemporaryFolder folder;
};

/** Inserts one document after another on its own connection until told to
    stop; counts the acknowledged ones. */
struct Writer
{
    // The uri is captured by value because the thread may outlive the constructor's argument.
    explicit Writer(const std::string& uri)
        : thread([this, uri] {
              Client client(uri);
              // The number goes into both _id and filePath, so no insert collides with an earlier
              // one under the unique index, and the first document has the path /sounds/0.wav,
              // which the copy test inserts again later.
              for (int i = 0; !stop; ++i)
              {
                  Doc reply;
                  if (client.command("backup", R"({"insert": "sounds", "documents": [{"_id": )" + std::to_string(i) + R"(, "filePath": "/sounds/)" + std::to_string(i) + R"(.wav"}]})",
                                     reply) &&
                      number(reply.get(), "n") == 1)
                      ++acknowledged;
              }
          })
    {
    }
    // The flag is read only between inserts, so the join lasts until the insert in flight has been
    // answered.
    ~Writer()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> stop{false};
    std::atomic<int> acknowledged{0};
    // Declared last on purpose: members are initialised in this order, and the thread reads stop
    // and acknowledged as soon as it starts.
    std::thread thread;
};
} // namespace

TEST_F(FsyncLockTest, HeldWritesWaitForTheLastUnlockWhileReadsGoOn)
{
    auto server = startServer(path("db"));
    ASSERT_NE(server, nullptr);
    Client admin(server->uri());
    Client reader(server->uri());
    Doc reply;
    // One document before the hold gives the later counts a known start: 1 while held, 2 once the
    // waiting insert has landed.
    ASSERT_TRUE(reader.command("backup", R"({"insert": "sounds", "documents": [{"_id": -1}]})", reply)) << reply.str();

    ASSERT_TRUE(admin.command("admin", R"({"fsync": 1, "lock": true})", reply)) << reply.str();
    EXPECT_EQ(number(reply.get(), "lockCount"), 1);
    EXPECT_EQ(text(reply.get(), "info"), "now locked against writes, use db.fsyncUnlock() to unlock");
    ASSERT_TRUE(admin.command("admin", R"({"fsync": 1, "lock": true})", reply)) << reply.str();
    EXPECT_EQ(number(reply.get(), "lockCount"), 2) << "holds nest";

    std::atomic<bool> written{false};
    std::thread writer([&] {
        Client client(server->uri());
        Doc answer;
        EXPECT_TRUE(client.command("backup", R"({"insert": "sounds", "documents": [{"_id": 1}]})", answer)) << answer.str();
        written = true;
    });

    EXPECT_EQ(count(reader), 1) << "reads are served while writes are held";
    // That nothing happens can only be shown by waiting; the pause gives the other thread time to
    // connect, send its insert and, if the hold leaked, have it answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(written.load()) << "a write went through the hold";

    ASSERT_TRUE(admin.command("admin", R"({"fsyncUnlock": 1})", reply)) << reply.str();
    EXPECT_EQ(number(reply.get(), "lockCount"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(written.load()) << "one unlock of two ended the hold";

    // The last unlock may come on another connection than the locks.
    ASSERT_TRUE(reader.command("admin", R"({"fsyncUnlock": 1})", reply)) << reply.str();
    EXPECT_EQ(number(reply.get(), "lockCount"), 0);
    EXPECT_EQ(text(reply.get(), "info"), "fsyncUnlock completed");
    // Joining first makes the flag final, so the check below needs no further pause.
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(count(reader), 2);
}

TEST_F(FsyncLockTest, AFolderCopiedUnderTheHoldOpensWithTheWritesAcknowledgedBeforeIt)
{
    auto server = startServer(path("db"));
    ASSERT_NE(server, nullptr);
    Client admin(server->uri());
    Doc reply;
    ASSERT_TRUE(admin.command("backup", R"({"createIndexes": "sounds", "indexes": [{"key": {"filePath": 1}, "name": "filePath_1", "unique": true}]})", reply))
        << reply.str();

    double atLock = 0;
    {
        Writer writer(server->uri());
        // Waits for a real number of writes, so that the hold falls in the middle of a running
        // stream and the copy has data to prove itself with.
        while (writer.acknowledged < 200)
            std::this_thread::yield();

        ASSERT_TRUE(admin.command("admin", R"({"fsync": 1, "lock": true})", reply)) << reply.str();
        // Asked of the server after the lock, not taken from the writer's counter: an insert can
        // be applied before the hold while its reply has not been counted yet. That same insert is
        // why the counter may still rise by one below.
        atLock = count(admin);
        const int acknowledgedAtLock = writer.acknowledged;
        std::filesystem::copy(path("db"), path("copy"), std::filesystem::copy_options::recursive);
        EXPECT_EQ(count(admin), atLock) << "no write landed during the copy";
        EXPECT_LE(writer.acknowledged - acknowledgedAtLock, 1) << "at most the write in flight at the lock is answered";
        ASSERT_TRUE(admin.command("admin", R"({"fsyncUnlock": 1})", reply)) << reply.str();

        // Fifty further acknowledgements show that the stream resumed, not merely that the one
        // blocked insert was released. Leaving the scope then joins the writer before the final
        // count.
        const int afterUnlock = writer.acknowledged;
        while (writer.acknowledged < afterUnlock + 50)
            std::this_thread::yield();
    }
    EXPECT_GT(count(admin), atLock) << "the writer went on after the unlock";

    // The first server is still running; the copy has its own folder and gets its own port.
    auto copy = startServer(path("copy"));
    ASSERT_NE(copy, nullptr);
    Client restored(copy->uri());
    EXPECT_EQ(count(restored), atLock);
    // The _id is new and the path is that of the writer's first insert, so only the index on
    // filePath can object. The command itself succeeds, because a duplicate key is reported per
    // document in writeErrors.
    ASSERT_TRUE(restored.command("backup", R"({"insert": "sounds", "documents": [{"_id": -1, "filePath": "/sounds/0.wav"}]})", reply));
    EXPECT_TRUE(hasPath(reply.get(), "writeErrors")) << "the copy keeps its unique index: " << reply.str();
}

TEST_F(FsyncLockTest, RefusalsAndPlainFsyncAnswerAsMongodDoes)
{
    auto server = startServer(path("db"));
    ASSERT_NE(server, nullptr);
    Client client(server->uri());
    Doc reply;

    EXPECT_FALSE(client.command("admin", R"({"fsyncUnlock": 1})", reply));
    EXPECT_EQ(number(reply.get(), "code"), 20) << reply.str();
    EXPECT_EQ(text(reply.get(), "errmsg"), "fsyncUnlock called when not locked");

    EXPECT_FALSE(client.command("backup", R"({"fsync": 1, "lock": true})", reply)) << "admin only";
    EXPECT_FALSE(client.command("backup", R"({"fsyncUnlock": 1})", reply)) << "admin only";

    ASSERT_TRUE(client.command("admin", R"({"fsync": 1})", reply)) << reply.str();
    EXPECT_EQ(number(reply.get(), "numFiles"), 1);
    ASSERT_TRUE(client.command("backup", R"({"insert": "sounds", "documents": [{"_id": 1}]})", reply)) << "a plain fsync holds nothing";
}

TEST_F(FsyncLockTest, ShutdownWhileHeldLetsTheWaitingWriterFinishAndExitsCleanly)
{
    auto server = startServer(path("db"));
    ASSERT_NE(server, nullptr);
    Client admin(server->uri());
    Doc reply;
    ASSERT_TRUE(admin.command("admin", R"({"fsync": 1, "lock": true})", reply)) << reply.str();

    std::thread writer([&] {
        Client client(server->uri());
        Doc answer;
        // The outcome is not checked, as the insert may be answered or cut off by the shutdown;
        // what matters is that the call returns.
        client.command("backup", R"({"insert": "sounds", "documents": [{"_id": 1}]})", answer);
    });
    // Gives the insert time to reach the server and block there before the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    server->signal(SIGTERM);
    EXPECT_EQ(server->waitForExit(20000), 0);
    writer.join();
}
} // namespace docserver::test
