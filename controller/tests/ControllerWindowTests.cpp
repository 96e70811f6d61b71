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
#include "MetadataEntry.h"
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

/** The window's client area on the screen as the X server has it
    (xwininfo's absolute corner and size), which may differ from the
    toolkit's own idea of it. */
juce::Rectangle<int> serverBounds (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return {};
    juce::ChildProcess tool;
    if (! tool.start (juce::StringArray { "xwininfo", "-id", juce::String ((juce::pointer_sized_int) peer->getNativeHandle()) }))
        return {};
    juce::String out;
    pumpMessagesUntil ([&tool, &out] {
        out += tool.readAllProcessOutput();
        return ! tool.isRunning();
    },
                       10000);
    auto value = [&out] (const char* key) { return out.fromFirstOccurrenceOf (key, false, false).trim().getIntValue(); };
    return { value ("Absolute upper-left X:"), value ("Absolute upper-left Y:"), value ("Width:"), value ("Height:") };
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
        useTestPorts (controller->services().database(), ports);
        if (! untilReady)
            return;
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->services().database().isReady(); }, 150000));
        MarlAuth::getInstance()->sendAuthStatusChanged();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return controller->getStartup().isComplete(); }, 30000));
    }

    void close()
    {
        if (controller != nullptr)
        {
            controller->aboutToQuit();
            pumpMessagesUntil ([this] { return ! controller->services().database().isDaemonRunning(); }, 10000);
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
               },
                                                     10000);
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
        auto& tree = controller->view().collectionsComponent().tree;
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
    // Through the end of start-up, which brings the window to the front once
    // (a new window on the desktop under X11).
    ASSERT_NO_FATAL_FAILURE (open (true));
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    auto placed = [this] { return window->isShowing() && frame().has_value(); };
    ASSERT_TRUE (pumpMessagesUntil (placed, 20000)) << "the window manager frames the window";
    // The window manager's answers to the placement come in over a few
    // messages.
    pumpMessagesUntil ([] { return false; }, 1500);
    const auto first = serverBounds (*window);
    EXPECT_EQ (first, window->getScreenBounds()) << "the X server has the window where the toolkit thinks it is";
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
        EXPECT_EQ (serverBounds (*window), first) << "no creep by the frame";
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
    auto& panel = controller->view().collectionsComponent();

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

namespace
{
/** Runs xdotool on the private display with these arguments, the message
    loop running meanwhile (the application answers the events it sends). */
bool xdotool (const juce::StringArray& args)
{
    juce::ChildProcess tool;
    juce::StringArray command ("xdotool");
    command.addArray (args);
    if (! tool.start (command, 0))
        return false;
    pumpMessagesUntil ([&tool] { return ! tool.isRunning(); }, 20000);
    return ! tool.isRunning() && tool.getExitCode() == 0;
}
} // namespace

// The user's way: the row menu opened with the right button, "Rename
// Current" chosen with the mouse, the name typed on the keyboard, all as X
// events through the window manager.
TEST_F (MainWindowRun, RenameCurrentFromTheRowMenuTakesTheTypedName)
{
    ASSERT_NO_FATAL_FAILURE (open (true));
    ASSERT_TRUE (focusWindow());
    RecordedCommands commands (*window, *controller);
    auto& panel = controller->view().collectionsComponent();
    const auto created = panel.addNewCollection ("Plain", {}, {}, -1, false, true, true);
    ASSERT_FALSE (created.collectionId().isEmpty());
    auto* item = panel.getCollectionTreeItem (created.collectionId(), {});
    ASSERT_NE (item, nullptr);
    item->getOwnerView()->scrollToKeepItemVisible (item);
    runPosted();
    auto* row = item->getOwnerView()->getItemComponent (item);
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([row] { return row->isShowing(); }, 5000));
    const auto centre = row->getScreenBounds().getCentre();

    ASSERT_TRUE (xdotool ({ "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y), "click", "3" }));
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 5000)) << "the row menu opens";
    auto* menu = juce::Component::getCurrentlyModalComponent();
    pumpMessages (300);
    // The menu's fourth item, "Rename Current" (each item a row of the
    // menu's own height share; the menu has five items here or four).
    const auto menuBounds = menu->getScreenBounds();
    const int items = item->canDelete() ? 5 : 4;
    const int itemHeight = menuBounds.getHeight() / items;
    const auto pick = juce::Point<int> (menuBounds.getCentreX(), menuBounds.getY() + itemHeight * 3 + itemHeight / 2);
    ASSERT_TRUE (xdotool ({ "mousemove", "--sync", juce::String (pick.x), juce::String (pick.y) }));
    pumpMessages (200);
    ASSERT_TRUE (xdotool ({ "click", "1" }));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return editingLabelUnder (panel) != nullptr; }, 5000)) << "\"Rename Current\" opens the editor";

    const juce::String typed = "Kicks for scene 12 trds";
    ASSERT_TRUE (xdotool ({ "type", "--delay", "40", typed }));
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    runPosted();
    EXPECT_TRUE (commands.performed.isEmpty()) << commands.performed.size() << " commands ran while the name was typed";
    EXPECT_TRUE (collectionNamed (typed).getTree().isValid()) << "the collection is named as typed";
}

