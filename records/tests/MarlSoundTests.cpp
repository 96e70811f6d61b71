/*
 * Covers the sound record: its property tree, ownership and purchase state, search texts and
 * embedded metadata. A record wraps a shared value tree and also carries plain members such as the
 * display flags, so copying, assigning and moving each need their own checks. Ownership depends on
 * an account provider and a clock that are set globally, and the fixture installs and clears them
 * around a test. Purchase results reach records through a shared hub, whose listener count shows
 * whether subscriptions end when they should.
 */
#include "DatabaseFieldNames.h"
#include "LogCapture.h"
#include "sound/MarlSound.h"
#include "sound/SoundAccount.h"

#include <gtest/gtest.h>

namespace
{
// Builds the array-of-strings value that list fields such as userLib hold.
juce::var list (std::initializer_list<const char*> items)
{
    juce::Array<juce::var> values;
    for (auto* i : items)
        values.add (juce::String (i));
    return values;
}

/** Installs an account and a clock for one test and removes both after it. */
struct AccountFixture : ::testing::Test
{
    void setAccount (juce::int64 expiration, const juce::String& sku, std::vector<SoundAccount::Library> libraries = {})
    {
        SoundAccount::State state { expiration, sku, std::move (libraries) };
        // The state is captured by value, so the provider keeps answering correctly after
        // setAccount has returned.
        SoundAccount::setProvider ([state] { return state; });
    }

    void setNow (juce::int64 seconds)
    {
        SoundAccount::setClock ([seconds] { return seconds; });
    }

    // Provider and clock are static, so leaving them in place would change ownership answers in
    // later tests.
    void TearDown() override
    {
        SoundAccount::setProvider ({});
        SoundAccount::setClock ({});
    }
};

struct CountingListener : juce::ValueTree::Listener
{
    int changes = 0;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
};
} // namespace

TEST (MarlSound, NewRecordHasNeutralAnswers)
{
    MarlSound sound;
    EXPECT_TRUE (sound.hasTree());
    EXPECT_EQ (sound.getMetadataTree().getType().toString(), "SoundProperties");
    EXPECT_EQ (sound.getSoundId(), "");
    EXPECT_FALSE (sound.isCloudSound());
    EXPECT_EQ (sound.getCost(), 0);
    EXPECT_TRUE (sound.isOwnedSound());
    EXPECT_FALSE (sound.isPurchasable());
    EXPECT_FALSE (sound.isSubscribedToPurchases());
    EXPECT_FALSE (sound.hasBeenWritten());

    // With nothing to derive from, the refresh adds no properties to an empty record.
    sound.refreshBextAndXML();
    EXPECT_EQ (sound.getMetadataTree().getNumProperties(), 0);

    // The normalized refresh, by contrast, marks the record as written even when it is empty.
    sound.refreshNormalizedFields();
    EXPECT_TRUE (sound.hasBeenWritten());
}

TEST (MarlSound, CopyIsDeepAndAssignmentShares)
{
    MarlSound a;
    a.setProperty (metadata::filename, "a.wav");
    a.resultFlags = 4;

    // The copy constructor duplicates the tree, so edits to the copy do not reach a. The display
    // flags are not taken over and start at 0.
    MarlSound copy (a);
    copy.setProperty (metadata::filename, "b.wav");
    EXPECT_EQ (a.getProperty (metadata::filename).toString(), "a.wav");
    EXPECT_TRUE (copy.hasBeenWritten());
    EXPECT_EQ (copy.resultFlags, 0);

    MarlSound shared;
    // Assignment shares the tree and carries the flags over, so a later edit through shared is
    // visible in a.
    shared = a;
    shared.setProperty (metadata::filename, "c.wav");
    EXPECT_EQ (a.getProperty (metadata::filename).toString(), "c.wav");
    EXPECT_EQ (shared.resultFlags, 4);
}

TEST (MarlSound, SetterMarksWrittenEvenWhenTheValueIsUnchangedButListenersHearOnlyChanges)
{
    MarlSound sound;
    CountingListener listener;
    // JUCE registers a listener on one ValueTree object and not on the shared data, so this handle
    // must stay alive until the listener is removed.
    auto tree = sound.getMetadataTree();
    tree.addListener (&listener);

    sound.setProperty (metadata::notes, "x");
    sound.setProperty (metadata::notes, "x");
    // The second call stores an equal value, which ValueTree does not report as a change.
    EXPECT_EQ (listener.changes, 1);
    EXPECT_TRUE (sound.hasBeenWritten());
    tree.removeListener (&listener);
}

