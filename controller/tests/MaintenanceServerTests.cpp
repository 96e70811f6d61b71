// The maintenance commands against the bundle's document server: the CSV
// export of a collection and its children through the bundled export tool,
// and the repair's backup taken while a writer keeps writing (the copy opens
// as a server holding exactly the documents counted under the hold).
#include "CatalogueBackup.h"
#include <MarlDatabaseTestAccess.h>
#include "CsvExportCommand.h"

#include <LocalQueryDocument.h>
#include <MongoExporter.h>
#include <ServerProcess.h>
#include <StoreTestFixture.h>
#include <driver/MongoDatabase.h>

#include <atomic>
#include <thread>

using harkwell::test::StoreTest;

namespace
{
// Gives the same file each time. Even a default File comes back as an array of one entry, so this
// double can't stand for a cancelled chooser.
struct OneAnswerChooser : FileChooserSeam
{
    juce::File answer;
    juce::Array<juce::File> choose (const Request&) override { return { answer }; }
};

// Counts messages without answering them. The export shows one when it fails, so a count of 0
// means that it reported success.
struct NoDialog : DialogPresenter
{
    int shown = 0;
    void showMessage (const MessageDialog::Options&) override { ++shown; }
};

// Stores the ids as an array under the property that the export's filter matches on. It replaces
// whatever collections the sound had before.
MarlSound inCollections (MarlSound sound, const juce::StringArray& ids)
{
    juce::Array<juce::var> list;
    for (const auto& id : ids)
        list.add (id);
    sound.setProperty (metadata::userLib, list);
    return sound;
}

class MaintenanceServerTest : public StoreTest
{
protected:
    harkwell::test::TemporaryFolder temp;

    /** The data folder the server was started on. */
    juce::File dataFolder()
    {
        auto entry = db().acquireClient (std::chrono::seconds (10));
        EXPECT_TRUE (entry.has_value());
        // The server is asked for its own start options, so the test needs no knowledge of how the
        // fixture launched it. This command is accepted only on the admin database.
        const auto reply = (**entry)["admin"].run_command (bsoncxx::from_json (R"({"getCmdLineOpts": 1})").view());
        return juce::File (juce::String (std::string (reply.view()["parsed"].get_document()["storage"].get_document()["dbPath"].get_string())));
    }
};
} // namespace

TEST_F (MaintenanceServerTest, CsvExportHoldsTheSoundsOfTheCollectionAndItsChildrenOnly)
{
    for (const auto& s : { inCollections (localSound ("e-1", "/lib/b.wav"), { "child" }),
                           inCollections (localSound ("e-2", "/lib/a.wav"), { "parent" }),
                           inCollections (localSound ("e-3", "/lib/c.wav"), { "elsewhere" }),
                           inCollections (localSound ("e-4", "/lib/d.wav"), { "parent" }) })
        db().addQueuedSound (s);
    // Until this flush the sounds are merely queued. The export tool reads from the server, so it
    // would miss them without this step.
    ASSERT_TRUE (db().flushToMongo (db().getCurrentDatabaseName()));

    OneAnswerChooser chooser;
    chooser.answer = temp.getChildFile ("birds.csv");
    NoDialog dialog;
    CsvExportCommand command (
        dialog, chooser,
        [this] { return CsvExportCommand::Catalogue { db().getCurrentDatabaseName(), MarlDatabaseTestAccess::portUsedForMongod (db()).load(),
                                                      harkwell::test::StoreTestServer::userId }; },
        &MongoExporter::exportToFile);
    // Both ids are passed, since the command matches the ids it is given: the sound that is only
    // in "child" is found because "child" is in the list.
    command.run ({ "parent", "child" }, "Birds", LocalQueryDocument::User);

    EXPECT_EQ (dialog.shown, 0);
    ASSERT_TRUE (chooser.answer.existsAsFile());
    // Trimming removes the final line break, which would otherwise count as an extra empty line.
    // One header and three sounds then make exactly 4 lines.
    auto lines = juce::StringArray::fromLines (chooser.answer.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 4) << chooser.answer.loadFileAsString();
    lines.remove (0);
    for (const auto* path : { "/lib/a.wav", "/lib/b.wav", "/lib/d.wav" })
        EXPECT_EQ (lines.joinIntoString ("\n").indexOf (path) >= 0, true) << path;
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("/lib/c.wav"));
}

