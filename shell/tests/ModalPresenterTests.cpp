/*
 * Opens, replaces and closes dialogs through two ModalPresenters over one visible main window. The
 * tests climb from a presenter to its parent dialog, and finding none means it is closed. A
 * replaced presenter drops its content at once, while its dialog window is deleted later from the
 * message loop, so checks before and after pump() see different states.
 */
#include "GuiTestFixture.h"
#include "ModalPresenter.h"

namespace
{
class ModalPresenterTest : public GuiTest
{
protected:
    ModalPresenterTest()
    {
        mainWindow.setBounds (100, 100, 1200, 800);
        mainWindow.setVisible (true);
    }

    ~ModalPresenterTest() override
    {
        // Both dialogs close while the contents still exist: content and otherContent are declared
        // after the presenters, so they are destroyed before them.
        first.hideUnanimated();
        second.hideUnanimated();
        pump (50);
    }

    static juce::DialogWindow* dialogOf (ModalPresenter& p)
    {
        return p.findParentComponentOfClass<juce::DialogWindow>();
    }

    juce::DocumentWindow mainWindow { "main", juce::Colours::black, 0, true };
    ModalPresenter first, second;
    juce::Component content, otherContent;
};
} // namespace

TEST_F (ModalPresenterTest, ShowsAFixedSizeDialogCentredOnTheMainWindow)
{
    first.showAnimated (&content, 790, 425);
    auto* dialog = dialogOf (first);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_EQ (dialog->getWidth(), 790);
    EXPECT_EQ (dialog->getHeight(), 425);
    // Centred on the main window (give or take the window manager's frame).
    EXPECT_LE (dialog->getScreenBounds().getCentre().getDistanceFrom (mainWindow.getScreenBounds().getCentre()), 20);
    // Equal minimum and maximum limits fix the size: the width can only be 790, the height only
    // 425.
    auto* limits = dialog->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 790);
    EXPECT_EQ (limits->getMaximumWidth(), 790);
    EXPECT_EQ (limits->getMinimumHeight(), 425);
    EXPECT_EQ (limits->getMaximumHeight(), 425);
    EXPECT_EQ (first.getContent(), &content);
    EXPECT_EQ (content.getBounds(), first.getLocalBounds());
    // 790 by 425 is the dialog's outer size; the presenter gets what is left inside the border.
    EXPECT_EQ (first.getBounds(), dialog->getContentComponentBorder().subtractedFrom (dialog->getLocalBounds()));

    for (int i = 0; i < 100 && first.getAlpha() < 1.0f; ++i)
        pump (30);
    EXPECT_FLOAT_EQ (first.getAlpha(), 1.0f);
}

TEST_F (ModalPresenterTest, OpeningAnotherClosesTheFirstAtOnce)
{
    first.showAnimated (&content, 400, 183);
    // A SafePointer turns null when its component is deleted, so the old dialog can still be
    // checked after that.
    juce::Component::SafePointer<juce::DialogWindow> firstDialog (dialogOf (first));
    second.showAnimated (&otherContent, 500, 200);

    // Nothing has been pumped since second was shown, so first must have closed inside that call.
    EXPECT_EQ (first.getContent(), nullptr);
    EXPECT_FALSE (first.isVisible());
    EXPECT_EQ (content.getParentComponent(), nullptr);
    EXPECT_FALSE (content.isVisible());
    ASSERT_NE (firstDialog.getComponent(), nullptr); // deleted by the modal manager a moment later
    EXPECT_FALSE (firstDialog->isVisible());
    pump (50);
    EXPECT_EQ (firstDialog.getComponent(), nullptr);
    EXPECT_NE (dialogOf (second), nullptr);
}

TEST_F (ModalPresenterTest, HideAnimatedClosesAfterTheFadeUnlessShownAgain)
{
    first.showAnimated (&content, 400, 183);
    pump (200);
    first.hideAnimated();
    EXPECT_TRUE (first.isHiding());
    pump (500);
    EXPECT_FALSE (first.isHiding());
    EXPECT_EQ (first.getContent(), nullptr);
    EXPECT_EQ (dialogOf (first), nullptr);

    // Shown again while fading out: the end of the old fade closes nothing.
    first.showAnimated (&content, 400, 183);
    pump (200);
    first.hideAnimated();
    first.showAnimated (&otherContent, 300, 150);
    EXPECT_FALSE (first.isHiding());
    // As long as the wait that completed the close above, so the old fade's end would show by now.
    pump (500);
    EXPECT_EQ (first.getContent(), &otherContent);
    ASSERT_NE (dialogOf (first), nullptr);
    EXPECT_TRUE (dialogOf (first)->isVisible());
}

TEST_F (ModalPresenterTest, NullContentAndHidingWithoutADialog)
{
    first.hideUnanimated();
    first.hideAnimated();
    EXPECT_EQ (first.getContent(), nullptr);

    first.showAnimated (nullptr, 300, 120);
    ASSERT_NE (dialogOf (first), nullptr);
    EXPECT_EQ (dialogOf (first)->getWidth(), 300);
}
