// A result row selected in the real results table loads through the sound
// loader into the playback chain, the transport, the waveform and the
// inspector; without a window and without starting the catalogue.
#include "Commander.h"
#include "DatabaseFieldNames.h"
#include "MarlAuth.h"
#include "MarlComponent.h"

#include <TemporaryFolder.h>

#include <gtest/gtest.h>

namespace
{
void pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** Runs every message posted so far: they are handled in order, so a marker
    posted now runs after them. */
void runPostedMessages()
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    pumpUntil ([reached] { return *reached; }, 5000);
    ASSERT_TRUE (*reached);
}

/** Answers every block request at once with the sounds it was given. */
struct ListSource : MarlSearchSource
{
    explicit ListSource (juce::Array<MarlSound> list) : sounds (std::move (list))
    {
        sourceId = "localDatabaseSource";
        enabled = true;
    }

    void getNextBlock (int, BlockCallback callback) override
    {
        finished = true;
        callback (0, std::exchange (sounds, {}));
    }

    juce::Array<MarlSound> sounds;
};

/** The application's command target as the shell builds it: the command
    table over the controller's state. It records what the keys invoke
    instead of carrying it out, so that no export starts. */
struct CommandTarget : juce::ApplicationCommandTarget
{
    explicit CommandTarget (CommandState& state) : table (&manager, &state)
    {
        manager.registerAllCommandsForTarget (this);
        manager.setFirstCommandTarget (this);
    }
    ~CommandTarget() override { manager.setFirstCommandTarget (nullptr); }

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override { table.getAllCommands (commands); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override { table.getCommandInfo (id, info); }
    bool perform (const InvocationInfo& info) override
    {
        performed.add (info.commandID);
        return true;
    }

    /** A key typed over `origin` without modifiers; true when a command took it. */
    bool type (juce::juce_wchar character, juce::Component* origin)
    {
        return manager.getKeyMappings()->keyPressed (juce::KeyPress ((int) character, {}, character), origin);
    }

    juce::ApplicationCommandManager manager;
    Commander table;
    juce::Array<juce::CommandID> performed;
};

struct Audition : ::testing::Test
{
    harkwell::test::TemporaryFolder folder;
    std::unique_ptr<MarlComponent> controller;
    juce::ValueTree collections;

    void SetUp() override
    {
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        controller->stopTimer (MarlComponent::startupTimer);
        controller->setSize (1400, 900);
        // The window's restore, posted by the constructor, runs first as it
        // does in the application: it restores the table's columns and, once
        // an earlier controller has saved them in this process's settings,
        // starts the search afresh, which would drop results shown before it.
        ASSERT_NO_FATAL_FAILURE (runPostedMessages());
    }

    void TearDown() override { controller.reset(); }

    MarlSound makeWav (const juce::String& name, int channels, double seconds)
    {
        const auto wav = folder.getChildFile (name + ".wav");
        const auto command = "sox -n -r 48000 -c " + juce::String (channels) + " -b 16 \"" + wav.getFullPathName() + "\" synth "
                             + juce::String (seconds) + " sine 440";
        EXPECT_EQ (std::system (command.toRawUTF8()), 0);
        MarlSound sound;
        sound.setProperty (metadata::uuid, name);
        sound.setProperty (metadata::filename, name + ".wav");
        sound.setProperty (metadata::filePath, wav.getFullPathName());
        sound.setProperty (metadata::durationSeconds, seconds);
        sound.setProperty (metadata::sampleRate, 48000.0);
        sound.setProperty (metadata::channelNumber, juce::String (channels));
        return sound;
    }

    /** Puts the sounds into the search results through a source. */
    void showResults (juce::Array<MarlSound> sounds)
    {
        controller->searchManager.sources.add (new ListSource (std::move (sounds)));
        controller->searchManager.resetSearchQuery ({});
        controller->searchManager.getNextBlock();
        pumpUntil ([this] { return controller->resultsComponent.getNumRows() > 0; }, 2000);
    }

    /** A collection `id` added to the collection cache's tree, which the
        collections panel shows; its row item there. */
    CollectionTreeItem* showCollection (const juce::String& id)
    {
        auto& panel = controller->collectionsComponent;
        panel.refreshCollectionsTree (true);
        collections = controller->getCollectionCacheRoot();
        juce::ValueTree child ("collections");
        child.setProperty ("id", id, nullptr);
        child.setProperty ("name", id, nullptr);
        child.setProperty ("access", 4, nullptr);
        collections.appendChild (child, nullptr);
        CollectionInfo (child).updateUniqueId (true);
        auto* root = panel.tree.getRootCollectionItem();
        return root != nullptr ? root->getItemById (id) : nullptr;
    }

    void selectRowAndWait (int row, const juce::String& uuid)
    {
        controller->resultsComponent.table.selectRow (row);
        pumpUntil ([&] { return controller->getCurrentSoundUUID() == uuid && controller->hasReadyClip() && ! controller->loadPending; },
                   10000);
        ASSERT_EQ (controller->getCurrentSoundUUID(), uuid);
        ASSERT_TRUE (controller->hasReadyClip());
    }
};
} // namespace

