/*
 * Runs URLSoundLoader against a local HTTP server and against a local file, and checks what it
 * leaves on disk and what it tells its listener. A Fixture writes one coded WAV file and serves
 * its bytes under several addresses that differ in content type, framing, speed or outcome. The
 * loader starts work on construction and reports to a RecordingListener, which the test thread
 * waits on. Tests that check files after a finished copy first wait for finished, then for the
 * loader's thread to exit. The lock file is shared by the loaders of a process, so several tests
 * check that it is gone at the end.
 */
#include "LocalHttpServer.h"
#include "MarlFileCache.h"
#include "MarlSoundLoaderListener.h"
#include "TempFolder.h"
#include "TemporaryFolder.h"
#include "TestSignals.h"
#include "URLSoundLoader.h"

#include <gtest/gtest.h>

#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Collects what a loader reports so that the test thread can check it. Reports come in on the
// loader's thread while the test thread polls, so calls is guarded by m and the plain flags are
// atomic.
struct RecordingListener : juce::URL::DownloadTaskListener
{
    void progress (juce::URL::DownloadTask* task, juce::int64 downloaded, juce::int64 total) override
    {
        std::lock_guard<std::mutex> g (m);
        calls.push_back ({ downloaded, total });
        // The callback hands over the base task type, so the cast is needed to ask the loader for
        // its length. Each report overwrites the value, which leaves the latest one for the test.
        if (auto* l = dynamic_cast<URLSoundLoader*> (task))
            expectedLength = l->getExpectedLengthInSamples();
        // Kept once true: the lock file is gone after the copy, so a later look must not undo an
        // earlier sighting.
        lockFileSeen = lockFileSeen || URLSoundLoader::getLockFile().existsAsFile();
    }

    void finished (juce::URL::DownloadTask*, bool ok) override
    {
        success = ok;
        finishedCount++;
        // Signalled last, so a test that wakes from waitForFinish already sees success and
        // finishedCount set.
        done.signal();
    }

    // The event resets itself when a wait succeeds, so one finished call satisfies one wait; a
    // second wait would run into its timeout and return false.
    bool waitForFinish (int ms = 10000) { return done.wait (ms); }

    /** Waits until the loader has reported at least n times (from its own
        thread); false when that took longer than ms. */
    bool waitForCalls (size_t n, int ms = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        for (;;)
        {
            {
                // The lock is held for the size check only. Keeping it through the sleep would
                // block progress, which needs the same mutex to add a report.
                std::lock_guard<std::mutex> g (m);
                if (calls.size() >= n)
                    return true;
            }
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            juce::Thread::sleep (5);
        }
    }

    std::mutex m;
    // Pairs of downloaded and total as reported, in order. Hold m to read them unless the loader's
    // thread has exited.
    std::vector<std::pair<juce::int64, juce::int64>> calls;
    std::atomic<juce::int64> expectedLength { 0 };
    std::atomic<bool> success { false };
    std::atomic<int> finishedCount { 0 };
    std::atomic<bool> lockFileSeen { false };
    juce::WaitableEvent done;
};

