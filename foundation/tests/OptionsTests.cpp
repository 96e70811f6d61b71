/*
 * Drives the option store from outside: tests write through the Options instance, read back
 * through the static readers, and then look at the XML file on disk or at what a listener
 * recorded. The fixture starts every test with no tree loaded and no settings folder, so tests do
 * not depend on each other's order. Notifications are posted to the message queue, so a test pumps
 * messages before it looks at what a listener received. Calling unloadOptions in the middle of a
 * test drops the loaded tree, so the next read has to come from the file and shows what was really
 * saved.
 */
#include "ExportConstants.h"
#include "FoundationTestHelpers.h"
#include "Options.h"
#include "ResourceUtilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using foundation_test::pumpMessages;

namespace
{
// Records each call before running onChange, so a callback that throws or changes the listener
// list still leaves its own entry behind. The two lists grow in step, one entry per call, until a
// test clears one of them.
class RecordingListener : public OptionListener
{
public:
    void optionChanged (OptionBroadcaster* source, const juce::Identifier& key) override
    {
        sources.push_back (source);
        keys.add (key.toString());
        // The guard is needed because calling an empty std::function throws, and most tests leave
        // the callback unset.
        if (onChange)
            onChange (key);
    }

    // Kept only to compare identity; the listener does not own the broadcasters.
    std::vector<OptionBroadcaster*> sources;
    juce::StringArray keys;
    std::function<void (const juce::Identifier&)> onChange;
};

const juce::Identifier testKey ("TestKey");

class OptionsStore : public ::testing::Test
{
protected:
    // The loaded tree is dropped before the folder is deleted, so values from an earlier test
    // cannot survive in memory. The short pump then delivers leftover notifications before the
    // test registers a listener that would record them.
    void SetUp() override
    {
        Options::unloadOptions();
        settingsFolder().deleteRecursively();
        pumpMessages (1);
    }

    // Queued calls run first, while the test's options are still loaded; only then are the tree
    // and the folder removed.
    void TearDown() override
    {
        pumpMessages (1);
        Options::unloadOptions();
        settingsFolder().deleteRecursively();
    }

    // The folder is worked out on every call and deleted recursively by SetUp and TearDown, so
    // anything stored there is lost when these tests run.
    static juce::File settingsFolder() { return ResourceUtilities::getApplicationSupportDirectory().getChildFile ("Settings"); }
    static juce::File optionsFile() { return settingsFolder().getChildFile ("options.xml"); }

    // Yields null when the file is missing or is not well-formed XML, so callers assert on the
    // pointer before using it.
    static std::unique_ptr<juce::XmlElement> parsedFile() { return juce::XmlDocument::parse (optionsFile()); }

    // Fetches the instance afresh each time, so no test holds a reference across unloadOptions.
    Options& options() { return *Options::getInstance(); }
};
} // namespace

TEST_F (OptionsStore, ReadingWithoutAFileGivesDefaultsAndCreatesNothing)
{
    EXPECT_EQ (Options::readStringOption (testKey, "fallback"), "fallback");
    EXPECT_TRUE (Options::readBoolOption (testKey, true));
    EXPECT_EQ (Options::readIntOption (testKey, 42), 42);
    // The third argument is the user id, empty for an option that belongs to no user, and the last
    // is the separator that joins the items in the file.
    EXPECT_EQ (Options::readStringArrayOption (testKey, { "a", "b" }, {}, ","), juce::StringArray ({ "a", "b" }));
    EXPECT_FALSE (Options::readGlobalOption (testKey.toString()).isValid());
    // SetUp deleted the folder, so its absence here shows that none of the reads above created it.
    EXPECT_FALSE (settingsFolder().exists());
}

