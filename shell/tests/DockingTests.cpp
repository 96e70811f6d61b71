/*
 * Checks how panels move between two dock columns, floating windows and the saved options. The
 * fixture starts with empty options and no controller, so a test can write options first and then
 * call registerAll(), which reads them as it places the panels. Destroying the controller writes
 * the state back, so restart() passes it from one session to the next through the options alone.
 * Most checks compare what the columns hold with what the controller reports. One test also
 * follows native windows through a second X connection, because their earlier positions cannot be
 * read back from the component.
 */
#include "DockableWindowController.h"
#include "GuiTestFixture.h"
#include "Options.h"

#include <X11/Xlib.h>

#include <map>
#include <vector>

namespace
{
/** The main window with its two columns and three panel components; the
    options start empty. */
class DockingTest : public GuiTest
{
protected:
    DockingTest()
    {
        // A first run: no options file. (A removal alone would not do: it
        // changes nothing while the options are not loaded, as they are not
        // after the previous test's quit.)
        Options::unloadOptions();
        Options::getOptionsFile().deleteFile();

        // The sizes matter to later checks: a panel floated from the left column takes that
        // column's 300 x 600, and floating windows are placed relative to these window bounds.
        mainWindow.setBounds (100, 100, 1200, 800);
        mainWindow.setVisible (true);
        left.setBounds (0, 0, 300, 600);
        right.setBounds (0, 0, 320, 640);
        // The content is a member of the fixture, so the window must not own it; false keeps the
        // window from resizing itself to fit it.
        mainWindow.setContentNonOwned (&area, false);
        area.setSize (1200, 800);
        area.addAndMakeVisible (left);
        area.addAndMakeVisible (right);
        // 1200 - 320 = 880 puts the right column flush with the right edge of the content.
        right.setTopLeftPosition (880, 0);
    }

    ~DockingTest() override
    {
        // The controller saves its state as it is destroyed, so it has to go while the options are
        // still loaded and the columns and panels it points to are still alive.
        controller.reset();
        Options::unloadOptions();
    }

    void makeController()
    {
        // The columns belong to the fixture and are handed over as plain pointers. This has to
        // happen before a panel is added, since adding one may dock it at once.
        controller = std::make_unique<DockableWindowController> (&mainWindow, &actions);
        controller->dockPanels[DockPanel::Left] = &left;
        controller->dockPanels[DockPanel::Right] = &right;
        controller->onDockStateChanged = [this] { ++stateChanges; };
    }

    void registerAll()
    {
        makeController();
        // The last argument is the place used when the options hold none for the panel; an empty
        // one leaves it hidden. The order counts: a panel registered later can take a column from
        // one registered earlier.
        controller->addDockableComponent ("File Info", "File Info", "icons/View_Info_Icon.svg", &fileInfo, "dockedRight");
        controller->addDockableComponent ("Collections", "Collections", "icons/View_Collections_Icon.svg", &collections,
                                          "dockedLeft");
        controller->addDockableComponent ("Help", "Help", "icons/View_Help_Icon.svg", &help, "");
    }

    /** Quits (saving) and starts again with the same options. */
    void restart()
    {
        // The reset comes first so that the state is saved while the columns still hold their
        // panels. The columns outlive the controller, so they are then emptied by hand; otherwise
        // the new session would start with the old contents, and a test could pass without the
        // options being read.
        controller.reset();
        left.clear();
        right.clear();
        left.showing = right.showing = false;
        registerAll();
    }

    // The fallback tells a missing key from a saved empty string, which is what a panel that is
    // neither docked nor floating gets.
    static juce::String option (const char* key) { return Options::readStringOption (key, "<none>"); }

