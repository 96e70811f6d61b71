// The application's side and the extension in one process: the extension
// loaded by the fake host, the application's own code writing and reading
// the shared files. Only HOME is private (see HostTestMain.cpp); the
// application's folder override is not set.

#include "FakeHost.h"
#include "HostFiles.h"
#include "MarlSpotting.h"
#include "ResourceUtilities.h"
#include "RunningApplications.h"
#include "SpotFile.h"

#include <gtest/gtest.h>

#include <thread>

namespace fs = std::filesystem;

TEST (CrossDeliverable, TheApplicationAndTheExtensionNameOneFolder)
{
    HostFiles::reset();
    const auto applicationFolder = ResourceUtilities::getApplicationSupportDirectory();
    EXPECT_EQ (fs::path (applicationFolder.getFullPathName().toStdString()), HostFiles::applicationFolder());

    {
        FakeHost host (REAPER_EXTENSION_PATH);
        host.projectPath = "/home/me/Projects/Boat/";
        ASSERT_EQ (host.load(), 1);
        ASSERT_TRUE (host.runTicks (1));

        // The path the extension publishes is where the application looks.
        const auto pathFile = applicationFolder.getChildFile ("ReaperProjectPath");
        juce::MemoryBlock published;
        ASSERT_TRUE (pathFile.loadFileAsData (published));
        EXPECT_EQ (std::string (static_cast<const char*> (published.getData()), published.getSize()),
                   std::string ("/home/me/Projects/Boat/\0", 24));

        // A spot in the application's spot folder is the one the extension takes.
        const auto spotFolder = applicationFolder.getChildFile ("REAPERSpotFiles");
        ASSERT_TRUE (spotFolder.createDirectory());
        const auto bytes = SpotFile::encode ("/clip.wav", 0.25, 0.75);
        ASSERT_TRUE (spotFolder.getChildFile ("spot").replaceWithData (bytes.data(), bytes.size()));
        ASSERT_TRUE (host.runTicks (1));
        ASSERT_EQ (host.inserts.size(), 1u);
        EXPECT_EQ (host.inserts[0].path, "/clip.wav");
    }
    EXPECT_FALSE (applicationFolder.getChildFile ("ReaperProjectPath").exists());
    HostFiles::reset();
}

namespace
{
// Makes this test program count as the running host application, as REAPER
// itself would on a user's machine.
struct ThisProcessIsTheHost
{
    ThisProcessIsTheHost() { RunningApplications::registerExecutable (name(), "com.cockos.reaper"); }
    ~ThisProcessIsTheHost() { RunningApplications::unregisterExecutable (name()); }
    static juce::String name() { return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName(); }
};

std::vector<std::string> insertedPaths (const FakeHost& host)
{
    std::vector<std::string> paths;
    for (const auto& call : host.inserts)
        paths.push_back (call.path);
    return paths;
}
} // namespace

TEST (CrossDeliverable, TheApplicationsSpotIsInsertedAndItsProjectPathRead)
{
    HostFiles::reset();
    ThisProcessIsTheHost hostRuns;
    MarlSpotting spotting;
    spotting.target = MarlSpotting::reaper;

    FakeHost host (REAPER_EXTENSION_PATH);
    ASSERT_EQ (host.load(), 1);

    // Loaded, but no project yet: not a target.
    host.projectPath = "";
    ASSERT_TRUE (host.runTicks (1));
    bool permission = false;
    EXPECT_FALSE (spotting.isTargetRunning (&permission));
    EXPECT_TRUE (permission);
    EXPECT_EQ (spotting.getSessionPath(), "");

    // The published path makes it one, and is where exports can go.
    host.projectPath = "/home/me/Projects/Boat/";
    ASSERT_TRUE (host.runTicks (1));
    EXPECT_TRUE (spotting.isTargetRunning (nullptr));
    EXPECT_EQ (spotting.getSessionPath(), "/home/me/Projects/Boat");

    // 48,000 to 192,000 of a 240,000-sample file.
    const auto clip = juce::File ("/home/me/Harkwell Audio/Rain on tin \xc3\xa9t\xc3\xa9.wav");
    ASSERT_TRUE (spotting.spotToTarget (clip, clip.getFileName(), 48000, 192000, 240000));
    ASSERT_TRUE (host.runTicks (1));
    ASSERT_EQ (host.inserts.size(), 1u);
    const auto& call = host.inserts.front();
    EXPECT_EQ (call.path, clip.getFullPathName().toStdString());
    EXPECT_EQ (call.mode, 128);
    EXPECT_EQ (call.start, 0.2);
    EXPECT_EQ (call.end, 0.8);
    EXPECT_EQ (call.pitch, 0.0);
    EXPECT_FALSE (MarlSpotting::getReaperSpotFolder().getChildFile ("spot").exists());

    // The host quits: the application no longer sees it.
    host.unload();
    EXPECT_FALSE (spotting.isTargetRunning (nullptr));
    HostFiles::reset();
}

TEST (CrossDeliverable, FiveHundredClipsSpottedWhileTheHostTicksArriveOnceEachInOrder)
{
    HostFiles::reset();
    MarlSpotting spotting;
    spotting.target = MarlSpotting::reaper;

    FakeHost host (REAPER_EXTENSION_PATH);
    ASSERT_EQ (host.load(), 1);
    constexpr size_t clips = 500;

    // The host's main thread: its timer runs until everything arrived.
    std::thread hostThread ([&host] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (host.inserts.size() < clips && std::chrono::steady_clock::now() < deadline)
            host.runFor (std::chrono::milliseconds (20));
    });

    for (size_t i = 0; i < clips; ++i)
        EXPECT_TRUE (spotting.spotToTarget (juce::File ("/clips/" + juce::String ((int) i) + ".wav"), "clip", 0, 100, 100)) << i;
    hostThread.join();

    std::vector<std::string> expected;
    for (size_t i = 0; i < clips; ++i)
        expected.push_back ("/clips/" + std::to_string (i) + ".wav");
    EXPECT_EQ (insertedPaths (host), expected);
    HostFiles::reset();
}
