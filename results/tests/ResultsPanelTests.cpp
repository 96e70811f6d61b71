// The results panel without a database: paging, selection, empty states,
// the target column, sorting through the search, view presets, the row
// menu and the drag-out.

#include "ResultsTestSupport.h"

#include "ColourIds.h"
#include "MarlTableHeaderComponent.h"
#include "Options.h"
#include "Remapper.h"
#include "ResourceUtilities.h"
#include "ResultsComponent.h"
#include "ResultsListCell.h"
#include "MainLookAndFeel.h"
#include "SearchTermHighlighter.h"

#include <TemporaryFolder.h>
#include <Unprivileged.h>

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
// Runs the message loop for the given time, so that messages posted asynchronously, such as a
// table header's sort change, arrive before the test checks their effect.
void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Wires a real panel and a real search manager to doubles: the test answers the source's requests
// by hand, and the controller and collections record what the panel asks of them. The panel gets a
// null first argument, which is what leaves it without a catalogue.
struct PanelTest : ::testing::Test
{
    void SetUp() override
    {
        manager.remapper = &remapper;
        local = new HeldSource (Search::SourceId::Local);
        manager.sources.add (local);
        controller.collections = &collections;
        panel = std::make_unique<ResultsComponent> (nullptr, &controller, &manager);
        // The panel needs a real size before any search, since the scroll range and the rows that
        // get painted both follow from it.
        panel->setBounds (0, 0, 1000, 600);
        manager.addListener (panel.get());
    }

    void TearDown() override
    {
        // The updater thread walks the manager's results, so it is stopped first, with up to two
        // seconds to end. The listener then has to go while the panel still exists, or the manager
        // would keep a pointer to a destroyed one.
        remapper.updater.stopThread (2000);
        manager.removeListener (panel.get());
        panel.reset();
    }

    /** Runs a new search and answers its first requests with these blocks. */
    void search (std::initializer_list<int> blocks, bool lastIsFinal = false)
    {
        // Starts again with the query the manager already holds, so a sort or filter set earlier
        // in the test stays. getNextBlock is called once only: a list of several blocks relies on
        // the panel asking for the next one itself, and an empty list leaves the first request
        // unanswered.
        manager.resetSearchQuery (manager.query);
        manager.getNextBlock();
        // A real source's answers come on later messages: what the new
        // search posted runs first.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        int i = 0;
        for (auto n : blocks)
        {
            ++i;
            // i was already raised, so it equals the list's size on the last block alone. With
            // lastIsFinal, search ({ 10 }, true) hands over ten sounds and marks the source as
            // finished with the same answer.
            local->answer (n, lastIsFinal && i == (int) blocks.size());
        }
    }

    int pending() const { return (int) local->pending.size(); }
    juce::Viewport& viewport() { return *panel->table.getViewport(); }

    /** Scrolls to a fraction of the scrollable range. */
    void scrollTo (double fraction)
    {
        const int range = viewport().getViewedComponent()->getHeight() - viewport().getHeight();
        // A failed assertion here leaves only this helper. The calling test carries on with the
        // view unmoved.
        ASSERT_GT (range, 0);
        // Rounding up keeps the position at or above the fraction asked for. With a range of 1128,
        // 0.60 gives 676.8: cut to 676 it would be just under sixty percent and miss the
        // threshold, while 677 reaches it.
        viewport().setViewPosition (0, (int) std::ceil (fraction * range));
    }

    // The remapper outlives the manager, whose destructor stops its thread.
    Remapper remapper;
    MarlSearchManager manager;
    ControllerDouble controller;
    CollectionsDouble collections;
    // Kept to steer the source from the tests. The fixture itself never deletes it.
    HeldSource* local = nullptr;
    juce::ChangeBroadcaster playbackStarted;
    std::unique_ptr<ResultsComponent> panel;
};
} // namespace

TEST_F (PanelTest, ASmallFirstBlockIsFollowedAtOnceAndNothingIsShownUntilFiftyExist)
{
    search ({ 20 });
    EXPECT_EQ (pending(), 1) << "fewer than 50 results: the next block is asked for at once";
    EXPECT_EQ (panel->table.getNumSelectedRows(), 0);
    EXPECT_TRUE (controller.loaded.empty());

    // 20 and 30 make exactly 50, which is enough: the panel stops asking, selects the first row
    // and loads it. That automatic load carries the suppressed flag, which the double records next
    // to the uuid.
    local->answer (30);
    EXPECT_EQ (pending(), 0);
    ASSERT_EQ (panel->table.getNumSelectedRows(), 1);
    EXPECT_TRUE (panel->table.isRowSelected (0));
    ASSERT_EQ (controller.loaded.size(), 1u);
    EXPECT_EQ (controller.loaded[0], "uuid-0");
    EXPECT_TRUE (controller.suppressed[0]);
    EXPECT_EQ (panel->getNumRows(), 54) << "four placeholder rows while the source is active";

    // A finished source that still has fewer than 50 shows what it has.
    search ({ 10 }, true);
    EXPECT_EQ (pending(), 0);
    EXPECT_EQ (panel->getNumRows(), 10);
}