// The files and the server behind each test. Tests declare it before their listeners and loaders,
// so those are destroyed first and no loader outlives the server it reads from.
struct Fixture
{
    Fixture()
    {
        source = folder.getChildFile ("source.wav");
        audiotest::writeCodedWav (source, 2, 100000, 48000.0); // about 800 kB, 25 chunks
        source.loadFileAsData (bytes);
        // Built from pointer and size, because the audio bytes may contain zeros that would end a
        // plain C string early.
        data.assign ((const char*) bytes.getData(), bytes.getSize());

        auto& s = server.server();
        s.Get ("/with-length.wav", [this] (const httplib::Request&, httplib::Response& res) { res.set_content (data, "audio/wav"); });
        // Serves the same WAV bytes under another type, so a change of extension can only come
        // from the header and not from the content.
        s.Get ("/as-mpeg.wav", [this] (const httplib::Request&, httplib::Response& res) { res.set_content (data, "audio/mpeg"); });
        // The type carries a parameter. HttpTransfers expects the asked .wav name to stay,
        // although the bare type audio/x-flac maps to .flac.
        s.Get ("/with-params.wav", [this] (const httplib::Request&, httplib::Response& res) { res.set_content (data, "audio/x-flac; charset=binary"); });
        s.Get ("/chunked.wav", [this] (const httplib::Request&, httplib::Response& res) {
            // A chunked response has no Content-Length, so the loader can't learn the total from
            // the headers. The server calls the provider again with the advanced offset until done
            // is called; returning true keeps the connection going.
            res.set_chunked_content_provider ("audio/wav", [this] (size_t offset, httplib::DataSink& sink) {
                if (offset >= data.size())
                {
                    sink.done();
                    return true;
                }
                // The last piece is cut to what remains. At 10000 bytes a call, the roughly 800 kB
                // take about 80 calls.
                const auto n = std::min<size_t> (10000, data.size() - offset);
                sink.write (data.data() + offset, n);
                return true;
            });
        });
        s.Get ("/slow.wav", [this] (const httplib::Request&, httplib::Response& res) {
            // Sends at most 2000 bytes every 20 ms, so about 800 kB need some 400 calls and at
            // least 8 seconds. That leaves the tests time to look at the state in mid-transfer.
            res.set_chunked_content_provider ("audio/wav", [this] (size_t offset, httplib::DataSink& sink) {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                // stopSlow ends the body with done, as a complete chunked response, so the loader
                // sees a normal end and not a broken connection.
                if (offset >= data.size() || stopSlow)
                {
                    sink.done();
                    return true;
                }
                sink.write (data.data() + offset, std::min<size_t> (2000, data.size() - offset));
                return true;
            });
        });
        s.Get ("/missing.wav", [] (const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content ("{\"status\":404,\"message\":\"not found\"}", "application/json");
        });
        s.Get ("/redirect.wav", [] (const httplib::Request&, httplib::Response& res) { res.set_redirect ("/with-length.wav"); });
        // Answers with a success status but a body that is no audio; HttpTransfers expects
        // couldNotOpen here, and failed for the 404 above.
        s.Get ("/error.xml", [] (const httplib::Request&, httplib::Response& res) { res.set_content ("<Error/>", "application/xml"); });
        // Started after the routes are registered, so no request can meet a half-filled table.
        server.start();
    }

    // Runs before the members are destroyed, so a slow response still in progress ends at its next
    // call instead of streaming the rest while the server shuts down.
    ~Fixture() { stopSlow = true; }

    // An empty name gives the cache folder itself. The fixture doesn't create that folder; tests
    // that expect a file to be written do so first.
    juce::File target (const juce::String& name) const { return folder.getChildFile ("cache").getChildFile (name); }

    audiotest::TempFolder folder;
    juce::File source;
    juce::MemoryBlock bytes;
    std::string data;
    // Atomic because the test thread sets it while a server thread reads it.
    std::atomic<bool> stopSlow { false };
    // Declared last so that it is destroyed first: its handlers use data and stopSlow through
    // this.
    audiotest::LocalHttpServer server;
};

// Also false when the file can't be read, so a missing file fails the check like a wrong one.
bool sameBytes (const juce::File& f, const juce::MemoryBlock& expected)
{
    juce::MemoryBlock got;
    return f.loadFileAsData (got) && got == expected;
}
} // namespace

