// A write-back killed at any point must leave the user's folder holding the
// original file, byte for byte, or the complete rewritten one, and nothing
// else once the program has started again.

#include "TestAudioFiles.h"
#include "formats/PendingRewrites.h"
#include "formats/SafeFileReplacement.h"
#include "writeback/MetadataWriteBack.h"
#include "DatabaseFieldNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace records::test;

namespace
{
const juce::String targetName ("door slam.wav");

/** Every file in the folder but the target. */
juce::Array<juce::File> othersIn (const juce::File& folder)
{
    juce::Array<juce::File> others;
    // Folders are listed too, and so are names starting with a dot, which the rewrite copies have.
    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (f.getFileName() != targetName)
            others.add (f);
    return others;
}

// Returns the child's process id, or -1 when fork fails. The caller has to collect the child with
// waitpid.
pid_t startRewrite (const juce::File& file)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // The first entry is the program's own name, so the child sees an argc of 2, as it
        // requires. If execv fails, _exit ends the forked copy at once, without running this
        // program's exit handlers or going on with its tests.
        const char* args[] = { HARKWELL_REWRITE_CHILD, file.getFullPathName().toRawUTF8(), nullptr };
        ::execv (HARKWELL_REWRITE_CHILD, const_cast<char* const*> (args));
        ::_exit (127);
    }
    return pid;
}

struct KillPoint
{
    const char* name;
    /** Polled while the child runs; true kills it. */
    std::function<bool (const juce::File& folder, juce::int64 originalSize, double elapsedMs)> now;
};

// Gives -1 when the target is alone, so a result of 0 already means that a copy exists, though
// still empty.
juce::int64 largestOther (const juce::File& folder)
{
    juce::int64 size = -1;
    // A file renamed away between the listing and this call has size 0, which does no harm to the
    // maximum.
    for (auto& f : othersIn (folder))
        size = juce::jmax (size, f.getSize());
    return size;
}
} // namespace

// Each round restores the original, starts the rewrite in a child process, kills it at one chosen
// moment, runs the start-up clean-up and then decides which of the two allowed files is there.
TEST (RewriteKilled, LeavesTheOriginalOrTheNewFileAndNothingElseOnceTheProgramStartsAgain)
{
    ASSERT_TRUE (juce::File (HARKWELL_REWRITE_CHILD).existsAsFile());

    ScratchFolder tmp;
    const auto library = tmp.getChildFile ("library");
    library.createDirectory();
    const auto target = library.getChildFile (targetName);

    // 32 MB of 16-bit stereo audio: long enough to be caught part way.
    const auto samples = noise (32 * 1024 * 1024, 7);
    const auto original = makeWav ({ { "fmt ", wavFormat (2, 48000, 16) }, { "data", samples } });

    // The first five points follow the progress of the copy, and the timed ones also land where
    // nothing can be polled. The last never kills, so one round is sure to run to its end.
    const std::vector<KillPoint> points = {
        { "as soon as the copy is listed", [] (const juce::File&, juce::int64, double) { return chunked::PendingRewrites::getListFile().getSize() > 0; } },
        { "as soon as the copy exists", [] (const juce::File& f, juce::int64, double) { return largestOther (f) >= 0; } },
        { "a quarter written", [] (const juce::File& f, juce::int64 size, double) { return largestOther (f) >= size / 4; } },
        { "three quarters written", [] (const juce::File& f, juce::int64 size, double) { return largestOther (f) >= size * 3 / 4; } },
        { "copy at full length", [] (const juce::File& f, juce::int64 size, double) { return largestOther (f) >= size; } },
        { "after 2 ms", [] (const juce::File&, juce::int64, double ms) { return ms >= 2; } },
        { "after 20 ms", [] (const juce::File&, juce::int64, double ms) { return ms >= 20; } },
        { "after 60 ms", [] (const juce::File&, juce::int64, double ms) { return ms >= 60; } },
        { "after 150 ms", [] (const juce::File&, juce::int64, double ms) { return ms >= 150; } },
        { "never", [] (const juce::File&, juce::int64, double) { return false; } },
    };

    // Counted over all rounds and checked at the end, since kills that all came too early or too
    // late would prove nothing.
    int leftovers = 0, originals = 0, rewritten = 0;

    for (auto& point : points)
    {
        SCOPED_TRACE (point.name);
        // Entries left from the round before would set off the first kill point before the child
        // has done anything.
        chunked::PendingRewrites::getListFile().deleteFile();
        writeFile (target, original);
        ASSERT_TRUE (othersIn (library).isEmpty());

        const auto start = std::chrono::steady_clock::now();
        const pid_t child = startRewrite (target);
        ASSERT_GT (child, 0);

        int status = 0;
        bool killed = false;
        for (;;)
        {
            // WNOHANG makes this return 0 while the child runs. Once it returns the child's id,
            // the process has been collected and must not be signalled or waited for again.
            if (::waitpid (child, &status, WNOHANG) == child)
                break;
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            // SIGKILL cannot be caught, so the child gets no chance to tidy up, and the blocking
            // wait makes sure it is gone before the folder is examined. A child that finished just
            // before the signal also counts as killed, so a killed round may well end with the new
            // file.
            if (point.now (library, (juce::int64) original.getSize(), ms))
            {
                ::kill (child, SIGKILL);
                ::waitpid (child, &status, 0);
                killed = true;
                break;
            }
            ASSERT_LT (ms, 60000.0) << "the rewrite did not end";
        }
        if (! killed)
        {
            // WEXITSTATUS has a meaning only after a normal exit, hence the order. A status of 127
            // would mean that execv failed.
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the rewrite failed on its own";
        }

        // Whatever a killed rewrite left is hidden from the scanner.
        for (auto& stray : othersIn (library))
        {
            ++leftovers;
            EXPECT_TRUE (chunked::SafeFileReplacement::isTemporaryFileName (stray.getFileName())) << stray.getFileName();
        }

        // The program starts again.
        chunked::PendingRewrites::removeLeftovers();

        EXPECT_EQ (fileNamesIn (library), juce::StringArray (targetName));
        EXPECT_TRUE (othersIn (library).isEmpty());

        juce::MemoryBlock now;
        ASSERT_TRUE (target.loadFileAsData (now));
        if (now == original)
        {
            ++originals;
            continue;
        }
        // The new file has added metadata, so it cannot be compared as a whole. Instead its audio
        // must equal the samples byte for byte, which a file cut short would fail, and both
        // metadata chunks must be there.
        const auto chunks = listWavChunks (target);
        const auto* data = findChunk (chunks, "data");
        ASSERT_NE (data, nullptr) << "neither the original nor a whole new file";
        EXPECT_EQ (data->body, samples) << "neither the original nor a whole new file";
        EXPECT_NE (findChunk (chunks, "iXML"), nullptr);
        EXPECT_NE (findChunk (chunks, "bext"), nullptr);
        ++rewritten;
    }

    // The kills did land part way through the rewrite, and some finished.
    EXPECT_GT (leftovers, 0);
    EXPECT_GT (originals, 0);
    EXPECT_GT (rewritten, 0);
}