TEST_F (Audition, EachSelectedRowReachesTheTransportWaveformAndInspector)
{
    showResults ({ makeWav ("stereo", 2, 1.0), makeWav ("mono", 1, 0.5) });
    ASSERT_EQ (controller->resultsComponent.getNumRows(), 2);

    auto& transport = controller->transportComponent;
    selectRowAndWait (0, "stereo");
    auto* firstLooping = controller->audio.loopingSource.get();
    ASSERT_NE (firstLooping, nullptr);
    EXPECT_EQ (transport.transportSource, controller->audio.transport.get());
    EXPECT_EQ (transport.loopingSource, firstLooping);
    EXPECT_EQ (transport.selectedClip, controller->soundLoader.getClip());
    EXPECT_EQ (controller->waveformComponent->selectedClip, controller->soundLoader.getClip());
    EXPECT_EQ (controller->waveformComponent->channelNames.size(), 2);
    ASSERT_EQ (controller->metaDataComponent.sounds.size(), 1u);
    EXPECT_EQ (controller->metaDataComponent.sounds.front().getProperty (metadata::uuid).toString(), "stereo");

    // The second load replaces the engine's sources: the transport must
    // follow them, never keep the first sound's looping source.
    selectRowAndWait (1, "mono");
    EXPECT_EQ (transport.transportSource, controller->audio.transport.get());
    EXPECT_EQ (transport.loopingSource, controller->audio.loopingSource.get());
    EXPECT_EQ (transport.selectedClip, controller->soundLoader.getClip());
    EXPECT_EQ (controller->waveformComponent->channelNames.size(), 1);
    EXPECT_EQ (controller->metaDataComponent.sounds.front().getProperty (metadata::uuid).toString(), "mono");

    // Clearing lets every panel go of the sound.
    controller->soundLoader.clearLoadedFile();
    pumpUntil ([this] { return ! controller->soundLoader.getHasSound(); }, 2000);
    EXPECT_EQ (transport.transportSource, nullptr);
    EXPECT_EQ (transport.loopingSource, nullptr);
    EXPECT_EQ (transport.selectedClip, nullptr);
    EXPECT_EQ (controller->waveformComponent->selectedClip, nullptr);
    EXPECT_FALSE (controller->metaDataComponent.hasSounds);
}

TEST_F (Audition, ChannelButtonsAndNamesComeFromTheSoundsRecord)
{
    // The picker and the waveform take the channels and their names from the
    // sound's record, not from the file the playback chain opened: a cloud
    // sound plays from a preview that need not carry its channels.
    struct Case
    {
        const char* uuid;
        int fileChannels;
        const char* recordChannels;
        const char* channelOrder;
        juce::StringArray buttons;
        juce::StringArray names;
        bool sumToMonoShown;
    };
    const Case cases[] = {
        { "stereo-named", 2, "2", "L, R", { "L", "R" }, { "L", "R" }, true },
        { "stereo-preview-in-mono", 1, "2", "", { "1", "2" }, {}, true },
        { "mono", 1, "1", "", { "1" }, {}, false },
    };
    juce::Array<MarlSound> sounds;
    for (const auto& c : cases)
    {
        auto sound = makeWav (c.uuid, c.fileChannels, 0.5);
        sound.setProperty (metadata::channelNumber, juce::String (c.recordChannels));
        sound.setProperty (metadata::channelOrder, juce::String (c.channelOrder));
        sounds.add (sound);
    }
    showResults (sounds);
    ASSERT_EQ (controller->resultsComponent.getNumRows(), (int) std::size (cases));

    for (int row = 0; row < (int) std::size (cases); ++row)
    {
        const auto& c = cases[row];
        SCOPED_TRACE (c.uuid);
        selectRowAndWait (row, c.uuid);
        auto& picker = controller->channelPicker;
        ASSERT_EQ (picker.getNumChannels(), c.buttons.size());
        for (int i = 0; i < c.buttons.size(); ++i)
        {
            // Each button shown in full inside the slot the window gives the row.
            EXPECT_EQ (picker.getButton (i)->getButtonText(), c.buttons[i]) << i;
            EXPECT_EQ (picker.getButton (i)->getWidth(), juce::jlimit (7, 104, picker.getBestButtonWidth (i)) + 16) << i;
            EXPECT_LE (picker.getButton (i)->getRight(), picker.getWidth()) << i;
        }
        EXPECT_EQ (controller->getChannelNames().joinIntoString ("|"), c.names.joinIntoString ("|"));
        EXPECT_EQ (controller->waveformComponent->channelNames.joinIntoString ("|"), c.buttons.joinIntoString ("|"));
        EXPECT_EQ (controller->sumToMonoButton.isVisible(), c.sumToMonoShown);
    }
}

