/*
 * Drives the preferences window, OptionsComponent, without showing the real application. Each test
 * gets a fresh fixture: a fake host that records what the pages ask of it, an audio device manager
 * and the component built on both. Tests work the controls directly, mostly with synchronous
 * notifications, and read the result back from Options, Remapper, MarlLogger or the host. Those
 * stores are reached statically, not through the fixture, so values written there can outlast a
 * test and are removed or put back along the way. Change messages travel through the message loop,
 * so a test that counts them has to pump first.
 */
#include <AdvancedSettingsComponent.h>
#include <MainLookAndFeel.h>
#include <MarlLogger.h>
#include <OptionsComponent.h>
#include <Options.h>
#include <Remapper.h>
#include <RemapperSettingsComponent.h>
#include <SettingsPage.h>
#include <SimpleSettingsPages.h>
#include <ApiConstants.h>
#include <TemporaryFolder.h>

#include <gtest/gtest.h>

namespace
{
// Stands in for the main window: it hands out a fixed engine list and records the calls it
// receives, so a test can check what a page asked for and how often.
struct FakeHost : PreferencesHost
{
    int repairs = 0;
    juce::StringArray engines { "Software Renderer", "OpenGL Renderer" };
    int current = 0;
    // Holds the index of each switch request in call order, so a request that was never made can
    // be told from one that repeats the current index.
    juce::Array<int> switches;
    juce::ChangeBroadcaster tree;

    void performDatabaseRepair() override { ++repairs; }
    juce::ChangeBroadcaster* getCollectionsTreeBroadcaster() override { return &tree; }
    juce::StringArray getRenderingEngines() override { return engines; }
    int getCurrentRenderingEngine() override { return current; }
    void updateRenderingEngine (int index) override
    {
        switches.add (index);
        current = index;
    }
};

// Counts deliveries rather than sends: JUCE merges change messages that are still waiting into one
// callback.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

class PreferencesTest : public ::testing::Test
{
protected:
    PreferencesTest() { component = std::make_unique<OptionsComponent> (host, devices, nullptr); }

    // Runs the message loop for 20 ms so that queued change messages reach their listeners before
    // the counts are checked.
    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    // Members are destroyed in reverse order, so the component goes before the host and the device
    // manager it was built with. Keep it declared last.
    FakeHost host;
    juce::AudioDeviceManager devices;
    std::unique_ptr<OptionsComponent> component;
};
} // namespace