TEST_F (OptionsStore, FirstWriteCreatesTheFileWithOnlyThatOption)
{
    options().writeBoolOption (Options::optionAutoplayEnabled, true);

    const auto xml = parsedFile();
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Options"));
    // Exactly one child means that defaults of other options are not written out along with the
    // first value.
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("AutoplayEnabled"));
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("value"), "1");
    // The raw text is checked because the parsed tree no longer contains the XML declaration.
    EXPECT_TRUE (optionsFile().loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST_F (OptionsStore, RewritingAKeyKeepsOneElementMovedToTheEnd)
{
    options().writeStringOption ("First", "1");
    options().writeStringOption ("Second", "2");
    // The old element is dropped and a new one appended, so the order First, Second becomes
    // Second, First. Element order in the file therefore follows the latest write of each key.
    options().writeStringOption ("First", "again");

    const auto xml = parsedFile();
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("Second"));
    EXPECT_TRUE (xml->getChildElement (1)->hasTagName ("First"));
    EXPECT_EQ (Options::readStringOption ("First", {}), "again");
}

TEST_F (OptionsStore, UserScopedKeys)
{
    // An empty id leaves the key unscoped, and an id like user_42-x:y is appended as it is. One
    // unsuitable character turns the whole id into hex, two digits per UTF-8 byte: "a.b" becomes
    // 61 2e 62, and the single character in the fifth case gives two bytes, c3a9. The UserIdHex_
    // part marks the converted form.
    const std::pair<const char*, const char*> cases[] = {
        { "", "ExpandedItemIds" },
        { "user_42-x:y", "ExpandedItemIds_user_42-x:y" },
        { "a.b", "ExpandedItemIds_UserIdHex_612e62" },
        { "a b", "ExpandedItemIds_UserIdHex_612062" },
        { "\xc3\xa9", "ExpandedItemIds_UserIdHex_c3a9" },
        // Characters that are illegal in XML names take the hex form too.
        { "team#1", "ExpandedItemIds_UserIdHex_7465616d2331" },
        { "me@example", "ExpandedItemIds_UserIdHex_6d65406578616d706c65" },
        { "a$b", "ExpandedItemIds_UserIdHex_612462" },
        { "50%", "ExpandedItemIds_UserIdHex_353025" },
    };

    // The table holds raw UTF-8 bytes, so fromUTF8 is needed for the non-ASCII id to be decoded as
    // one character.
    for (const auto& [user, stored] : cases)
        EXPECT_EQ (Options::getUserScopedOptionKey (Options::optionExpandedItemIds, juce::String::fromUTF8 (user)), stored) << user;
}

TEST_F (OptionsStore, UserIdsWithXmlIllegalCharactersKeepTheFileReadable)
{
    // Each list contains the user's own id, so two ids that ended up under the same key would show
    // as a wrong list in the loop below. None of the ids contains the comma used as separator.
    for (const auto* user : { "team#1", "me@example.com", "a$b", "50%", "a.b" })
        options().writeStringArrayOption (Options::optionSelectedItemIds, { "x", user }, user, ",");

    options().writeBoolOption (Options::optionAutoplayEnabled, false);

    // A fresh start reads every setting back.
    Options::unloadOptions();
    // A single illegal element name would make the whole document unparseable, and with it every
    // other setting, not just the list of that user.
    ASSERT_NE (parsedFile(), nullptr);
    // Autoplay defaults to true, so false can only have come from the file.
    EXPECT_FALSE (Options::autoplayEnabled());
    for (const auto* user : { "team#1", "me@example.com", "a$b", "50%", "a.b" })
        EXPECT_EQ (Options::readStringArrayOption (Options::optionSelectedItemIds, {}, user, ","),
                   juce::StringArray ({ "x", user }))
            << user;
}

TEST_F (OptionsStore, ListenersReceiveThePlainKeyAsynchronously)
{
    RecordingListener listener;
    options().addOptionListener (&listener);
    // Adding the same listener again has no effect: the count stays at one, and each write below
    // is recorded once.
    options().addOptionListener (&listener);
    EXPECT_EQ (options().getNumOptionListeners(), 1u);

    // Stored under the hex form of "a.b", but the listener is told the key without the user part,
    // so it can compare against the plain constants.
    options().writeStringOption (Options::optionExpandedItemIds, "1,2", "a.b");
    options().writeBoolOption (Options::optionAutoplayEnabled, true);
    // Writing an unchanged value still notifies, which is why AutoplayEnabled appears twice in the
    // expected list.
    options().writeBoolOption (Options::optionAutoplayEnabled, true);
    EXPECT_TRUE (listener.keys.isEmpty()) << "delivery is posted, not synchronous";

    pumpMessages();
    EXPECT_EQ (listener.keys, juce::StringArray ({ "ExpandedItemIds", "AutoplayEnabled", "AutoplayEnabled" }));
    ASSERT_EQ (listener.sources.size(), 3u);
    EXPECT_EQ (listener.sources[0], static_cast<OptionBroadcaster*> (&options()));

    options().removeOptionListener (&listener);
}

