// The maintenance commands reached through the controller's command handler,
// with the real document server: a relink runs on the batch thread and ends
// in the "Relink Files" notice; a repair backs the catalogue up under the
// server's write hold and repairs it.
#include "CommandIds.h"
#include "DatabaseTestSupport.h"
#include "MaintenanceWiring.h"
#include "MarlComponent.h"

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
struct AnswerChooser : FileChooserSeam
{
    juce::File answer;
    juce::Array<juce::File> choose (const Request&) override { return { answer }; }
};

struct ControllerMaintenance : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScopedBundle bundle;
    TemporaryFolder temp;
    std::unique_ptr<MarlComponent> controller;

    /** A signed-in controller past start-up, its server on the tests' ports
        from firstPort (each test its own: ctest runs them side by side). */
    void start (int firstPort)
    {
        ASSERT_TRUE (bundle.installRealServer());
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        controller->setSize (1200, 800);
        useTestPorts (controller->database, firstPort);
        controller->database.account.getStatus = [] { return 3; };
        controller->database.account.getUserId = [] { return juce::String ("maintenanceTestUser"); };
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->database.isReady(); }, 150000));
        controller->authStatusChanged (nullptr, Auth::SignedIn);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->startup.isComplete(); }, 20000));
    }

    void TearDown() override
    {
        if (controller != nullptr)
        {
            controller->aboutToQuit();
            pumpMessagesUntil ([this] { return ! controller->database.isDaemonRunning(); }, 10000);
            controller.reset();
        }
    }

    juce::String dialogTitle() const
    {
        return controller->messageDialog.titleLabel != nullptr ? controller->messageDialog.titleLabel->getText() : juce::String();
    }
};
} // namespace

TEST_F (ControllerMaintenance, RelinkRunsOnTheBatchThreadAndEndsInItsNotice)
{
    ASSERT_NO_FATAL_FAILURE (start (28561));
    AnswerChooser chooser;
    chooser.answer = temp.getChildFile ("library/any.wav");
    chooser.answer.create();
    controller->maintenance->chooser.answering = &chooser;

    ASSERT_TRUE (controller->perform (CommandIds::relink));
    ASSERT_NE (controller->batchDialog, nullptr) << "the batch dialog comes with the start notice";
    ASSERT_TRUE (pumpMessagesUntil ([this] { return dialogTitle() == "Relink Files"; }, 10000));
    ASSERT_NE (controller->messageDialog.messageComponent, nullptr);
    EXPECT_EQ (controller->messageDialog.messageComponent->getString().getText(), "Successfully relinked 0 files.");
    EXPECT_FALSE (controller->folderWatcher.isPaused()) << "the watcher goes on after the batch";
}

TEST_F (ControllerMaintenance, RepairBacksTheCatalogueUpUnderTheWriteHoldAndRepairs)
{
    ASSERT_NO_FATAL_FAILURE (start (28571));
    ASSERT_TRUE (controller->perform (CommandIds::repairDatabase));
    auto& repair = controller->maintenance->repair;
    ASSERT_NE (repair.repairDialog, nullptr);
    auto& dialog = *repair.repairDialog;
    dialog.buttonClicked (&dialog.startButton);

    EXPECT_EQ (dialog.getState(), DatabaseRepairDialog::State::finished) << dialog.messageLabel.getText();
    ASSERT_TRUE (dialog.backupPath.isNotEmpty());
    const juce::File backup (dialog.backupPath);
    EXPECT_TRUE (backup.getChildFile ("docserver.sqlite").existsAsFile());

    // The hold was released: the catalogue takes writes again.
    auto entry = controller->database.acquireClient (std::chrono::seconds (5));
    ASSERT_TRUE (entry.has_value());
    EXPECT_NO_THROW ((**entry)["repairCheck"].run_command (bsoncxx::from_json (R"({"insert": "c", "documents": [{"_id": 1}]})").view()));
}
