// An import killed part way (the program dies: SIGKILL) through the real
// store and document server: the next start finds only whole records and a
// tree that holds every collection the sounds name, and importing the same
// folder again stores the same sound documents and reuses the folder
// collections the killed run made.

#include "TemporaryFolder.h"
#include "TestWav.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace scanning::test;

namespace
{
/** The import program, its output read line by line. */
class ImportRun
{
public:
    ImportRun (const juce::File& catalogue, const juce::File& library, const char* mode)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (fds[1], 1);
            ::close (fds[0]);
            ::close (fds[1]);
            const std::string a = catalogue.getFullPathName().toStdString(), b = library.getFullPathName().toStdString();
            const char* args[] = { HARKWELL_IMPORT_CHILD, a.c_str(), b.c_str(), mode, nullptr };
            ::execv (HARKWELL_IMPORT_CHILD, const_cast<char* const*> (args));
            ::_exit (127);
        }
        ::close (fds[1]);
        out = fds[0];
    }

    ~ImportRun()
    {
        if (pid > 0 && status < 0)
        {
            ::kill (pid, SIGKILL);
            wait();
        }
        if (out >= 0)
            ::close (out);
    }

    /** The next line of output; false at its end or after timeoutMs. */
    bool nextLine (juce::String& line, int timeoutMs = 120000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            const auto end = buffer.find ('\n');
            if (end != std::string::npos)
            {
                line = juce::String::fromUTF8 (buffer.data(), (int) end);
                buffer.erase (0, end + 1);
                if (line.startsWith ("server "))
                    serverPid = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
                return true;
            }
            const auto now = juce::Time::getMillisecondCounter();
            if (out < 0 || now >= deadline)
                return false;
            pollfd p { out, POLLIN, 0 };
            if (::poll (&p, 1, (int) (deadline - now)) <= 0)
                return false;
            char chunk[4096];
            const auto n = ::read (out, chunk, sizeof (chunk));
            if (n <= 0)
                return false;
            buffer.append (chunk, (size_t) n);
        }
    }

    void killNow() { ::kill (pid, SIGKILL); }

    int wait()
    {
        if (status < 0)
        {
            int s = 0;
            ::waitpid (pid, &s, 0);
            status = s;
        }
        return status;
    }

    /** Until the program's document server (stopped by the system when the
        program died) has ended and left the catalogue folder. */
    bool waitForServerToEnd (int timeoutMs = 30000)
    {
        if (serverPid <= 0)
            return true;
        for (int waited = 0; waited < timeoutMs; waited += 50)
        {
            if (::kill (serverPid, 0) != 0)
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    pid_t pid = -1;
    int serverPid = -1;

private:
    int out = -1, status = -1;
    std::string buffer;
};

struct Catalogue
{
    struct Sound
    {
        juce::String uuid;
        juce::StringArray userLib;
        bool whole = false;
    };
    std::map<juce::String, std::vector<Sound>> soundsByPath;
    int numSounds = 0;
    std::map<juce::String, juce::String> nameOf;          // collection id -> name
    std::map<juce::String, juce::StringArray> childrenOf; // collection id -> child ids
    juce::String rootId;

    /** The ids reachable from the root through the children lists. */
    std::set<juce::String> inTree() const
    {
        std::set<juce::String> seen;
        std::vector<juce::String> todo { rootId };
        while (! todo.empty())
        {
            auto id = todo.back();
            todo.pop_back();
            if (! seen.insert (id).second)
                continue;
            auto found = childrenOf.find (id);
            if (found != childrenOf.end())
                for (auto& c : found->second)
                    todo.push_back (c);
        }
        return seen;
    }

    juce::StringArray idsNamed (const juce::String& name) const
    {
        juce::StringArray ids;
        for (auto& [id, n] : nameOf)
            if (n == name)
                ids.add (id);
        return ids;
    }

    juce::String parentOf (const juce::String& id) const
    {
        for (auto& [parent, children] : childrenOf)
            if (children.contains (id))
                return parent;
        return {};
    }
};

bool serverBuilt()
{
    const auto* bundle = std::getenv ("HARKWELL_BUNDLE_DIR");
    return bundle != nullptr && juce::File (bundle).getChildFile ("Contents/Resources/mongod").existsAsFile();
}

/** Writes `perFolder` small WAV files into each folder. */
void writeLibrary (const std::map<juce::String, juce::File>& folders, int perFolder)
{
    WavSpec spec;
    spec.numFrames = 48;
    for (auto& [name, folder] : folders)
        for (int i = 0; i < perFolder; ++i)
        {
            spec.seed = (juce::uint32) i;
            writeWav (folder.getChildFile (name + "_" + juce::String (i).paddedLeft ('0', 5) + ".wav"), spec);
        }
}

/** Runs the import program and kills it once it has handled `count` sounds. */
void importAndKillAfter (const juce::File& catalogue, const juce::File& library, const char* mode, int count)
{
    ImportRun run (catalogue, library, mode);
    juce::String line;
    bool killed = false;
    while (run.nextLine (line))
    {
        if (line.startsWith ("scanned ") && line.fromFirstOccurrenceOf (" ", false, false).getIntValue() >= count)
        {
            run.killNow();
            killed = true;
            break;
        }
    }
    ASSERT_TRUE (killed) << "the import ended before it could be killed";
    const int status = run.wait();
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
    ASSERT_TRUE (run.waitForServerToEnd());
}

Catalogue inspect (const juce::File& catalogueFolder, const juce::File& library)
{
    Catalogue result;
    ImportRun run (catalogueFolder, library, "inspect");
    juce::String line, json;
    bool inJson = false;
    while (run.nextLine (line))
    {
        if (inJson)
            json << line << "\n";
        else if (line == "JSON:")
            inJson = true;
    }
    EXPECT_EQ (run.wait(), 0);
    run.waitForServerToEnd();

    const auto all = juce::JSON::parse (json);
    result.rootId = all["root"].toString();
    if (auto* sounds = all["sounds"].getArray())
        for (auto& s : *sounds)
        {
            Catalogue::Sound sound;
            sound.uuid = s["uuid"].toString();
            sound.whole = (bool) s["whole"];
            if (auto* libs = s["userLib"].getArray())
                for (auto& l : *libs)
                    sound.userLib.add (l.toString());
            result.soundsByPath[s["path"].toString()].push_back (sound);
            ++result.numSounds;
        }
    if (auto* collections = all["collections"].getArray())
        for (auto& c : *collections)
        {
            const auto id = c["id"].toString();
            result.nameOf[id] = c["name"].toString();
            juce::StringArray children;
            if (auto* list = c["children"].getArray())
                for (auto& child : *list)
                    children.add (child.toString());
            result.childrenOf[id] = children;
        }
    return result;
}

/** What must hold of the catalogue after any start. */
void expectConsistent (const Catalogue& c)
{
    const auto tree = c.inTree();
    for (auto& [id, name] : c.nameOf)
        EXPECT_TRUE (tree.count (id) > 0 || id == "syc") << "collection " << name << " (" << id << ") is in no tree";
    for (auto& [path, sounds] : c.soundsByPath)
        for (auto& s : sounds)
        {
            EXPECT_TRUE (s.whole) << "a partial record: " << path;
            for (auto& lib : s.userLib)
                EXPECT_TRUE (c.nameOf.count (lib) > 0) << path << " names the collection " << lib << ", which has no document";
        }
}
} // namespace

