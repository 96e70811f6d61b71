// The spot range after a render, the spot files of REAPER and Premiere, the
// project-path files and the running test.

#include "ExportTestSupport.h"

#include "Options.h"
#include "ResourceUtilities.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace exporttest;

// The rows rest on one rule: a handle counted at the source rate becomes handle * outRate /
// sourceRate / 2^(transposition / 12) samples of the exported file, and the spot is what lies
// between the two handles. Reversed audio swaps which handle comes first.
TEST (SpotRange, HandlesBecomeTheRangeOfTheExportedFile)
{
    struct Row
    {
        const char* name;
        // 64 bits wide because the long-handle row reaches 4000000000, past the 2147483647 that a
        // 32-bit int can hold.
        juce::int64 length, startHandle, endHandle;
        int outRate;
        double sourceRate, transposition;
        // handles feeds isSet: with it false, handles of 48000 are ignored and the range stays 0
        // to 240000.
        bool reversed, handles;
        juce::int64 spotStart, spotEnd;
        // A range is refused only when it would run backwards: 1000 to 0 is invalid, while 1000 to
        // 1000 passes as an empty range.
        bool valid;
    };
    // With handles of 24000 and 48000, forwards gives 24000 to 240000 - 48000 = 192000, and
    // reversed gives 48000 to 240000 - 24000 = 216000. An octave down doubles 48000 to 96000. An
    // octave up halves 96000, yet the row expects 47999, so rounding to the nearest sample would
    // fail it. Handles longer than the file stop at its ends: 48000 on 1000 samples gives start
    // 1000 and end 0.
    const Row rows[] = {
        { "equal handles", 240000, 48000, 48000, 48000, 48000, 0, false, true, 48000, 192000, true },
        { "equal handles reversed", 240000, 48000, 48000, 48000, 48000, 0, true, true, 48000, 192000, true },
        { "unequal forwards", 240000, 24000, 48000, 48000, 48000, 0, false, true, 24000, 192000, true },
        { "unequal reversed", 240000, 24000, 48000, 48000, 48000, 0, true, true, 48000, 216000, true },
        { "+12 semitones", 240000, 96000, 0, 48000, 48000, 12, false, true, 47999, 240000, true },
        { "-12 semitones", 240000, 48000, 0, 48000, 48000, -12, false, true, 96000, 240000, true },
        { "48 kHz source to 44.1 kHz", 240000, 48000, 0, 44100, 48000, 0, false, true, 44100, 240000, true },
        { "no handles", 240000, 48000, 48000, 48000, 48000, 0, false, false, 0, 240000, true },
        { "handles beyond a short file", 1000, 48000, 48000, 48000, 48000, 0, false, true, 1000, 0, false },
        { "empty range accepted", 2000, 1000, 1000, 48000, 48000, 0, false, true, 1000, 1000, true },
        // A handle of hours at 192 kHz stays exact in 64 bits.
        { "long handle", 4000000000LL, 3000000000LL, 0, 192000, 192000, 0, false, true, 3000000000LL, 4000000000LL, true },
    };
    for (const auto& r : rows)
    {
        ExportSettings s;
        s.sampleRate = r.outRate;
        s.isSet = r.handles;
        s.handleInSamples = r.startHandle;
        s.handleOutSamples = r.endHandle;
        const auto range = ExportController::computeSpotRange (r.length, s, r.transposition, r.reversed, r.sourceRate);
        EXPECT_EQ (range.spotStart, r.spotStart) << r.name;
        EXPECT_EQ (range.spotEnd, r.spotEnd) << r.name;
        EXPECT_EQ (range.valid, r.valid) << r.name;
    }
}