TEST (MarlSound, CloudTestRewritesCollectionOnlySoundsToCloudCache)
{
    MarlSound sound;
    // Writing through a tree handle bypasses setProperty and its written mark, so the mark checked
    // below can only come from isCloudSound().
    juce::ValueTree (sound.getMetadataTree()).setProperty (metadata::userLib, list ({ "abc" }), nullptr);
    // Asking is not a pure read: for a sound with a collection but no file path, the call also
    // stores CloudCache as the path.
    EXPECT_TRUE (sound.isCloudSound());
    EXPECT_EQ (sound.getProperty (metadata::filePath).toString(), "CloudCache");
    EXPECT_TRUE (sound.hasBeenWritten());

    MarlSound ftp;
    juce::ValueTree (ftp.getMetadataTree()).setProperty (metadata::userLib, list ({ "abc" }), nullptr);
    juce::ValueTree (ftp.getMetadataTree()).setProperty (metadata::downloadUrl, "ftp://x", nullptr);
    // An ftp download address keeps the sound from counting as cloud, and then no path is written
    // either.
    EXPECT_FALSE (ftp.isCloudSound());
    EXPECT_FALSE (ftp.getMetadataTree().hasProperty (metadata::filePath));

    struct Case
    {
        const char* path;
        const char* preview;
        const char* download;
        bool cloud;
    };
    // The path must match Cloud or CloudCache in exact case. A local path still counts as cloud
    // when there is a preview, even a bare p, or an https download.
    const Case cases[] = {
        { "Cloud", "", "", true },
        { "CloudCache", "", "", true },
        { "cloud", "", "", false },
        { "/x.wav", "p", "", true },
        { "/x.wav", "", "https://d", true },
        { "/x.wav", "", "", false },
    };
    for (auto& c : cases)
    {
        MarlSound s;
        s.setProperty (metadata::filePath, c.path);
        s.setProperty (metadata::previewUrl, c.preview);
        s.setProperty (metadata::downloadUrl, c.download);
        EXPECT_EQ (s.isCloudSound(), c.cloud) << c.path << " " << c.preview << " " << c.download;
    }
}

TEST (MarlSound, HoltSoundsExcludeFreesoundIds)
{
    MarlSound sound;
    sound.setProperty (metadata::filePath, "Cloud");
    // The fs- prefix alone makes the difference: the same cloud record with id 123 is accepted
    // below.
    sound.setProperty (metadata::soundID, "fs-123");
    EXPECT_FALSE (sound.isHoltSound());
    sound.setProperty (metadata::soundID, "123");
    EXPECT_TRUE (sound.isHoltSound());
    sound.setProperty (metadata::soundID, "");
    sound.setProperty (metadata::uuid, "u-1");
    // An empty sound id falls back to the uuid.
    EXPECT_EQ (sound.getSoundId(), "u-1");
}

TEST_F (AccountFixture, SubscriptionWindowEndsAtTheEndOfTheDayTwoDaysAfterExpiration)
{
    // Two days after 1700000000 is 1700172800, and the UTC day holding that moment ends at
    // 1700179200, a multiple of 86400. The window is open one second before that and closed
    // exactly on it.
    setAccount (1700000000, "sub-lib");
    MarlSound sound;
    sound.setProperty (metadata::uuid, "s1");
    sound.setProperty (metadata::containedInLibraries, list ({ "sub-lib" }));

    setNow (1700179199);
    EXPECT_FALSE (sound.isOwnedSound());
    EXPECT_TRUE (sound.isPurchasable());

    setNow (1700179200);
    // Once the window has closed, the library no longer counts as the subscription and the
    // cost-free sound is owned again.
    EXPECT_TRUE (sound.isOwnedSound());
    EXPECT_FALSE (sound.isPurchasable());
}