TEST_F (Audition, InspectorKeepsTheLoadedSoundWhenNoRowIsSelected)
{
    showResults ({ makeWav ("kept", 1, 0.5) });
    selectRowAndWait (0, "kept");

    controller->resultsComponent.table.deselectAllRows();
    controller->updateMetadataComponent();
    EXPECT_TRUE (controller->metaDataComponent.hasSounds);

    controller->soundLoader.clearLoadedFile();
    pumpUntil ([this] { return ! controller->soundLoader.getHasSound(); }, 2000);
    controller->updateMetadataComponent();
    EXPECT_FALSE (controller->metaDataComponent.hasSounds);
}

TEST_F (Audition, PurchaseResultsReachTheAccountCreditsOnlyWhenKnown)
{
    auto* auth = MarlAuth::getInstance();
    auto& store = BuySoundController::getInstance();
    EXPECT_EQ (store.getApiClient(), &controller->apiClient);
    ASSERT_TRUE (controller->exportController.buySound != nullptr);

    MarlSound sound;
    sound.setProperty (metadata::uuid, "cloud-1");
    struct Case
    {
        bool purchased;
        int credits;
        int expected;
    };
    auth->user.creditsRemaining = 40;
    for (const auto& c : { Case { true, 12, 12 }, Case { false, -1, 12 }, Case { false, 0, 0 } })
    {
        store.resolve (sound, c.purchased, c.credits);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (auth->user.creditsRemaining, c.expected) << c.credits;
    }

    // A controller that went leaves the store without its client.
    controller.reset();
    EXPECT_EQ (store.getApiClient(), nullptr);
    store.resolve (sound, true, 3);
}

TEST_F (Audition, KeysOfTheSelectionCommandsWorkOnceARowIsSelected)
{
    // The command table enables Send, the fades and "Delete from Harkwell"
    // only with a selected row, as the controller reports it: its keys
    // reach the commands only then.
    showResults ({ makeWav ("first", 2, 0.5), makeWav ("second", 2, 0.5) });
    CommandTarget target (*controller);
    struct Key
    {
        juce::juce_wchar character;
        int command;
    };
    const Key keys[] = { { 's', CommandIds::send }, { 'S', CommandIds::send }, { 'd', CommandIds::fadeIn }, { 'g', CommandIds::fadeOut } };

    controller->resultsComponent.table.deselectAllRows();
    EXPECT_FALSE (controller->hasSelectedRows());
    for (const auto& k : keys)
        EXPECT_FALSE (target.type (k.character, &controller->resultsComponent)) << (char) k.character;
    EXPECT_TRUE (target.performed.isEmpty());

    selectRowAndWait (1, "second");
    EXPECT_TRUE (controller->hasSelectedRows());
    for (const auto& k : keys)
    {
        target.performed.clear();
        EXPECT_TRUE (target.type (k.character, &controller->resultsComponent)) << (char) k.character;
        EXPECT_EQ (target.performed, juce::Array<juce::CommandID> { k.command }) << (char) k.character;
    }

    // Send also waits for the export to be enabled.
    controller->exportEnabled = false;
    target.performed.clear();
    EXPECT_FALSE (target.type ('s', &controller->resultsComponent));
    EXPECT_TRUE (target.performed.isEmpty());
    controller->exportEnabled = true;

    // 'T' waits for a collection targeted in the collections panel's tree
    // (its row's target toggle).
    auto* targeted = showCollection ("targeted");
    ASSERT_NE (targeted, nullptr);
    target.performed.clear();
    EXPECT_FALSE (target.type ('t', &controller->resultsComponent));
    targeted->targetedStateChanged (true);
    EXPECT_TRUE (target.type ('t', &controller->resultsComponent));
    EXPECT_EQ (target.performed, juce::Array<juce::CommandID> { CommandIds::addSelectionToTarget });
    targeted->targetedStateChanged (false);
    target.performed.clear();
    EXPECT_FALSE (target.type ('t', &controller->resultsComponent));

    controller->resultsComponent.table.deselectAllRows();
    EXPECT_FALSE (controller->hasSelectedRows());
    EXPECT_FALSE (target.type ('s', &controller->resultsComponent));
}

TEST_F (Audition, AddSelectionToTargetGoesWithTheTargetedCollection)
{
    // The command follows the tree's target: a targeted collection that
    // leaves the tree (deleted here or by the sync) takes the command with it.
    showResults ({ makeWav ("only", 1, 0.5) });
    CommandTarget target (*controller);
    selectRowAndWait (0, "only");
    auto* targeted = showCollection ("targeted");
    ASSERT_NE (targeted, nullptr);
    targeted->targetedStateChanged (true);
    EXPECT_TRUE (target.type ('t', &controller->resultsComponent));

    collections.removeChild (collections.getChildWithProperty ("id", "targeted"), nullptr);
    EXPECT_EQ (controller->collectionsComponent.tree.getRootCollectionItem()->getItemById ("targeted"), nullptr);
    target.performed.clear();
    EXPECT_FALSE (target.type ('t', &controller->resultsComponent));
    EXPECT_TRUE (target.performed.isEmpty());
}