TEST_F (PreferencesTest, SevenTabsEachWithItsNameAndHelpText)
{
    const char* names[] = { "Playback", "Search", "Update", "Import/Export", "Remapper", "Advanced", "Internal" };
    // An assertion, not an expectation, because the loop below uses these positions as page
    // indexes.
    ASSERT_EQ (component->tabs.getNumTabs(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (component->tabs.getTabNames()[i], names[i]);
        EXPECT_TRUE (component->getPage (i)->getHelpText().isNotEmpty()) << names[i];
    }
    // Checking by the named constants ties each constant to the right page, which the loop over
    // plain numbers does not.
    EXPECT_TRUE (component->getPage (OptionsComponent::updateTab)->getHelpText().startsWith ("Choose how to handle"));
    EXPECT_TRUE (component->getPage (OptionsComponent::remapperTab)->getHelpText().startsWith ("How does it work?|In the left"));
    EXPECT_NE (dynamic_cast<RemapperSettingsComponent*> (component->tabs.getTabContentComponent (4)), nullptr);
}

TEST_F (PreferencesTest, EveryTabNameFitsItsTabInTheMainLook)
{
    // The main look asks 32 pixels for a tab; the names are wider.
    MainLookAndFeel look;
    // Installed before the size is set, so the tabs are measured by this look.
    component->setLookAndFeel (&look);
    component->setSize (820, 640);
    auto& bar = component->tabs.getTabbedButtonBar();
    // Lays the buttons out again explicitly, so the positions read below belong to this look and
    // this width.
    bar.resized();
    // The right edge of the previous tab. Each tab must start at or after it, so tabs may touch
    // but not overlap.
    int right = 0;
    for (int i = 0; i < bar.getNumTabs(); ++i)
    {
        auto* button = bar.getTabButton (i);
        ASSERT_NE (button, nullptr);
        EXPECT_TRUE (button->isVisible()) << button->getButtonText();
        // Sets 16 pixels of the button aside before the name is measured at height 18: a name 60
        // pixels wide needs a button of at least 76.
        EXPECT_GE (button->getWidth() - 16, juce::Font (18.0f).getStringWidth (button->getButtonText())) << button->getButtonText();
        EXPECT_GE (button->getX(), right) << "tabs overlap";
        right = button->getRight();
    }
    EXPECT_LE (right, 820);
    // The look is a local and dies before the fixture's component, so it has to be taken off
    // first.
    component->setLookAndFeel (nullptr);
}

TEST_F (PreferencesTest, EachCheckboxWritesItsKeyOnItsPage)
{
    struct Row
    {
        int tab;
        juce::Identifier key;
        // The state the box must show when nothing is stored under the key.
        bool defaultValue;
    };
    const Row rows[] = {
        { OptionsComponent::playbackTab, Options::optionAutoplayEnabled, true },
        { OptionsComponent::playbackTab, Options::optionStopPlaybackOnSearch, true },
        { OptionsComponent::playbackTab, Options::optionFollowSystemOutputDevice, true },
        { OptionsComponent::playbackTab, Options::optionEnableClipSelectors, true },
        { OptionsComponent::searchTab, Options::optionThesaurusEnabled, true },
        { OptionsComponent::searchTab, Options::optionTranslateEnabled, false },
        { OptionsComponent::searchTab, Options::optionScoreTextSearchResults, false },
        { OptionsComponent::searchTab, Options::optionHighlightTermBackground, true },
        { OptionsComponent::searchTab, Options::optionHighlightTermText, true },
        { OptionsComponent::updateTab, Options::optionCheckForUpdatesEnabled, true },
        { OptionsComponent::importExportTab, Options::optionPurchaseSoundHidePopup, false },
        { OptionsComponent::importExportTab, Options::optionFocusDAWAfterExport, true },
        { OptionsComponent::importExportTab, Options::optionFocusFolderAfterExport, true },
        { OptionsComponent::importExportTab, Options::optionAutomaticallyScanWatchedFolders, true },
        { OptionsComponent::importExportTab, Options::optionImportFolderStructure, true },
        { OptionsComponent::importExportTab, Options::optionImportFolderStructureSkipEmpty, true },
        { OptionsComponent::remapperTab, Options::optionRemapperRemapMissingFilesOnly, false },
        { OptionsComponent::advancedTab, Options::optionOfflineModeEnabled, false },
        { OptionsComponent::advancedTab, Options::optionUseStreamsForExternalDrives, true },
        { OptionsComponent::internalTab, Options::optionEnableTreeParityCheck, false },
        { OptionsComponent::internalTab, Options::optionEnableTreeNodeDebugInfo, false },
        { OptionsComponent::internalTab, Options::optionSkipSubscriptionWelcomeDialog, false },
    };

    for (const auto& row : rows)
    {
        auto* page = component->getPage (row.tab);
        // With the key gone, refresh has nothing stored to read, so the box must fall back to its
        // default. A value left by an earlier run would hide a wrong default.
        Options::removeOption (row.key);
        page->refresh();
        auto* box = page->findCheckbox (row.key);
        ASSERT_NE (box, nullptr) << row.key.toString();
        EXPECT_EQ (box->getToggleState(), row.defaultValue) << row.key.toString();

        // The synchronous notification runs the box's handler before the call returns, so the
        // option can be read on the next line without pumping.
        box->setToggleState (! row.defaultValue, juce::sendNotificationSync);
        // The fallback is the opposite of the expected value, so a key that was never written
        // fails. For optionAutoplayEnabled the box is set to false and read with fallback true:
        // only a stored false passes.
        EXPECT_EQ (Options::readBoolOption (row.key, row.defaultValue), ! row.defaultValue) << row.key.toString();
        box->setToggleState (row.defaultValue, juce::sendNotificationSync);
        // The same trick the other way round: setting the default again must store it, not merely
        // leave the key absent.
        EXPECT_EQ (Options::readBoolOption (row.key, ! row.defaultValue), row.defaultValue) << row.key.toString();
        Options::removeOption (row.key);
    }

    // The device setting carries the name the audio engine's help and
    // messages give it.
    auto* follow = component->getPage (OptionsComponent::playbackTab)->findCheckbox (Options::optionFollowSystemOutputDevice);
    ASSERT_NE (follow, nullptr);
    EXPECT_EQ (follow->getText(), juce::String ("Follow System Audio Output Device"));

    // The target column's key follows the current view preset.
    Options::getInstance()->writeIntOption (Options::optionCurrentViewPreset, 3);
    auto& advanced = component->getAdvancedPage();
    advanced.refresh();
    // The box is still found under the suffix -1, whatever the preset; only the key it writes
    // changes, here to the suffix 3.
    advanced.findCheckbox ("AutoHideTargetColumn_-1")->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (Options::readBoolOption ("AutoHideTargetColumn_3", true));
    // Fallback true: a false here would mean the box wrote under its own identifier instead of the
    // preset's key.
    EXPECT_TRUE (Options::readBoolOption ("AutoHideTargetColumn_-1", true));
    Options::removeOption (Options::optionCurrentViewPreset);

    // Log categories.
    advanced.categoryBoxes[3]->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (Options::isCategoryEnabled (MarlLogger::Database));
    advanced.categoryBoxes[3]->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (Options::isCategoryEnabled (MarlLogger::Database));

    // The repair button reaches the controller.
    advanced.repairButton.onClick();
    EXPECT_EQ (host.repairs, 1);
}

TEST_F (PreferencesTest, InternalHostFieldsOfferTheAlternativeAddressesAndStoreAnyChoice)
{
    auto* page = dynamic_cast<InternalSettingsComponent*> (component->getPage (OptionsComponent::internalTab));
    ASSERT_NE (page, nullptr);

    // One editable address field: the box, the list it should offer, the key it writes and the
    // accessor that yields the address in force. Box and list are references, so the row works on
    // the page's own control.
    struct Row
    {
        juce::ComboBox& box;
        const juce::StringArray& choices;
        juce::Identifier key;
        std::function<juce::String()> read;
    };
    const std::vector<Row> rows = {
        { page->apiHostUrl, HOLT::APIClient::internalURLs, Options::optionInteralApiHostUrl, [] { return Options::interalApiHostUrl(); } },
        { page->checkoutUrl, HOLT::APIClient::internalCheckoutURLs, Options::optionInternalCheckoutUrl, [] { return Options::internalCheckoutUrl(); } },
    };
    for (const auto& row : rows)
    {
        Options::removeOption (row.key);
        // Read after the key is removed, so this is the address in force when nothing is stored.
        // The emptied field must lead back to it.
        const auto byDefault = row.read();
        // Stops on a differing count, since the loop below reads both lists by the same index.
        ASSERT_EQ (row.box.getNumItems(), row.choices.size()) << row.key.toString();
        for (int i = 0; i < row.choices.size(); ++i)
            EXPECT_EQ (row.box.getItemText (i), row.choices[i]);

        // A choice from the list, then a typed address, then an emptied field.
        row.box.setSelectedItemIndex (row.choices.size() - 1, juce::sendNotificationSync);
        EXPECT_EQ (Options::readStringOption (row.key, {}), row.choices[row.choices.size() - 1]) << row.key.toString();
        row.box.setText ("https://127.0.0.1:5555", juce::sendNotificationSync);
        EXPECT_EQ (row.read(), "https://127.0.0.1:5555") << row.key.toString();
        // Reloads the field from the options: a typed address must survive this.
        page->refresh();
        EXPECT_EQ (row.box.getText(), "https://127.0.0.1:5555");
        row.box.setText ("  ", juce::sendNotificationSync);
        // The fallback comes back only if the key is gone. Had the blanks been stored, even
        // trimmed to an empty string, the read would not give "removed".
        EXPECT_EQ (Options::readStringOption (row.key, "removed"), "removed") << row.key.toString();
        EXPECT_EQ (row.read(), byDefault);
    }
}

TEST_F (PreferencesTest, EachPagePaintsItsControlsAndHelp)
{
    MainLookAndFeel look;
    component->setLookAndFeel (&look);
    component->setSize (820, 640);
    harkwell::test::TemporaryFolder out;
    juce::Array<juce::Image> shots;
    for (int i = 0; i < component->tabs.getNumTabs(); ++i)
    {
        component->tabs.setCurrentTabIndex (i);
        auto shot = component->createComponentSnapshot (component->getLocalBounds());
        ASSERT_TRUE (shot.isValid());

        // Something other than the background is drawn on every page.
        const auto background = shot.getPixelAt (2, shot.getHeight() - 2);
        int differing = 0;
        // Looks at every fourth pixel both ways: 205 by 160 samples at this size, of which more
        // than 200 must differ from the background.
        for (int y = 0; y < shot.getHeight(); y += 4)
            for (int x = 0; x < shot.getWidth(); x += 4)
                differing += shot.getPixelAt (x, y) != background ? 1 : 0;
        EXPECT_GT (differing, 200) << component->tabs.getTabNames()[i];

        for (const auto& earlier : shots)
        {
            bool same = true;
            // Starts 40 rows down, so a difference in the top strip alone does not make two pages
            // count as different. The loops stop at the first differing sample.
            for (int y = 40; y < shot.getHeight() && same; y += 3)
                for (int x = 0; x < shot.getWidth() && same; x += 3)
                    same = shot.getPixelAt (x, y) == earlier.getPixelAt (x, y);
            EXPECT_FALSE (same) << component->tabs.getTabNames()[i] << " looks like an earlier page";
        }
        // Added after the comparison, so a picture is never compared with itself.
        shots.add (shot);

        // HARKWELL_SNAPSHOT_DIR keeps the pictures for a look.
        const auto* kept = std::getenv ("HARKWELL_SNAPSHOT_DIR");
        juce::FileOutputStream png ((kept != nullptr ? juce::File (kept) : out.get()).getChildFile ("preferences-" + juce::String (i) + ".png"));
        // A JUCE file stream opens an existing file at its end. Going back to the start and
        // truncating replaces a picture kept from an earlier run instead of appending to it.
        png.setPosition (0);
        png.truncate();
        juce::PNGImageFormat().writeImageToStream (shot, png);
    }
    component->setLookAndFeel (nullptr);
}

TEST_F (PreferencesTest, RemapperRoundTripAndChangeMessage)
{
    harkwell::test::TemporaryFolder folders;
    folders.getChildFile ("new").createDirectory();
    auto& page = component->getRemapperPage();
    EXPECT_EQ (page.table.getHeader().getProperties()["style"].toString(), "remapper");

    ChangeCounter collections;
    host.tree.addChangeListener (&collections);

    // An empty target stands for the source; the source is stored as a folder.
    const auto source = page.setMap ("/old/library/door.wav", {});
    EXPECT_EQ (source, "/old/library/");
    const auto row = Remapper::getInstance()->getMap().getAllKeys().indexOf (source);
    ASSERT_GE (row, 0);
    // The page's two arrays run parallel to the map's keys, so the same row index serves all
    // three.
    EXPECT_EQ (page.sources[row], source);
    EXPECT_EQ (page.targets[row], source);

    page.editRow (row);
    EXPECT_EQ (page.editedRow, row);
    EXPECT_EQ (page.table.getSelectedRow(), row);
    // Row -1 ends the editing.
    page.editRow (-1);
    EXPECT_EQ (page.editedRow, -1);

    // The user types the new folder and stores the table.
    page.targets.set (row, folders.getChildFile ("new").getFullPathName());
    page.storeMap();
    pump();
    // The target was given without a closing slash, and storing adds one.
    EXPECT_EQ (Remapper::getInstance()->getMap()[source], folders.getChildFile ("new").getFullPathName() + "/");
    EXPECT_EQ (collections.count, 1);

    // Read back from the settings by a fresh load.
    Remapper::getInstance()->loadMapFromSettings();
    EXPECT_EQ (Remapper::getInstance()->getMap()[source], folders.getChildFile ("new").getFullPathName() + "/");

    // Removing the selected row stores and tells too.
    page.refresh();
    // The remove button works on the selected row, so the row is looked up again after the refresh
    // and selected first.
    page.table.selectRow (page.sources.indexOf (source));
    page.removeButton.onClick();
    pump();
    EXPECT_FALSE (Remapper::getInstance()->getMap().containsKey (source));
    EXPECT_EQ (collections.count, 2);
    // The counter is a local while the broadcaster belongs to the fixture, so it must be
    // unregistered before it goes.
    host.tree.removeChangeListener (&collections);
}

TEST_F (PreferencesTest, RendererSwitchFollowsTheMainWindowList)
{
    auto& advanced = component->getAdvancedPage();
    Options::removeOption (Options::optionDefaultRenderer);
    advanced.updateUI();
    EXPECT_EQ (advanced.renderer.getNumItems(), 2);
    // With no stored name nothing is selected, even though the host reports engine 0 as current.
    EXPECT_EQ (advanced.renderer.getSelectedItemIndex(), -1);

    advanced.setRenderEngine (1);
    // The choice is stored by name, while the host is told the index.
    EXPECT_EQ (Options::readStringOption (Options::optionDefaultRenderer, {}), "OpenGL Renderer");
    EXPECT_EQ (host.switches, juce::Array<int> ({ 1 }));
    EXPECT_EQ (advanced.renderer.getSelectedItemIndex(), 1);

    // The window already uses it: nothing to switch.
    advanced.setRenderEngine (1);
    EXPECT_EQ (host.switches.size(), 1);

    // Out of range: an empty name, found nowhere.
    advanced.setRenderEngine (7);
    // Fallback "x" shows that an empty name was really stored, not that the key is missing.
    // Looking that name up in the list gives the -1 the host receives.
    EXPECT_EQ (Options::readStringOption (Options::optionDefaultRenderer, "x"), "");
    EXPECT_EQ (host.switches.getLast(), -1);

    // Without a main window the list is empty.
    host.engines.clear();
    advanced.updateUI();
    EXPECT_EQ (advanced.renderer.getNumItems(), 0);
    Options::removeOption (Options::optionDefaultRenderer);
}

TEST_F (PreferencesTest, LogLevelIsStoredAndApplied)
{
    auto& advanced = component->getAdvancedPage();
    // The logger is shared by the whole process, so its level is kept here and put back at the
    // end.
    const auto before = MarlLogger::getInstance().getCurrentLevel();
    for (int level : { MarlLogger::Verbose, MarlLogger::ErrorsOnly, MarlLogger::Category })
    {
        // Item ids count from 1, since a JUCE combo box uses 0 for no selection: the lowest level
        // has id 1, the next one id 2.
        advanced.logLevel.setSelectedId (level - AdvancedSettingsComponent::lowestLogLevel + 1, juce::sendNotificationSync);
        EXPECT_EQ (Options::getDefaultLogLevel(), level);
        EXPECT_EQ (MarlLogger::getInstance().getCurrentLevel(), level);
    }
    advanced.refresh();
    EXPECT_EQ (advanced.logLevel.getSelectedId(), MarlLogger::Category - AdvancedSettingsComponent::lowestLogLevel + 1);
    advanced.setLogLevel (before);
}

namespace
{
// Walks the tree below the parent depth first and appends to both arrays without clearing them.
// The parent itself is not tested.
void collect (juce::Component& parent, juce::Array<Checkbox*>& boxes, juce::Array<MultilineLabel*>& labels)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* box = dynamic_cast<Checkbox*> (child))
            boxes.add (box);
        if (auto* label = dynamic_cast<MultilineLabel*> (child))
            labels.add (label);
        collect (*child, boxes, labels);
    }
}
} // namespace

