/*
 * Checks the arithmetic that turns a window state into rectangles, and the fitting of the window
 * itself into the screen. Most tests fill a State, pass it to compute and compare the result with
 * exact pixels; the others call the small functions for drags, meter size and placement. No window
 * is opened, so a changed margin or gap shows up directly as a different number.
 */
#include "MainLayout.h"
#include "MainWindowPlacement.h"

#include <gtest/gtest.h>

using MainLayout::Rect;

namespace
{
// Sets only the size and a waveform height of 330; the rest keeps the defaults of State, and tests
// change what they need.
MainLayout::State window (int w, int h)
{
    MainLayout::State s;
    s.width = w;
    s.height = h;
    s.waveformHeight = 330;
    return s;
}

int right (const Rect& r)
{
    return r.getRight();
}
} // namespace

TEST (MainLayout, ResultsSeparatorsAndDocksTouchForEveryDockState)
{
    // An open dock takes its 300 plus a separator of 8, so the results start at 8 + 300 + 8 = 316
    // or end at 993 - 8 - 300 = 685. A closed dock keeps its width but lies outside the window,
    // and its separator shrinks to width 0. The row height is 600 - 330 - 64 = 206.
    struct Case
    {
        bool leftOpen, rightOpen;
        int resultsX, resultsRight;
        Rect leftDock, leftSeparator, rightSeparator, rightDock;
    };
    // W = 1000, L = R = 300; the row is 56 high at y 56 and H - F - 64 tall.
    const Case cases[] = {
        { false, false, 8, 993, { -300, 56, 300, 206 }, { 8, 56, 0, 206 }, { 993, 56, 0, 206 }, { 1001, 56, 300, 206 } },
        { true, false, 316, 993, { 8, 56, 300, 206 }, { 308, 56, 8, 206 }, { 993, 56, 0, 206 }, { 1001, 56, 300, 206 } },
        { false, true, 8, 685, { -300, 56, 300, 206 }, { 8, 56, 0, 206 }, { 685, 56, 8, 206 }, { 693, 56, 300, 206 } },
        { true, true, 316, 685, { 8, 56, 300, 206 }, { 308, 56, 8, 206 }, { 685, 56, 8, 206 }, { 693, 56, 300, 206 } },
    };
    for (const auto& c : cases)
    {
        auto s = window (1000, 600);
        s.leftOpen = c.leftOpen;
        s.rightOpen = c.rightOpen;
        const auto r = MainLayout::compute (s);
        SCOPED_TRACE (testing::Message() << "left " << c.leftOpen << " right " << c.rightOpen);
        EXPECT_EQ (r.results.getX(), c.resultsX);
        EXPECT_EQ (right (r.results), c.resultsRight);
        EXPECT_EQ (r.leftDock, c.leftDock);
        EXPECT_EQ (r.leftSeparator, c.leftSeparator);
        EXPECT_EQ (r.rightSeparator, c.rightSeparator);
        EXPECT_EQ (r.rightDock, c.rightDock);
        EXPECT_EQ (r.rightDock.getRight(), c.rightOpen ? 993 : 1301);
    }
}

TEST (MainLayout, TopBarCentresTheSearchGroupAndPinsAccountAndHelpToTheRight)
{
    const auto r = MainLayout::compute (window (1000, 600));
    // The group runs from the search field to the import button, 233 to 767, which is 534 wide:
    // (1000 - 534) / 2 = 233. In a window of 500 the same sum gives -17. Account and help keep
    // their distance from the right edge, 62 and 103, at either width.
    EXPECT_EQ (r.searchField, Rect (233, 12, 410, 32));
    EXPECT_EQ (r.collectionsButton, Rect (651, 11, 34, 34));
    EXPECT_EQ (r.fileInfoButton, Rect (692, 11, 34, 34));
    EXPECT_EQ (r.importButton, Rect (733, 11, 34, 34));
    EXPECT_EQ (r.accountPanel, Rect (938, 11, 34, 34));
    EXPECT_EQ (r.helpButton, Rect (897, 11, 34, 34));
    EXPECT_EQ (r.placemat, Rect (8, 0, 984, 56));

    // Narrower than the group: it runs off the left edge, nothing clamps it.
    const auto narrow = MainLayout::compute (window (500, 600));
    EXPECT_EQ (narrow.searchField.getX(), -17);
    EXPECT_EQ (narrow.importButton.getX(), 483);
    EXPECT_EQ (narrow.accountPanel.getX(), 438);
    EXPECT_EQ (narrow.helpButton.getX(), 397);
}