// The panel asks for more when the view reaches sixty percent of its range, and remembers that it
// has asked. Further scrolling adds no request until the block arrives, after which the longer
// list has a new range and the threshold counts again.
TEST_F (PanelTest, ScrollingPastSixtyPercentAsksForOneBlockUntilItArrives)
{
    search ({ 50 });
    ASSERT_EQ (pending(), 0);

    scrollTo (0.59);
    EXPECT_EQ (pending(), 0);
    scrollTo (0.60);
    EXPECT_EQ (pending(), 1);
    scrollTo (0.80);
    scrollTo (1.0);
    EXPECT_EQ (pending(), 1) << "one request outstanding because of scrolling";

    local->answer (50);
    // 100 results and the four placeholder rows, as the source has not finished.
    EXPECT_EQ (panel->getNumRows(), 104);
    EXPECT_TRUE (panel->table.isRowSelected (0)) << "a selection that exists when a block arrives stays";
    EXPECT_EQ (controller.loaded.size(), 1u);
    scrollTo (0.95);
    EXPECT_EQ (pending(), 1);
}

TEST_F (PanelTest, CellsReadTheirRowAfterTheArrayMovedUnderThem)
{
    search ({ 50 });
    // A null existing component makes the panel build a new cell. It belongs to the caller, hence
    // the unique_ptr below.
    auto* cell = dynamic_cast<ResultsListCell*> (panel->refreshComponentForCell (3, ResultsComponent::filenameColumnId, false, nullptr));
    ASSERT_NE (cell, nullptr);
    std::unique_ptr<juce::Component> owner (cell);

    // Kept for comparing addresses only. Once the array has moved this pointer dangles and must
    // not be read through.
    const auto* before = &manager.results.getReference (3);
    // Forty blocks of 50 bring the list from 50 to 2050 rows.
    for (int i = 0; i < 40; ++i)
    {
        manager.getNextBlock();
        local->answer (50);
    }
    {
        // The manager reserves room for many rows, so appended blocks seldom
        // move the array; a move still happens when it outgrows that room.
        const juce::ScopedLock sl (manager.results.getLock());
        // Shrinking the storage to the exact size makes the array reallocate. The lock is held
        // because the remapper's thread uses the same list.
        manager.results.minimiseStorageOverheads();
    }
    ASSERT_NE (&manager.results.getReference (3), before) << "the array must have moved for this test";

    // The cell holds the list and its row, not the record.
    EXPECT_EQ (cell->getResults(), &manager.results);
    EXPECT_EQ (cell->getRow(), 3);
    juce::Image image (juce::Image::ARGB, 200, 32, true);
    cell->setBounds (0, 0, 200, 32);
    juce::Graphics g (image);
    cell->paintEntireComponent (g, false); // reads under the list's lock; must not crash under ASan
}

// The search terms, the signed-in user and the target are read once per paint
// of the panel, not by each of its cells.
TEST_F (PanelTest, APaintOfThePanelReadsTheTermsTheUserAndTheTargetOnceForAllItsCells)
{
    // A local look, while the panel lives on into TearDown: the test has to take it off the panel
    // again before returning. The same holds for the other tests that set one.
    MainLookAndFeel look;
    panel->setLookAndFeel (&look);
    collections.target = CollectionsDouble::make ("lib2", "Target", 0);
    panel->targetCollectionId = "lib2";
    int reads = 0;
    // The provider captures a local counter by reference and outlasts the panel's paints, so it is
    // replaced by an empty one before the test ends.
    SearchTermHighlighter::setProvider ([&reads] {
        ++reads;
        return std::optional<SearchTermHighlighter::TermList> (SearchTermHighlighter::TermList { { { "rain", 0 } } });
    });
    search ({ 50 });
    panel->updateUI();

    juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true, juce::SoftwareImageType());
    // The user and target counters start at zero in each round, but reads is never reset. It must
    // be 1 after the first paint and 2 after the second, which also shows that the search and
    // updateUI read no terms. The lone cell painted afterwards then makes it 3.
    for (int paint = 1; paint <= 2; ++paint)
    {
        controller.userIdReads = 0;
        collections.targetReads = 0;
        juce::Graphics g (image);
        panel->paintEntireComponent (g, false);
        EXPECT_EQ (reads, paint);
        EXPECT_EQ (controller.userIdReads, 1);
        EXPECT_EQ (collections.targetReads, 1);
    }
    // A cell painted on its own reads for itself.
    auto* cell = dynamic_cast<ResultsListCell*> (panel->refreshComponentForCell (3, ResultsComponent::filenameColumnId, false, nullptr));
    ASSERT_NE (cell, nullptr);
    std::unique_ptr<juce::Component> owner (cell);
    cell->setLookAndFeel (&look);
    cell->setBounds (0, 0, 200, 32);
    juce::Graphics g (image);
    cell->paintEntireComponent (g, false);
    EXPECT_EQ (reads, 3);

    cell->setLookAndFeel (nullptr);
    SearchTermHighlighter::setProvider ({});
    panel->setLookAndFeel (nullptr);
}