TEST (SpotFiles, BytesOfBothFormats)
{
    struct Row
    {
        juce::int64 start, end, length;
        double startFraction, endFraction;
        const char* premiereStart;
        const char* premiereEnd;
    };
    // A fraction is sample / length, as in 60000 / 240000 = 0.25. A length of 0 gives the whole
    // range, 0.0 to 1.0, in place of a division by zero.
    const Row rows[] = {
        { 0, 240000, 240000, 0.0, 1.0, "0.00000000", "1.00000000" },
        { 48000, 192000, 240000, 0.2, 0.8, "0.20000000", "0.80000000" },
        { 0, 1, 100, 0.0, 0.01, "0.00000000", "0.01000000" },
        { 0, 0, 0, 0.0, 1.0, "0.00000000", "1.00000000" },
        { 60000, 240000, 240000, 0.25, 1.0, "0.25000000", "1.00000000" },
    };
    // The accented letter takes two bytes and the two Japanese characters three each, so a size
    // counted in characters instead of UTF-8 bytes would fail the checks below.
    const auto path = juce::String::fromUTF8 ("/tmp/Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac/door slam.wav");
    for (const auto& r : rows)
    {
        const auto [start, end] = MarlSpotting::fractions (r.start, r.end, r.length);
        EXPECT_DOUBLE_EQ (start, r.startFraction);
        EXPECT_DOUBLE_EQ (end, r.endFraction);

        const auto bytes = MarlSpotting::reaperSpotBytes (path, start, end);
        const auto n = path.getNumBytesAsUTF8();
        // The layout is the path, one NUL and two 8-byte doubles: n + 1 + 16. This is an ASSERT
        // because the reads below would run past the end of a shorter block.
        ASSERT_EQ (bytes.getSize(), n + 17);
        EXPECT_EQ (std::memcmp (bytes.getData(), path.toRawUTF8(), n), 0);
        EXPECT_EQ (static_cast<const char*> (bytes.getData())[n], 0);
        double read[2];
        // Copied out rather than read through a double pointer, since offset n + 1 need not be
        // aligned for a double.
        std::memcpy (read, static_cast<const char*> (bytes.getData()) + n + 1, 16);
        EXPECT_EQ (read[0], start); // this machine is little-endian
        EXPECT_EQ (read[1], end);

        const auto text = MarlSpotting::premiereSpotText (path, start, end, false);
        // Fractions carry eight decimals, and each line ends in CRLF, the last one included. The
        // final line is the bool argument, 0 for false.
        EXPECT_EQ (text, path + "\r\n" + r.premiereStart + "\r\n" + r.premiereEnd + "\r\n0\r\n");
    }
    // A lone line feed inside the text also comes out as CRLF, so the file never mixes line
    // endings.
    EXPECT_TRUE (MarlSpotting::premiereSpotText ("a\nb", 0, 1, true).startsWith ("a\r\nb\r\n"));
    EXPECT_TRUE (MarlSpotting::premiereSpotText ("a", 0, 1, true).endsWith ("\r\n1\r\n"));
}