TEST (MainLayout, WaveformAreaAndBottomRowFollowTheStoredHeightAndMeterWidth)
{
    auto s = window (1000, 800);
    s.meterWidth = 88;
    // 200 and 3 lie outside the limits for a button's width, so the picker uses 104 and 7 for
    // them.
    s.channelButtonWidths = { 30, 30, 200, 3 };
    const auto r = MainLayout::compute (s);
    // The area begins at 800 - 330 = 470 and is filled from top to bottom: 48 for the transport,
    // 218 for the waveform, 32 for the bottom row and 32 for the status bar. The meter's 88 comes
    // off the waveform's width: 984 - 88 = 896.
    EXPECT_EQ (r.waveform, Rect (8, 518, 896, 218));
    EXPECT_EQ (r.levelMeter, Rect (904, 518, 88, 218));
    EXPECT_EQ (r.waveformSeparator, Rect (8, 462, 984, 8));
    EXPECT_EQ (r.transport, Rect (8, 470, 175, 48));
    EXPECT_EQ (r.clipEditor, Rect (223, 470, 757, 48));
    EXPECT_EQ (r.noAudio, Rect (8, 470, 984, 330));
    EXPECT_EQ (r.statusBar, Rect (8, 768, 984, 32));
    EXPECT_EQ (r.exportBar, Rect (706, 736, 286, 32));
    EXPECT_EQ (r.sendTip, Rect (642, 536, 350, 200));

    // Bottom row from x 24: label, 8, picker (3 gaps + each button's best
    // width limited to 7 ... 104, plus 16: 46 + 46 + 120 + 23), 8, icon, 8, button.
    EXPECT_EQ (r.channelLabel, Rect (24, 736, 60, 32));
    // The four widths add up to 235 and the three gaps of 1 make 238. Its height of 20 is centred
    // in the row of 32, hence y 736 + 6.
    EXPECT_EQ (r.channelPicker, Rect (92, 742, 238, 20));
    EXPECT_EQ (r.sumToMonoIcon, Rect (338, 747, 20, 10));
    EXPECT_EQ (r.sumToMonoButton, Rect (366, 742, 47, 20));
}

TEST (MainLayout, ImportPanelSitsBesideTheCollectionsColumnWhichReachesDownToIt)
{
    auto s = window (1000, 800);
    s.leftOpen = true;
    s.leftHoldsCollections = true;
    s.leftPanelWidth = 300;
    s.importVisible = true;
    auto r = MainLayout::compute (s);
    // The panel starts right at the dock's edge, 8 + 300 = 308, with no separator between, and
    // reaches the bottom of the window. The dock is 800 - 64 = 736 high, as the waveform's 330 is
    // not taken off.
    EXPECT_EQ (r.import, Rect (308, 56, 684, 744));
    EXPECT_EQ (r.leftDock, Rect (8, 56, 300, 736));

    s.leftOpen = false;
    s.leftHoldsCollections = false;
    s.rightOpen = true;
    s.rightHoldsCollections = true;
    s.rightPanelWidth = 300;
    r = MainLayout::compute (s);
    EXPECT_EQ (r.import, Rect (8, 56, 685, 744));
    EXPECT_EQ (r.rightDock.getHeight(), 736);

    // Without the import panel the column stops above the waveform area.
    s.importVisible = false;
    EXPECT_EQ (MainLayout::compute (s).rightDock.getHeight(), 406);
}

