/*
 * Checks the command table that Commander offers to JUCE: ids, texts, keys, and the enabled and
 * ticked flags. FakeState stands in for the application; a test changes its fields and asks again,
 * since the flags are worked out from the state at each getCommandInfo call. Registration with a
 * real command manager and the perform results are covered too.
 */
#include "Commander.h"
#include "GuiTestFixture.h"

namespace
{
// The starting values matter: nothing selected and no target, but export enabled, so a test turns
// on one condition at a time.
struct FakeState : CommandState
{
    bool selection = false, exportEnabled = true, target = false;
    juce::String destination = "Pro Tools";
    juce::StringArray showing;
    int preset = 1;

    bool hasSelectedRows() const override { return selection; }
    juce::String getSendDestination() const override { return destination; }
    bool isExportEnabled() const override { return exportEnabled; }
    bool isShowingPanel (const juce::String& name) const override { return showing.contains (name); }
    int getCurrentViewPreset() const override { return preset; }
    bool hasTargetedCollection() const override { return target; }
};

class CommanderTest : public GuiTest
{
protected:
    // Asks for a fresh record at each call, so a change in state shows at once and no flag is left
    // over from an earlier query.
    juce::ApplicationCommandInfo info (int id)
    {
        juce::ApplicationCommandInfo result (id);
        commander.getCommandInfo (id, result);
        return result;
    }

    bool disabled (int id) { return (info (id).flags & juce::ApplicationCommandInfo::isDisabled) != 0; }
    bool ticked (int id) { return (info (id).flags & juce::ApplicationCommandInfo::isTicked) != 0; }

    FakeState state;
    juce::ApplicationCommandManager manager;
    // Declared last: it takes pointers to the manager and the state, which must be built before it
    // and destroyed after it.
    Commander commander { &manager, &state };
};
} // namespace

TEST_F (CommanderTest, AllIdsInOrderAndPlaceholders)
{
    juce::Array<juce::CommandID> ids;
    commander.getAllCommands (ids);
    // The ids run without a gap from 0x20000a to 0x2000a4, which is 164 - 10 + 1 = 155. A new
    // command changes this count and the one expected after registration.
    ASSERT_EQ (ids.size(), 155);
    EXPECT_EQ (ids.getFirst(), 0x20000a);
    EXPECT_EQ (ids.getLast(), 0x2000a4);
    for (int i = 1; i < ids.size(); ++i)
        EXPECT_EQ (ids[i], ids[i - 1] + 1);

    // 64 of the 155 ids have no command of their own, which leaves 91 real ones. Giving a
    // placeholder a real name lowers this count.
    int placeholders = 0;
    for (auto id : ids)
        if (info (id).shortName == "FIXME")
            ++placeholders;
    EXPECT_EQ (placeholders, 64);

    // The first three ids lie within the range, while 0x300000 lies outside it: an unknown id gets
    // the same placeholder texts, not an untouched record.
    for (int id : { 0x200024, 0x20000f, 0x2000a1, 0x300000 })
    {
        const auto i = info (id);
        EXPECT_EQ (i.shortName, "FIXME") << id;
        EXPECT_EQ (i.description, "NOT SET");
        EXPECT_EQ (i.categoryName, "General");
        EXPECT_TRUE (i.defaultKeypresses.isEmpty());
    }
}