TEST (URLSoundLoader, CopiesALocalFileKeepingItsExtension)
{
    Fixture fx;
    fx.target ("").createDirectory();
    RecordingListener listener;
    URLSoundLoader loader (juce::URL (fx.source), fx.target ("entry.wav").getFullPathName(), &listener, {}, 0.0, 0.0);
    ASSERT_TRUE (listener.waitForFinish());
    // finished can arrive while the loader's thread is still running. Waiting for its exit keeps
    // the checks on the lock file and the mark from racing with it, and lets calls be read without
    // the mutex.
    loader.waitForThreadToExit (2000);

    EXPECT_TRUE (listener.success);
    EXPECT_EQ (loader.getStatus(), MarlSoundLoaderListener::completed);
    EXPECT_TRUE (sameBytes (fx.target ("entry.wav"), fx.bytes));
    EXPECT_EQ (loader.getTotalLength(), (juce::int64) fx.bytes.getSize());
    EXPECT_EQ (listener.calls.front(), std::make_pair ((juce::int64) 0, (juce::int64) -1)) << "the start report";
    // The loader got 0.0 for its last two arguments, so the 100000 frames written by the fixture
    // have to come from the audio file itself.
    EXPECT_EQ (listener.expectedLength.load(), 100000) << "the reader's length when the record has no duration";
    EXPECT_FALSE (loader.isReaderPending());
    EXPECT_TRUE (listener.lockFileSeen);
    EXPECT_FALSE (URLSoundLoader::getLockFile().exists());
    EXPECT_FALSE (MarlFileCache::getIncompleteMark (fx.target ("entry.wav")).exists()) << "whole: no longer marked";
    EXPECT_TRUE (URLSoundLoader::getLockFile().isAChildOf (harkwell::test::testApplicationDataFolder()))
        << "the lock file lives in the user's own folder";
}

// One request and its expected outcome. writtenName differs from askedName where the content type
// replaces the extension, as with d.wav and d.mp3.
struct HttpCase
{
    const char* path;
    const char* askedName;
    int status;
    const char* writtenName; // nullptr: no file left behind
};

TEST (URLSoundLoader, HttpTransfers)
{
    const std::vector<HttpCase> cases {
        { "/with-length.wav", "a.wav", MarlSoundLoaderListener::completed, "a.wav" },
        { "/chunked.wav", "b.wav", MarlSoundLoaderListener::completed, "b.wav" },
        { "/redirect.wav", "c.wav", MarlSoundLoaderListener::completed, "c.wav" },
        { "/as-mpeg.wav", "d.wav", MarlSoundLoaderListener::completed, "d.mp3" },
        { "/with-params.wav", "e.wav", MarlSoundLoaderListener::completed, "e.wav" },
        { "/missing.wav", "f.wav", MarlSoundLoaderListener::failed, nullptr },
        { "/error.xml", "g.wav", MarlSoundLoaderListener::couldNotOpen, nullptr },
    };

    Fixture fx;
    fx.target ("").createDirectory();
    // The cases share one cache folder, so each asks for a name of its own; a file left by one
    // can't satisfy the check of another.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        RecordingListener listener;
        URLSoundLoader loader (juce::URL (juce::String (fx.server.url (c.path))), fx.target (c.askedName).getFullPathName(), &listener, {}, 0.0, 0.0);
        ASSERT_TRUE (listener.waitForFinish());
        loader.waitForThreadToExit (2000);

        EXPECT_EQ (loader.getStatus(), c.status);
        // Relies on completed having the value 0; both failure statuses must come with a false
        // success flag.
        EXPECT_EQ (listener.success.load(), c.status == 0);
        EXPECT_EQ (listener.finishedCount.load(), 1);
        if (c.writtenName != nullptr)
        {
            EXPECT_TRUE (sameBytes (fx.target (c.writtenName), fx.bytes));
            EXPECT_EQ (loader.getTargetLocation(), fx.target (c.writtenName));
            std::lock_guard<std::mutex> g (listener.m);
            EXPECT_EQ (listener.calls.back().first, listener.calls.back().second) << "the last report is complete";
        }
        // Can only fail for rows without a written name. A leftover d.wav beside d.mp3 is caught
        // by the file count after the loop.
        EXPECT_FALSE (fx.target (c.askedName).exists() && c.writtenName == nullptr);
        EXPECT_FALSE (URLSoundLoader::getLockFile().exists());
    }
    // Five of the seven cases leave a file: a.wav, b.wav, c.wav, d.mp3 and e.wav. Any stray file
    // in the folder would raise the count.
    EXPECT_EQ (fx.target ("").getNumberOfChildFiles (juce::File::findFiles), 5);
}