// The results table's inline editor (its row menu's "Edit Description") and
// the inspector's field editor, each opened on an imported sound and typed
// into as X key events: the typed text is the stored description and no
// command ran.
TEST_F (MainWindowRun, TheResultsAndInspectorEditorsTakeTheTypedText)
{
    ASSERT_NO_FATAL_FAILURE (open (true));
    const auto library = temp.getChildFile ("library");
    ASSERT_TRUE (library.createDirectory().wasOk());
    const auto wav = library.getChildFile ("zqw edit me.wav");
    ASSERT_EQ (std::system (("sox -n -r 48000 -c 1 -b 16 \"" + wav.getFullPathName() + "\" synth 0.3 pinknoise").toRawUTF8()), 0);
    // Edits are allowed in a collection of the user's own, selected in the
    // collections panel.
    auto& panel = controller->view().collectionsComponent();
    const auto into = panel.addNewCollection ("Edits", {}, {}, -1, false, true, true);
    ASSERT_FALSE (into.collectionId().isEmpty());
    controller->startScanThread (into, { library.getFullPathName() });
    auto& results = controller->view().resultsComponent();
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        return controller->services().database().findDocument ({}, wav.getFullPathName()).getMetadataTree().getNumProperties() > 0;
    },
                                    60000));
    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 20000));
    auto* item = panel.tree.getRootCollectionItem()->getItemById (into.collectionId());
    ASSERT_NE (item, nullptr);
    item->setSelected (true, true);
    controller->triggerSearch ("zqw edit");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return results.getNumRows() == 1 && controller->services().searchManager().started; }, 20000));
    results.table.selectRow (0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return controller->view().metaDataComponent().sounds.size() == 1 && controller->hasReadyClip(); }, 20000));
    ASSERT_TRUE (focusWindow());
    RecordedCommands commands (*window, *controller);

    auto description = [&] {
        return controller->services().database().findDocument ({}, wav.getFullPathName()).getProperty (metadata::description).toString();
    };
    // As a user starts typing once the caret shows: the editor has had the
    // keys for a moment.
    auto hasTheKeys = [] (juce::Component& editor) {
        int held = 0;
        return pumpMessagesUntil ([&] {
            auto* peer = editor.getPeer();
            held = (peer != nullptr && peer->isFocused() && editor.hasKeyboardFocus (false)) ? held + 1 : 0;
            return held > 20;
        },
                                  10000);
    };
    auto typeAsKeys = [&] (const juce::String& text) {
        ASSERT_TRUE (xdotool ({ "type", "--delay", "40", text }));
        ASSERT_TRUE (xdotool ({ "key", "Return" }));
        runPosted();
    };

    // The results table: the Description cell of the loaded row.
    auto& header = results.table.getHeader();
    header.setColumnVisible (7, true);
    int x = 0;
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        if (id == 7)
            break;
        x += header.getColumnWidth (id);
    }
    results.currentRow = 0;
    results.showEditor (x + 5);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return results.metadataEditor.isShowing(); }, 5000)) << "the inline editor opens";
    ASSERT_TRUE (hasTheKeys (results.metadataEditor)) << "the inline editor has the keys";
    results.metadataEditor.selectAll();
    const juce::String inTable = "Kicks for scene 12 trds";
    typeAsKeys (inTable);
    EXPECT_TRUE (commands.performed.isEmpty()) << commands.performed.size() << " commands ran while typing in the table";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return description() == inTable; }, 5000)) << "stored: " << description();

    // The inspector: its Description field, once the table's editor has
    // gone and the main window has the focus again, as a user would find it.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! results.metadataEditor.isShowing(); }, 5000));
    ASSERT_TRUE (focusWindow());
    pumpMessages (300);
    auto& inspector = controller->view().metaDataComponent();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inspector.isShowing() && ! inspector.entries.isEmpty(); }, 10000)) << "the inspector shows the sound";
    MetadataEntry* entry = nullptr;
    for (auto* e : inspector.entries)
        if (e->fieldId == 7)
            entry = e;
    ASSERT_NE (entry, nullptr);
    inspector.startEdit (entry);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inspector.editor.isShowing(); }, 5000));
    ASSERT_TRUE (hasTheKeys (inspector.editor)) << "the inspector's editor has the keys";
    inspector.editor.selectAll();
    const juce::String inInspector = "Doors 7 gm trds";
    typeAsKeys (inInspector);
    EXPECT_TRUE (commands.performed.isEmpty()) << commands.performed.size() << " commands ran while typing in the inspector";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return description() == inInspector; }, 5000)) << "stored: " << description();
}
