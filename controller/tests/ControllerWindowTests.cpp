// The main window the application builds, with its controller, the bundle's
// document server and the web API stand-in, on a private display with a
// window manager: where the window goes on the screen and across restarts,
// and the inline editors, which must take the keys when they open so that
// typing a name never runs the one-letter commands.
#include "ControllerServerFixture.h"
#include "WebApiTestSupport.h"

#include "CollectionTreeItemComponent.h"
#include "CollectionsComponent.h"
#include "CommandIds.h"
#include "Commander.h"
#include "DatabaseFieldNames.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "Options.h"

#include <TemporaryFolder.h>

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
/** The application's command table listening to the window's keys, as the
    application installs it: every command is only recorded. */
struct RecordedCommands : juce::ApplicationCommandTarget
{
    RecordedCommands (juce::Component& window, MarlComponent& c) : target (window), table (&manager, &c)
    {
        manager.registerAllCommandsForTarget (this);
        manager.setFirstCommandTarget (this);
        target.addKeyListener (manager.getKeyMappings());
    }
    ~RecordedCommands() override
    {
        target.removeKeyListener (manager.getKeyMappings());
        manager.setFirstCommandTarget (nullptr);
    }

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override { table.getAllCommands (commands); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override { table.getCommandInfo (id, info); }
    bool perform (const InvocationInfo& info) override
    {
        performed.add (info.commandID);
        return true;
    }

    juce::Component& target;
    juce::ApplicationCommandManager manager;
    Commander table;
    juce::Array<juce::CommandID> performed;
};

/** A text editor being shown by a label under the component (a rename). */
juce::TextEditor* editingLabelUnder (juce::Component& c)
{
    if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->isBeingEdited())
        return label->getCurrentTextEditor();
    for (auto* child : c.getChildren())
        if (auto* editor = editingLabelUnder (*child))
            return editor;
    return nullptr;
}

/** Runs every message posted so far. */
void runPosted()
{
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    pumpMessagesUntil ([reached] { return *reached; }, 5000);
}

// Every one-letter command key of the table, and the digits, in a name.
const juce::String shortcutName { "Kicks for scene 12 - trds gm" };

struct MainWindowRun : ::testing::Test
{
    MainWindowRun() { initialiseGuiForTheProcess(); }

    holtapi::TestServer& api = holtapi::TestServer::get();
    ScopedBundle bundle;
    TemporaryFolder temp;
    std::unique_ptr<MainWindow> window;
    MarlComponent* controller = nullptr;
    int ports = 0;

    void SetUp() override
    {
        ASSERT_TRUE (bundle.installRealServer());
        Options::getInstance()->writeBoolOption (Options::optionOfflineModeEnabled, false);
        Options::getInstance()->writeBoolOption (Options::optionSkipSubscriptionWelcomeDialog, true);
        Options::getWindowStatePath().deleteFile();
        setSections (true);
        signInAs ("active");
        MarlComponent::installAsApplicationController();
    }

    /** The main window with its controller; `untilReady` waits for the
        catalogue and the end of start-up as well. */
    void open (bool untilReady)
    {
        // As the application makes it: with the window manager's title bar.
        window = std::make_unique<MainWindow> ("Harkwell", nullptr, nullptr);
        window->setUsingNativeTitleBar (true);
        window->setResizeLimits (1000, 600, 10000, 10000);
        controller = dynamic_cast<MarlComponent*> (window->mainComponent->getController());
        ASSERT_NE (controller, nullptr);
        if (ports == 0)
            ports = freeTestPorts (4);
        useTestPorts (controller->database, ports);
        if (! untilReady)
            return;
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->database.isReady(); }, 150000));
        MarlAuth::getInstance()->sendAuthStatusChanged();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->startup.isComplete(); }, 30000));
    }

    void close()
    {
        if (controller != nullptr)
        {
            controller->aboutToQuit();
            pumpMessagesUntil ([this] { return ! controller->database.isDaemonRunning(); }, 10000);
        }
        controller = nullptr;
        window.reset();
    }

    void TearDown() override
    {
        close();
        signOutQuietly();
        setSections (false);
    }

    /** The collections list as the service sends it, led by its sections
        ("System Collections", "My Collections"), or the in-process
        stand-in's flat list. */
    void setSections (bool on)
    {
        const std::lock_guard<std::recursive_mutex> sl (api.state().mutex);
        api.state().sections = on;
    }

    /** The window's frame as the window manager reports it, once known. */
    std::optional<juce::BorderSize<int>> frame()
    {
        if (auto* peer = window->getPeer())
            if (auto size = peer->getFrameSizeIfPresent(); size && size->getTopAndBottom() + size->getLeftAndRight() > 0)
                return *size;
        return std::nullopt;
    }

    /** Gives the window the input focus (the window manager gives it once it
        has mapped it). */
    bool focusWindow()
    {
        auto* peer = window->getPeer();
        return peer != nullptr && pumpMessagesUntil ([peer] {
            if (! peer->isFocused())
                peer->grabFocus();
            return peer->isFocused();
        }, 10000);
    }

    /** Types the text as keys at the window, then Return. */
    void type (const juce::String& text)
    {
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        for (auto c : text)
        {
            const bool upper = juce::CharacterFunctions::isUpperCase (c);
            peer->handleKeyPress (juce::KeyPress ((int) juce::CharacterFunctions::toLowerCase (c),
                                                  upper ? juce::ModifierKeys::shiftModifier : 0, c));
        }
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        runPosted();
    }

    CollectionInfo collectionNamed (const juce::String& name)
    {
        auto& tree = controller->collectionsComponent.tree;
        std::function<juce::ValueTree (juce::ValueTree)> find = [&] (juce::ValueTree t) -> juce::ValueTree {
            if (t.getProperty ("name").toString() == name)
                return t;
            for (auto child : t)
                if (auto found = find (child); found.isValid())
                    return found;
            return {};
        };
        auto* root = tree.getRootCollectionItem();
        return root != nullptr ? CollectionInfo (find (root->getCollectionTree())) : CollectionInfo();
    }
};
} // namespace