// The panel's background leaves out what the rows' own opaque backgrounds
// cover. Painted over red and over blue, a page must come out the same in
// every pixel inside the panel's rounded outline: a part left out that no row
// covers in full would show the colour underneath. Scrolled by whole rows and
// by parts of one, with odd, even and adjacent rows selected, with fewer rows
// than the view and the blank rows of a search still running, and in a look
// whose row colours are translucent (nothing may be left out then).
TEST_F (PanelTest, ThePageCoversEveryPixelWhateverTheRowsAndTheScroll)
{
    MainLookAndFeel look;
    panel->setLookAndFeel (&look);
    panel->setBounds (0, 0, 900, 500);

    // Paints the same page over two colours and counts the pixels that differ. Where the page is
    // opaque the colour beneath has no influence, so any difference marks a spot that nothing
    // covered.
    const auto differingPixels = [this] {
        // The path remapper marks rows whose file is missing on its own
        // thread: its walk ends first, so both pages show the same rows.
        for (int wait = 0; wait < 500; ++wait)
        {
            // The size is read in its own scope so that the lock is released before the sleep.
            // Holding it there would keep the remapper's thread from getting on with the walk
            // being waited for.
            int size = 0;
            {
                const juce::ScopedLock sl (manager.results.getLock());
                size = manager.results.size();
            }
            const int limit = remapper.updater.limit.load();
            // The walk ends at the limit if that is positive and below the list's size, otherwise
            // at the size. With 150 rows, a limit of 40 means waiting for index 40, and a limit of
            // 0 for index 150. After 500 rounds of 10 ms the check goes on regardless.
            if (remapper.updater.index.load() >= (limit > 0 && limit < size ? limit : size))
                break;
            juce::Thread::sleep (10);
        }

        const auto paintOver = [this] (juce::Colour under) {
            juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.fillAll (under);
            panel->paintEntireComponent (g, false);
            return image;
        };
        const auto red = paintOver (juce::Colours::red);
        const auto blue = paintOver (juce::Colours::blue);
        int differing = 0;
        const int w = red.getWidth(), h = red.getHeight();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // Outside the panel's rounded corners (radius 8) the colour
                // underneath shows by design, and the renderer covers the
                // last column of a shape ending on the image's right edge
                // to 255/256 only.
                const bool corner = (x < 8 || x >= w - 8) && (y < 8 || y >= h - 8);
                differing += ! corner && x < w - 1 && red.getPixelAt (x, y) != blue.getPixelAt (x, y) ? 1 : 0;
            }
        return differing;
    };

    search ({ 50 });
    for (int block = 0; block < 2; ++block)
    {
        manager.getNextBlock();
        local->answer (50);
    }
    panel->updateUI();
    ASSERT_EQ (manager.results.size(), 150);

    // A scroll position in pixels and the range of rows selected while the page is painted there.
    struct Case
    {
        int viewY;
        int firstSelected, lastSelected;
    };
    // With rows 32 pixels high, 32 * 20 starts exactly on row 20, the extra 13 pixels cut that row
    // at the top, and 32 * 7 + 31 leaves a single pixel line of row 7 above the selected row 8.
    // 100000 is beyond the content, so the viewport stops at the bottom, where the last two
    // results and the blank rows show.
    for (const auto& c : { Case { 0, 0, 0 }, Case { 32 * 20, 21, 21 }, Case { 32 * 20 + 13, 20, 23 }, Case { 32 * 7 + 31, 8, 8 },
                           Case { 100000, 148, 149 } })
    {
        SCOPED_TRACE ("view at " + juce::String (c.viewY) + ", rows " + juce::String (c.firstSelected) + "-" + juce::String (c.lastSelected));
        viewport().setViewPosition (0, c.viewY);
        // The last argument stops the table from scrolling to the selection, which would undo the
        // position just set.
        panel->table.selectRangeOfRows (c.firstSelected, c.lastSelected, true);
        EXPECT_EQ (differingPixels(), 0);
    }

    // Fewer rows than the view, with the search finished and still running
    // (four blank rows below the last).
    for (const bool running : { false, true })
    {
        SCOPED_TRACE (running ? "running" : "finished");
        // Five results fill only part of the view. When the block is final those are all the rows;
        // when it is not, the four placeholder rows follow them, and both the rows' end and the
        // blank rows' end must join the background without a gap.
        search ({ 5 }, ! running);
        panel->updateUI();
        panel->table.selectRow (3);
        EXPECT_EQ (differingPixels(), 0);
    }

    // Translucent row colours: the background must be painted under them.
    search ({ 50 });
    panel->updateUI();
    // The alpha of 0x80 lets about half of what lies beneath show through. Setting a colour on a
    // look tells no component about it, so the change has to be sent for the panel to decide
    // afresh what it may leave out.
    look.setColour (::ColourIds::shade2, juce::Colour (0x80222d34));
    panel->sendLookAndFeelChange();
    EXPECT_EQ (differingPixels(), 0);

    panel->setLookAndFeel (nullptr);
}

// The table keeps its cells from one search to the next (only their row
// and record change). What a paint shows must still be the current
// search's rows alone: nothing while it runs, its own values in the cells
// that showed the last search's, and nothing of the rows past its end.
namespace
{
// Stands in for the drawing of highlighted text and notes the text instead of drawing it. Only
// names ending in .wav are kept, so the other texts drawn through the same method do not count.
// The list then holds exactly the sounds that a paint showed.
struct FileNamesLook : juce::LookAndFeel_V4, ResultsListCell::LookAndFeelMethods
{
    void drawSearchTermHighlights (juce::Graphics&, const juce::String& text, juce::Rectangle<float>, const juce::Colour&, bool) override
    {
        if (text.endsWith (".wav"))
            names.add (text);
    }
    juce::StringArray names;
};
} // namespace

