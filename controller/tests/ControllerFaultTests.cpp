// The controller as the user meets it where things go wrong, on a private X
// display without the catalogue: the loading screen before sign-in, a Send
// that ends without a result, the first Send of a new user, a sign-in with
// no web browser installed, a desktop with no file manager or PDF viewer
// and a disk that fills up during a Send.
#include "CommandIds.h"
#include "Commander.h"
#include "ControllerProcess.h"
#include "DatabaseFieldNames.h"
#include "ExportConstants.h"
#include "MarlAuth.h"
#include "MarlComponent.h"
#include "Options.h"
#include "ResourceUtilities.h"
#include "ScanWiring.h"
#include "ScopedLockFile.h"
#include "URLSoundLoader.h"
#include "formats/PendingRewrites.h"

#include <SmallDisk.h>
#include <TemporaryFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** A sox WAV of the given length. */
juce::File makeWav (const juce::File& file, double seconds)
{
    file.getParentDirectory().createDirectory();
    const auto command = "sox -n -r 48000 -c 2 -b 24 \"" + file.getFullPathName() + "\" synth " + juce::String (seconds) + " sine 440";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0);
    return file;
}

/** The main window's place: the loading screen covers the first top-level
    window, as it covers the application's main window. */
struct HostWindow : juce::DocumentWindow
{
    HostWindow() : juce::DocumentWindow ("Harkwell", juce::Colours::black, 0) { setUsingNativeTitleBar (false); }
    void closeButtonPressed() override {}
};

/** Counts the ends of exports. */
struct Ends : ExportController::Listener
{
    void exportFailedWithError (ExportController::ErrorType, int) override { ++count; }
    void exportCompleted (juce::StringArray) override { ++count; }
    void exportCanceled() override { ++count; }
    int count = 0;
};

struct Faults : ::testing::Test, harkwell::test::GuiForTheProcess
{
    Ends ends;
    harkwell::test::TemporaryFolder folder;
    std::unique_ptr<MarlComponent> controller;
    juce::String oldHome;
    /** What the controller itself hands the export for showing a file. */
    std::function<bool (const juce::File&)> wiredReveal;

    void SetUp() override
    {
        // The default export folder lies in the home folder's Downloads.
        oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        // No Send target chosen yet, as in a fresh settings file.
        Options::getInstance()->writeStringOption (Options::optionCurrentExportTarget, {});
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        controller->startupFlow().stopTimer (StartupWiring::startupTimer);
        controller->setSize (1400, 900);
        controller->getLogEvent() = [] (auto&&...) {};
        wiredReveal = controller->services().exportController().revealFile;
        controller->services().exportController().revealFile = [] (const juce::File&) { return true; };
        controller->services().exportController().addListener (&ends);
    }

    void TearDown() override
    {
        controller->services().exportController().cancelExport();
        controller->services().exportController().removeListener (&ends);
        controller.reset();
        setenv ("HOME", oldHome.toRawUTF8(), 1);
    }

    MarlSound soundOf (const juce::File& wav, double seconds)
    {
        MarlSound sound;
        sound.setProperty (metadata::uuid, wav.getFileNameWithoutExtension());
        sound.setProperty (metadata::filename, wav.getFileName());
        sound.setProperty (metadata::filePath, wav.getFullPathName());
        sound.setProperty (metadata::durationSeconds, seconds);
        sound.setProperty (metadata::sampleRate, 48000.0);
        sound.setProperty (metadata::bitDepth, 24);
        sound.setProperty (metadata::channelNumber, "2");
        return sound;
    }

    void loadAndWait (const MarlSound& sound)
    {
        controller->services().soundLoader().loadFile (sound, true);
        ASSERT_TRUE (pumpUntil ([this] { return controller->hasReadyClip() && ! controller->audition().isLoadPending(); }, 10000));
    }

    bool exportEnded() const { return ends.count > 0; }
};

/** What a write-back killed part way leaves when the program next starts:
    its copy beside the user's file and the copy's entry in the list. */