// The second argument is the extension that comes back when the type isn't recognised, as for
// Network, which gives .aif here. Known types win over it.
TEST (URLSoundLoader, ExtensionsFollowTheContentTypeOrTheAddress)
{
    EXPECT_EQ (URLSoundLoader::extensionForContentType ("audio/x-wav", ".mp3"), ".wav");
    EXPECT_EQ (URLSoundLoader::extensionForContentType ("audio/vorbis", ".wav"), ".ogg");
    EXPECT_EQ (URLSoundLoader::extensionForContentType ("audio/aiff", ".wav"), ".aiff");
    EXPECT_EQ (URLSoundLoader::extensionForContentType ("audio/x-flac", ".wav"), ".flac");
    EXPECT_EQ (URLSoundLoader::extensionForContentType ("AUDIO/WAV", ".ogg"), ".ogg") << "compared with letter case";
    EXPECT_EQ (URLSoundLoader::extensionForContentType ("Network", ".aif"), ".aif");
}

TEST (URLSoundLoader, UnreachableServerCannotOpen)
{
    Fixture fx;
    const int closedPort = 1; // privileged and unused: the connection is refused
    RecordingListener listener;
    URLSoundLoader loader (juce::URL ("http://127.0.0.1:" + juce::String (closedPort) + "/x.wav"), fx.target ("x.wav").getFullPathName(), &listener, {}, 0.0, 0.0);
    ASSERT_TRUE (listener.waitForFinish());
    EXPECT_EQ (loader.getStatus(), MarlSoundLoaderListener::couldNotOpen);
    EXPECT_FALSE (fx.target ("x.wav").exists());
}

TEST (URLSoundLoader, DestroyedMidTransferLeavesNoFileAndTellsNobody)
{
    Fixture fx;
    fx.target ("").createDirectory();
    RecordingListener listener;
    {
        // The inner scope destroys the loader while the server is still sending; the listener
        // outlives it, so a late finished call would be counted.
        URLSoundLoader loader (juce::URL (juce::String (fx.server.url ("/slow.wav"))), fx.target ("slow.wav").getFullPathName(), &listener, {}, 2.0, 48000.0);
        // The first report is the start report, so three of them mean the copy is under way, with
        // most of its 8 seconds still to come.
        ASSERT_TRUE (listener.waitForCalls (3));
        EXPECT_TRUE (URLSoundLoader::getLockFile().existsAsFile());
        EXPECT_TRUE (fx.target ("slow.wav").existsAsFile());
        EXPECT_TRUE (MarlFileCache::getIncompleteMark (fx.target ("slow.wav")).existsAsFile()) << "a partial file is marked";
    }
    EXPECT_EQ (listener.finishedCount.load(), 0);
    EXPECT_FALSE (fx.target ("slow.wav").exists());
    EXPECT_FALSE (MarlFileCache::getIncompleteMark (fx.target ("slow.wav")).exists());
    EXPECT_FALSE (URLSoundLoader::getLockFile().exists());
}

TEST (URLSoundLoader, TheLockFileStaysUntilTheLastOfOverlappingCopiesEnds)
{
    // The export waits while the lock file exists: a copy that ends must not
    // take it away from another that is still writing.
    Fixture fx;
    fx.target ("").createDirectory();
    const auto lock = URLSoundLoader::getLockFile();
    RecordingListener slowListener;
    URLSoundLoader slow (juce::URL (juce::String (fx.server.url ("/slow.wav"))), fx.target ("slow.wav").getFullPathName(), &slowListener, {}, 0.0, 0.0);
    ASSERT_TRUE (slowListener.waitForCalls (3));
    ASSERT_TRUE (lock.existsAsFile());

    {
        // This copy starts and ends entirely within the slow one, in the same process and with the
        // same lock file.
        RecordingListener localListener;
        URLSoundLoader local (juce::URL (fx.source), fx.target ("local.wav").getFullPathName(), &localListener, {}, 0.0, 0.0);
        ASSERT_TRUE (localListener.waitForFinish());
        local.waitForThreadToExit (2000);
        EXPECT_TRUE (localListener.success);
    }
    // Without this the next check would prove nothing: had the slow copy ended already, the lock
    // file would rightly be gone.
    ASSERT_EQ (slowListener.finishedCount.load(), 0) << "the slow copy is still writing";
    EXPECT_TRUE (lock.existsAsFile()) << "the copy that ended first took the lock away";

    fx.stopSlow = true;
    ASSERT_TRUE (slowListener.waitForFinish());
    slow.waitForThreadToExit (2000);
    EXPECT_FALSE (lock.exists()) << "both copies have ended";

    // A later copy alone takes the lock and gives it back.
    RecordingListener again;
    URLSoundLoader third (juce::URL (fx.source), fx.target ("again.wav").getFullPathName(), &again, {}, 0.0, 0.0);
    ASSERT_TRUE (again.waitForFinish());
    third.waitForThreadToExit (2000);
    EXPECT_TRUE (again.lockFileSeen);
    EXPECT_FALSE (lock.exists());
}