TEST_F (PanelTest, KeptCellsShowOnlyTheCurrentSearchsRows)
{
    FileNamesLook look;
    panel->setLookAndFeel (&look);
    // Returns the names from one fresh paint, sorted so that the order in which cells paint does
    // not matter.
    const auto painted = [&] {
        look.names.clear();
        juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        panel->paintEntireComponent (g, false);
        look.names.sort (true);
        return look.names.joinIntoString (" ");
    };
    // Builds the expected page in the same form. It must sort the same way, as text and not by
    // number: sound10.wav comes before sound2.wav.
    const auto names = [] (int first, int count) {
        juce::StringArray n;
        for (int i = first; i < first + count; ++i)
            n.add ("sound" + juce::String (i) + ".wav");
        n.sort (true);
        return n.joinIntoString (" ");
    };
    const auto cellOf = [this] (int row) { return panel->table.getCellComponent (ResultsComponent::filenameColumnId, row); };

    search ({ 50 }, true);
    const auto firstPage = painted();
    // The number of rows in view is taken from the first paint, so the test does not depend on the
    // row or header height. It must be well above three, or the short search later would leave no
    // old cells past its end.
    const int visible = juce::StringArray::fromTokens (firstPage, " ", "").size();
    ASSERT_GT (visible, 8);
    EXPECT_EQ (firstPage, names (0, visible));
    // Remembered by address: the second search must fill these same components with its own rows.
    std::vector<juce::Component*> firstCells;
    for (int row = 0; row < 3; ++row)
        firstCells.push_back (cellOf (row));
    ASSERT_NE (firstCells[0], nullptr);

    // Scrolled down, then a new search that finds three sounds.
    scrollTo (0.5);
    // The request stays unanswered across the next paint, which is the moment at which a kept cell
    // could still show the previous search's name.
    manager.resetSearchQuery (manager.query);
    manager.getNextBlock();
    pump (5);
    EXPECT_EQ (painted(), "") << "the table is empty while the search runs";
    local->answer (3, true);
    // The source numbers its sounds onwards through all searches: the first took 0 to 49, this one
    // gets 50 to 52, and the next starts at 53. An old name on the page can therefore never pass
    // for a new one.
    EXPECT_EQ (painted(), names (50, 3));
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ (cellOf (row), firstCells[(size_t) row]) << "row " << row << " keeps its cell";

    // A search with more rows again: the cells past the last search's end
    // show the new rows, not what they showed two searches ago.
    search ({ 50 }, true);
    EXPECT_EQ (painted(), names (53, visible));
    // Selecting a row repaints it in its selected state, which must change no name.
    panel->table.selectRow (5);
    EXPECT_EQ (painted(), names (53, visible));

    panel->setLookAndFeel (nullptr);
}

// The flags are written into the records while the panel makes the status cells. The test has it
// make a cell for each of three rows, throws the cells away and reads the records.
TEST_F (PanelTest, StatusFlagsFollowPlaysAndGracePeriods)
{
    search ({ 50 });
    controller.currentUuid = "uuid-2";
    panel->listenToPlaybackStarted (playbackStarted);
    // A synchronous message calls the panel before returning, so the current uuid is handled here
    // without running the message loop.
    playbackStarted.sendSynchronousChangeMessage();
    controller.graceIds.add ("uuid-4");

    for (int row : { 2, 3, 4 })
        delete panel->refreshComponentForCell (row, ResultsComponent::statusColumnId, false, nullptr);

    // The path remapper sets the missing-file flag of the same records on its own thread.
    const juce::ScopedLock sl (manager.results.getLock());
    // The mask takes the two lowest bits, so other flags in the same field cannot disturb the
    // check. Row 2 was played and gives 1, row 3 has neither state and gives 0, and row 4 is in
    // its grace period and gives 2.
    EXPECT_EQ (manager.results.getReference (2).resultFlags & 3, 1);
    EXPECT_EQ (manager.results.getReference (3).resultFlags & 3, 0);
    EXPECT_EQ (manager.results.getReference (4).resultFlags & 3, 2);
}

TEST_F (PanelTest, ClearingTheSelectionLoadsNothingButStillReports)
{
    search ({ 50 });
    int reports = 0;
    int changes = 0;
    panel->onSelectionChanged = [&] { ++reports; };
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    panel->selectionBroadcaster.addChangeListener (&counter);

    const auto loadsBefore = controller.loaded.size();
    // The first row was selected when the 50 results arrived, so there is a selection to clear. No
    // message loop runs before the checks, so both the callback and the broadcaster have to report
    // within this call.
    panel->table.deselectAllRows(); // the table reports row -1
    EXPECT_EQ (reports, 1);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (controller.loaded.size(), loadsBefore);
    // The counter is a local object and the panel outlives it, so it must not stay registered.
    panel->selectionBroadcaster.removeChangeListener (&counter);
}

