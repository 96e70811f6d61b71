// The results table in a real window on a private X display, in the main
// look: the screen shows its rows as the panel paints them, a click selects and
// auditions the row under the pointer, Page Down moves the selection, and
// scrolling with the wheel pages in the next block.

#include "ResultsTestSupport.h"

#include "ApplicationLook.h"
#include "Remapper.h"
#include "ResultsComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace harkwell::test;

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

template <typename Done>
bool pumpUntil (Done done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (10);
    }
    return true;
}

bool xdotool (const juce::String& arguments)
{
    return std::system (("xdotool " + arguments + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

/** Where the X server put the window's client area (the panel's top left):
    the window manager decides, so ask the server, not the component.
    xwininfo's absolute corner, not xdotool's window geometry, which under a
    reparenting window manager adds the frame's offset once more (a border and
    the 20-pixel title bar of openbox). */
juce::Point<int> clientOrigin()
{
    juce::ChildProcess search;
    if (! search.start (juce::StringArray { "xdotool", "search", "--name", "^Results$" }))
        return {};
    const auto id = juce::StringArray::fromLines (search.readAllProcessOutput().trim())[0];
    juce::ChildProcess info;
    if (id.isEmpty() || ! info.start (juce::StringArray { "xwininfo", "-id", id }))
        return {};
    int x = 0, y = 0;
    for (auto line : juce::StringArray::fromLines (info.readAllProcessOutput()))
    {
        line = line.trim();
        if (line.startsWith ("Absolute upper-left X:"))
            x = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        if (line.startsWith ("Absolute upper-left Y:"))
            y = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
    }
    return { x, y };
}

class ResultsWindow : public juce::DocumentWindow
{
public:
    explicit ResultsWindow (juce::Component& content)
        : juce::DocumentWindow ("Results", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, true);
        setTopLeftPosition (60, 40);
        setVisible (true);
        toFront (true);
    }
    void closeButtonPressed() override {}
};

/** The GUI library, set up once for the whole process and never shut down:
    a shutdown deletes the settings, which are made once per run and never
    again, and the next test's panel found none. */
struct GuiForTheProcess
{
    GuiForTheProcess()
    {
        static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (initialiser);
    }
};

struct ResultsDisplayTest : ::testing::Test
{
    void SetUp() override
    {
        look = ApplicationLook::create();
        manager.remapper = &remapper;
        local = new HeldSource (Search::SourceId::Local);
        manager.sources.add (local);
        controller.collections = &collections;
        panel = std::make_unique<ResultsComponent> (nullptr, &controller, &manager);
        panel->setSize (1200, 640);
        manager.addListener (panel.get());
        window = std::make_unique<ResultsWindow> (*panel);
    }

    void TearDown() override
    {
        window.reset();
        remapper.updater.stopThread (2000);
        manager.removeListener (panel.get());
        panel.reset();
        look.reset();
    }

    /** The whole screen as the X server shows it. */
    juce::Image screenshot (const juce::String& name)
    {
        pump (300);
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harkwell-results-" + juce::Uuid().toString());
        if (auto* kept = std::getenv ("HARKWELL_SNAPSHOT_DIR"))
            folder = juce::File (juce::String (kept));
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        std::system (("import -window root '" + file.getFullPathName() + "' >/dev/null 2>&1").toRawUTF8());
        auto image = juce::ImageFileFormat::loadFrom (file);
        if (std::getenv ("HARKWELL_SNAPSHOT_DIR") == nullptr)
            folder.deleteRecursively();
        return image;
    }

    /** The share of pixels of the panel's table area that are not its most
        common colour: rows of text are far from a blank table. */
    static double inkIn (const juce::Image& screen, juce::Rectangle<int> area)
    {
        std::map<juce::uint32, int> counts;
        int total = 0;
        for (int y = area.getY(); y < area.getBottom(); y += 2)
            for (int x = area.getX(); x < area.getRight(); x += 2)
            {
                ++counts[screen.getPixelAt (x, y).getARGB()];
                ++total;
            }
        int most = 0;
        for (const auto& [colour, n] : counts)
            most = std::max (most, n);
        return total == 0 ? 0.0 : 1.0 - (double) most / total;
    }

    /** A point in the middle of the row, in the panel's (and so the X
        window's) coordinates. */
    juce::Point<int> windowPointOfRow (int row)
    {
        auto* viewport = panel->table.getViewport();
        const int y = row * panel->table.getRowHeight() - viewport->getViewPositionY() + panel->table.getHeaderHeight() + panel->table.getRowHeight() / 2;
        return panel->getLocalPoint (&panel->table, juce::Point<int> (300, y));
    }

    /** The table's rows on the screen. */
    juce::Rectangle<int> screenTableArea()
    {
        return panel->getLocalArea (&panel->table, panel->table.getLocalBounds().withTrimmedTop (panel->table.getHeaderHeight()))
            .translated (clientOrigin().x, clientOrigin().y);
    }

    GuiForTheProcess gui;
    ApplicationLook look;
    // The remapper outlives the manager, whose destructor stops its thread.
    Remapper remapper;
    MarlSearchManager manager;
    ControllerDouble controller;
    CollectionsDouble collections;
    HeldSource* local = nullptr;
    std::unique_ptr<ResultsComponent> panel;
    std::unique_ptr<ResultsWindow> window;
};
} // namespace

TEST_F (ResultsDisplayTest, TheUserSeesClicksPagesAndScrollsTheTable)
{
    manager.resetSearchQuery (manager.query);
    manager.getNextBlock();
    local->answer (50);
    ASSERT_EQ (panel->getNumRows(), 54);

    ASSERT_TRUE (xdotool ("search --sync --name '^Results$' windowactivate --sync"));
    ASSERT_TRUE (pumpUntil ([this] { return panel->isShowing() && panel->getScreenPosition().y > 0; }));

    // The screen shows the table's rows, pixel for pixel as the panel paints
    // them but the rounded corners, where the panel's own painting is
    // see-through. The X server shows a new window's painting only after its
    // exposures have been answered (and, when the window manager comes up
    // late, after the window is framed again), so the screen is read until it
    // settles.
    juce::Image own, first;
    juce::Point<int> origin;
    int differing = 0;
    juce::String firstDifference;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        first = screenshot ("results-first");
        ASSERT_TRUE (first.isValid()) << "no screenshot (ImageMagick's import)";
        own = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        origin = clientOrigin();
        differing = 0;
        firstDifference = {};
        for (int y = 0; y < own.getHeight(); ++y)
            for (int x = 0; x < own.getWidth(); ++x)
            {
                const auto mine = own.getPixelAt (x, y).getARGB();
                const auto shown = first.getPixelAt (origin.x + x, origin.y + y).getARGB();
                if (mine != shown && differing++ == 0)
                    firstDifference = "(" + juce::String (x) + ", " + juce::String (y) + "): painted "
                                      + juce::String::toHexString ((juce::int64) mine) + ", shown "
                                      + juce::String::toHexString ((juce::int64) shown);
            }
        if (differing < own.getWidth() * own.getHeight() / 1000)
            break;
    }
    // The window learns where the window manager put it from an event that
    // may still be on its way.
    pumpUntil ([this, origin] { return panel->getScreenPosition() == origin; }, 5000);
    EXPECT_EQ (origin, panel->getScreenPosition());
    EXPECT_LT (differing, own.getWidth() * own.getHeight() / 1000)
        << "the screen differs from the panel's own painting; screen " << first.getWidth() << " x " << first.getHeight()
        << ", window at " << origin.toString() << ", first difference at " << firstDifference;
    const auto tableArea = screenTableArea();
    EXPECT_GT (inkIn (first, tableArea), 0.01) << "the table looks empty";

    // A click on a row selects it and auditions it.
    const auto rowPoint = windowPointOfRow (3);
    ASSERT_TRUE (xdotool ("search --name '^Results$' mousemove --window %1 " + juce::String (rowPoint.x) + " " + juce::String (rowPoint.y) + " click 1"));
    ASSERT_TRUE (pumpUntil ([this] { return panel->table.isRowSelected (3); })) << "the click did not select row 3";
    ASSERT_FALSE (controller.loaded.empty());
    EXPECT_EQ (controller.loaded.back(), "uuid-3");

    // Page Down moves the selection down a page.
    const int rowsPerPage = panel->table.getViewport()->getHeight() / panel->table.getRowHeight();
    ASSERT_TRUE (xdotool ("key Next"));
    ASSERT_TRUE (pumpUntil ([this] { return panel->table.getSelectedRow() > 3; }));
    EXPECT_GE (panel->table.getSelectedRow(), rowsPerPage - 1);
    EXPECT_EQ (controller.loaded.back(), "uuid-" + juce::String (panel->table.getSelectedRow()));

    // The wheel scrolls on until the next block is asked for; its rows
    // arrive and show.
    const auto centre = tableArea.getCentre();
    xdotool ("mousemove --sync " + juce::String (centre.x) + " " + juce::String (centre.y));
    for (int i = 0; i < 60 && local->pending.empty(); ++i)
    {
        xdotool ("click 5");
        pump (30);
    }
    ASSERT_FALSE (local->pending.empty()) << "scrolling down never asked for the next block";
    local->answer (50);
    EXPECT_EQ (panel->getNumRows(), 104);
    for (int i = 0; i < 40; ++i)
    {
        xdotool ("click 5");
        pump (20);
    }
    ASSERT_GT (panel->table.getViewport()->getViewPositionY(), 54 * panel->table.getRowHeight() - panel->table.getViewport()->getHeight());

    const auto scrolled = screenshot ("results-scrolled");
    ASSERT_TRUE (scrolled.isValid());
    EXPECT_GT (inkIn (scrolled, tableArea), 0.01);
    int changed = 0, counted = 0;
    for (int y = tableArea.getY(); y < tableArea.getBottom(); y += 3)
        for (int x = tableArea.getX(); x < tableArea.getRight(); x += 3, ++counted)
            changed += first.getPixelAt (x, y) != scrolled.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, counted / 100) << "the rows on screen did not change";
}