struct AfterAKilledWriteBack : Faults
{
    void SetUp() override
    {
        library = folder.getChildFile ("library");
        library.createDirectory();
        copy = library.getChildFile (".harkwell-rewrite-0123456789abcdef");
        usersFile = library.getChildFile ("take 1.wav");
        copy.replaceWithText ("half a rewritten file");
        usersFile.replaceWithText ("the user's own file");
        const auto list = chunked::PendingRewrites::getListFile();
        list.getParentDirectory().createDirectory();
        list.replaceWithText ("+" + copy.getFullPathName() + "\n+" + usersFile.getFullPathName() + "\n");
        Faults::SetUp();
    }

    juce::File library, copy, usersFile;
};
} // namespace

TEST_F (AfterAKilledWriteBack, TheControllerRemovesTheLeftCopyWhenTheProgramStarts)
{
    EXPECT_FALSE (copy.exists()) << "the copy of the killed write-back is still beside the user's file";
    EXPECT_TRUE (usersFile.existsAsFile()) << "a listed file that is no rewrite copy is never deleted";
    EXPECT_FALSE (chunked::PendingRewrites::getListFile().exists());
}

//==============================================================================
TEST_F (Faults, EscapeOnTheSignInScreenLeavesItOverTheMainWindow)
{
    HostWindow window;
    window.setContentNonOwned (controller.get(), true);
    window.setVisible (true);
    window.toFront (true);

    controller->startupFlow().authStatusChanged (nullptr, Auth::AwaitingSignIn);
    auto& screen = controller->view().loadingComponent();
    ASSERT_TRUE (screen.isShowing());
    ASSERT_TRUE (pumpUntil ([&] { return screen.presenter.hasKeyboardFocus (true); }, 5000)) << "the screen takes the keys";

    // Escape, as the window hands it to the component with the focus. A
    // dismissal would hide the presenter at once and fade a copy of it.
    ASSERT_NE (window.getPeer(), nullptr);
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));

    EXPECT_TRUE (screen.presenter.isVisible());
    EXPECT_FALSE (screen.presenter.hiding);
    EXPECT_TRUE (screen.isShowing()) << "the main window is uncovered before sign-in";
    window.clearContentComponent();
}

//==============================================================================
TEST_F (Faults, ASendThatEndsWithoutAResultTakesItsPreparingDialogAway)
{
    controller->services().exportController().setLocation (ExportLocations::Folder);
    ASSERT_NO_FATAL_FAILURE (loadAndWait (soundOf (makeWav (folder.getChildFile ("src/gone.wav"), 0.5), 0.5)));

    // A preview download holds the lock: the Send waits with its dialog up,
    // and meanwhile the user clears the sound.
    auto lock = std::make_unique<ScopedLockFile> (URLSoundLoader::getLockFile());
    ASSERT_TRUE (lock->create());
    ASSERT_TRUE (controller->perform (CommandIds::send));
    auto& dialog = controller->view().exportComponent().clipPrepareDialog;
    ASSERT_TRUE (pumpUntil ([&] { return dialog.isShowing(); }, 5000));
    ASSERT_NE (dialog.progressMessageLabel, nullptr);
    EXPECT_EQ (dialog.progressMessageLabel->getText(), "Preparing your clip...");

    controller->services().soundLoader().clearLoadedFile();
    lock.reset();

    // The export ends without a file; its dialog goes with it.
    ASSERT_TRUE (pumpUntil ([&] { return exportEnded(); }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return ! dialog.isShowing(); }, 2000)) << "\"Preparing your clip...\" stays open";
    EXPECT_TRUE (Options::getDefaultExportFolder().findChildFiles (juce::File::findFiles, false).isEmpty());
}