// Each query filters on one collection. Without the cloud source and without a term the empty
// collection itself is the message, offline or not. With either of them the text speaks of search
// results, and offline mode then replaces the title but not the button.
TEST_F (PanelTest, EmptyStateTextsFollowScopeAndOfflineMode)
{
    auto* cloud = new HeldSource (Search::SourceId::HOLTCloud);
    manager.sources.add (cloud);

    struct Case
    {
        bool cloudEnabled;
        bool withTerm;
        bool offline;
        const char* title;
        const char* button;
    };
    const Case cases[] = {
        { false, false, false, "No Sounds in this Collection yet!", "Back to all Collections" },
        { false, false, true, "No Sounds in this Collection yet!", "Back to all Collections" },
        { false, true, false, "No Search Results found", "Remove All Filters" },
        { true, false, false, "No Search Results found", "Remove All Filters" },
        { true, false, true, "(Offline Mode)", "Remove All Filters" },
        { false, true, true, "(Offline Mode)", "Remove All Filters" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.title) + (c.cloudEnabled ? " cloud" : "") + (c.withTerm ? " term" : "") + (c.offline ? " offline" : ""));
        cloud->enabled = c.cloudEnabled;
        controller.offline = c.offline;
        Search::Query query;
        query.filters.push_back (Search::Filter (Search::Filter::Collection, "userLib", { "c1" }, Search::SourceId::All, "C1"));
        if (c.withTerm)
            query.terms.push_back (Search::Term ("rain", {}));
        manager.resetSearchQuery (query);
        // Both sources count as finished without having delivered anything, which is the state in
        // which an empty result is final.
        local->finished = cloud->finished = true;

        panel->updateUI();
        // This panel has no catalogue: the drop hint stands in the empty
        // state's place (the server tests see the empty state itself).
        EXPECT_FALSE (panel->noResults.isVisible());
        EXPECT_TRUE (panel->databaseHintLabel.isVisible());
        // The texts are set even while the component is hidden, so they can be checked without a
        // catalogue.
        EXPECT_EQ (panel->noResults.titleLabel.getText(), c.title);
        EXPECT_EQ (panel->noResults.clearFiltersButton.getButtonText(), c.button);
    }

    // While a started search has no results yet, the empty state stays hidden.
    local->finished = false;
    manager.getNextBlock();
    panel->updateUI();
    EXPECT_FALSE (panel->noResults.isVisible());
}

