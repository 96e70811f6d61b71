/*
 * Checks how channel files such as drum.L.wav and drum.R.wav are told from other files and
 * gathered into sets, first on bare paths and then in real folders. A collector built on a folder
 * gives one entry for each set, with its files in channel order, and one for each file outside a
 * set; groupOne() finds the set around a single file. Names alone decide, so the files made here
 * are empty. The listing of a folder is held against JUCE's own.
 */
#include "MultimonoFileCollector.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using Entry = std::vector<std::string>;

// Sorts the entries but leaves the files inside each one as they are. Comparisons therefore ignore
// the order of the sets and still check the order of channels within a set.
std::vector<Entry> namesOf (const juce::Array<MultimonoFileCollector::MultimonoFileCollectorEntry>& entries)
{
    std::vector<Entry> result;
    for (auto& e : entries)
    {
        Entry names;
        for (auto& f : e.files)
            names.push_back (f.getFileName().toStdString());
        result.push_back (names);
    }
    std::sort (result.begin(), result.end());
    return result;
}

// Creates the files in the order given, which one test below relies on, and returns the folder so
// that it can be used in an initialiser.
juce::File makeFiles (const juce::File& folder, std::initializer_list<const char*> names)
{
    folder.createDirectory();
    for (auto* n : names)
        folder.getChildFile (n).create();
    return folder;
}
} // namespace