namespace
{
/** Counts the table's paints that show rows (the table is drawn through
    this effect, which only copies the painted picture). */
struct RowPaints : juce::ImageEffectFilter
{
    explicit RowPaints (ResultsComponent& p) : panel (p) { panel.table.setComponentEffect (this); }
    ~RowPaints() override { panel.table.setComponentEffect (nullptr); }

    void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
    {
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
        if (panel.getNumRows() > 0)
            ++count;
    }

    ResultsComponent& panel;
    int count = 0;
};
} // namespace

TEST_F (ResultsDisplayTest, ASearchsFirstRowsAreDrawnBeforeTheFirstRowIsLoadedAndInspected)
{
    ASSERT_TRUE (pumpUntil ([this] { return panel->isShowing(); }));
    pump (200);
    RowPaints paints (*panel);
    // The inspector's update: which rows were selected, and how many paints
    // with rows the table had made by then.
    std::vector<std::pair<int, int>> inspected;
    panel->onSelectionChanged = [&] { inspected.emplace_back (panel->table.getSelectedRow(), paints.count); };

    const auto search = [this] (int rows) {
        manager.resetSearchQuery (manager.query);
        manager.getNextBlock();
        local->answer (rows);
    };

    // 1. The first row is selected with the rows; it is loaded and shown in
    //    the inspector only after the table has drawn them.
    search (50);
    EXPECT_TRUE (panel->table.isRowSelected (0));
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.loaded.empty(); }, 2000)) << "the first row was never loaded";
    EXPECT_EQ (controller.loaded.back(), "uuid-0");
    ASSERT_FALSE (inspected.empty());
    EXPECT_EQ (inspected.back().first, 0);
    EXPECT_GT (inspected.back().second, 0) << "the inspector was filled before the rows were drawn";

    // 2. A row the user selects as soon as the rows are there stays
    //    selected, loaded and inspected: the first row's follow-up, whether
    //    it already ran or still waited for the paint, never comes after it.
    search (50);
    panel->table.selectRow (3);
    pump (400);
    EXPECT_TRUE (panel->table.isRowSelected (3));
    EXPECT_EQ (panel->table.getNumSelectedRows(), 1);
    ASSERT_FALSE (controller.loaded.empty());
    EXPECT_EQ (controller.loaded.back(), "uuid-53");
    EXPECT_EQ (inspected.back().first, 3);

    // 3. The next search's first row replaces it once the window settles,
    //    never the previous search's rows.
    search (50);
    ASSERT_TRUE (pumpUntil ([this] { return controller.loaded.back() == "uuid-100"; }, 2000)) << "loaded last: " << controller.loaded.back();
    pump (200);
    EXPECT_EQ (controller.loaded.back(), "uuid-100");
    EXPECT_EQ (inspected.back().first, 0);
    panel->onSelectionChanged = [] {};
}