TEST_F (PanelTest, WithoutACatalogueTheDropHintIsNeverDrawnOverRows)
{
    // Counts pure white pixels in a band 60 high around the middle, taking every second pixel both
    // ways. Blended edges of the letters do not count, so the test asks for more than 100 and not
    // for an exact number.
    const auto hintInk = [this] {
        // The hint is white text in the middle of the panel; nothing else
        // there is white.
        juce::Image image (juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            panel->paintEntireComponent (g, false);
        }
        int white = 0;
        for (int y = image.getHeight() / 2 - 30; y < image.getHeight() / 2 + 30; y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                white += image.getPixelAt (x, y) == juce::Colours::white ? 1 : 0;
        return white;
    };

    // An empty table without a catalogue shows the hint.
    local->finished = true;
    panel->updateUI();
    ASSERT_TRUE (panel->databaseHintLabel.isVisible());
    EXPECT_EQ (panel->databaseHintLabel.getText(), "Drop files to create a new database and scan.");
    EXPECT_GT (hintInk(), 100);

    // Rows arrive (a cloud search needs no catalogue): the hint goes.
    local->finished = false;
    search ({ 50 });
    ASSERT_EQ (manager.results.size(), 50);
    EXPECT_FALSE (panel->databaseHintLabel.isVisible());
    // The text is emptied as well as the label hidden, so neither alone decides whether the hint
    // can appear over the rows.
    EXPECT_TRUE (panel->databaseHintLabel.getText().isEmpty());
    EXPECT_EQ (hintInk(), 0);

    // A new search empties the table: the hint is back.
    search ({});
    // No block was answered, so the table is empty with a request still open. The hint does not
    // wait for the search to end, unlike the empty state.
    EXPECT_TRUE (panel->databaseHintLabel.isVisible());
}

// The column's visibility and its title change together in updateUI, and only the target's id
// decides. Setting the id alone changes nothing until that call.
TEST_F (PanelTest, TargetColumnShowsOnlyWithATargetWhileAutoHideIsOn)
{
    auto& header = panel->table.getHeader();
    panel->updateUI();
    EXPECT_FALSE (header.isColumnVisible (ResultsComponent::targetColumnId));
    EXPECT_EQ (header.getColumnName (ResultsComponent::targetColumnId), "");

    panel->targetCollectionId = "c1";
    panel->updateUI();
    EXPECT_TRUE (header.isColumnVisible (ResultsComponent::targetColumnId));
    EXPECT_EQ (header.getColumnName (ResultsComponent::targetColumnId), "Target");
}

// A click goes from the header to the panel as an asynchronous sort change, and from there into
// the manager's query, which is run again. Each click is therefore followed by a pump before the
// query is read.
TEST_F (PanelTest, ATitleClickSortsThroughTheSearchOnTheNormalisedField)
{
    auto* header = dynamic_cast<MarlTableHeaderComponent*> (&panel->table.getHeader());
    ASSERT_NE (header, nullptr);

    // Column ids with the fields they sort on. The two text columns use the normalised copy of
    // their field, while the duration is sorted as it is. Column 7 comes last because the clicks
    // after the loop are its second and third.
    const std::pair<int, const char*> cases[] = { { 3, "filename_normalized" }, { 9, "durationSeconds" }, { 7, "description_normalized" } };
    for (const auto& [column, field] : cases)
    {
        SCOPED_TRACE (field);
        const int queries = controller.queries;
        header->columnClicked (column, {});
        pump();
        EXPECT_EQ (manager.query.sort.field, field);
        EXPECT_TRUE (manager.query.sort.forwards);
        // Exactly one new query per click: a sort that was reported twice would run the search
        // twice.
        EXPECT_EQ (controller.queries, queries + 1);
    }

    header->columnClicked (7, {});
    pump();
    EXPECT_FALSE (manager.query.sort.forwards) << "a second click sorts backwards";
    header->columnClicked (7, {});
    pump();
    EXPECT_TRUE (manager.query.sort.forwards);

    const auto before = manager.query.sort.field;
    header->columnClicked (3, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    header->columnClicked (ResultsComponent::statusColumnId, {});
    pump();
    EXPECT_EQ (manager.query.sort.field, before) << "a right click and the status column never sort";

    panel->resetSort();
    pump();
    EXPECT_TRUE (manager.query.sort.field.isEmpty());
    // Zero is the header's value for no sorted column. The query and the header's arrow have to be
    // cleared together, or the title would show a sort that the results do not have.
    EXPECT_EQ (header->getSortColumnId(), 0);
}

//==============================================================================
namespace
{
// Passing false includes hidden columns, which keep their place in the order. Positions can thus
// be compared whatever is visible.
juce::Array<int> columnOrder (juce::TableHeaderComponent& header)
{
    juce::Array<int> ids;
    for (int i = 0; i < header.getNumColumns (false); ++i)
        ids.add (header.getColumnIdOfIndex (i, false));
    return ids;
}
} // namespace

TEST_F (PanelTest, ViewPresetsRoundTripAndKeepTheFixedColumnsFirst)
{
    auto& header = panel->table.getHeader();
    panel->setCurrentViewPreset (1);
    header.setColumnVisible (9, false);
    header.moveColumn (7, 3);
    header.setColumnWidth (3, 222);

    panel->setCurrentViewPreset (2); // writes preset 1 first
    const auto file1 = panel->getTableSettingsFile (1);
    ASSERT_TRUE (file1.existsAsFile());
    const auto text = file1.loadFileAsString();
    // The file is the bare layout element, with no XML declaration before it and no line break at
    // its end.
    EXPECT_TRUE (text.startsWith ("<TABLELAYOUT sortedCol=")) << text;
    EXPECT_FALSE (text.endsWithChar ('\n'));
    EXPECT_EQ (panel->getCurrentViewPreset(), 2);

    // Shows the duration again under preset 2, so that finding it hidden afterwards proves that
    // preset 1 was loaded and not just left in place.
    header.setColumnVisible (9, true);
    panel->setCurrentViewPreset (1);
    EXPECT_FALSE (header.isColumnVisible (9));
    EXPECT_EQ (header.getColumnWidth (3), 222);
    const auto order = columnOrder (header);
    EXPECT_EQ (order[0], 1);
    EXPECT_EQ (order[1], 86);
    EXPECT_EQ (order[2], 88);
    EXPECT_EQ (header.getSortColumnId(), 0);

    // The chooser follows the loaded preset.
    bool durationListed = false;
    // The flag makes sure that the duration has an entry at all. Without it the loop would pass on
    // a chooser that lists no such column.
    for (auto* item : panel->columnViewPopup.items)
        if (item->columnId == 9)
        {
            durationListed = true;
            EXPECT_FALSE (item->checkbox.getToggleState());
        }
    EXPECT_TRUE (durationListed);
}

TEST_F (PanelTest, PresetFilesOutOfOrderUnknownOrGarbageStillGiveTheFixedOrder)
{
    auto& header = panel->table.getHeader();
    struct Case
    {
        const char* name;
        const char* text;
        int firstField;
        bool durationVisible;
    };
    // The first layout puts column 1 last, names a sort and lacks columns 86 and 88; the second
    // starts with an id that no column has. Both must still give 1, 86, 88 and then the first
    // usable field: 3 in the first, 7 in the second. For garbage, -1 skips that check, since no
    // order was asked for.
    const Case cases[] = {
        { "file name first, duration hidden",
          R"(<TABLELAYOUT sortedCol="3" sortForwards="1"><COLUMN id="3" visible="1" width="300"/><COLUMN id="9" visible="0" width="100"/><COLUMN id="1" visible="1" width="30"/></TABLELAYOUT>)",
          3, false },
        { "an unknown column",
          R"(<TABLELAYOUT sortedCol="0" sortForwards="1"><COLUMN id="4711" visible="1" width="50"/><COLUMN id="7" visible="1" width="300"/><COLUMN id="9" visible="1" width="100"/></TABLELAYOUT>)",
          7, true },
        { "garbage", "not a layout at all", -1, true },
    };

    // Each case gets its own number. Switching presets writes the one being left, so a file just
    // prepared for the next number is read as it was written here.
    int preset = 3;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Undoes the hidden duration of an earlier case, which would otherwise carry over into one
        // that does not set it.
        header.setColumnVisible (9, true);
        ASSERT_TRUE (panel->getTableSettingsFile (preset).replaceWithText (c.text));
        panel->setCurrentViewPreset (preset);
        const auto order = columnOrder (header);
        EXPECT_EQ (order[0], 1);
        EXPECT_EQ (order[1], 86);
        EXPECT_EQ (order[2], 88);
        if (c.firstField > 0)
        {
            EXPECT_EQ (order[3], c.firstField);
        }
        EXPECT_EQ (header.isColumnVisible (9), c.durationVisible);
        // A sort taken over from the file would reach the query asynchronously, so it needs this
        // chance to arrive before its absence means anything.
        pump();
        EXPECT_TRUE (manager.query.sort.field.isEmpty()) << "a user preset never keeps a sort";
        ++preset;
    }
}

// Writing a preset must leave the old file whole if the new one cannot be written. The test blocks
// the write through file permissions and compares the contents before and after.
TEST_F (PanelTest, AFailedPresetWriteKeepsTheOldPreset)
{
    panel->setCurrentViewPreset (1);
    // Leaving preset 1 is what writes its file.
    panel->setCurrentViewPreset (2);
    const auto file = panel->getTableSettingsFile (1);
    const auto old = file.loadFileAsString();
    ASSERT_TRUE (old.isNotEmpty());

    // The Settings folder readable but not writable by the writer.
    const auto folder = file.getParentDirectory();
    folder.getParentDirectory().setExecutePermission (true);
    ASSERT_EQ (chmod (folder.getParentDirectory().getFullPathName().toRawUTF8(), 0755), 0);
    // Without write permission on the folder no file can be created or renamed in it, and the
    // read-only file below cannot be overwritten in place. The parent folder stays open so that
    // the writer can still reach them.
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0444), 0);

    // Changes the layout, so that a write that did get through would alter the file's text.
    panel->table.getHeader().setColumnVisible (7, false);
    // Set directly: setCurrentViewPreset would save preset 2 and load preset 1, which would undo
    // the change just made.
    panel->currentViewPreset = 1;
    // Permission bits do not hold back root, so the write has to run without those rights. A
    // returned reason means that this could not be arranged.
    const auto reason = runUnprivileged ([&] { panel->writePreset(); });
    // The permissions are restored before the next assertion, which may end the test and would
    // otherwise leave a folder that cannot be written to or cleared.
    chmod (folder.getFullPathName().toRawUTF8(), 0755);
    chmod (file.getFullPathName().toRawUTF8(), 0644);
    ASSERT_TRUE (reason.isEmpty()) << reason;

    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.loadFileAsString(), old);
}