TEST_F (AccountFixture, OwnershipRules)
{
    setAccount (1700000000, "sub-lib", { { "bought", false }, { "sub-lib", true } });
    setNow (1700000000);

    MarlSound paid;
    paid.setProperty (metadata::cost, 5);
    // A cost above zero is enough to make a sound not owned, without any library.
    EXPECT_FALSE (paid.isOwnedSound());
    EXPECT_TRUE (paid.isPurchasable());

    MarlSound inSubscription;
    inSubscription.setProperty (metadata::containedInLibraries, list ({ "sub-lib" }));
    // This sound costs nothing, but being only in the subscription library still makes it
    // purchasable.
    EXPECT_FALSE (inSubscription.isOwnedSound());
    EXPECT_TRUE (inSubscription.isPurchasable());

    MarlSound entitled (inSubscription);
    // The single-sound entitlement overrides the library rule. The record is a deep copy, so
    // inSubscription keeps its own state.
    entitled.setProperty (metadata::isSingleSoundEntitlement, true);
    EXPECT_TRUE (entitled.isOwnedSound());
    EXPECT_FALSE (entitled.isPurchasable());

    MarlSound alsoBought;
    alsoBought.setProperty (metadata::containedInLibraries, list ({ "sub-lib", "bought" }));
    // One library besides the subscription that the account holds is enough to own the sound.
    EXPECT_TRUE (alsoBought.isOwnedSound());

    MarlSound elsewhere;
    elsewhere.setProperty (metadata::containedInLibraries, list ({ "other" }));
    // A library the account does not know has no effect on a sound without a cost.
    EXPECT_TRUE (elsewhere.isOwnedSound());

    // Removing the provider leaves no account, and a free sound must still count as owned.
    SoundAccount::setProvider ({});
    MarlSound free;
    EXPECT_TRUE (free.isOwnedSound());
    EXPECT_FALSE (free.isPurchasable());
}

TEST_F (AccountFixture, PurchaseCallbackClearsCostAndEndsTheSubscriptionOnlyWhenPurchased)
{
    MarlSound sound;
    sound.setProperty (metadata::soundID, "snd-9");
    sound.setProperty (metadata::cost, 5);
    sound.listenForPurchases();
    ASSERT_TRUE (sound.isSubscribedToPurchases());

    auto& hub = PurchaseResolutions::getInstance();
    // A failed purchase changes nothing and keeps the subscription, so a later success can still
    // arrive.
    hub.notifyPurchaseResolved ("snd-9", sound, false, 10);
    EXPECT_EQ (sound.getCost(), 5);
    EXPECT_TRUE (sound.isSubscribedToPurchases());

    // Success sets the cost to 0 and ends the subscription.
    hub.notifyPurchaseResolved ("snd-9", sound, true, 5);
    EXPECT_EQ (sound.getCost(), 0);
    EXPECT_FALSE (sound.isSubscribedToPurchases());

    {
        // The inner scope destroys other while the hub is still being watched. A count of 1 inside
        // shows that sound has already left, and 0 afterwards shows that the destructor
        // unsubscribes.
        MarlSound other;
        other.setProperty (metadata::soundID, "snd-10");
        other.setProperty (metadata::cost, 1);
        other.listenForPurchases();
        EXPECT_EQ (hub.getNumListeners(), 1);
    }
    EXPECT_EQ (hub.getNumListeners(), 0);
}

TEST (MarlSound, GrowingTheResultListKeepsEveryRecordItsTreeAndDisplayFlags)
{
    juce::Array<MarlSound, juce::CriticalSection> results; // the search results' array
    juce::Array<juce::ValueTree> trees;

    for (int i = 0; i < 200; ++i)
    {
        MarlSound sound;
        sound.setProperty (metadata::filename, "s" + juce::String (i) + ".wav");
        sound.resultFlags = i % 8;
        // This handle refers to the same node as the record. ValueTree equality compares nodes and
        // not contents, so the later check would notice a copied tree.
        trees.add (sound.getMetadataTree());
        results.add (std::move (sound)); // reallocates many times on the way
    }

    for (int i = 0; i < results.size(); ++i)
    {
        EXPECT_EQ (results.getReference (i).resultFlags, i % 8) << i;
        EXPECT_EQ (results.getReference (i).getMetadataTree(), trees[i]) << "a move must not copy the tree";
        EXPECT_TRUE (results.getReference (i).hasBeenWritten());
    }

    MarlSound target;
    // Move assignment takes both the tree and the flags. Record 7 has flags 7 because 7 % 8 is 7.
    target = std::move (results.getReference (7));
    EXPECT_EQ (target.resultFlags, 7);
    EXPECT_EQ (target.getMetadataTree(), trees[7]);
}

TEST_F (AccountFixture, AMovedRecordKeepsItsPurchaseSubscriptionPointingAtItself)
{
    auto& hub = PurchaseResolutions::getInstance();
    juce::Array<MarlSound, juce::CriticalSection> results; // the search results' array

    for (int i = 0; i < 40; ++i)
    {
        MarlSound sound;
        sound.setProperty (metadata::soundID, "snd-" + juce::String (i));
        sound.setProperty (metadata::cost, 3);
        sound.listenForPurchases();
        // The local record dies at the end of each round, and growing the array moves the earlier
        // ones to new addresses. Each move must hand the subscription to the new object, or the
        // hub would hold pointers to dead records.
        results.add (std::move (sound));
    }

    EXPECT_EQ (hub.getNumListeners(), 40) << "the moved-from records must give up theirs";
    ASSERT_TRUE (results.getReference (5).isSubscribedToPurchases());

    // Only the record with the matching sound id reacts, so its neighbour keeps a cost of 3.
    hub.notifyPurchaseResolved ("snd-5", results.getReference (5), true, 0);
    EXPECT_EQ (results.getReference (5).getCost(), 0);
    EXPECT_EQ (results.getReference (6).getCost(), 3);

    results.clear();
    EXPECT_EQ (hub.getNumListeners(), 0);
}