TEST_F (CommanderTest, RowsNamesCategoriesAndKeys)
{
    const auto speed = info (CommandIds::speedPreset5);
    // Preset numbers and digit keys go together, but the number is not the percentage: preset 5 is
    // 100 %, preset 0 is 5 %.
    EXPECT_EQ (speed.shortName, "Speed: 100 %");
    ASSERT_EQ (speed.defaultKeypresses.size(), 1);
    EXPECT_EQ (speed.defaultKeypresses[0], juce::KeyPress ('5'));
    EXPECT_EQ (info (CommandIds::speedPreset0).shortName, "Speed: 5 %");
    const auto volume = info (0x200060);
    EXPECT_EQ (volume.shortName, "Volume: 0 dB");
    // The volume row has no default key, unlike the speed row with its digit.
    EXPECT_TRUE (volume.defaultKeypresses.isEmpty());
    EXPECT_EQ (info (CommandIds::volumePreset0).shortName, "Volume: -70 dB");

    const auto remove = info (CommandIds::deleteSounds);
    EXPECT_EQ (remove.shortName, "Delete from Harkwell");
    EXPECT_EQ (remove.defaultKeypresses.size(), 2);
    // The comma goes with JUCE's commandModifier, which is Ctrl outside macOS, while resetSort
    // below names ctrlModifier itself and so keeps Ctrl on macOS too.
    EXPECT_EQ (info (CommandIds::preferences).defaultKeypresses[0],
               juce::KeyPress (',', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (info (CommandIds::resetSort).defaultKeypresses[0], juce::KeyPress ('R', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_EQ (info (CommandIds::toggleMute).categoryName, "Layer");
    EXPECT_EQ (info (CommandIds::audioSettings).categoryName, "Window");
    EXPECT_EQ (info (CommandIds::describeClip).categoryName, "Debug");
    const auto tests = info (CommandIds::runUnitTests);
    EXPECT_EQ (tests.categoryName, "Debugging");
    // The flag keeps the command out of the key mapping editor, though it is still registered.
    EXPECT_NE (tests.flags & juce::ApplicationCommandInfo::hiddenFromKeyEditor, 0);

    // Registration turns the keys into the manager's mappings.
    manager.registerAllCommandsForTarget (&commander);
    EXPECT_EQ (manager.getKeyMappings()->findCommandForKeyPress (juce::KeyPress ('7')), CommandIds::speedPreset7);
    // Placeholders are registered as well, so the manager holds as many commands as there are ids.
    EXPECT_EQ (manager.getNumCommands(), 155);
}

TEST_F (CommanderTest, EnabledStatesFollowSelectionExportAndTarget)
{
    // The commands that act on the selected rows; they must switch together when the selection
    // does.
    const int needSelection[] = { CommandIds::send, CommandIds::deleteSounds, CommandIds::relink, CommandIds::remap,
                                  CommandIds::addImageToSelected, CommandIds::fadeIn, CommandIds::fadeOut,
                                  CommandIds::embedMetadata };
    for (int id : needSelection)
        EXPECT_TRUE (disabled (id)) << std::hex << id;

    state.selection = true;
    for (int id : needSelection)
        EXPECT_FALSE (disabled (id)) << std::hex << id;

    // send needs both a selection and an enabled export, so it alone goes off here while
    // deleteSounds stays on.
    state.exportEnabled = false;
    EXPECT_TRUE (disabled (CommandIds::send));
    EXPECT_FALSE (disabled (CommandIds::deleteSounds));

    // The selection is still on from above, so the missing target is what disables this command.
    EXPECT_TRUE (disabled (CommandIds::addSelectionToTarget));
    state.target = true;
    EXPECT_FALSE (disabled (CommandIds::addSelectionToTarget));
    EXPECT_FALSE (disabled (CommandIds::play));
}

TEST_F (CommanderTest, TickedStatesAsATable)
{
    // The order matters: tickedIndex in the table below is an index into this array.
    const int destinations[] = { CommandIds::sendToProTools, CommandIds::sendToReaper, CommandIds::sendToPremiere,
                                 CommandIds::sendToDragAndDrop, CommandIds::sendToFolder };
    const struct
    {
        const char* destination;
        int tickedIndex;
    } cases[] = {
        { "Pro Tools", 0 },
        { "Reaper", 1 },
        { "Adobe Premiere", 2 },
        { "Drag & Drop", 3 },
        { "Folder on Disk", 4 },
        { "Media Composer", -1 },
        { "", -1 },
    };
    for (auto& c : cases)
    {
        state.destination = c.destination;
        // The five are checked for each destination, so a second tick beside the right one fails
        // too.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (ticked (destinations[i]), i == c.tickedIndex) << c.destination << " row " << i;
    }

    state.showing = { "Collections", "Import" };
    EXPECT_TRUE (ticked (CommandIds::showCollectionsPanel));
    EXPECT_FALSE (ticked (CommandIds::showFileInfoPanel));
    EXPECT_TRUE (ticked (CommandIds::showImportPanel));

    // The five preset ids follow one another: with preset 3 only recallViewPreset1 + 2 is ticked.
    state.preset = 3;
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ (ticked (CommandIds::recallViewPreset1 + n - 1), n == 3);
}

TEST_F (CommanderTest, PerformHandlesOnlyThreeIds)
{
    // Goes through the whole id range, so a command that starts to be handled here, or stops,
    // fails the test with its id in hex. For the other ids perform returns false, which tells JUCE
    // that the command was not carried out.
    for (int id = CommandIds::first; id <= CommandIds::last; ++id)
    {
        juce::ApplicationCommandTarget::InvocationInfo invocation (id);
        const bool expected = id == 0x20007d || id == 0x2000a3 || id == 0x2000a4;
        EXPECT_EQ (commander.perform (invocation), expected) << std::hex << id;
    }
    // No further target follows, so JUCE's search along the chain ends at the commander.
    EXPECT_EQ (commander.getNextCommandTarget(), nullptr);
}