TEST (MultimonoFileCollector, ChannelIdentifiersAndPriorities)
{
    struct Case
    {
        const char* text;
        bool channel;
        int priority;
    };
    // The fixed names rank 1 to 6 and must match in case: "Ls" is a channel, "LS" is not. An A in
    // either case followed by a number ranks by that number, and text after it is ignored, so
    // "A10x" gives 10. The number has to be above zero to make a channel: "A0" and "A-3" get the
    // ranks 0 and -3 but are none. "aiff" starts with an a but has no number, so it reads as 0.
    // Anything else gets 9999, which sorts it last.
    const Case cases[] = {
        { "L", true, 1 },
        { "R", true, 2 },
        { "C", true, 3 },
        { "LFE", true, 4 },
        { "Ls", true, 5 },
        { "Rs", true, 6 },
        { "A1", true, 1 },
        { "a12", true, 12 },
        { "A10x", true, 10 },
        { "A0", false, 0 },
        { "A-3", false, -3 },
        { "A", false, 9999 },
        { "aiff", false, 0 },
        { "l", false, 9999 },
        { "LS", false, 9999 },
        { "rs", false, 9999 },
        { "wav", false, 9999 },
        { "", false, 9999 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (MultimonoFileCollector::isChannelIdentifier (c.text), c.channel);
        EXPECT_EQ (MultimonoFileCollector::MyFileComparator::channelIdentifierToPriority (c.text), c.priority);
    }
}

TEST (MultimonoFileCollector, SetPrefixAndChannelOfAFile)
{
    juce::String prefix, channel;
    // An empty prefix accepts a set of any name. The prefix handed back is the full path without
    // channel and extension, so sets of the same name in different folders stay apart.
    EXPECT_TRUE (MultimonoFileCollector::isMultimonoFileWithPrefix (juce::File ("/x/drum.L.wav"), {}, &prefix, &channel));
    EXPECT_EQ (prefix, "/x/drum");
    EXPECT_EQ (channel, "L");

    // The channel may also be the last extension, with no audio extension after it.
    EXPECT_TRUE (MultimonoFileCollector::isMultimonoFileWithPrefix (juce::File ("/x/drum.Rs"), "/x/drum", &prefix, &channel));
    EXPECT_EQ (channel, "Rs");

    // Whole base names: drumkit is not a member of the drum set.
    prefix = "unchanged";
    EXPECT_FALSE (MultimonoFileCollector::isMultimonoFileWithPrefix (juce::File ("/x/drumkit.R.wav"), "/x/drum", &prefix, nullptr));
    // A file that does not match leaves the caller's strings as they were. Either output may also
    // be null, as the calls around this one show.
    EXPECT_EQ (prefix, "unchanged");
    EXPECT_FALSE (MultimonoFileCollector::isMultimonoFileWithPrefix (juce::File ("/x/drum.wav"), {}, nullptr, nullptr));
}

// Most names are told from their bytes alone; the channel file among them,
// and every name that is not plainly one or the other, must come out as the
// whole test of the extensions finds it.
TEST (MultimonoFileCollector, ChannelFilesAmongNamesOfEveryShape)
{
    struct Case
    {
        const char* path;
        bool channel;
    };
    // Pairs that differ in one small thing. "song.au" and "fx.a" start like a numbered channel but
    // have no number, while "fx.A 3" counts, as the blank before the number is passed over.
    // "drum.LFE2" is not LFE. A file called just ".L" is a channel file with an empty base name.
    // In "/x.L/door.wav" the channel stands in the folder's name, which must not count.
    const Case cases[] = {
        { "/x/door.wav", false },
        { "/x/take.aiff", false },
        { "/x/take.AIF", false },
        { "/x/song.au", false },
        { "/x/fx.a", false },
        { "/x/fx.A0", false },
        { "/x/fx.A1", true },
        { "/x/fx.a12", true },
        { "/x/fx.A 3", true },
        { "/x/drum.L", true },
        { "/x/drum.LFE", true },
        { "/x/drum.Rs", true },
        { "/x/drum.l", false },
        { "/x/drum.LFE2", false },
        { "/x/drum.L.wav", true },
        { "/x/drum.A1.flac", true },
        { "/x/drum.x.wav", false },
        { "/x/door.", false },
        { "/x/.L", true },
        { "/x/.hidden.wav", false },
        { "/x.L/door.wav", false },
        { "/x/\xc3\xa9t\xc3\xa9.L.wav", true },
        { "/x/\xc3\xa9t\xc3\xa9.wav", false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // The accented names are given as UTF-8 bytes, and the plain const char* constructor of
        // juce::String is meant for ASCII.
        const juce::File file (juce::String::fromUTF8 (c.path));
        EXPECT_EQ (MultimonoFileCollector::isMultimonoFileWithPrefix (file, {}, nullptr, nullptr), c.channel);
    }
}

TEST (MultimonoFileCollector, GroupsFoldersIntoSetsInChannelOrder)
{
    harkwell::test::TemporaryFolder temp;

    struct Case
    {
        const char* name;
        std::vector<const char*> files;
        std::vector<Entry> expected;
    };
    // Files are given out of order on purpose. In "numbered", A2 has to come before A10, which
    // sorting by text would turn round. A lone channel file still gets an entry of its own. In
    // "mixed", "noext" is missing from the expected entries because a name without a dot is not
    // listed.
    const std::vector<Case> cases = {
        { "stereo", { "drum.R.wav", "drum.L.wav" }, { { "drum.L.wav", "drum.R.wav" } } },
        { "5.1", { "drum.Rs.wav", "drum.C.wav", "drum.L.wav", "drum.LFE.wav", "drum.Ls.wav", "drum.R.wav" }, { { "drum.L.wav", "drum.R.wav", "drum.C.wav", "drum.LFE.wav", "drum.Ls.wav", "drum.Rs.wav" } } },
        { "numbered", { "fx.A10.wav", "fx.A2.wav", "fx.A1.wav" }, { { "fx.A1.wav", "fx.A2.wav", "fx.A10.wav" } } },
        { "lower case is no channel", { "drum.l.wav", "drum.r.wav" }, { { "drum.l.wav" }, { "drum.r.wav" } } },
        { "aiff is no channel", { "song.aiff", "song.wav" }, { { "song.aiff" }, { "song.wav" } } },
        { "lone channel file", { "drum.L.wav" }, { { "drum.L.wav" } } },
        { "prefix is not a base name", { "drum.L.wav", "drumkit.R.wav" }, { { "drum.L.wav" }, { "drumkit.R.wav" } } },
        { "mixed", { "a.L.wav", "a.R.wav", "b.wav", "noext" }, { { "a.L.wav", "a.R.wav" }, { "b.wav" } } },
        { "channel as only extension", { "drum.L", "drum.R" }, { { "drum.L", "drum.R" } } },
        { "empty", {}, {} },
    };

    int n = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Numbered folders keep the case names, with their blanks and dots, out of the paths.
        auto folder = temp.getChildFile ("case" + juce::String (n++));
        folder.createDirectory();
        for (auto* f : c.files)
            folder.getChildFile (f).create();

        MultimonoFileCollector collector (folder);
        // Both sides are sorted the same way, so the cases may name their sets in any order.
        EXPECT_EQ (namesOf (collector.entries), [&] { auto e = c.expected; std::sort (e.begin(), e.end()); return e; }());
    }
}

TEST (MultimonoFileCollector, GroupingDoesNotDependOnListingOrder)
{
    // Create the files in both orders; the directory listing order follows
    // creation on most file systems. Either way the two stay apart.
    harkwell::test::TemporaryFolder temp;
    auto one = makeFiles (temp.getChildFile ("one"), { "drumkit.R.wav", "drum.L.wav" });
    auto two = makeFiles (temp.getChildFile ("two"), { "drum.L.wav", "drumkit.R.wav" });
    const std::vector<Entry> expected { { "drum.L.wav" }, { "drumkit.R.wav" } };
    EXPECT_EQ (namesOf (MultimonoFileCollector (one).entries), expected);
    EXPECT_EQ (namesOf (MultimonoFileCollector (two).entries), expected);

    auto set = MultimonoFileCollector::groupOne (one.getChildFile ("drum.L.wav"));
    // A channel file without partners comes back as a set of one. An empty result is kept for
    // files that are no channel file, as the next test shows.
    ASSERT_EQ (set.files.size(), 1);
}

TEST (MultimonoFileCollector, GroupOne)
{
    harkwell::test::TemporaryFolder temp;
    auto folder = makeFiles (temp.getChildFile ("f"), { "door.R.wav", "door.L.wav", "door.C.wav", "other.wav" });

    // Starts from the centre channel, which ranks last of the three: the set is complete and in
    // channel order whichever member is asked for.
    auto entry = MultimonoFileCollector::groupOne (folder.getChildFile ("door.C.wav"));
    ASSERT_EQ (entry.files.size(), 3);
    EXPECT_EQ (entry.files[0].getFileName(), "door.L.wav");
    EXPECT_EQ (entry.files[1].getFileName(), "door.R.wav");
    EXPECT_EQ (entry.files[2].getFileName(), "door.C.wav");

    // Here groupOne() differs from the collector, which gives a plain file an entry of its own.
    EXPECT_TRUE (MultimonoFileCollector::groupOne (folder.getChildFile ("other.wav")).files.isEmpty());
}

TEST (MultimonoFileCollector, ListsTheFilesTheLibraryListsWithoutLookingUpEachOne)
{
    // The folder listing reads the entries' kinds instead of looking each
    // entry up; what it lists, and in which order, stays the library's.
    harkwell::test::TemporaryFolder temp;
    const auto folder = makeFiles (temp.getChildFile ("Library"), { "door.wav", "drum.L.wav", ".hidden.wav", "README", "Upper.WAV" });
    // The dot in this name lets it pass the pattern *.*, so nothing but its kind keeps it out of
    // the list. The linked folder below has a dot for the same reason.
    folder.getChildFile ("sub.dir").createDirectory();
    folder.getChildFile ("plain").createDirectory();
    ASSERT_TRUE (folder.getChildFile ("door.wav").createSymbolicLink (folder.getChildFile ("link.wav"), true));
    ASSERT_TRUE (folder.getChildFile ("sub.dir").createSymbolicLink (folder.getChildFile ("linked.dir"), true));
    // gone.wav is never created, so this link leads nowhere.
    ASSERT_TRUE (folder.getChildFile ("gone.wav").createSymbolicLink (folder.getChildFile ("broken.wav"), true));
    // A named pipe is neither a plain file nor a folder, and opening one to read waits for a
    // writer. Here it just has to be treated as JUCE's listing treats it.
    ASSERT_EQ (mkfifo (folder.getChildFile ("pipe.raw").getFullPathName().toRawUTF8(), 0600), 0);

    const auto library = folder.findChildFiles (juce::File::findFiles, false, "*.*");
    const auto listed = MultimonoFileCollector::listFolder (folder);
    // The sizes have to agree before the loop, which compares both lists place by place and so
    // checks the order too.
    ASSERT_EQ (listed.size(), library.size());
    for (int i = 0; i < library.size(); ++i)
        EXPECT_EQ (listed[i].getFullPathName(), library[i].getFullPathName()) << i;
    // A link is judged by what it leads to: one to a folder is left out, while a dead one is still
    // listed as a file.
    EXPECT_TRUE (listed.contains (folder.getChildFile ("broken.wav")));
    EXPECT_FALSE (listed.contains (folder.getChildFile ("linked.dir")));
    EXPECT_FALSE (listed.contains (folder.getChildFile ("README")));
    EXPECT_TRUE (MultimonoFileCollector::listFolder (folder.getChildFile ("missing")).isEmpty());
}