// Checks how isDownloadRunning judges a lock file by its content and age. An ended process, or
// this one without a running copy, doesn't hold it, while another live process does. An empty file
// counts only if it is newer than this process; other text counts at any age.
TEST (URLSoundLoader, ALockFileLeftByAnEndedProcessHoldsNoExportBack)
{
    // A crash during a copy leaves the lock file behind; the export must not
    // wait on it at the next start. A lock it cannot tie to an ended process
    // still counts as a running copy.
    Fixture fx;
    fx.target ("").createDirectory();
    const auto lock = URLSoundLoader::getLockFile();
    ASSERT_FALSE (lock.exists());

    // Forking a child that ends at once yields a process id that is known to have existed and to
    // be gone.
    const pid_t ended = ::fork();
    ASSERT_GE (ended, 0);
    // The child leaves through _exit, so it runs no exit handlers or destructors and doesn't carry
    // on with the tests as a second process.
    if (ended == 0)
        ::_exit (0);
    // Until it is reaped, an ended child still occupies its process id and would look alive.
    ASSERT_EQ (::waitpid (ended, nullptr, 0), ended);

    // One hour back is meant to lie before the start of this process, so the test must run within
    // an hour of that start.
    const auto beforeThisProcess = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    const struct
    {
        juce::String content;
        bool writtenBeforeThisProcess;
        bool held;
        const char* what;
    } cases[] = {
        { juce::String ((int) ended), false, false, "a process that has ended" },
        { juce::String ((int) ::getpid()), false, false, "this process, which holds nothing (an earlier process with the same id)" },
        { juce::String ((int) ::getppid()) + "\n", false, true, "a process that still runs" },
        { "", false, true, "no process id, written since this process started (made by hand)" },
        { "", true, false, "no process id, written before this process started (an older build's run)" },
        { "not a number", false, true, "something that is not a process id" },
        { "not a number", true, true, "something old that is not a process id" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (lock.replaceWithText (c.content));
        // Has to follow the write, because writing the file sets its modification time to now.
        if (c.writtenBeforeThisProcess)
        {
            ASSERT_TRUE (lock.setLastModificationTime (beforeThisProcess));
        }
        EXPECT_EQ (URLSoundLoader::isDownloadRunning(), c.held) << c.what;
    }

    // Left by the ended process: a copy takes the lock over, it counts as
    // held while the copy runs, and the copy deletes it when it ends.
    ASSERT_TRUE (lock.replaceWithText (juce::String ((int) ended)));
    RecordingListener slowListener;
    URLSoundLoader slow (juce::URL (juce::String (fx.server.url ("/slow.wav"))), fx.target ("slow.wav").getFullPathName(), &slowListener, {}, 0.0, 0.0);
    ASSERT_TRUE (slowListener.waitForCalls (3));
    ASSERT_EQ (slowListener.finishedCount.load(), 0);
    // The copy has replaced the ended process's id with its own.
    EXPECT_EQ (lock.loadFileAsString(), juce::String ((int) ::getpid()));
    // The same content counted as not held in the table above; the difference is that this process
    // now has a copy running.
    EXPECT_TRUE (URLSoundLoader::isDownloadRunning());

    fx.stopSlow = true;
    ASSERT_TRUE (slowListener.waitForFinish());
    slow.waitForThreadToExit (2000);
    EXPECT_FALSE (lock.exists());
    EXPECT_FALSE (URLSoundLoader::isDownloadRunning());
}