TEST_F (OptionsStore, WritesWithoutKeyRemovalsAndAudioSetupDoNotNotify)
{
    RecordingListener listener;
    options().addOptionListener (&listener);

    // In the tree an option is a node whose type is the key and whose "value" property holds the
    // text, so this hand-made child reads back as the string option "Quiet" below.
    juce::ValueTree child ("Quiet");
    child.setProperty ("value", "x", nullptr);
    options().writeGlobalOption (child, {});
    options().writeStringOption (testKey, "value");
    pumpMessages();
    // Discards what the writes so far delivered, so the final check covers only the removal and
    // the audio write.
    listener.keys.clear();

    Options::removeOption (testKey);
    // This manager was never initialised, so it has no explicit setup to save and the write leaves
    // no audioSetup node.
    juce::AudioDeviceManager manager;
    options().writeAudioSettings (manager);
    pumpMessages();

    EXPECT_TRUE (listener.keys.isEmpty());
    EXPECT_EQ (Options::readStringOption (testKey, "default"), "default");
    EXPECT_EQ (Options::readStringOption ("Quiet", {}), "x");
    EXPECT_FALSE (Options::readGlobalOption ("audioSetup").isValid()) << "no explicit device setup, nothing written";

    options().removeOptionListener (&listener);
}

TEST_F (OptionsStore, ListenerThatThrowsOrRemovesOthersDoesNotBreakDelivery)
{
    RecordingListener first, second, third;
    // The exception must be caught per listener during delivery; otherwise it would leave the
    // message loop and the second listener would not be called.
    first.onChange = [] (const juce::Identifier&) { throw std::runtime_error ("listener failure"); };
    // Changes the listener list in the middle of a delivery. Listeners are called in the order
    // they were added, so the third is still waiting at this point, and delivery has to notice
    // that it is gone instead of working through an old copy of the list.
    second.onChange = [&] (const juce::Identifier&) { options().removeOptionListener (&third); };

    options().addOptionListener (&first);
    options().addOptionListener (&second);
    options().addOptionListener (&third);

    options().writeIntOption (testKey, 1);
    pumpMessages();

    EXPECT_EQ (first.keys.size(), 1);
    EXPECT_EQ (second.keys.size(), 1);
    EXPECT_EQ (third.keys.size(), 0) << "removed before its turn";

    options().removeOptionListener (&first);
    options().removeOptionListener (&second);
}

TEST_F (OptionsStore, DestroyedListenerRemovesItselfAndIsNeverCalled)
{
    {
        RecordingListener listener;
        options().addOptionListener (&listener);
        // The notification is still queued when the listener goes out of scope, which is the case
        // this test is about.
        options().writeIntOption (testKey, 1);
    }

    // No remove call was made, so a count of zero shows that destruction took the listener off the
    // list.
    EXPECT_EQ (options().getNumOptionListeners(), 0u);
    // The queued notification is delivered here. There is nothing to assert: a stale pointer to
    // the destroyed listener would be used at this point.
    pumpMessages();
}

TEST_F (OptionsStore, ListenerWritingFromItsCallbackGetsALaterDelivery)
{
    RecordingListener listener;
    listener.onChange = [&] (const juce::Identifier& key) {
        // Without this condition the notification for "Echo" would trigger another write, and so
        // on without end.
        if (key == testKey)
            options().writeStringOption ("Echo", "1");
    };
    options().addOptionListener (&listener);

    options().writeStringOption (testKey, "x");
    // One pump is enough for both deliveries, the one for testKey and the one its callback posts.
    pumpMessages();
    EXPECT_EQ (listener.keys, juce::StringArray ({ "TestKey", "Echo" }));

    options().removeOptionListener (&listener);
}

