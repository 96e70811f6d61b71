// The message dialog's progress form as the user meets it: in the
// application's look, in its own window through the modal presenter, over a
// main window on the process's private X display. What must be on the screen
// is read back from a screenshot: the title, the progress text, the bar and
// the Cancel button, each in its skin colour on the dialog's background.

#include "ScreenTestSupport.h"

#include "ApplicationLook.h"
#include "MessageDialog.h"
#include "ModalPresenter.h"

using namespace screentest;

namespace
{
class DialogOnScreen : public PlainWindowTest
{
protected:
    DialogOnScreen() { look = ApplicationLook::create(); }

    ~DialogOnScreen() override
    {
        dialog.hideUnanimated();
        pump (100);
        window.clearContentComponent();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        look.reset();
    }

    juce::Colour skin (int colourId) const { return look.cache->findLookAndFeel (LookAndFeelCache::main)->findColour (colourId); }

    /** Shows the dialog at 400 x 183 and waits for its fade-in to end. */
    void show()
    {
        dialog.showAnimated (400, 183);
        for (int i = 0; i < 100 && ! (dialog.isShowing() && dialog.modalPresenter->getAlpha() >= 1.0f); ++i)
            pump (20);
        pump (300);
    }

    ApplicationLook look;
    MessageDialog dialog;
};
} // namespace

// Both progress forms: the sweeping loading bar (progressMessage) and the
// determinate bar (progressBarMessage), as the Send bar and the maintenance
// commands show them.
TEST_F (DialogOnScreen, TheProgressFormShowsTitleTextBarAndCancel)
{
    ASSERT_EQ (serverGeometry ("Harkwell"), content.getScreenBounds()) << "the server and the window disagree on where it is";

    for (const bool determinate : { false, true })
    {
        SCOPED_TRACE (determinate ? "progress bar" : "loading bar");
        MessageDialog::Options options;
        options.title = "Send clip to Folder on Disk";
        (determinate ? options.progressBarMessage : options.progressMessage) = "Preparing your clip...";
        options = options.withCancelButton ("Cancel");
        dialog.setupDialog (options);
        dialog.progress = 0.5;
        show();
        ASSERT_TRUE (dialog.isShowing());

        const auto dialogArea = dialog.getScreenBounds();
        const auto background = skin (0x2000149);
        // A busy machine can paint the dialog late.
        juce::Image screen;
        for (int attempt = 0; attempt < 15; ++attempt, pump (200))
        {
            screen = screenshot (determinate ? "progress-bar" : "loading-bar");
            ASSERT_TRUE (screen.isValid()) << "no screenshot (ImageMagick's import)";
            if (shareNotNear (screen, dialogArea.reduced (12), background) < 0.25)
                break;
        }

        // The dialog's own background, not the window's colour, fills it.
        EXPECT_LT (shareNotNear (screen, dialogArea.reduced (12), background), 0.25) << dialogArea.toString();

        // Each part is drawn in its colour where the layout puts it.
        ASSERT_NE (dialog.titleLabel, nullptr);
        EXPECT_GT (countNear (screen, dialog.titleLabel->getScreenBounds(), skin (0x2000003), 40), 40) << "title";
        ASSERT_NE (dialog.progressMessageLabel, nullptr);
        EXPECT_GT (countNear (screen, dialog.progressMessageLabel->getScreenBounds(), skin (0x2000006), 40), 20) << "progress text";
        ASSERT_NE (dialog.cancelButton, nullptr);
        EXPECT_GT (countNear (screen, dialog.cancelButton->getScreenBounds().reduced (4), skin (0x2000005), 40), 10) << "Cancel";

        // The bar's row differs from the background along its whole width
        // (its track), and a determinate bar fills its first half.
        const auto bar = determinate ? dialog.progressBar->getScreenBounds() : dialog.loadingBar->getScreenBounds();
        const auto row = bar.withSizeKeepingCentre (bar.getWidth() - 8, 1);
        EXPECT_GT (shareNotNear (screen, row, background, 3), 0.95) << "bar " << bar.toString();
        if (determinate)
        {
            EXPECT_GT (countNear (screen, row.withWidth (row.getWidth() / 2 - 8), skin (0x2000007), 40), row.getWidth() / 2 - 20)
                << "the filled half";
        }
        dialog.hideUnanimated();
        pump (100);
    }
}