TEST (ScanKilled, TheNextStartHoldsWholeRecordsAndAReimportReusesTheSoundsAndFolderCollections)
{
    if (! serverBuilt())
        GTEST_SKIP() << "no document server in the bundle";
    ASSERT_TRUE (juce::File (HARKWELL_IMPORT_CHILD).existsAsFile());

    harkwell::test::TemporaryFolder temp;
    const auto catalogue = temp.getChildFile ("data/db");
    const auto library = temp.getChildFile ("Lib");
    const std::map<juce::String, juce::File> folders { { "A", library.getChildFile ("A") },
                                                       { "B", library.getChildFile ("B") },
                                                       { "C", library.getChildFile ("B/C") } };
    constexpr int perFolder = 1100;
    writeLibrary (folders, perFolder);
    const int total = perFolder * (int) folders.size();

    // The import dies most of the way through.
    importAndKillAfter (catalogue, library, "import", total * 9 / 10);

    const auto afterKill = inspect (catalogue, library);
    expectConsistent (afterKill);
    EXPECT_GT (afterKill.numSounds, 0) << "nothing of the killed run was stored";
    EXPECT_LT (afterKill.numSounds, total);
    ASSERT_EQ (afterKill.idsNamed ("Import Target").size(), 1);
    ASSERT_EQ (afterKill.idsNamed ("Lib").size(), 1);
    for (auto& [name, folder] : folders)
        EXPECT_LE (afterKill.idsNamed (name).size(), 1) << name;

    // The same folder imported again, to the end.
    {
        ImportRun run (catalogue, library, "import");
        juce::String line, last;
        while (run.nextLine (line))
            last = line;
        EXPECT_EQ (last, "done");
        EXPECT_EQ (run.wait(), 0);
        ASSERT_TRUE (run.waitForServerToEnd());
    }

    const auto after = inspect (catalogue, library);
    expectConsistent (after);
    EXPECT_EQ (after.numSounds, total);
    EXPECT_EQ ((int) after.soundsByPath.size(), total) << "one document per file";

    // The sounds the killed run stored were updated, not stored again.
    for (auto& [path, sounds] : afterKill.soundsByPath)
    {
        auto found = after.soundsByPath.find (path);
        ASSERT_NE (found, after.soundsByPath.end());
        EXPECT_EQ (found->second.size(), 1u) << path;
    }

    // One collection per folder, the ones the killed run made, in the right places.
    const auto target = after.idsNamed ("Import Target");
    ASSERT_EQ (target.size(), 1);
    const auto lib = after.idsNamed ("Lib");
    ASSERT_EQ (lib.size(), 1) << "the folder's collection was made again";
    EXPECT_EQ (lib[0], afterKill.idsNamed ("Lib")[0]);
    EXPECT_EQ (after.parentOf (lib[0]), target[0]);
    for (auto& [name, folder] : folders)
    {
        SCOPED_TRACE (name.toStdString());
        const auto ids = after.idsNamed (name);
        ASSERT_EQ (ids.size(), 1) << "the folder's collection was made again";
        if (! afterKill.idsNamed (name).isEmpty())
        {
            EXPECT_EQ (ids[0], afterKill.idsNamed (name)[0]) << "not the collection the killed run made";
        }
        EXPECT_EQ (after.parentOf (ids[0]), name == "C" ? after.idsNamed ("B")[0] : lib[0]);
        // Every sound of the folder is in its collection, and in no other.
        for (int i = 0; i < perFolder; i += 97)
        {
            const auto path = folder.getChildFile (name + "_" + juce::String (i).paddedLeft ('0', 5) + ".wav").getFullPathName();
            auto found = after.soundsByPath.find (path);
            ASSERT_NE (found, after.soundsByPath.end()) << path;
            EXPECT_EQ (found->second[0].userLib, juce::StringArray (ids[0])) << path;
        }
    }
}

// A new account's first import straight into a section heading that the
// collection sync has not stored yet: the sounds a killed import stored must
// not name a collection without a document.
TEST (ScanKilled, SoundsStoredBeforeTheKillNeverNameACollectionWithoutADocument)
{
    if (! serverBuilt())
        GTEST_SKIP() << "no document server in the bundle";

    harkwell::test::TemporaryFolder temp;
    const auto catalogue = temp.getChildFile ("data/db");
    const auto library = temp.getChildFile ("Lib");
    writeLibrary ({ { "A", library } }, 5000);

    importAndKillAfter (catalogue, library, "import-section", 4700);

    const auto afterKill = inspect (catalogue, library);
    EXPECT_GT (afterKill.numSounds, 0) << "nothing of the killed run was stored";
    expectConsistent (afterKill);
}