TEST_F (OptionsStore, TypedValueEncodings)
{
    options().writeBoolOption (testKey, true);
    EXPECT_EQ (Options::readStringOption (testKey, {}), "1");
    options().writeIntOption (testKey, -17);
    EXPECT_EQ (Options::readStringOption (testKey, {}), "-17");
    EXPECT_EQ (Options::readIntOption (testKey, 0), -17);
    // Doubles are stored as text with six decimals, so anything finer is lost.
    options().writeDoubleOption (testKey, 10.0);
    EXPECT_EQ (Options::readStringOption (testKey, {}), "10.000000");
    EXPECT_DOUBLE_EQ (Options::readDoubleOption (testKey, 0.0), 10.0);

    // Each row gives the stored text, the default and the expected result. The results fit reading
    // the text as an integer and testing for non-zero: "2" and " 1" are true, while the word
    // "true" has no digits, counts as 0 and is false even against a default of true. Empty text
    // counts as not set and gives the default.
    const std::tuple<const char*, bool, bool> bools[] = {
        { "true", true, false },
        { "2", false, true },
        { " 1", false, true },
        { "0", true, false },
        { "", true, true },
        { "", false, false },
    };
    for (const auto& [text, defaultValue, expected] : bools)
    {
        options().writeStringOption (testKey, text);
        EXPECT_EQ (Options::readBoolOption (testKey, defaultValue), expected) << '"' << text << '"';
    }

    // 4294967295 is 2^32 - 1, which wraps to -1 in a 32-bit int; the value is neither clamped nor
    // refused.
    options().writeStringOption (testKey, "4294967295");
    EXPECT_EQ (Options::readIntOption (testKey, 0), -1);
    options().writeStringOption (testKey, "");
    EXPECT_EQ (Options::readIntOption (testKey, 7), 7);
    // Text that is not a number reads as 0, not as the default of 7; only a missing or empty value
    // falls back.
    options().writeStringOption (testKey, "abc");
    EXPECT_EQ (Options::readIntOption (testKey, 7), 0);

    // Even an unsaved default passes through the six-decimal text form, so 0.1234567 comes back
    // rounded to 0.123457.
    EXPECT_DOUBLE_EQ (Options::readDoubleOption ("Missing", 0.1234567), 0.123457);
}

TEST_F (OptionsStore, StringListsAndPairLists)
{
    const juce::StringArray items { "one", "two words", "three" };
    options().writeStringArrayOption (testKey, items, {}, ",");
    EXPECT_EQ (Options::readStringArrayOption (testKey, {}, {}, ","), items);

    // Separators inside an item are not escaped: "a,b" and "c" are joined to "a,b,c" and split
    // into three items. Callers must choose a separator that cannot occur in their data, as the
    // remapper lists below do with "|".
    options().writeStringArrayOption (testKey, { "a,b", "c" }, {}, ",");
    EXPECT_EQ (Options::readStringArrayOption (testKey, {}, {}, ","), juce::StringArray ({ "a", "b", "c" }));

    EXPECT_EQ (Options::readStringArrayOption ("Missing", { "d" }, {}, ","), juce::StringArray ({ "d" }));

    juce::StringPairArray fallback;
    fallback.set ("x", "y");
    // Neither list of the pair is stored yet, so the fallback is returned whole.
    EXPECT_EQ (Options::readStringPairArrayOption (Options::optionRemapperMap, fallback, "user1", "|"), fallback);

    // A pair list is kept as two string lists whose keys end in _keys and _vals, matched by
    // position. The values are one short here, so "/Old/B" stays in the result with an empty
    // value.
    options().writeStringArrayOption ("RemapperMap_keys", { "/Old/A", "/Old/B" }, "user1", "|");
    options().writeStringArrayOption ("RemapperMap_vals", { "/New/A" }, "user1", "|");
    const auto pairs = Options::readStringPairArrayOption (Options::optionRemapperMap, fallback, "user1", "|");
    EXPECT_EQ (pairs.size(), 2);
    EXPECT_EQ (pairs["/old/a"], "/New/A") << "keys ignore case";
    EXPECT_EQ (pairs["/Old/B"], "");
}

