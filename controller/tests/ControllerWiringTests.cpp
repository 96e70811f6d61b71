// The controller's wiring of the panels that came last, on a private X
// display (the preferences window and the dialogs are windows), without the
// catalogue: the import panel and the file drags, the search field, remap
// and the CSV export's caller.
#include "CommandIds.h"
#include "DatabaseFieldNames.h"
#include "MaintenanceWiring.h"
#include "MarlComponent.h"
#include "Options.h"
#include "Remapper.h"
#include "RemapperSettingsComponent.h"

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

void pump (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

/** A sox WAV, with an "ID3 " chunk appended when a tag is given. */
juce::File makeWav (const juce::File& file, const juce::MemoryBlock& id3 = {})
{
    file.getParentDirectory().createDirectory();
    const auto command = "sox -n -r 48000 -c 2 -b 16 \"" + file.getFullPathName() + "\" synth 0.5 sine 440";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0);
    if (id3.isEmpty())
        return file;
    juce::MemoryBlock wav;
    file.loadFileAsData (wav);
    juce::MemoryOutputStream out;
    out << wav;
    out.write ("ID3 ", 4);
    out.writeInt ((int) id3.getSize());
    out << id3;
    if (id3.getSize() % 2 != 0)
        out.writeByte (0);
    auto bytes = out.getMemoryBlock();
    const auto riffSize = (juce::uint32) bytes.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (char) ((riffSize >> (8 * i)) & 0xff);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

/** One initialiser for the whole process (see ControllerStartupTests). */
struct Gui
{
    Gui() { static auto* initialiser = new juce::ScopedJuceInitialiser_GUI(); juce::ignoreUnused (initialiser); }
};
} // namespace

//==============================================================================
struct Wiring : ::testing::Test, Gui
{
    harkwell::test::TemporaryFolder folder;
    juce::AudioDeviceManager devices;
    std::unique_ptr<MarlComponent> controller;

    void SetUp() override
    {
        controller = std::make_unique<MarlComponent> (nullptr, nullptr, nullptr, nullptr);
        controller->stopTimer (MarlComponent::startupTimer);
        controller->setSize (1400, 900);
    }

    void TearDown() override { controller.reset(); }

    MarlSound soundOf (const juce::File& wav, const juce::String& uuid)
    {
        MarlSound sound;
        sound.setProperty (metadata::uuid, uuid);
        sound.setProperty (metadata::filename, wav.getFileName());
        sound.setProperty (metadata::filePath, wav.getFullPathName());
        sound.setProperty (metadata::durationSeconds, 0.5);
        sound.setProperty (metadata::sampleRate, 48000.0);
        sound.setProperty (metadata::channelNumber, "2");
        return sound;
    }

    void loadAndWait (const MarlSound& sound)
    {
        controller->soundLoader.loadFile (sound, true);
        pumpUntil ([this] { return controller->hasReadyClip() && ! controller->loadPending; }, 10000);
        ASSERT_TRUE (controller->hasReadyClip());
    }
};

TEST_F (Wiring, RemapOpensThePreferencesOnTheRemappingPageWithTheLoadedSoundsFolder)
{
    Remapper::getInstance()->saveMapToSettings ({});
    for (const auto& source : Remapper::getInstance()->getMap().getAllKeys())
        Remapper::getInstance()->removeMap (source);
    controller->optionsComponent = std::make_unique<OptionsComponent> (*controller, devices, nullptr);

    const auto wav = makeWav (folder.getChildFile ("remap/a.wav"));
    ASSERT_NO_FATAL_FAILURE (loadAndWait (soundOf (wav, "remap")));
    ASSERT_TRUE (controller->perform (CommandIds::remap));

    auto& options = *controller->optionsComponent;
    ASSERT_NE (options.getWindow(), nullptr);
    EXPECT_TRUE (options.getWindow()->isVisible());
    EXPECT_EQ (options.tabs.getCurrentTabIndex(), (int) OptionsComponent::remapperTab);
    const auto folderPath = wav.getParentDirectory().getFullPathName() + "/";
    EXPECT_EQ (Remapper::getInstance()->getMap()[folderPath], folderPath);
    EXPECT_EQ (options.getRemapperPage().editedRow, Remapper::getInstance()->getMap().getAllKeys().indexOf (folderPath));
    EXPECT_GE (options.getRemapperPage().editedRow, 0);
    controller->optionsComponent.reset();
}

TEST_F (Wiring, TheCollectionsPanelsCsvExportReachesTheControllersExport)
{
    struct Chooser : FileChooserSeam
    {
        std::vector<Request> requests;
        juce::Array<juce::File> choose (const Request& request) override
        {
            requests.push_back (request);
            return {};
        }
    } chooser;
    controller->maintenance->chooser.answering = &chooser;

    ASSERT_NE (controller->collectionsComponent.customizer, nullptr);
    auto* owner = controller->collectionsComponent.customizer->owner;
    ASSERT_EQ (owner, static_cast<CollectionsPanelOwner*> (controller.get()));
    owner->performExportToCSV ({ "c1", "c2" }, "Birds", 1);
    ASSERT_EQ (chooser.requests.size(), 1u);
    EXPECT_EQ (chooser.requests[0].title, "Export...");
    EXPECT_EQ (owner->getWelcomeBroadcaster(), &controller->welcomeBroadcaster);
}

TEST_F (Wiring, AFileDragOpensTheImportPanelAndItsCancelClosesItAndResumesSync)
{
    auto& panel = controller->importComponent;
    auto& handler = controller->importFileDragHandler;
    handler.mousePosition = [] { return juce::Point<int> (-5000, -5000); };
    ASSERT_FALSE (panel.isVisible());

    controller->fileDragEnter ({ "/tmp/a.wav" }, 10, 10);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (controller->importButton.getToggleState());
    controller->fileDragExit ({});
    EXPECT_FALSE (panel.isVisible()) << "a drag that left the window takes the panel it opened";

    controller->setImportPanelVisible (true);
    controller->collectionCache.pauseSyncing (true);
    panel.importCanceledCallback();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (controller->importButton.getToggleState());
    EXPECT_FALSE (controller->collectionCache.isSyncPaused());

    // Our own clip dragged out of the Send bar is no import.
    EXPECT_TRUE (controller->isInterestedInFileDrag ({ "/tmp/a.wav" }));
    controller->exportComponent.dragContent.dragInProgress = true;
    EXPECT_FALSE (controller->isInterestedInFileDrag ({ "/tmp/a.wav" }));
    controller->exportComponent.dragContent.dragInProgress = false;
}

TEST_F (Wiring, TheSearchFieldRunsItsTextAndWaitsForACatalogue)
{
    controller->updateUI();
    EXPECT_FALSE (controller->searchField.isEnabled()) << "nothing to search before the catalogue is loaded";

    controller->database.databaseNames = { "harkwell" };
    controller->database.setCurrentDatabaseName ("harkwell");
    controller->updateUI();
    EXPECT_TRUE (controller->searchField.isEnabled());

    controller->database.initState = MarlDatabase::initStateCompleted;
    controller->searchField.searchBox.setText ("door slam", true);
    controller->textEditorReturnKeyPressed (controller->searchField.searchBox);
    pump (100);
    ASSERT_EQ (controller->searchManager.query.terms.size(), 2u);
    EXPECT_TRUE (controller->clearSearchButton.isEnabled());
}