TEST_F (MaintenanceServerTest, BackupWithWritesRunningOpensWithTheCountTakenUnderTheHold)
{
    const auto databaseName = db().getCurrentDatabaseName().toStdString();
    std::atomic<bool> stop { false };
    std::atomic<int> acknowledged { 0 };
    // The writer takes its own client, because a driver client must not be used by two threads at
    // once. It captures locals by reference, so it has to be joined before they go out of scope.
    std::thread writer ([&] {
        auto entry = db().acquireClient (std::chrono::seconds (10));
        if (! entry.has_value())
            return;
        for (int i = 0; ! stop; ++i)
        {
            // A failed insert is skipped and the loop goes on with the next _id. The counter rises
            // only after the server has replied, so it counts completed writes.
            try
            {
                (**entry)[databaseName].run_command (bsoncxx::from_json (R"({"insert": "backupcheck", "documents": [{"_id": )"
                                                                         + std::to_string (i) + "}]}")
                                                         .view());
                ++acknowledged;
            }
            catch (const std::exception&)
            {
            }
        }
    });
    // Waits for 100 completed writes, so the backup begins while the writer is really at work.
    while (acknowledged < 100)
        std::this_thread::yield();

    const auto source = dataFolder();
    const auto copyFolder = temp.getChildFile ("backup/db");
    // The starting values differ on purpose: if the callback did not run, the equality check below
    // would fail instead of comparing two untouched numbers.
    long countUnderHold = -1, countAfterCopy = -2;
    const auto count = [this, &databaseName] {
        auto entry = db().acquireClient (std::chrono::seconds (10));
        return (long) (**entry)[databaseName]["backupcheck"].count_documents ({});
    };

    // The callback runs while writes are held, and the path it returns is passed on as the result.
    // An empty string reports a failed copy.
    const auto path = CatalogueBackup::createWithWritesHeld (CatalogueBackup::adminCommandOf (db()), [&] {
        countUnderHold = count();
        copyFolder.createDirectory();
        const bool copied = source.copyDirectoryTo (copyFolder);
        // The pause gives a write that slipped past the hold time to land, so the second count
        // would show it.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        countAfterCopy = count();
        return copied ? copyFolder.getFullPathName() : juce::String();
    });
    // Fifty more completed writes after this point prove that the hold was released. Waiting here,
    // before the writer is stopped, also guarantees that the later count is higher.
    const int afterRelease = acknowledged;
    while (acknowledged < afterRelease + 50)
        std::this_thread::yield();
    stop = true;
    writer.join();

    EXPECT_EQ (path, copyFolder.getFullPathName());
    EXPECT_EQ (countAfterCopy, countUnderHold) << "no write landed while the folder was copied";
    EXPECT_GT (count(), countUnderHold) << "writes go on after the backup";

    // A second server is started on the copied folder, which shows that the files open as a
    // database and not just that they were copied. Its count must equal the one taken under the
    // hold.
    docserver::test::ServerProcess copy;
    ASSERT_TRUE (copy.startAndWait (copyFolder.getFullPathName().toStdString(), docserver::test::ServerProcess::freePort(),
                                    temp.getChildFile ("copy.log").getFullPathName().toStdString(), {}));
    docserver::test::Client client (copy.uri());
    docserver::test::Doc reply;
    ASSERT_TRUE (client.command (databaseName, R"({"count": "backupcheck"})", reply)) << reply.str();
    EXPECT_EQ ((long) docserver::test::number (reply.get(), "n"), countUnderHold);
}