TEST_F (PreferencesTest, EveryPageIsSlateWithLabelsThatFitAndHelpThatCanBeReadToTheEnd)
{
    MainLookAndFeel look;
    component->setLookAndFeel (&look);
    // Keeps the size the component chose for itself, unlike the 820 by 640 set in the other layout
    // tests.
    component->setSize (component->getWidth(), component->getHeight());
    const auto slate = look.findColour (0x2000002);
    for (int i = 0; i < component->tabs.getNumTabs(); ++i)
    {
        const auto name = component->tabs.getTabNames()[i];
        SCOPED_TRACE (name);
        component->tabs.setCurrentTabIndex (i);
        auto* page = component->getPage (i);
        page->resized();

        // The window's colour, not black, below the last control.
        const auto shot = component->createComponentSnapshot (component->getLocalBounds());
        EXPECT_EQ (shot.getPixelAt (6, shot.getHeight() - 6).getARGB(), slate.getARGB());

        juce::Array<Checkbox*> boxes;
        juce::Array<MultilineLabel*> labels;
        collect (*page, boxes, labels);

        // The help body: every line of it within its label, which scrolls in
        // the page when it is longer than the page.
        MultilineLabel* body = nullptr;
        // Takes the label with the longest text as the help body; between equal lengths the first
        // one found stays.
        for (auto* label : labels)
            if (label->text.isNotEmpty() && (body == nullptr || label->text.length() > body->text.length()))
                body = label;
        if (page->getHelpText().contains ("|"))
        {
            ASSERT_NE (body, nullptr);
            EXPECT_GE (body->getHeight(), body->getPreferedHeightForContent (body->getWidth())) << "help cut off";
            // A body inside a viewport may be taller than the page, so there only the viewport has
            // to end within it.
            if (auto* view = body->findParentComponentOfClass<juce::Viewport>())
            {
                EXPECT_LE (view->getBounds().getBottom(), page->getHeight());
            }
            else
            {
                EXPECT_LE (body->getBottom(), page->getHeight()) << "help runs off the page";
            }
            EXPECT_FALSE (body->text.contains ("macOS Finder")) << "the file manager, on Linux";
        }

        // Each check box: its label in the help text's size, all of it shown.
        for (auto* box : boxes)
        {
            SCOPED_TRACE (box->getText());
            // -1 marks a box without its own font size; the size is then taken as the box height
            // plus one, so 21 for a box 20 pixels high.
            auto size = (double) box->getProperties().getWithDefault ("fontSize", -1.0);
            if (size < 0.0)
                size = box->getHeight() + 1.0;
            if (body != nullptr)
            {
                // The label may be at most a quarter larger than the help text: 20 against a body
                // font of 16.
                EXPECT_LE (size, body->font.getHeight() * 1.25);
            }
            // Leaves out a square as wide as the box is high, plus 6 pixels: a box of 300 by 20
            // has 274 pixels for its label.
            const int textWidth = juce::jmin (box->getWidth(), box->getWidth() - box->getHeight() - 6);
            EXPECT_LE (juce::Font ((float) size).getStringWidth (box->getText()), textWidth) << "label clipped";
        }
    }
    component->setLookAndFeel (nullptr);
}