    juce::DocumentWindow mainWindow { "main", juce::Colours::black, 0, true };
    juce::ActionBroadcaster actions;
    juce::Component area, fileInfo, collections, help;
    int leftChanges = 0, rightChanges = 0, stateChanges = 0;
    DockPanel left { DockPanel::Left, [this] { ++leftChanges; } };
    DockPanel right { DockPanel::Right, [this] { ++rightChanges; } };
    // Declared last, so it would also be destroyed before the members it points to.
    std::unique_ptr<DockableWindowController> controller;
};

/** Watches, on a connection of its own, the top-level windows the process
    creates: where each one's native window was moved from its creation
    until the window manager took it (its map or its reparenting into a
    frame), and how many were destroyed again. */
class TopLevelWindowSpy
{
public:
    TopLevelWindowSpy() : display (XOpenDisplay (nullptr))
    {
        // The display stays null when no connection can be opened. read() does not check for that,
        // so a test must assert on it first.
        if (display == nullptr)
            return;
        // This mask on the root window reports creation, moves, maps, reparenting and destruction
        // of its direct children. The XSync makes sure the server has taken the request before the
        // test goes on to make a window.
        XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
        XSync (display, False);
    }

    ~TopLevelWindowSpy()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** Reads what the server has sent so far. */
    void read()
    {
        // Waits until the server has answered, so that the events it sent before are in the queue;
        // False keeps them there instead of discarding them.
        XSync (display, False);
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            // Indexing alone makes an empty entry, so a window that was created but never moved
            // still counts as seen.
            if (event.type == CreateNotify)
                geometries[event.xcreatewindow.window]; // made (at 1 x 1 in the corner, by the GUI library)
            else if (event.type == ConfigureNotify && ! event.xconfigure.send_event)
            {
                // Once a window is taken, its moves are no longer recorded: the window manager may
                // place it then, and inside a frame its coordinates are relative to that frame and
                // not to the screen.
                const auto& e = event.xconfigure;
                if (! taken.count (e.window))
                    geometries[e.window].push_back ({ e.x, e.y, e.width, e.height });
            }
            else if (event.type == MapNotify || event.type == ReparentNotify)
                taken[event.type == MapNotify ? event.xmap.window : event.xreparent.window] = true;
            else if (event.type == DestroyNotify && geometries.count (event.xdestroywindow.window))
                ++destroyed;
        }
    }

    Display* display;
    // For each native window, its positions and sizes in the order the server reported them.
    std::map<Window, std::vector<juce::Rectangle<int>>> geometries;
    std::map<Window, bool> taken;
    // Counts windows whose creation was seen here; one that existed before the spy does not add to
    // it.
    int destroyed = 0;
};
} // namespace

TEST_F (DockingTest, FirstRunDefaultsAndShowingHelpFloatsOverTheMainWindow)
{
    // With no saved state the defaults decide: File Info goes right, Collections goes left and
    // Help stays hidden.
    registerAll();
    EXPECT_EQ (right.dockedTitle, "File Info");
    EXPECT_TRUE (right.showing);
    EXPECT_EQ (left.dockedTitle, "Collections");
    EXPECT_TRUE (left.showing);
    EXPECT_FALSE (controller->componentIsShowing ("Help"));
    EXPECT_EQ (fileInfo.getName(), "File Info");
    EXPECT_EQ (right.titleBar.getTitle(), "File Info");
    EXPECT_NE (right.titleBar.getIcon(), nullptr);

    controller->showComponent ("Help");
    auto* window = controller->getFloatingWindow ("Help");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getContentComponent(), &help);
    EXPECT_EQ (window->getWidth(), 300);
    EXPECT_EQ (window->getHeight(), 400);
    // In the middle of the main window, not in the screen's corner over the
    // menu bar.
    const auto main = mainWindow.getScreenBounds();
    // The exact centre is compared when the whole main window fits the display's user area; on a
    // smaller screen just the containment below is checked.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(); display != nullptr && display->userArea.contains (main))
    {
        // With the main window at 100, 100 and 1200 x 800, the centre is 700, 500, so the 300 x
        // 400 help window starts at 550, 300.
        EXPECT_EQ (window->getBounds().getCentre(), main.getCentre());
    }
    EXPECT_TRUE (main.contains (window->getBounds())) << window->getBounds().toString();
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (controller->componentIsShowing ("Help"));
    // A floating panel has no column, which is reported as null even though it is showing.
    EXPECT_EQ (controller->getDockPanelForComponent ("Help"), nullptr);
    EXPECT_EQ (controller->getDockPanelForComponent ("Collections"), &left);
    // Both columns exist: both dock buttons are enabled.
    EXPECT_TRUE (window->titleBar.getButton ("dockLeft")->isEnabled());
    EXPECT_TRUE (window->titleBar.getButton ("dockRight")->isEnabled());
}