TEST (RewriteKilled, TheNextStartDeletesOnlyListedRewriteCopiesThatStillExist)
{
    ScratchFolder tmp;
    const auto folder = tmp.get();
    const auto list = chunked::PendingRewrites::getListFile();
    list.deleteFile();

    // The one entry that may be deleted: it is listed, carries the copy's name and is an ordinary
    // file. Each of the others below lacks at least one of these.
    const auto leftover = writeFile (folder.getChildFile (".harkwell-rewrite-00112233445566aa"), text ("partial copy"));
    const auto notACopy = writeFile (folder.getChildFile ("take 2.wav"), text ("the user's own file"));
    const auto unlisted = writeFile (folder.getChildFile (".harkwell-rewrite-ffeeddccbbaa9988"), text ("not listed"));
    const auto finished = folder.getChildFile (".harkwell-rewrite-0000000000000001"); // listed, then renamed away
    const auto gone = folder.getChildFile (".harkwell-rewrite-0000000000000002");     // listed, no longer there
    // Its parent folder does not exist, as with a drive that is not connected.
    const auto unmounted = juce::File ("/nonexistent-volume-of-the-test/.harkwell-rewrite-0000000000000003");
    const auto aFolder = folder.getChildFile (".harkwell-rewrite-0000000000000004");
    aFolder.createDirectory();

    for (auto& f : { leftover, notACopy, finished, gone, unmounted, aFolder })
        ASSERT_TRUE (chunked::PendingRewrites::add (f));
    chunked::PendingRewrites::remove (finished);

    // Written by this process: never touched at start-up. Forget them, as a
    // killed program would.
    EXPECT_EQ (chunked::PendingRewrites::removeLeftovers(), 0);
    EXPECT_TRUE (leftover.existsAsFile());
    for (auto& f : { leftover, notACopy, gone, unmounted, aFolder })
        chunked::PendingRewrites::remove (f);
    juce::String lines;
    for (auto& f : { leftover, notACopy, gone, unmounted, aFolder })
        lines << "+" << f.getFullPathName() << "\n";
    // The last line has no line end and a shortened name, like an entry whose writing was cut off.
    // It must neither stop the others from being handled nor stay in the list.
    ASSERT_TRUE (list.replaceWithText (lines + "+/torn/line/.harkwell-rewrite-00"));

    EXPECT_EQ (chunked::PendingRewrites::removeLeftovers(), 1);

    EXPECT_FALSE (leftover.exists());
    EXPECT_TRUE (notACopy.existsAsFile()) << "a listed file without the copy's name is never deleted";
    EXPECT_TRUE (unlisted.existsAsFile()) << "an unlisted file is never deleted";
    EXPECT_TRUE (aFolder.isDirectory());
    // Only the entry on the missing drive waits for a later start.
    juce::StringArray left;
    list.readLines (left);
    left.removeEmptyStrings();
    // With its folder missing, nobody can tell whether that copy still exists, so its entry stays.
    // The entries for the deleted, missing, wrongly named and folder paths are dropped, as is the
    // torn line.
    EXPECT_EQ (left, juce::StringArray ("+" + unmounted.getFullPathName()));
}

TEST (RewriteKilled, ARewriteKeepsTheOwnerGroupAndModeOfTheOriginal)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";

    ScratchFolder tmp;
    const auto f = writeFile (tmp.getChildFile ("owned.wav"),
                              makeWav ({ { "fmt ", wavFormat (1, 48000, 16) }, { "data", noise (4800) } }));
    // These ids differ from root's, so a replacement file that simply belonged to the running
    // process would be noticed.
    ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), 4321, 5432), 0);
    // A new file under the usual umask of 022 would get 0644, so 0640 shows that the mode was
    // carried over.
    ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0640), 0);

    MarlSound sound;
    sound.setProperty (metadata::filePath, f.getFullPathName());
    sound.setProperty (metadata::description, "Owned by someone else");
    ASSERT_TRUE (MetadataWriteBack::doMetadataReplacement (f, &sound, {}));

    struct stat info
    {
    };
    ASSERT_EQ (::stat (f.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_uid, 4321u);
    EXPECT_EQ (info.st_gid, 5432u);
    // st_mode also holds the file type, which the mask removes before the comparison.
    EXPECT_EQ (info.st_mode & 07777, 0640u);
    EXPECT_EQ (fileNamesIn (tmp.get()), juce::StringArray ("owned.wav"));
}