TEST_F (ResultsDisplayTest, ASearchsFirstRowsAreDrawnAtOnceWhileTheWindowsPreviousPictureIsOnItsWay)
{
    ASSERT_TRUE (pumpUntil ([this] { return panel->isShowing(); }));
    pump (200);
    RowPaints paints (*panel);
    auto* peer = panel->getPeer();
    ASSERT_NE (peer, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        // A picture of the whole window sent just before the answer, as
        // while the field's spinner turns: the server has not taken it yet.
        peer->getComponent().repaint();
        peer->performAnyPendingRepaintsNow();
        manager.resetSearchQuery (manager.query);
        manager.getNextBlock();
        const int before = paints.count;
        local->answer (50);
        EXPECT_GT (paints.count, before) << "search " << i << ": the rows waited for the window's next frame";
        pump (100);
    }
}

TEST_F (ResultsDisplayTest, TheFirstRowsAreNotShadedWhileNothingIsScrolledUnderTheHeader)
{
    // The header's shadow over the table's top showed the selected first row
    // as dim grey text on a greyed background, though no row was under the
    // header to hint at.
    manager.resetSearchQuery (manager.query);
    manager.getNextBlock();
    local->answer (50);
    ASSERT_GT (panel->getNumRows(), 20);
    pump (100);
    ASSERT_TRUE (panel->table.isRowSelected (0));
    EXPECT_EQ (panel->headerShadow.getAlpha(), 0.0f) << "at the top";

    // The selected row's background, as painted, in its middle left of the text.
    const auto shot = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    const auto rowMiddle = panel->getLocalPoint (&panel->table, juce::Point<int> (4, panel->table.getHeaderHeight() + panel->table.getRowHeight() / 2));
    EXPECT_EQ (shot.getPixelAt (rowMiddle.x, rowMiddle.y).getARGB(), panel->findColour (0x2000055).getARGB())
        << "the selected row's own colour, nothing over it";

    // Scrolled by a row or more, the shadow shows the rows under the header.
    panel->table.getViewport()->setViewPosition (0, panel->table.getRowHeight() * 3);
    pump (100);
    EXPECT_GT (panel->headerShadow.getAlpha(), 0.9f);
}