TEST_F (OptionsStore, AudioSettingsAreStoredUnderAudioSetup)
{
    juce::AudioDeviceManager manager;
    // A saved state makes the setup explicit; no device needs to open.
    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", "ALSA");
    // Asks for no input or output channels and for no default device on failure, so the test also
    // runs on machines without sound hardware.
    manager.initialise (0, 0, &saved, false);
    // Without a state to save, writeAudioSettings would store nothing and the checks below would
    // fail for the wrong reason.
    ASSERT_NE (manager.createStateXml(), nullptr);

    RecordingListener listener;
    options().addOptionListener (&listener);
    options().writeAudioSettings (manager);
    pumpMessages();

    const auto stored = Options::readGlobalOption ("audioSetup");
    ASSERT_TRUE (stored.isValid());
    // The manager's state is nested as the single child of audioSetup, unlike plain options, which
    // carry a "value" attribute.
    ASSERT_EQ (stored.getNumChildren(), 1);
    EXPECT_EQ (stored.getChild (0).getType().toString(), "DEVICESETUP");
    EXPECT_TRUE (listener.keys.isEmpty());
    options().removeOptionListener (&listener);
}

TEST_F (OptionsStore, FileEditedWhileRunningIsTakenInByTheNextWrite)
{
    options().writeStringOption ("Mine", "1");
    EXPECT_EQ (Options::readStringOption ("Mine", {}), "1");

    // Replaces the file behind the store's back, keeping Mine and adding Theirs, as another
    // program might.
    optionsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<Options><Mine value=\"1\"/><Theirs value=\"edited\"/></Options>");
    EXPECT_EQ (Options::readStringOption ("Theirs", "old"), "old") << "reads keep the loaded tree";

    // The write takes in the file's current content before applying its own change, so Theirs
    // appears with the edited value while Mine gets the new one. Saving the loaded tree alone
    // would have erased the outside edit.
    options().writeStringOption ("Mine", "2");
    EXPECT_EQ (Options::readStringOption ("Theirs", {}), "edited");
    EXPECT_EQ (Options::readStringOption ("Mine", {}), "2");
}

TEST_F (OptionsStore, MalformedFileReadsAsDefaultsAndIsReplacedByTheNextWrite)
{
    settingsFolder().createDirectory();
    // The text stops inside a tag, so parsing fails and the store behaves as if there were no
    // file.
    optionsFile().replaceWithText ("<Options><Broken");

    EXPECT_EQ (Options::readStringOption ("Any", "default"), "default");
    options().writeStringOption ("Any", "set");

    // Forces the last read to parse the file again, which shows that the broken text was replaced
    // by a well-formed document.
    Options::unloadOptions();
    EXPECT_EQ (Options::readStringOption ("Any", {}), "set");
}

TEST_F (OptionsStore, RemovalBeforeLoadingLeavesTheFileAlone)
{
    settingsFolder().createDirectory();
    optionsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Options><A value=\"1\"/></Options>\n");
    const auto content = optionsFile().loadFileAsString();

    // Nothing is loaded yet, so the removal has nothing to act on: it neither loads the file nor
    // rewrites it, and "A" can still be read afterwards.
    Options::removeGlobalOption ("A");
    EXPECT_EQ (optionsFile().loadFileAsString(), content);

    EXPECT_EQ (Options::readStringOption ("A", {}), "1");
    // The read above has loaded the tree, so this time the removal takes effect, and the reload
    // below shows that it reached the file too.
    Options::removeOption ("A");
    EXPECT_EQ (Options::readStringOption ("A", "gone"), "gone");
    Options::unloadOptions();
    EXPECT_EQ (Options::readStringOption ("A", "gone"), "gone");
}