TEST (MarlSound, FilenameKeywords)
{
    // A run of capitals stays together up to the one that begins a word, so UIClick becomes UI
    // Click. Only the last extension is removed, and each separator becomes its own blank, so two
    // underscores give two. There is no split after the accented letter.
    const std::pair<const char*, const char*> cases[] = {
        { "DoorSlamHeavy.wav", "Door Slam Heavy" },
        { "UIClick_01.aif", "UI Click 01" },
        { "HTTPServer_Hum", "HTTP Server Hum" },
        { "file.name.with.dots.wav", "file name with dots" },
        { "a+b,c*d.wav", "a b c d" },
        { "__x.wav", "  x" },
        { "ABCDef.wav", "ABC Def" },
        { "caf\xc3\xa9Noir.wav", "caf\xc3\xa9Noir" },
    };
    for (auto& [in, out] : cases)
        EXPECT_EQ (MarlSound::parseFilenameToKeywords (in), out) << in;
}

TEST (MarlSound, SearchTextsOfAnEmptyRecordAreBlanks)
{
    MarlSound sound;
    // Empty fields still contribute their separators. The full text begins with the file name and
    // two blanks that the autocomplete text leaves out, which accounts for 32 against 30.
    EXPECT_EQ (sound.createSearchableField (false), juce::String::repeatedString (" ", 32));
    EXPECT_EQ (sound.createSearchableField (true), juce::String::repeatedString (" ", 30));

    sound.setProperty (metadata::filename, "DoorSlam.wav");
    sound.setProperty (metadata::artist, "Ann");
    sound.refreshSearchableFields();
    EXPECT_TRUE (sound.getProperty (metadata::searchable).toString().startsWith ("DoorSlam.wav  Door Slam Ann  "));
    EXPECT_TRUE (sound.getProperty (metadata::searchableForAutocomplete).toString().startsWith ("Door Slam Ann  "));
}

TEST (MarlSound, NormalizedTwinsFollowTextFieldsOnly)
{
    MarlSound sound;
    sound.setProperty (metadata::description, "Big DOOR");
    sound.setProperty (metadata::bpm, 120);
    sound.refreshNormalizedFields();
    EXPECT_EQ (sound.getProperty (metadata::description_normalized).toString(), "big door");
    // The bpm field is a number and gets no twin, although an identifier for one exists.
    EXPECT_FALSE (sound.getMetadataTree().hasProperty (metadata::bpm_normalized));
}

TEST (MarlSound, DisplayChannelsAndCollections)
{
    MarlSound sound;
    sound.setProperty (metadata::userLib, list ({ "u1" }));
    sound.setProperty (metadata::containedInLibraries, list ({ "a", "b", "c" }));
    EXPECT_EQ (sound.displayStringForProperty (metadata::containedInLibraries), "a,b,c");
    EXPECT_EQ (sound.displayStringForProperty (metadata::notes), "");
    // Ids from userLib come first, followed by the library ids in their stored order.
    EXPECT_EQ (sound.getContainingCollectionIds().joinIntoString (","), "u1,a,b,c");
    EXPECT_TRUE (sound.isContainedInCollection ("b"));
    EXPECT_FALSE (sound.isContainedInCollection ("B"));

    // The channel number is read from text: no digits gives 0, and a leading blank is skipped.
    sound.setProperty (metadata::channelNumber, "abc");
    EXPECT_EQ (sound.getNumChannels(), 0);
    sound.setProperty (metadata::channelNumber, " 6");
    EXPECT_EQ (sound.getNumChannels(), 6);
    sound.setProperty (metadata::multimonoFiles, list ({ "/a.L.wav", "/a.R.wav" }));
    // A list of mono files outranks the stored number, so two files give 2 and not 6.
    EXPECT_EQ (sound.getNumChannels(), 2);
}

