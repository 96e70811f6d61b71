// The application's side and the extension in one process: the extension
// loaded by the fake host, the application's own code writing and reading
// the shared files. Only HOME is private (see HostTestMain.cpp); the
// application's folder override is not set.

#include "FakeHost.h"
#include "HostFiles.h"
#include "ResourceUtilities.h"
#include "SpotFile.h"

#include <gtest/gtest.h>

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