// The floating window's native window is made once and moved once, straight
// to where the window goes: one that passed through the screen's corner at
// its smallest size before its last move could be left there on a busy
// machine, over the menu bar.
TEST_F (DockingTest, AFloatingWindowIsPutOnTheScreenOnceWhereItGoes)
{
    registerAll();
    // Lets the native work of the main window settle before the spy starts to listen.
    pump (200);
    TopLevelWindowSpy spy;
    ASSERT_NE (spy.display, nullptr);

    controller->showComponent ("Help");
    auto* window = controller->getFloatingWindow ("Help");
    ASSERT_NE (window, nullptr);
    // Half a second (25 x 20 ms) for the window to be made, moved and mapped before the events are
    // read.
    for (int i = 0; i < 25; ++i)
        pump (20);
    spy.read();

    // The handle comes as a void pointer; on X11 it carries the window's number, which is the key
    // of the spy's maps.
    const auto handle = (Window) (juce::pointer_sized_uint) window->getWindowHandle();
    // This must come before the loop: indexing the map with an unseen handle would add an empty
    // list, and the loop would then check nothing.
    ASSERT_EQ (spy.geometries.count (handle), 1u) << "the help window's native window was not seen made";
    EXPECT_EQ (spy.destroyed, 0) << "native windows were made and thrown away on the way";
    for (const auto& geometry : spy.geometries[handle])
        EXPECT_EQ (geometry.toString(), window->getScreenBounds().toString()) << "the window was elsewhere before it was shown";
}

TEST_F (DockingTest, SavedFloatingGeometriesAreAnchoredToTheMainWindow)
{
    // The options are written before registerAll() because a panel's place is read when it is
    // added. The keys use the title without its space, and a floating state is "x y width height".
    auto& options = *Options::getInstance();
    options.writeBoolOption ("CollectionsShowing", true);
    options.writeStringOption ("CollectionsWindowState", "100 200 400 500");
    options.writeBoolOption ("FileInfoShowing", true);
    options.writeStringOption ("FileInfoWindowState", "700 300 400 450");
    registerAll();

    const auto s = mainWindow.getScreenBounds();
    auto* collectionsWindow = controller->getFloatingWindow ("Collections");
    auto* fileInfoWindow = controller->getFloatingWindow ("File Info");
    ASSERT_NE (collectionsWindow, nullptr);
    ASSERT_NE (fileInfoWindow, nullptr);
    // The saved size is kept but the saved position is not. With the main window at 100, 100 and
    // 1200 wide, Collections lands at 100, 174 on the left edge, and File Info at 1300 - 400 =
    // 900, 174, so that its right edge meets the main window's.
    EXPECT_EQ (collectionsWindow->getBounds(), juce::Rectangle<int> (s.getX(), s.getY() + 74, 400, 500));
    EXPECT_EQ (fileInfoWindow->getBounds(), juce::Rectangle<int> (s.getRight() - 400, s.getY() + 74, 400, 450));
    // A saved geometry wins over the "dockedLeft" default, so the column stays empty.
    EXPECT_EQ (left.content, nullptr);
}

TEST_F (DockingTest, DockingIntoAnOccupiedColumnHidesTheOtherPanel)
{
    // File Info is added first and has the right column as its default; Collections comes after it
    // with a saved place in the same column and pushes it out. Being saved as hidden, Collections
    // holds the column without showing it.
    Options::getInstance()->writeStringOption ("CollectionsWindowState", "dockedRight");
    Options::getInstance()->writeBoolOption ("CollectionsShowing", false);
    registerAll();
    EXPECT_EQ (right.dockedTitle, "Collections");
    EXPECT_FALSE (right.showing);
    EXPECT_FALSE (controller->componentIsShowing ("File Info"));
    EXPECT_EQ (controller->getDockPanelForComponent ("File Info"), nullptr);

    controller.reset(); // quit: File Info is nowhere
    EXPECT_EQ (option ("FileInfoWindowState"), "");
    // The fallback is true, so a false result proves that the value was really written.
    EXPECT_FALSE (Options::readBoolOption ("FileInfoShowing", true));
    EXPECT_EQ (option ("CollectionsWindowState"), "dockedRight");
}