TEST (SpotFiles, SpotsAreNumberedAndWrittenWhole)
{
    EngineFixture fx;
    auto& spotting = fx.spotting;
    // The test never creates this file; a spot records only its path and range.
    const juce::File exported ("/tmp/x/a.wav");

    spotting.target = MarlSpotting::reaper;
    // Nothing takes the spots in between, so each must get a name of its own instead of replacing
    // the one before.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (spotting.spotToTarget (exported, "a.wav", 48000, 192000, 240000));
    const auto folder = MarlSpotting::getReaperSpotFolder();
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    // A directory listing has no fixed order. Once sorted, "spot" comes first because it is a
    // prefix of the other two.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "spot,spot(2),spot(3)");
    juce::MemoryBlock block;
    folder.getChildFile ("spot(2)").loadFileAsData (block);
    // 48000 / 240000 = 0.2 and 192000 / 240000 = 0.8; comparing the whole block would also show a
    // file cut short.
    EXPECT_EQ (block, MarlSpotting::reaperSpotBytes (exported.getFullPathName(), 0.2, 0.8));

    spotting.target = MarlSpotting::premiere;
    // This option becomes the 1 on the last line of the Premiere file checked below.
    Options::getInstance()->writeBoolOption (Options::optionSendToBinOnly.at (ExportLocations::Premiere), true);
    EXPECT_TRUE (spotting.spotToTarget (exported, "a.wav", 0, 240000, 240000));
    EXPECT_EQ (MarlSpotting::getPremiereSpotFolder().getChildFile ("spot").loadFileAsString(), "/tmp/x/a.wav\r\n0.00000000\r\n1.00000000\r\n1\r\n");

    // No editing application: nothing written, not handed over.
    spotting.target = 0;
    EXPECT_FALSE (spotting.spotToTarget (exported, "a.wav", 0, 1, 1));
    // The one file is still the Premiere spot written above.
    EXPECT_EQ (MarlSpotting::getPremiereSpotFolder().getNumberOfChildFiles (juce::File::findFiles), 1);

    // A spot folder that cannot be made: not handed over.
    spotting.target = MarlSpotting::reaper;
    folder.deleteRecursively();
    // A plain file under the folder's own name keeps the directory from being created.
    folder.replaceWithText ("in the way");
    EXPECT_FALSE (spotting.spotToTarget (exported, "a.wav", 0, 1, 1));
    folder.deleteFile();

    // A temporary is hidden and gone afterwards.
    EXPECT_TRUE (MarlSpotting::writeAtomically (fx.folder.getChildFile ("w/spot"), block));
    // The count takes in hidden files, so a temporary left behind would make it 2.
    EXPECT_EQ (fx.folder.getChildFile ("w").getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

// The extension takes each spot and removes the folder once it is empty,
// whenever its timer runs; a spot written at that moment must still arrive.
TEST (SpotFiles, ASpotFolderRemovedByItsReaderWhileASpotIsWrittenIsMadeAgain)
{
    EngineFixture fx;
    auto& spotting = fx.spotting;
    spotting.target = MarlSpotting::reaper;
    // A plain std::string lets the reader thread work through POSIX calls alone.
    const auto folder = MarlSpotting::getReaperSpotFolder().getFullPathName().toStdString();

    std::atomic<bool> stop { false };
    // Counts successful unlinks, so a spot overwritten before the reader took it would leave the
    // total below the number written.
    std::atomic<int> taken { 0 };
    std::thread reader ([&] {
        // As the extension's timer does, only far more often: take the whole
        // spot files, leave a folder holding a temporary, remove an empty one.
        auto drain = [&] {
            bool hidden = false;
            // Null means the folder is gone at the moment; hidden then stays false and the rmdir
            // below simply fails.
            if (auto* dir = ::opendir (folder.c_str()))
            {
                while (const auto* entry = ::readdir (dir))
                {
                    const std::string name (entry->d_name);
                    if (name == "." || name == "..")
                        continue;
                    // A dot file is one the writer has not finished; taking it would pull it away
                    // before it gets its final name.
                    if (name[0] == '.')
                        hidden = true;
                    else if (::unlink ((folder + "/" + name).c_str()) == 0)
                        ++taken;
                }
                ::closedir (dir);
            }
            // rmdir refuses a folder that is not empty, so a spot arriving after the listing
            // survives. What remains is the folder vanishing before the writer has put its file
            // there, which is the case under test.
            if (! hidden)
                ::rmdir (folder.c_str());
        };
        while (! stop)
        {
            drain();
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        // stop is set after the last write, so this final pass collects whatever arrived since the
        // previous one.
        drain();
    });

    constexpr int spots = 300;
    int written = 0;
    for (int i = 0; i < spots; ++i)
        written += spotting.spotToTarget (juce::File ("/tmp/x/" + juce::String (i) + ".wav"), "a.wav", 0, 1, 1) ? 1 : 0;
    stop = true;
    // The count is final only after the join, because the reader's last pass may still be taking
    // spots.
    reader.join();

    EXPECT_EQ (written, spots);
    EXPECT_EQ (taken.load(), spots);
}

TEST (SpotFiles, SpotFoldersAreWipedAtStartAndEnd)
{
    MarlSpotting::getReaperSpotFolder().getChildFile ("spot").replaceWithText ("old");
    MarlSpotting::getPremiereSpotFolder().createDirectory();
    MarlSpotting::getReaperPathFile().replaceWithText ("/tmp");
    {
        // Construction wipes what an earlier run left and selects proTools; the end of this scope
        // runs the destructor, whose own wipe is checked after it.
        MarlSpotting spotting;
        EXPECT_EQ (spotting.target, MarlSpotting::proTools);
        EXPECT_FALSE (MarlSpotting::getReaperSpotFolder().exists());
        EXPECT_FALSE (MarlSpotting::getPremiereSpotFolder().exists());
        spotting.target = MarlSpotting::reaper;
        // Makes the folder again, so its absence after the scope is the destructor's doing.
        spotting.spotToTarget (juce::File ("/tmp/a.wav"), "a.wav", 0, 1, 1);
        EXPECT_TRUE (MarlSpotting::getReaperSpotFolder().exists());
    }
    EXPECT_FALSE (MarlSpotting::getReaperSpotFolder().exists());
    // The project-path file was written before the object existed and must outlive both wipes,
    // which are limited to the spot folders.
    EXPECT_TRUE (MarlSpotting::getReaperPathFile().existsAsFile());
}

TEST (ProjectPathFiles, ReadUpToTheFirstNul)
{
    const auto file = ResourceUtilities::getApplicationSupportDirectory().getChildFile ("ReaperProjectPath");
    struct Row
    {
        // Rows with a NUL give their length, because building from a char pointer alone stops at
        // the first NUL: "/home/a/Project" is 15 bytes, 16 with its NUL.
        std::string bytes;
        juce::String expected;
    };
    // Bytes after the NUL are dropped, a trailing slash is cut off, and a NUL in first place
    // leaves an empty path.
    const Row rows[] = {
        { std::string ("/home/a/Project\0", 16), "/home/a/Project" },
        { "/home/a/Project/", "/home/a/Project" },
        { std::string ("/home/a/Caf\xc3\xa9\0junk", 18), juce::String::fromUTF8 ("/home/a/Caf\xc3\xa9") },
        { "", "" },
        { std::string ("\0/x", 3), "" },
    };
    for (const auto& r : rows)
    {
        file.replaceWithData (r.bytes.data(), r.bytes.size());
        EXPECT_EQ (MarlSpotting::readProjectPathFile (file), r.expected) << r.bytes;
    }
    file.deleteFile();
    // A missing file reads the same as an empty one.
    EXPECT_EQ (MarlSpotting::readProjectPathFile (file), "");
}

TEST (RunningTest, ReaperAndPremiereRunWithAPublishedProject)
{
    EngineFixture fx;
    auto& spotting = fx.spotting;
    bool permission = false;

    spotting.target = 0;
    EXPECT_FALSE (spotting.isTargetRunning (&permission));
    EXPECT_FALSE (permission);

    spotting.target = MarlSpotting::reaper;
    EXPECT_FALSE (spotting.isTargetRunning (&permission));
    // The permission flag is separate from the return value: it is true for REAPER although
    // nothing runs, while target 0 left it false.
    EXPECT_TRUE (permission);

    // This peer lives until the test ends but carries REAPER's identifier, so the Premiere check
    // further down must not count it.
    Peer reaper (fx.folder.getChildFile ("bin"), "com.cockos.reaper");
    EXPECT_FALSE (spotting.isTargetRunning (&permission)); // no project-path file yet
    EXPECT_TRUE (permission);
    const auto project = fx.folder.getChildFile ("project");
    project.createDirectory();
    MarlSpotting::getReaperPathFile().replaceWithText (project.getFullPathName());
    // Peer and path file are now both present. Null is accepted from callers that do not want the
    // permission answer.
    EXPECT_TRUE (spotting.isTargetRunning (nullptr));
    EXPECT_EQ (spotting.getSessionPath(), project.getFullPathName());

    // Premiere is not running, whatever its project-path file says.
    spotting.target = MarlSpotting::premiere;
    MarlSpotting::getPremierePathFile().replaceWithText (project.getFullPathName());
    EXPECT_FALSE (spotting.isTargetRunning (nullptr));
    // The session path comes from the file alone, whether or not the application runs.
    EXPECT_EQ (spotting.getSessionPath(), project.getFullPathName());
}

TEST (ProTools, DocumentUrlsBecomePaths)
{
    // An empty host and "localhost" both mean this machine, but only in the host's place: the
    // folder in /Users/localhost stays. "%20" becomes a space while "+" is kept, since reading
    // plus as a space belongs to form encoding. Another scheme or host gives an empty path.
    const std::pair<juce::String, juce::String> rows[] = {
        { "file:///Users/a/Sessions/My%20Song/My%20Song.ptx", "/Users/a/Sessions/My Song/My Song.ptx" },
        { "file://localhost/Users/a/Sessions/My%20Song/My%20Song.ptx", "/Users/a/Sessions/My Song/My Song.ptx" },
        { "file:///Users/localhost/s.ptx", "/Users/localhost/s.ptx" },
        { "file:///a/b+c.ptx", "/a/b+c.ptx" },
        { "http://x/y.ptx", "" },
        { "file://otherhost/y.ptx", "" },
    };
    for (const auto& [url, path] : rows)
        EXPECT_EQ (MarlSpotting::pathFromDocumentUrl (url), path) << url;
}