// The window with the window manager's frame fits the primary display's
// user area; the next start puts the window where the last one was.
TEST_F (MainWindowRun, TheFirstWindowFitsTheScreenAndTheNextStartPutsItAtTheSamePlace)
{
    ASSERT_NO_FATAL_FAILURE (open (false));
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    auto placed = [this] { return window->isShowing() && frame().has_value(); };
    ASSERT_TRUE (pumpMessagesUntil (placed, 20000)) << "the window manager frames the window";
    // The window manager's answers to the placement come in over a few
    // messages.
    pumpMessagesUntil ([] { return false; }, 1500);
    const auto first = window->getScreenBounds();
    const auto withFrame = frame()->addedTo (first);
    EXPECT_TRUE (userArea.contains (withFrame)) << "window and frame " << withFrame.toString() << " in the user area " << userArea.toString();
    EXPECT_GE (withFrame.getWidth(), userArea.getWidth() - 2);
    EXPECT_GE (withFrame.getHeight(), userArea.getHeight() - 2) << "the status bar is on the screen";
    close();
    ASSERT_TRUE (Options::getWindowStatePath().existsAsFile());

    for (int restart = 1; restart <= 2; ++restart)
    {
        SCOPED_TRACE (restart);
        ASSERT_NO_FATAL_FAILURE (open (false));
        ASSERT_TRUE (pumpMessagesUntil (placed, 20000));
        pumpMessagesUntil ([] { return false; }, 1500);
        EXPECT_EQ (window->getScreenBounds(), first) << "no creep by the frame";
        close();
    }
}

// A name typed into a collection's name editor lands in the name, whatever
// letters it holds: no one-letter command runs while the editor is open.
TEST_F (MainWindowRun, ACollectionsNameEditorTakesTheKeysWhenItOpens)
{
    ASSERT_NO_FATAL_FAILURE (open (true));
    ASSERT_TRUE (focusWindow());
    RecordedCommands commands (*window, *controller);
    auto& panel = controller->collectionsComponent;

    // Collections > Create New: "Collection", its name editor open on the new row.
    const auto before = commands.performed.size();
    ASSERT_TRUE (controller->perform (CommandIds::createCollection));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editingLabelUnder (panel) != nullptr; }, 5000)) << "the new row's name editor opens";
    runPosted();
    type (shortcutName);
    EXPECT_EQ (commands.performed.size(), before) << "no command ran: " << commands.performed.size() - before;
    auto created = collectionNamed (shortcutName);
    ASSERT_TRUE (created.getTree().isValid()) << "the typed name is the new collection's";

    // Right-click > "Rename Current", chosen from the menu with the keys.
    auto* item = panel.getCollectionTreeItem (created.collectionId(), {});
    ASSERT_NE (item, nullptr);
    panel.showTreeMenu (item);
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 5000));
    auto* peer = window->getPeer();
    for (int i = 0; i < 4; ++i)
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editingLabelUnder (panel) != nullptr; }, 5000)) << "\"Rename Current\" opens the editor";
    runPosted();
    if (auto* editor = editingLabelUnder (panel))
        editor->selectAll();
    const juce::String renamed = "Doors " + shortcutName;
    // The editor holds the whole name selected: the typing replaces it.
    type (renamed);
    EXPECT_EQ (commands.performed.size(), before) << "no command ran while renaming";
    EXPECT_TRUE (collectionNamed (renamed).getTree().isValid()) << "the collection is renamed as typed";
}