TEST_F (DockingTest, HidingKeepsPanelsDockedAndFloatingGeometryIsRemembered)
{
    registerAll();
    controller->hideComponent ("Collections");
    EXPECT_EQ (left.dockedTitle, "Collections");
    EXPECT_FALSE (left.showing);
    EXPECT_EQ (leftChanges, 1);
    controller->hideComponent ("Collections"); // already hidden: no second call
    EXPECT_EQ (leftChanges, 1);
    controller->showComponent ("Collections");
    EXPECT_EQ (leftChanges, 2);
    // Left hidden for the restart below, which has to bring it back docked but still not showing.
    controller->hideComponent ("Collections");

    controller->showComponent ("Help");
    auto* window = controller->getFloatingWindow ("Help");
    // Stands in for a user's move and resize. Hiding drops the floating window, so the next show
    // has to get these bounds from the controller's memory of them.
    window->setBounds (400, 300, 350, 420);
    controller->hideComponent ("Help");
    EXPECT_EQ (controller->getFloatingWindow ("Help"), nullptr);
    controller->showComponent ("Help");
    ASSERT_NE (controller->getFloatingWindow ("Help"), nullptr);
    EXPECT_EQ (controller->getFloatingWindow ("Help")->getBounds(), juce::Rectangle<int> (400, 300, 350, 420));

    restart();
    EXPECT_EQ (left.dockedTitle, "Collections");
    EXPECT_FALSE (left.showing);
    EXPECT_EQ (option ("CollectionsWindowState"), "dockedLeft");
    ASSERT_NE (controller->getFloatingWindow ("Help"), nullptr); // it was floating at quit
}

TEST_F (DockingTest, FloatCentresOnTheMainDisplayAndDockButtonsComeBack)
{
    registerAll();
    // Read before the float, because the new window must take the size the column had while it was
    // docked.
    const auto columnBounds = left.getScreenBounds();
    const juce::Point<int> columnSize (columnBounds.getWidth(), columnBounds.getHeight());
    left.titleBar.getButton ("float")->triggerClick();
    // triggerClick() posts its click as a message, so nothing has happened until the message loop
    // runs.
    pump();

    auto* window = controller->getFloatingWindow ("Collections");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (left.content, nullptr);
    EXPECT_FALSE (left.showing);
    const auto d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Centred on the display and not on the main window: on a 1920 x 1080 user area at 0, 0, a 300
    // x 600 column gives x = (1920 - 300) / 2 = 810 and y = (1080 - 600) / 2 = 240.
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (d.getX() + (d.getWidth() - columnSize.x) / 2,
                                                          d.getY() + (d.getHeight() - columnSize.y) / 2,
                                                          columnSize.x, columnSize.y));

    // "dockLeft" from the window while the left column holds another panel.
    controller->dock ("Help", DockPanel::Left, true);
    EXPECT_EQ (left.content, &help);
    // The window pointer must not be used after this click is handled, since docking leaves
    // Collections without a floating window.
    window->titleBar.getButton ("dockLeft")->triggerClick();
    pump();
    EXPECT_EQ (left.dockedTitle, "Collections");
    EXPECT_TRUE (left.showing);
    EXPECT_EQ (controller->getFloatingWindow ("Collections"), nullptr);
    // The displaced panel is hidden; it does not move to a window of its own.
    EXPECT_FALSE (controller->componentIsShowing ("Help"));

    controller.reset(); // quit: Help is saved hidden with no geometry
    EXPECT_EQ (option ("HelpWindowState"), "");
    EXPECT_FALSE (Options::readBoolOption ("HelpShowing", true));
}