TEST (MarlSound, ProductPage)
{
    MarlSound sound;
    sound.setProperty (metadata::filePath, "Cloud");
    // The name splits at underscores into four parts. The address uses the third, the fourth and
    // then the second, with blanks encoded as %20 in the library and turned into hyphens in the
    // name.
    sound.setProperty (metadata::filename, "AB_Long Name_Some Library_Cat.wav");
    EXPECT_TRUE (sound.getWebsiteUrl().toString (false).endsWith ("/sound-effects/Some%20Library/Cat/Long-Name"));
    EXPECT_TRUE (sound.getWebsiteUrl().toString (false).startsWith ("https://"));

    // A page needs the full pattern. The first name has three parts, the second lacks an extension
    // and the third starts with an underscore.
    for (auto* name : { "A_B_C.wav", "AB_Long_Name_Cat", "_A_B_C.wav" })
    {
        sound.setProperty (metadata::filename, name);
        EXPECT_TRUE (sound.getWebsiteUrl().isEmpty()) << name;
    }

    MarlSound local;
    local.setProperty (metadata::filename, "AB_Long Name_Some Library_Cat.wav");
    // A well-formed name is not enough, because this record is not a cloud sound.
    EXPECT_TRUE (local.getWebsiteUrl().isEmpty());
}

TEST (MarlSound, BextAndIxmlRefresh)
{
    MarlSound sound;
    sound.setProperty (metadata::description, "Rain on tin");
    sound.setProperty (metadata::bwavOriginationDate, "2001-01-01");
    sound.refreshBextAndXML();

    EXPECT_EQ (sound.getProperty (metadata::bwavDescription).toString(), "Rain on tin");
    EXPECT_EQ (sound.getProperty (metadata::bwavOriginator).toString(), "Harkwell");
    // An origination date that is already set survives the refresh, while the empty originator is
    // filled in.
    EXPECT_EQ (sound.getProperty (metadata::bwavOriginationDate).toString(), "2001-01-01");
    auto ref = sound.getProperty (metadata::bwavOriginiatorRef).toString();
    EXPECT_EQ (ref.length(), 32);
    EXPECT_TRUE (ref.containsOnly ("0123456789abcdef"));
    EXPECT_TRUE (sound.getProperty (metadata::iXMLDump).toString().contains ("<BWF_DESCRIPTION>Rain on tin</BWF_DESCRIPTION>"));

    sound.refreshBextAndXML();
    // The reference is generated anew on each refresh, so it cannot serve as a stable key for the
    // sound.
    EXPECT_NE (sound.getProperty (metadata::bwavOriginiatorRef).toString(), ref);
}

TEST (MarlSound, RefreshRenamesTracksOfTheStoredDocumentFromTheChannelOrder)
{
    const juce::String stored = "<BWFXML><TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT>"
                                "<TRACK><NAME>A</NAME><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX></TRACK>"
                                "<TRACK><NAME>B</NAME><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX></TRACK></TRACK_LIST></BWFXML>";
    MarlSound withOrder;
    withOrder.setProperty (metadata::iXMLDump, stored);
    // Given a channel order, the refresh edits the stored document: the comma-separated names are
    // trimmed and go to the tracks in turn, Left to the first and Right to the second.
    withOrder.setProperty (metadata::channelOrder, "Left, Right");
    withOrder.refreshBextAndXML();
    auto text = withOrder.getProperty (metadata::iXMLDump).toString();
    EXPECT_TRUE (text.contains ("<NAME>Left</NAME>"));
    EXPECT_TRUE (text.contains ("<NAME>Right</NAME>"));
    EXPECT_FALSE (text.contains ("IXML_VERSION")); // the stored document, not the rebuilt one

    MarlSound withoutOrder;
    withoutOrder.setProperty (metadata::iXMLDump, stored);
    withoutOrder.refreshBextAndXML();
    // Without a channel order the stored document is replaced by a rebuilt one, which the version
    // element reveals.
    EXPECT_TRUE (withoutOrder.getProperty (metadata::iXMLDump).toString().contains ("<IXML_VERSION>1.61</IXML_VERSION>"));

    // The capture must exist before the refresh, since it counts only log text written after its
    // construction.
    records::test::LogCapture log;
    MarlSound broken;
    broken.setProperty (metadata::iXMLDump, "<BWFXML><oops");
    broken.setProperty (metadata::channelOrder, "L");
    broken.refreshBextAndXML();
    // A stored document that cannot be parsed falls back to the rebuilt one, and the problem is
    // logged once.
    EXPECT_TRUE (broken.getProperty (metadata::iXMLDump).toString().contains ("<IXML_VERSION>1.61</IXML_VERSION>"));
    EXPECT_EQ (log.count ("iXMLCreator::updateChannelNames:"), 1);
}