//==============================================================================
// While the waveform's drag-out export runs, the Send destination in effect
// is Drag & Drop whatever target is stored: the Send menu ticks that one.
TEST_F (Faults, TheSendMenuTicksTheDestinationInEffect)
{
    controller->services().exportController().setLocation (ExportLocations::Folder);
    ASSERT_NO_FATAL_FAILURE (loadAndWait (soundOf (makeWav (folder.getChildFile ("src/dragged.wav"), 0.5), 0.5)));
    Commander table (nullptr, controller.get());
    auto ticked = [&table] (juce::CommandID id) {
        juce::ApplicationCommandInfo info (id);
        table.getCommandInfo (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;
    };
    EXPECT_TRUE (ticked (CommandIds::sendToFolder));

    // The drag-out's export waits for a preview download's lock.
    auto lock = std::make_unique<ScopedLockFile> (URLSoundLoader::getLockFile());
    ASSERT_TRUE (lock->create());
    controller->services().exportController().startExport (ExportLocations::FromWaveform, ExportController::standardQuality, true);
    EXPECT_EQ (controller->services().exportController().getLocation ({}), ExportLocations::DragNDrop);
    EXPECT_TRUE (ticked (CommandIds::sendToDragAndDrop)) << "the menu ticks the stored target";
    EXPECT_FALSE (ticked (CommandIds::sendToFolder));
    controller->services().exportController().cancelExport();
    lock.reset();
    pumpUntil ([&] { return exportEnded(); }, 5000);
}

//==============================================================================
TEST_F (Faults, ANewUsersFirstSendGoesToAFolderOnDisk)
{
    // A fresh settings file: the Send bar names a target this platform has.
    EXPECT_EQ (controller->view().exportComponent().targetButton.getButtonText(), ExportLocations::Folder);

    const auto source = makeWav (folder.getChildFile ("src/first.wav"), 0.5);
    ASSERT_NO_FATAL_FAILURE (loadAndWait (soundOf (source, 0.5)));
    ASSERT_TRUE (controller->perform (CommandIds::send));
    ASSERT_TRUE (pumpUntil ([&] { return exportEnded(); }, 15000));

    EXPECT_EQ (controller->services().exportController().lastDialog.title, "") << controller->services().exportController().lastDialog.message;
    EXPECT_TRUE (Options::getDefaultExportFolder().getChildFile ("first.wav").existsAsFile());
    auto* progress = controller->view().exportComponent().clipPrepareDialog.progressMessageLabel.get();
    ASSERT_NE (progress, nullptr) << "no send dialog";
    EXPECT_EQ (progress->getText(), "Send complete!");
}

//==============================================================================
TEST_F (Faults, SignInWithoutABrowserShowsTheAddressToCopy)
{
    // xdg-open as a desktop without a browser runs it: it tries the browser
    // named in BROWSER, which fails, and ends with "no method available".
    for (auto variable : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID" })
        unsetenv (variable);
    const auto noHandlers = folder.getChildFile ("xdg-data");
    noHandlers.createDirectory();
    setenv ("XDG_DATA_DIRS", noHandlers.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", noHandlers.getFullPathName().toRawUTF8(), 1);
    setenv ("BROWSER", "/bin/false", 1);

    const juce::String address ("https://signin.example.test/authorize?client=hk&state=4711");
    auto* auth = MarlAuth::getInstance();
    {
        const std::lock_guard<std::recursive_mutex> sl (auth->mutex);
        auth->authorizeUrl = address;
    }

    auto& screen = controller->view().loadingComponent();
    screen.buttonClicked (&screen.loginButton);
    auto& dialog = screen.addressDialog;
    ASSERT_TRUE (pumpUntil ([&] { return dialog.isShowing(); }, 15000)) << "nothing the user can see";
    ASSERT_NE (dialog.messageComponent, nullptr);
    EXPECT_TRUE (dialog.messageComponent->getString().getText().contains (address));

    juce::SystemClipboard::copyTextToClipboard ("something else");
    ASSERT_NE (dialog.confirmButton, nullptr);
    dialog.buttonClicked (dialog.confirmButton.get());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), address);

    unsetenv ("BROWSER");
    const std::lock_guard<std::recursive_mutex> sl (auth->mutex);
    auth->authorizeUrl.clear();
}

//==============================================================================
TEST_F (Faults, ADesktopWithoutAFileManagerOrViewerGetsThePathShown)
{
    // A desktop with no file manager and no PDF viewer, as xdg-open sees it:
    // no desktop named, no handlers, the only browser failing; no file
    // manager on the session bus either.
    for (auto variable : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID" })
        unsetenv (variable);
    const auto noHandlers = folder.getChildFile ("xdg-data");
    noHandlers.createDirectory();
    setenv ("XDG_DATA_DIRS", noHandlers.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", noHandlers.getFullPathName().toRawUTF8(), 1);
    setenv ("BROWSER", "/bin/false", 1);
    const juce::String oldBus = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});
    setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.getChildFile ("no-bus").getFullPathName()).toRawUTF8(), 1);

    const auto logs = ResourceUtilities::getLogDirectory();
    logs.getChildFile ("skippedfiles.log").replaceWithText ("skipped\n");
    const auto exported = folder.getChildFile ("exports/door slam.wav");
    exported.getParentDirectory().createDirectory();
    exported.replaceWithText ("x");

    struct Row
    {
        const char* what;
        std::function<void()> handOff;
        juce::String path; // shown in the dialog
    };
    const Row rows[] = {
        { "Open Diagnostics Folder", [&] { controller->perform (CommandIds::openDiagnosticsFolder); }, logs.getFullPathName() },
        { "Open Databases Folder", [&] { controller->perform (CommandIds::openDatabasesFolder); },
          ResourceUtilities::getDatabaseDirectory().getFullPathName() },
        { "Offline User Guide", [&] { controller->perform (CommandIds::offlineUserGuide); },
          ResourceUtilities::getDocumentsFolder().getFullPathName() },
        { "Focus file/folder after export", [&] { ASSERT_TRUE (wiredReveal != nullptr); wiredReveal (exported); },
          exported.getParentDirectory().getFullPathName() },
        { "Import Log's Show Log",
          [&] {
              controller->scans().scanCompletedSuccessfully (nullptr, { "/somewhere/notes.txt" }, {});
              auto& importLog = controller->view().messageDialog();
              ASSERT_TRUE (pumpUntil ([&] { return importLog.isShowing() && importLog.confirmButton != nullptr; }, 10000));
              importLog.buttonClicked (importLog.confirmButton.get());
          },
          logs.getFullPathName() },
    };
    auto& dialog = controller->getDesktopHandOffs().pathDialog;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        row.handOff();
        ASSERT_TRUE (pumpUntil ([&] { return dialog.isShowing(); }, 20000)) << "nothing the user can see";
        ASSERT_NE (dialog.messageComponent, nullptr);
        EXPECT_TRUE (dialog.messageComponent->getString().getText().contains (row.path))
            << dialog.messageComponent->getString().getText();

        juce::SystemClipboard::copyTextToClipboard ("something else");
        ASSERT_NE (dialog.confirmButton, nullptr);
        dialog.buttonClicked (dialog.confirmButton.get());
        EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().startsWith (row.path));
        dialog.hideUnanimated();
        pumpUntil ([&] { return ! dialog.isShowing(); }, 2000);
    }

    unsetenv ("BROWSER");
    setenv ("DBUS_SESSION_BUS_ADDRESS", oldBus.toRawUTF8(), 1);
}