TEST (MainLayout, SeparatorDragsClampWithTheUpperBoundWinning)
{
    EXPECT_EQ (MainLayout::leftDockWidthForDrag (1400, 1000, 300), 400);
    EXPECT_EQ (MainLayout::leftDockWidthForDrag (1400, 1300, 300), 270);
    EXPECT_EQ (MainLayout::leftDockWidthForDrag (600, 500, 300), 100);
    EXPECT_EQ (MainLayout::rightDockWidthForDrag (1400, 100, 300), 200);
    EXPECT_EQ (MainLayout::rightDockWidthForDrag (1400, 1300, 300), 900);
    EXPECT_EQ (MainLayout::waveformHeightForDrag (800, 100), 252);
    EXPECT_EQ (MainLayout::waveformHeightForDrag (800, 700), 564);
    // The lower limit is 252, as the first waveform case shows, and the upper one fits the window
    // height less 236: 800 gives 564. At 480 the upper limit is only 244, below the lower one, and
    // it wins.
    EXPECT_EQ (MainLayout::waveformHeightForDrag (480, 100), 244);
}

TEST (MainLayout, LevelMeterWidthAndChannelCount)
{
    struct Case
    {
        bool mono;
        juce::Array<bool> enableds;
        int loaded, width, count;
    };
    // The width is 40 plus 12 for each channel, so four channels give 88. Mono counts as one
    // whatever is loaded. With no channel enabled, or no list at all, the loaded count is used:
    // two disabled channels still give 2 and 64.
    const Case cases[] = {
        { true, { true, true, true, true }, 4, 52, 1 },
        { false, { true, true, true, true }, 4, 88, 4 },
        { false, { true, false, false, true }, 4, 64, 2 },
        { false, { false, false }, 2, 64, 2 },
        { false, {}, 6, 112, 6 },
        { false, {}, 0, 40, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (MainLayout::levelMeterWidth (c.mono, c.enableds, c.loaded), c.width);
        EXPECT_EQ (MainLayout::levelMeterChannelCount (c.mono, c.enableds, c.loaded), c.count);
    }
}

TEST (MainWindowPlacementFit, TheWindowAndItsFrameStayInsideTheUserArea)
{
    const juce::Rectangle<int> screen (0, 0, 1600, 1000);
    // The order is top, left, bottom, right, so 20 is the title bar's side. Inside the frame the
    // window may use x 1 to 1599 and y 20 to 999.
    const juce::BorderSize<int> frame (20, 1, 1, 1);
    struct Row
    {
        const char* what;
        juce::Rectangle<int> wanted, placed;
    };
    // A window that is too large is cut to 1598 by 979; otherwise the size stays and only the
    // position moves. In the last row the right edge must be at 1599 and the bottom at 999, which
    // gives x 799 and y 399.
    const Row rows[] = {
        { "the whole area less the frame", frame.subtractedFrom (screen), { 1, 20, 1598, 979 } },
        { "a restored window that fits stays", { 100, 120, 800, 600 }, { 100, 120, 800, 600 } },
        { "too large: made smaller", { 0, 0, 1600, 1000 }, { 1, 20, 1598, 979 } },
        { "under the title bar's place: moved down", { 300, 5, 800, 600 }, { 300, 20, 800, 600 } },
        { "off the bottom right: moved back", { 1200, 900, 800, 600 }, { 799, 399, 800, 600 } },
    };
    for (const auto& row : rows)
        EXPECT_EQ (MainWindowPlacement::fit (row.wanted, frame, screen), row.placed) << row.what;

    // The first four numbers are the bounds and the frame part may be absent. A state that starts
    // with "fs" or has too few numbers gives no bounds, rather than a rectangle with made-up
    // values.
    EXPECT_EQ (MainWindowPlacement::boundsOfState ("40 60 1200 800 frame 20 1 1 1"), std::optional<juce::Rectangle<int>> ({ 40, 60, 1200, 800 }));
    EXPECT_EQ (MainWindowPlacement::boundsOfState ("40 60 1200 800"), std::optional<juce::Rectangle<int>> ({ 40, 60, 1200, 800 }));
    EXPECT_FALSE (MainWindowPlacement::boundsOfState ("fs 0 0 1600 1000").has_value());
    EXPECT_FALSE (MainWindowPlacement::boundsOfState ("40 60").has_value());
}