TEST_F (DockingTest, FloatingWindowsFollowForegroundAndMinimisation)
{
    registerAll();
    controller->showComponent ("Help");
    auto* window = controller->getFloatingWindow ("Help");

    bool foreground = false;
    // Replaces the question to the system, so the test can switch the answer and call
    // checkForeground() itself.
    controller->isForegroundProcess = [&] { return foreground; };
    controller->checkForeground();
    EXPECT_FALSE (window->isAlwaysOnTop());
    foreground = true;
    controller->checkForeground();
    EXPECT_TRUE (window->isAlwaysOnTop());

    mainWindow.setMinimised (true);
    // Iconifying is up to the window manager and takes effect later, so this waits up to 5 seconds
    // (250 x 20 ms) and stops as soon as it is done.
    for (int i = 0; i < 250 && ! mainWindow.isMinimised(); ++i)
        pump (20);
    ASSERT_TRUE (mainWindow.isMinimised()) << "the window manager did not iconify the window";
    // The message is handed over directly; the window's own state, set above, decides whether the
    // floating windows hide or return.
    controller->handleMainWindowMessage ("minimisationChanged");
    EXPECT_FALSE (window->isVisible());
    controller->handleMainWindowMessage ("mainWindowBroughtToFront"); // ignored
    EXPECT_FALSE (window->isVisible());

    mainWindow.setMinimised (false);
    for (int i = 0; i < 250 && mainWindow.isMinimised(); ++i)
        pump (20);
    controller->handleMainWindowMessage ("minimisationChanged");
    EXPECT_TRUE (window->isVisible());
}

TEST_F (DockingTest, AGeometryOnNoDisplayComesBackOnTheMainDisplay)
{
    Options::getInstance()->writeBoolOption ("HelpShowing", true);
    // Saved as showing, so Help floats at start although its default is hidden. The position is
    // meant to lie beyond the display; the window has to be moved wholly onto it with its width
    // kept.
    Options::getInstance()->writeStringOption ("HelpWindowState", "9000 7000 350 420");
    registerAll();
    auto* window = controller->getFloatingWindow ("Help");
    ASSERT_NE (window, nullptr);
    const auto d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_TRUE (d.contains (window->getBounds())) << window->getBounds().toString();
    EXPECT_EQ (window->getWidth(), 350);
}

TEST_F (DockingTest, TitleBarLayoutAndUnknownTitles)
{
    DockableTitleBar docked (DockableTitleBar::Docked);
    docked.setIcon ("icons/View_Help_Icon.svg");
    docked.setBounds (0, 0, 300, 48);
    // An icon shifts the title 16 pixels to the right, from 25 to 41; clearing the icon below
    // takes the shift back.
    EXPECT_EQ (docked.getTitleLabel().getX(), 41);
    EXPECT_EQ (docked.getButton ("float")->getBounds(), juce::Rectangle<int> (260, 19, 16, 16));
    docked.setIcon ({});
    EXPECT_EQ (docked.getTitleLabel().getX(), 25);

    DockableTitleBar floating (DockableTitleBar::Floating);
    floating.setBounds (0, 0, 300, 48);
    // In both forms the rightmost button ends 24 pixels from the bar's right edge (262 + 14 = 276
    // and 260 + 16 = 276) and is centred at y = 27. The two dock buttons are 262 - 242 = 20 pixels
    // apart.
    EXPECT_EQ (floating.getButton ("dockRight")->getBounds(), juce::Rectangle<int> (262, 21, 14, 12));
    EXPECT_EQ (floating.getButton ("dockLeft")->getBounds(), juce::Rectangle<int> (228, 21, 14, 12));
    floating.setTitle ("Help");
    EXPECT_EQ (floating.getTitleLabel().getDescription(), "Help panel");

    // No panel is added to this controller, so every title is unknown: the calls must change
    // nothing and the queries must answer false or null.
    makeController();
    controller->showComponent ("Nothing");
    controller->hideComponent ("Nothing");
    controller->dock ("Nothing", DockPanel::Left, true);
    EXPECT_FALSE (controller->componentIsShowing ("Nothing"));
    EXPECT_EQ (controller->getDockPanelForComponent ("Nothing"), nullptr);
    EXPECT_EQ (left.content, nullptr);
}
