// The migration's progress dialog as the user meets it: a real window in the
// application's look on a private X display, a catalogue two versions behind,
// and a step that holds until the test lets it go. The screen must show the
// dialog over the window while the step runs and nothing of it afterwards.

#include "MaintenanceTestSupport.h"
#include <MarlDatabaseTestAccess.h>

#include <ApplicationLook.h>
#include <MarlDatabaseUpdater.h>
#include <MessageDialog.h>
#include <MigrationProgressDialog.h>
#include <ScreenCapture.h>
#include <StoreTestFixture.h>

#include <gtest/gtest.h>

#include <cstdlib>

using bsoncxx::builder::basic::kvp;
using bsoncxx::builder::basic::make_document;
using namespace maintenance::test;

namespace
{
class MainWindowStandIn : public juce::DocumentWindow
{
public:
    MainWindowStandIn()
        : juce::DocumentWindow ("Harkwell", juce::Colours::black, juce::DocumentWindow::allButtons, true)
    {
        setUsingNativeTitleBar (true);
        content.setSize (1200, 760);
        setContentNonOwned (&content, true);
        setTopLeftPosition (120, 90);
        setVisible (true);
    }
    void closeButtonPressed() override {}

    struct Content : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (background); }
        juce::Colour background { 0xff2a6f3c };
    } content;
};

/** The share of sampled pixels in the area that are not the colour. */
double shareNotOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int other = 0, total = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2, ++total)
            other += image.getPixelAt (x, y).getARGB() != colour.getARGB() ? 1 : 0;
    return total == 0 ? 0.0 : (double) other / total;
}

/** Waits until the window manager has settled the window: the server shows
    its content where the window itself thinks it is, in the same place for
    half a second, painted in its colour. A busy window manager can place
    (or move) a window well after it first shows, and a dialog centred over
    it before that would be centred over the old place. */
bool waitUntilSettled (const MainWindowStandIn& window, int timeoutMs)
{
    juce::Rectangle<int> last;
    auto since = juce::Time::getMillisecondCounter();
    return pumpUntil (
        [&] {
            const auto area = screentest::serverGeometry ("Harkwell");
            const auto now = juce::Time::getMillisecondCounter();
            if (area != last)
            {
                last = area;
                since = now;
                return false;
            }
            if (area.isEmpty() || area != window.content.getScreenBounds() || now - since < 500)
                return false;
            return shareNotOf (screentest::screenshot ("migration-settling"), area.reduced (4), window.content.background) < 0.01;
        },
        timeoutMs);
}

class MigrationDisplayTest : public harkwell::test::StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        MarlDatabaseUpdater::registerDefaultSteps();
        look = ApplicationLook::create();
        // The dialog the controller supplies.
        MarlDatabaseTestAccess::makeMigrationProgressView (db()) = [] { return std::make_unique<MigrationProgressDialog>(); };
    }

    void TearDown() override
    {
        window.reset();
        look.reset();
        MarlDatabaseUpdater::clearSteps();
        MarlDatabaseUpdater::registerDefaultSteps();
        StoreTest::TearDown();
    }

    void makeCatalogueAt (int version)
    {
        auto misc = server->collection ("misc");
        misc.delete_many (make_document (kvp ("version", make_document (kvp ("$exists", true)))));
        misc.insert_one (make_document (kvp ("version", version)));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ApplicationLook look;
    std::unique_ptr<MainWindowStandIn> window;
};
} // namespace

TEST_F (MigrationDisplayTest, TheProgressDialogShowsOverTheWindowWhileAStepRuns)
{
    window = std::make_unique<MainWindowStandIn>();
    ASSERT_TRUE (waitUntilSettled (*window, 60000)) << "the window never settled: the server has it at "
                                                    << screentest::serverGeometry ("Harkwell").toString() << ", the window at "
                                                    << window->content.getScreenBounds().toString();

    makeCatalogueAt (12);
    juce::WaitableEvent release;
    std::atomic<bool> stepRunning { false };
    MarlDatabaseUpdater::registerStep (12, [&] (MarlDatabaseUpdater&, const juce::String&) {
        stepRunning = true;
        return release.wait (20000);
    });

    MarlDatabaseUpdater updater ({ db().getCurrentDatabaseName() }, **MarlDatabaseTestAccess::client (db()), { "sounds", "misc", "system", "user1_user", "userLibs" },
                                 db());
    updater.startThread();
    ASSERT_TRUE (pumpUntil ([&] { return stepRunning && updater.getDialog() != nullptr && updater.getDialog()->isShowing(); }))
        << "no dialog while the step runs";

    const auto windowArea = screentest::serverGeometry ("Harkwell");
    ASSERT_EQ (windowArea, window->content.getScreenBounds()) << "the server and the window disagree on where it is";
    const auto dialogArea = updater.getDialog()->getTopLevelComponent()->getScreenBounds();
    const auto background = window->content.background;

    // The dialog fades in: the screen is read until it shows the dialog
    // beside the window's colour (however long a busy machine takes to paint
    // them), then checked.
    juce::Image shown;
    pumpUntil (
        [&] {
            shown = screentest::screenshot ("migration-running");
            return shown.isValid() && shareNotOf (shown, dialogArea.reduced (8), background) > 0.9
                   && shareNotOf (shown, windowArea.withWidth (60).reduced (4), background) < 0.01;
        },
        20000);
    ASSERT_TRUE (shown.isValid()) << "no screenshot (ImageMagick's import)";

    // Its own window of the asked size, centred over the main window's content.
    EXPECT_NE (updater.getDialog()->getTopLevelComponent(), window.get());
    EXPECT_EQ (dialogArea.getWidth(), 400);
    EXPECT_EQ (dialogArea.getHeight(), 183);
    EXPECT_LE (std::abs (dialogArea.getCentreX() - windowArea.getCentreX()), 1) << dialogArea.toString() << " over " << windowArea.toString();
    EXPECT_LE (std::abs (dialogArea.getCentreY() - windowArea.getCentreY()), 1) << dialogArea.toString() << " over " << windowArea.toString();

    // On the screen: the dialog's area is the dialog's, not the window's plain
    // colour; a band of the window beside it is the window's colour.
    EXPECT_GT (shareNotOf (shown, dialogArea.reduced (8), background), 0.9) << "the dialog is not on the screen";
    EXPECT_LT (shareNotOf (shown, windowArea.withWidth (60).reduced (4), background), 0.01);

    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! updater.isThreadRunning(); }));
    EXPECT_TRUE (updater.success.load());
    ASSERT_TRUE (pumpUntil ([&] { return updater.getDialog() == nullptr || ! updater.getDialog()->isShowing(); }));
    ASSERT_TRUE (pumpUntil ([] { return juce::TopLevelWindow::getNumTopLevelWindows() == 1; })) << "the dialog's window stayed";

    // The window repaints what the dialog covered (on a busy machine that can
    // take a while).
    double left = 1.0;
    for (int attempt = 0; attempt < 20 && left >= 0.01; ++attempt)
    {
        pumpUntil ([] { return false; }, 250);
        left = shareNotOf (screentest::screenshot ("migration-done"), dialogArea.reduced (8), background);
    }
    EXPECT_LT (left, 0.01) << "the dialog stayed on the screen";
}