//==============================================================================
namespace
{
// Flattens a menu into "id:text" entries, with each submenu's items right after their parent. A
// submenu's parent has the id 0 and is kept; an entry with id 0 and no submenu, such as a
// separator, is dropped.
juce::StringArray menuItems (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID != 0 || it.getItem().subMenu != nullptr)
            texts.add (juce::String (it.getItem().itemID) + ":" + it.getItem().text);
    return texts;
}

// Gives the record a preview address and a sound id equal to its uuid, after which the panel
// treats the row as a cloud sound without a local file.
void makeCloud (MarlSound& sound)
{
    sound.setProperty (metadata::previewUrl, "https://example.invalid/p.mp3");
    sound.setProperty (metadata::soundID, sound.getProperty (metadata::uuid));
}
} // namespace

TEST_F (PanelTest, RowMenuItemsFollowTheSelectionTheTargetAndTheTree)
{
    search ({ 50 });
    {
        const juce::ScopedLock sl (manager.results.getLock());
        makeCloud (manager.results.getReference (1));
        juce::Array<juce::var> three { "c1", "c2", "c3" };
        manager.results.getReference (0).setProperty (metadata::userLib, three);
    }
    const auto mine = CollectionsDouble::make ("c1", "Mine", 3);
    const auto other = CollectionsDouble::make ("c2", "Other", 1);
    // The first row lies in c1, c2 and c3, but only two of them are known to the tree. The third
    // has no name to show, so its menu entry falls back to the id.
    collections.known = { mine, other };

    struct Case
    {
        const char* name;
        std::vector<int> rows;
        bool target;
        bool targetSelected;
        juce::StringArray expected;
    };
    // A cloud row in the selection removes what needs a local file or a single origin: showing the
    // file, the original collections and the deletion. A target that is already the selected
    // collection removes only "Add to Target", as the sound would be added to where it is.
    const Case cases[] = {
        { "one local row, a target, one writable collection selected", { 0 }, true, false, { "4:Add to Target (Other)", "6:Add to New Collection in 'My Collections'", "7:Add to New System Collection", "8:Remove from Mine", "1:Show in File Manager", "0:Show in Original Collection", "11:Mine", "12:Other", "13:c3", "3:Delete from Harkwell", "9:Colour Picker" } },
        { "local and cloud rows", { 0, 1 }, true, false, { "4:Add to Target (Other)", "6:Add to New Collection in 'My Collections'", "7:Add to New System Collection", "8:Remove from Mine", "9:Colour Picker" } },
        { "the target is the selected collection", { 0 }, true, true, { "6:Add to New Collection in 'My Collections'", "7:Add to New System Collection", "8:Remove from Mine", "1:Show in File Manager", "0:Show in Original Collection", "11:Mine", "12:Other", "13:c3", "3:Delete from Harkwell", "9:Colour Picker" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        collections.target = c.target ? (c.targetSelected ? mine : other) : CollectionInfo (juce::ValueTree());
        collections.selected = { mine };
        panel->table.deselectAllRows();
        // The false keeps the rows selected so far; otherwise only the last row of each case would
        // remain.
        for (int row : c.rows)
            panel->table.selectRow (row, true, false);
        panel->currentRow = 0;

        juce::Array<MarlSound> all;
        // The 10 is the base for the original collections' ids: the entry at index 0 gets 11,
        // index 1 gets 12 and index 2 gets 13. The call also fills all with the selected records.
        const auto items = menuItems (panel->buildRowMenu (10, all));
        EXPECT_EQ (items.joinIntoString ("|"), c.expected.joinIntoString ("|"));
        EXPECT_EQ (all.size(), (int) c.rows.size());
    }
}

TEST_F (PanelTest, MenuActionsReachTheControllerAndTheTree)
{
    search ({ 50 });
    {
        const juce::ScopedLock sl (manager.results.getLock());
        juce::Array<juce::var> three { "c1", "c2", "c3" };
        manager.results.getReference (0).setProperty (metadata::userLib, three);
    }
    panel->table.selectRow (0);
    juce::Array<MarlSound> all;
    // With base 10, item 13 is the third collection of the row, c3, which is revealed by its id
    // although the tree does not know it.
    panel->performMenuItem (13, 10, all);
    EXPECT_EQ (collections.revealed, juce::StringArray ({ "c3" }));
    panel->performMenuItem (3, 10, all);
    EXPECT_EQ (controller.commands, std::vector<int> { ResultsController::deleteFromCatalogueCommand });
    panel->performMenuItem (4, 10, all);
    EXPECT_EQ (controller.targetAdds, 1);

    // Clicks on the target and tag columns never open the row menu; the
    // target column toggles.
    juce::MouseEvent rightClick (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, panel.get(), panel.get(), juce::Time(), {}, juce::Time(), 1, false);
    // The click carries the right button, yet it toggles the target as a left click would, because
    // this column is handled before the row menu.
    panel->cellClicked (0, ResultsComponent::targetColumnId, rightClick);
    EXPECT_EQ (controller.toggles, 1);
    // Row 60 lies past the 50 results, so there is no record to toggle.
    panel->cellClicked (60, ResultsComponent::targetColumnId, rightClick);
    EXPECT_EQ (controller.toggles, 1) << "placeholder rows do nothing";
}

TEST_F (PanelTest, EditingIsRefusedWithoutASelectedCollectionAndForUneditableFields)
{
    search ({ 50 });
    EXPECT_TRUE (panel->fieldIsEditable (7));
    EXPECT_FALSE (panel->fieldIsEditable (3));
    EXPECT_FALSE (panel->fieldIsEditable (9));
    EXPECT_EQ (panel->fieldName (7), "Description");
    // An id that belongs to no column gives a question mark, not an empty name or a crash.
    EXPECT_EQ (panel->fieldName (4711), "?");

    MarlSound sound = HeldSource::makeSound (1);
    EXPECT_FALSE (panel->canEditMetaData (sound)) << "no collection selected (and no database)";
}

//==============================================================================
TEST_F (PanelTest, DragOutOffersOnlyExistingLocalFilesAndNeverAMove)
{
    TemporaryFolder folder;
    const auto a = folder.get().getChildFile ("a.wav");
    const auto b = folder.get().getChildFile ("b.wav");
    ASSERT_TRUE (a.replaceWithText ("x"));
    ASSERT_TRUE (b.replaceWithText ("x"));
    // A folder with a sound file's name: it exists and its ending fits, so only a check for a real
    // file keeps it out of the drag.
    const auto sub = folder.get().getChildFile ("folder.wav");
    ASSERT_TRUE (sub.createDirectory());

    search ({ 50 });
    {
        const juce::ScopedLock sl (manager.results.getLock());
        manager.results.getReference (0).setProperty (metadata::filePath, a.getFullPathName());
        manager.results.getReference (1).setProperty (metadata::filePath, folder.get().getChildFile ("deleted.wav").getFullPathName());
        manager.results.getReference (2).setProperty (metadata::filePath, b.getFullPathName());
        manager.results.getReference (3).setProperty (metadata::filePath, sub.getFullPathName());
        manager.results.getReference (4).setProperty (metadata::filePath, "relative/path.wav");
        makeCloud (manager.results.getReference (5));
        makeCloud (manager.results.getReference (6));
    }

    // The details stay empty and the same in every case. What is offered comes from the table's
    // selection alone.
    const juce::DragAndDropTarget::SourceDetails details ({}, nullptr, {});
    struct Case
    {
        const char* name;
        std::vector<int> rows;
        juce::StringArray expected;
        bool answer;
    };
    // One missing file does not stop the drag: the other two are offered in row order. When no
    // selected row yields a file, the list stays empty and the answer is false, so no external
    // drag starts.
    const Case cases[] = {
        { "one file of three deleted", { 0, 1, 2 }, { a.getFullPathName(), b.getFullPathName() }, true },
        { "a folder and a relative path", { 3, 4 }, {}, false },
        { "only cloud rows", { 5, 6 }, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel->table.deselectAllRows();
        for (int row : c.rows)
            panel->table.selectRow (row, true, false);

        juce::StringArray files;
        // Starts as true so that false afterwards shows that the panel set it. A move would let
        // the receiving program take the user's file out of its folder.
        bool canMove = true;
        EXPECT_EQ (panel->shouldDropFilesWhenDraggedExternally (details, files, canMove), c.answer);
        EXPECT_EQ (files, c.expected);
        if (c.answer)
        {
            EXPECT_FALSE (canMove);
        }
    }

    EXPECT_EQ (panel->getDragSourceDescription ({}).toString(), "ResultsComponent");
}