TEST_F (OptionsStore, ReadersOnWorkerThreadsWhileTheMessageThreadWrites)
{
    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };

    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back ([&] {
            while (! stop)
            {
                const auto value = Options::readIntOption (testKey, 0);
                // The valid range is 0, the default before the first write, up to 200, the last
                // value written. Anything outside it would mean that a reader saw a half-updated
                // store.
                if (value < 0 || value > 200)
                    ++badReads;
                // The result is ignored; the call only makes list reads overlap with the list
                // writes below.
                Options::readStringArrayOption (Options::optionExpandedItemIds, {}, "user", ",");
            }
        });

    for (int i = 1; i <= 200; ++i)
    {
        options().writeIntOption (testKey, i);
        options().writeStringArrayOption (Options::optionExpandedItemIds, { juce::String (i), "x" }, "user", ",");
    }

    // Must come before the joins, because the readers loop until they see it.
    stop = true;
    for (auto& r : readers)
        r.join();

    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (Options::readIntOption (testKey, 0), 200);
    pumpMessages();
}

//==============================================================================
TEST_F (OptionsStore, NamedGettersDefaults)
{
    // Every expectation in this test relies on an empty store, and the last one confirms that
    // asking for defaults saves nothing.
    EXPECT_EQ (Options::getExportTarget(), "Folder on Disk");
    EXPECT_EQ (Options::transferFormat(), 1);
    EXPECT_DOUBLE_EQ (Options::handleSize ("Pro Tools"), 10.0);
    EXPECT_TRUE (Options::wholeFileEnabled ("Pro Tools"));
    EXPECT_TRUE (Options::autoplayEnabled());
    EXPECT_FALSE (Options::translateEnabled());
    EXPECT_EQ (Options::translationSourceLanguage(), "auto");
    EXPECT_EQ (Options::getDefaultLogLevel(), 1);
    EXPECT_EQ (Options::getDefaultRenderer(), Options::defaultRenderer);
    EXPECT_TRUE (Options::checkForUpdatesEnabled());
    EXPECT_FALSE (Options::hideBuySoundPopup());
    EXPECT_TRUE (Options::interalApiHostUrl().startsWith ("https://"));
    EXPECT_EQ (Options::getRelinkFolder(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_EQ (Options::getDefaultExportFolder().getFullPathName(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + "/Downloads/Harkwell Audio");
    EXPECT_FALSE (settingsFolder().exists());
}

TEST_F (OptionsStore, PerTargetFamilies)
{
    // Each family maps a target name to its own key. The keys follow no single pattern: the target
    // is usually a suffix, but it sits in the middle of AutoFindPremierePath, so a key cannot be
    // derived from the target name.
    EXPECT_EQ (Options::optionTransferSampleRate.at ("Pro Tools").toString(), "TransferSampleRateProTools");
    EXPECT_EQ (Options::optionAutoFindPath.at ("Adobe Premiere").toString(), "AutoFindPremierePath");
    EXPECT_EQ (Options::optionExportInMonoEnabled.at ("Drag & Drop").toString(), "sumToMonoOnExportEnabledDragDrop");
    EXPECT_EQ (Options::optionHandleSize.size(), 3u);
    EXPECT_EQ (Options::optionWholeFileEnabled.size(), 6u);

    // The keys are spelled out here instead of taken from the constants, so the test also ties the
    // getters to the names used in the file.
    options().writeBoolOption ("WholeFileEnabledDragDrop", true);
    options().writeBoolOption ("WholeFileEnabledReaper", false);
    options().writeBoolOption ("SendToBinOnlyProTools", true);
    options().writeDoubleOption ("HandleSizeReaper", 2.5);

    // True was stored for this target just above, yet the getter answers false, so the stored
    // value does not count for "Drag & Drop". "Folder on Disk" gives false with nothing stored.
    EXPECT_FALSE (Options::wholeFileEnabled ("Drag & Drop"));
    EXPECT_FALSE (Options::wholeFileEnabled ("Folder on Disk"));
    EXPECT_FALSE (Options::wholeFileEnabled ("Reaper"));
    EXPECT_TRUE (Options::wholeFileEnabled ("Unknown"));
    EXPECT_TRUE (Options::wholeFileEnabled ("pro tools")) << "lookup is case-sensitive, unknown names give the default";
    EXPECT_TRUE (Options::sendToBinOnly ("Pro Tools"));
    EXPECT_FALSE (Options::sendToBinOnly ("Unknown"));
    EXPECT_DOUBLE_EQ (Options::handleSize ("Reaper"), 2.5);
    EXPECT_DOUBLE_EQ (Options::handleSize ("Media Composer"), 10.0);
    EXPECT_DOUBLE_EQ (Options::handleSize ("Drag & Drop"), 10.0);
    EXPECT_FALSE (Options::exportInMonoEnabled ("Unknown"));
}

TEST_F (OptionsStore, KeysBuiltAtRunTime)
{
    // The key ends in the current view preset, which is -1 as long as none is stored.
    options().writeBoolOption ("AutoHideTargetColumn_-1", false);
    EXPECT_FALSE (Options::autoHideTargetColumn());

    options().writeIntOption (Options::optionCurrentViewPreset, 3);
    // With preset 3 the getter looks at AutoHideTargetColumn_3, which is not stored yet, so the
    // default of true returns although the value for -1 is false.
    EXPECT_TRUE (Options::autoHideTargetColumn());
    options().writeBoolOption ("AutoHideTargetColumn_3", false);
    EXPECT_FALSE (Options::autoHideTargetColumn());

    EXPECT_FALSE (Options::isCategoryEnabled (MarlLogger::ApiClient));
    options().setCategoryEnabled (MarlLogger::ApiClient, true);
    EXPECT_TRUE (Options::isCategoryEnabled (MarlLogger::ApiClient));
    // The category is stored under a number, 6 for ApiClient, so changing that number would leave
    // settings saved under the old key unread.
    EXPECT_TRUE (Options::readBoolOption ("MarlLogCategory_6", false));

    options().setHideBuySoundPopup (true);
    EXPECT_TRUE (Options::readBoolOption ("purchaseSoundHidePopup", false));

    options().writeStringOption (Options::optionCurrentExportTarget, "Reaper");
    EXPECT_EQ (Options::getExportTarget(), "Reaper");
    // A stored choice stays, even one this platform has no application for.
    options().writeStringOption (Options::optionCurrentExportTarget, "Pro Tools");
    EXPECT_EQ (Options::getExportTarget(), "Pro Tools");

    options().writeStringOption (Options::optionRelinkFolder, "/tmp");
    EXPECT_EQ (Options::getRelinkFolder(), juce::File ("/tmp"));
}

TEST_F (OptionsStore, KeyConstantsWithIrregularNames)
{
    // These strings are the names in the settings file, and some differ from their constants in
    // prefix, case or spelling. Tidying one up would make values already saved under it
    // unreachable.
    EXPECT_EQ (Options::optionAutoplayEnabled.toString(), "AutoplayEnabled");
    EXPECT_EQ (Options::optionPurchaseSoundHidePopup.toString(), "purchaseSoundHidePopup");
    EXPECT_EQ (Options::optionCurrentExportTarget.toString(), "ExportTarget");
    EXPECT_EQ (Options::optionInteralApiHostUrl.toString(), "InternalApiHostUrl");
    EXPECT_EQ (Options::optionLogScanFailures.toString(), "OptionLogScanFailures");
    EXPECT_EQ (Options::optionRelinkFolder.toString(), "optionRelinkFolder");
    EXPECT_EQ (Options::optionUIScaleFactor.toString(), "optionUIScaleFactor");
    EXPECT_EQ (Options::defaultDragActivationSize, "normal");
}

TEST_F (OptionsStore, WindowStatePathBesideTheOptionsFile)
{
    // The path shares the Settings folder, and asking for it needs no existing file.
    EXPECT_EQ (Options::getWindowStatePath(), ResourceUtilities::getApplicationSupportDirectory().getChildFile ("Settings/window.state"));
}