//==============================================================================
TEST_F (Faults, ADiskThatFillsUpDuringASendLeavesNoFileAndSaysWhy)
{
    // Room for the header and most of the clip's first buffer, not for all
    // of it: the render's last bytes are the ones the disk refuses.
    harkwell::test::SmallDisk disk (256);
    if (! disk.isMounted())
        GTEST_SKIP() << disk.why();

    controller->services().exportController().setLocation (ExportLocations::Folder);
    controller->services().exportController().setAutoPathSelected (false);
    Options::getInstance()->writeStringOption (Options::optionExportPath.at (ExportLocations::Folder), disk.getFolder().getFullPathName());

    // 1 s of 24-bit stereo at 48 kHz: 288,000 bytes of samples.
    const auto source = makeWav (folder.getChildFile ("src/long.wav"), 1.0);
    const auto before = contentOf (source);
    ASSERT_NO_FATAL_FAILURE (loadAndWait (soundOf (source, 1.0)));
    ASSERT_TRUE (controller->perform (CommandIds::send));
    ASSERT_TRUE (pumpUntil ([&] { return exportEnded(); }, 15000));

    EXPECT_EQ (contentOf (source), before) << "the original changed";
    EXPECT_TRUE (disk.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty()) << "a partial file is left";
    const auto& report = controller->services().exportController().lastDialog;
    EXPECT_EQ (report.title, "Error");
    EXPECT_TRUE (report.message.contains ("No space left on device")) << report.message;
    auto* progress = controller->view().exportComponent().clipPrepareDialog.progressMessageLabel.get();
    ASSERT_NE (progress, nullptr) << "no send dialog";
    EXPECT_NE (progress->getText(), "Send complete!");
}
