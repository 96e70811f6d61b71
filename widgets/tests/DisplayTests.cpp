// Widgets that need windows, a pointer and a keyboard: each test process
// runs on its own Xvfb (with openbox), and every test gets a fresh message
// manager and a main window of 1000 x 600.

#include "HelpInfoComponent.h"
#include "HelpInfoHandler.h"
#include "HelpInfoText.h"
#include "MessageDialog.h"
#include "ModalPresenter.h"
#include "PanelPlacemat.h"
#include "PseudoModalPresenter.h"
#include "TestLook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
// Fixture with a real window, for behaviour that depends on focus, fades and pointer movement. The
// test itself occupies the message thread, so such events arrive only while it calls pump() or
// waitFor(). The members are declared in the order they depend on each other: the JUCE initialiser
// is built first and destroyed last.
class DisplayTest : public ::testing::Test
{
protected:
    // Without a title bar nothing takes space at the top, and expected positions follow from 1000
    // x 600 alone. The pump gives the window manager time to put the window on the screen.
    DisplayTest()
    {
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        window.setBounds (100, 100, 1000, 600);
        window.setVisible (true);
        window.setLookAndFeel (&look);
        pump (100);
    }

    // The window gives up the look and queued messages are run while all members are still alive.
    ~DisplayTest() override
    {
        window.setLookAndFeel (nullptr);
        pump (50);
    }

    // Dispatches messages for the given number of milliseconds and then returns, whether or not
    // anything arrived.
    void pump (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Pumps until the condition holds or about two seconds have passed. */
    template <typename Condition>
    bool waitFor (Condition condition)
    {
        for (int i = 0; i < 100; ++i)
        {
            if (condition())
                return true;
            pump (20);
        }
        // One more check, for a condition that came true during the last pump.
        return condition();
    }

    // Sends input through the X server, so the window manager and JUCE's own event handling take
    // part, unlike the events built by mouseEventOn(). Output is discarded and only the exit
    // status is checked. A failed ASSERT leaves this helper, not the test that called it.
    static void xdotool (const juce::String& arguments)
    {
        ASSERT_EQ (std::system (("xdotool " + arguments + " >/dev/null 2>&1").toRawUTF8()), 0) << arguments;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TestLook look;
    juce::DocumentWindow window { "main", juce::Colours::black, 0, true };
};

// Builds an event to pass straight to a mouse handler; the real pointer does not move. Both
// positions are relative to the component: the first is where the mouse is now, the second where
// it was pressed, and their difference is the drag offset.
juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> at, juce::Point<float> down)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), down,
                             juce::Time::getCurrentTime(), 1, false);
}
} // namespace

// Takes one presenter and one box through showing, Escape, a second showing that cannot be
// dismissed, and a click on the overlay. Using the same pair again also proves that hiding leaves
// both fit to be shown once more.
TEST_F (DisplayTest, PresenterCentresFadesAndDismisses)
{
    PseudoModalPresenter presenter;
    juce::Component box;
    presenter.showTopLevel (&box, 400, 183);
    EXPECT_EQ (presenter.getParentComponent(), &window);
    // The box is centred in the window: (1000 - 400) / 2 = 300, and (600 - 183) / 2 = 208 after
    // rounding down.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (300, 208, 400, 183));
    EXPECT_TRUE (waitFor ([&] { return presenter.getAlpha() >= 1.0f; }));

    // A click on the shown component never dismisses.
    presenter.mouseDown (mouseEventOn (box, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_FALSE (presenter.hiding);

    // Escape fades it out over 200 ms, then detaches it.
    EXPECT_TRUE (presenter.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Hiding begins at once, but the presenter keeps its parent until the fade has ended, hence
    // the wait below.
    EXPECT_TRUE (presenter.hiding);
    EXPECT_FALSE (presenter.isVisible());
    EXPECT_TRUE (waitFor ([&] { return presenter.getParentComponent() == nullptr; }));
    EXPECT_FALSE (box.isVisible());
    // The presenter lets go of the box when it is done, so the caller can show it elsewhere.
    EXPECT_EQ (box.getParentComponent(), nullptr);

    // Not dismissable: Escape and a click on the overlay are consumed and change nothing.
    presenter.dismissable = false;
    presenter.showTopLevel (&box, 400, 183);
    EXPECT_TRUE (presenter.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (presenter.keyPressed (juce::KeyPress ('a')));
    presenter.mouseDown (mouseEventOn (presenter, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    // Longer than the 200 ms fade, so a dismissal started by mistake would have finished by now.
    pump (300);
    EXPECT_EQ (presenter.getParentComponent(), &window);
    EXPECT_FALSE (presenter.hiding);

    presenter.dismissable = true;
    presenter.mouseDown (mouseEventOn (presenter, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_TRUE (waitFor ([&] { return presenter.getParentComponent() == nullptr; }));
}

TEST_F (DisplayTest, PresenterShownBeforeItsWindowHasTheFocusTakesTheKeysWhenTheWindowGetsThem)
{
    // Shown as the window is put on the screen: until the window manager
    // has mapped it, the window cannot have the keys (tried again on the
    // rare occasion that it maps the window at once).
    PseudoModalPresenter presenter;
    juce::Component box;
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        window.setVisible (false);
        pump (100);
        window.setVisible (true);
        presenter.showTopLevel (&box, 400, 183);
        // A window without the focus is the moment wanted, so the loop ends with the presenter
        // still shown. Otherwise the presenter is taken down completely, without waiting for the
        // fade, and the next attempt starts afresh.
        if (! window.getPeer()->isFocused())
            break;
        presenter.hide();
        presenter.finishHiding();
    }
    // Still focused after ten attempts: the presenter has been hidden and the case cannot be
    // tested here, so the test is skipped and not failed.
    if (window.getPeer()->isFocused())
        GTEST_SKIP() << "the window manager mapped the window at once every time: no moment without the focus";
    EXPECT_FALSE (presenter.hasKeyboardFocus (true));

    window.toFront (true);
    EXPECT_TRUE (waitFor ([&] { return presenter.hasKeyboardFocus (true) && window.getPeer()->isFocused(); })) << "the keys go under the overlay";

    // Hidden, it claims them no more.
    presenter.hide();
    presenter.finishHiding();
    window.setVisible (false);
    pump (100);
    window.setVisible (true);
    window.toFront (true);
    EXPECT_TRUE (waitFor ([&] { return window.getPeer()->isFocused(); }));
    // Leaves time for a late claim on the focus, since the next check expects that none is made.
    pump (100);
    EXPECT_FALSE (presenter.hasKeyboardFocus (true));
}

// An attachment names the part of the popup that touches the target, so LeftTop places the popup
// to the right of the target and RightTop to its left. The order of the list matters only between
// candidates that are equally good.
TEST_F (DisplayTest, AccessoryPopupPrefersTheSideThatFits)
{
    juce::Component target, content;
    window.addAndMakeVisible (target);
    content.setSize (200, 100);

    AccessoryPopup::Options options;
    options.indicatorStyle = AccessoryPopup::Triangle;
    options.attachments = { AccessoryPopup::LeftTop, AccessoryPopup::RightTop };
    options.useDesktopWindow = false;

    // Near the right edge: the popup would stick out on the target's right.
    target.setBounds (850, 100, 60, 20);
    PseudoModalPresenter presenter;
    presenter.showAccessoryPopup (content, target, options);
    ASSERT_NE (presenter.getOwnedPopup(), nullptr);
    EXPECT_EQ (presenter.getOwnedPopup()->placement.attachment, AccessoryPopup::RightTop)
        << "the popup measured against window " << juce::TopLevelWindow::getTopLevelWindow (0)->getBounds().toString() << " of "
        << juce::TopLevelWindow::getNumTopLevelWindows() << " (the fixture's is " << window.getBounds().toString() << ")";
    EXPECT_EQ (content.getParentComponent(), presenter.getOwnedPopup());

    // Room on both sides: equal areas, the earlier one wins.
    target.setBounds (450, 100, 60, 20);
    presenter.showAccessoryPopup (content, target, options);
    EXPECT_EQ (presenter.getOwnedPopup()->placement.attachment, AccessoryPopup::LeftTop);

    // Inside the display, a later top-group candidate of larger area wins.
    options.attachments = { AccessoryPopup::LeftTop, AccessoryPopup::TopCentre };
    // With the triangle, TopCentre measures 200 x 108 = 21600 and LeftTop 208 x 100 = 20800, so
    // the later candidate wins by area.
    presenter.showAccessoryPopup (content, target, options);
    EXPECT_EQ (presenter.getOwnedPopup()->placement.attachment, AccessoryPopup::TopCentre);

    // Without candidates the popup is still created, but its placement stays empty.
    options.attachments = {};
    presenter.showAccessoryPopup (content, target, options);
    EXPECT_TRUE (presenter.getOwnedPopup()->placement.isEmpty());
    // Marks the hide as begun by hand, so that finishHiding() can end it with no fade to wait for.
    presenter.hiding = true;
    presenter.finishHiding();
}

TEST_F (DisplayTest, OverlayDialogAnswersThenHidesThenCloses)
{
    MessageDialog dialog;
    // Each entry records whether the overlay was already hiding, so one string proves both the
    // order of the callbacks and the moment at which they ran.
    juce::StringArray order;
    auto options = MessageDialog::Options()
                       .withConfirmButton ("OK", [&] { order.add ("confirm:" + juce::String (dialog.pseudoModalPresenter->hiding ? "hiding" : "shown")); })
                       .withCancelButton ("Cancel", [&] { order.add ("cancel"); });
    options.closeCallback = [&] { order.add ("close:" + juce::String (dialog.pseudoModalPresenter->hiding ? "hiding" : "shown")); };
    options.presentation = MessageDialog::Overlay;
    dialog.setupDialog (options);
    dialog.showAnimated (400, 183);
    ASSERT_TRUE (dialog.isShowing());
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (300, 208, 400, 183));

    dialog.confirmButton->triggerClick();
    // triggerClick() only posts a message, so the click is handled during this pump. 30 ms is well
    // within the fade, which is why the close callback still finds the presenter hiding.
    pump (30);
    EXPECT_EQ (order.joinIntoString (","), "confirm:shown,close:hiding");
    EXPECT_FALSE (dialog.wasCancelled);
    EXPECT_TRUE (waitFor ([&] { return ! dialog.isShowing() && dialog.pseudoModalPresenter->getParentComponent() == nullptr; }));

    order.clear();
    dialog.showAnimated (400, 183);
    // The close button takes the same path as Cancel: the cancel callback first, then the close
    // callback, with wasCancelled set.
    dialog.closeButton.triggerClick();
    pump (30);
    EXPECT_EQ (order.joinIntoString (","), "cancel,close:hiding");
    EXPECT_TRUE (dialog.wasCancelled);
}

// One window dialog replaces another: opening the second takes the first down without calling its
// closeCallback. The options leave the presentation at its default, which here is a window and not
// an overlay.
TEST_F (DisplayTest, ASecondWindowDialogClosesTheFirstSilently)
{
    MessageDialog first, second;
    int firstClosed = 0;
    auto options = MessageDialog::Options().withConfirmButton ("OK");
    options.closeCallback = [&firstClosed] { ++firstClosed; };
    first.setupDialog (options);
    first.showAnimated (400, 183);
    ASSERT_TRUE (waitFor ([&] { return first.isShowing(); }));

    second.setupDialog (MessageDialog::Options().withConfirmButton ("Go"));
    second.showAnimated (400, 234);
    EXPECT_TRUE (waitFor ([&] { return second.isShowing(); }));
    EXPECT_FALSE (first.isShowing());
    EXPECT_EQ (firstClosed, 0);

    second.hideUnanimated();
    pump (50);
}

TEST_F (DisplayTest, AWindowDialogIsNoLongerVisibleOnceHiddenInAnyWay)
{
    // Callers ask a dialog whether it is up; every way of taking a window
    // dialog down must clear that, and a dialog shown again is visible again.
    struct Case
    {
        const char* how;
        // The second argument is a spare dialog, used only by the case in which opening another
        // dialog hides the first.
        std::function<void (MessageDialog&, MessageDialog&)> hide;
    };
    const Case cases[] = {
        { "hideAnimated", [] (MessageDialog& d, MessageDialog&) { d.hideAnimated(); } },
        { "hideUnanimated", [] (MessageDialog& d, MessageDialog&) { d.hideUnanimated(); } },
        { "confirm button", [] (MessageDialog& d, MessageDialog&) { d.confirmButton->triggerClick(); } },
        { "another dialog opens",
          [] (MessageDialog&, MessageDialog& other) {
              other.setupDialog (MessageDialog::Options().withConfirmButton ("Go"));
              other.showAnimated (300, 150);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.how);
        MessageDialog dialog, other;
        dialog.setupDialog (MessageDialog::Options().withConfirmButton ("OK").withCancelButton ("Cancel"));
        // The second round shows the same dialog again, which would fail if the first hide had
        // left it unable to become visible.
        for (int round = 0; round < 2; ++round)
        {
            dialog.showAnimated (400, 183);
            ASSERT_TRUE (waitFor ([&] { return dialog.isShowing(); }));
            EXPECT_TRUE (dialog.isVisible());

            c.hide (dialog, other);
            EXPECT_TRUE (waitFor ([&] { return ! dialog.isShowing() && dialog.getParentComponent() == nullptr; }));
            EXPECT_FALSE (dialog.isVisible());
            // Runs in each case, even where the spare dialog was never opened, so that the next
            // round starts with none on the screen.
            other.hideUnanimated();
            pump (30);
        }
    }
}

// Escape stands in for the close button here and acts when the key is released. The callback
// counts tell a real close from a dialog that merely vanished.
TEST_F (DisplayTest, BlockingOverlayClosesOnEscapeReleaseOnlyThroughItsCloseButton)
{
    MessageDialog dialog;
    int closed = 0, cancelled = 0;
    MessageDialog::Options options;
    options.title = "Working";
    options.presentation = MessageDialog::BlockingOverlay;
    // Set without a cancel button, to prove that the callback depends on the button while
    // wasCancelled does not.
    options.cancelButtonCallback = [&cancelled] { ++cancelled; };
    options.closeCallback = [&closed] { ++closed; };
    dialog.setupDialog (options);
    dialog.showAnimated (400, 183);
    ASSERT_TRUE (waitFor ([&] { return dialog.isShowing(); }));

    // A click beside the dialog leaves it open.
    dialog.pseudoModalPresenter->mouseDown (mouseEventOn (*dialog.pseudoModalPresenter, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    pump (50);
    EXPECT_TRUE (dialog.isShowing());

    window.toFront (true);
    // Keys go to the active window, so the main window is found by its title and activated; --sync
    // waits until that has happened.
    xdotool ("search --name '^main$' windowactivate --sync");
    EXPECT_TRUE (waitFor ([&] { return window.isActiveWindow(); }));
    // Press and release are sent separately so that the state in between can be checked.
    xdotool ("keydown Escape");
    pump (150);
    EXPECT_EQ (closed, 0) << "nothing happens while the key is down";
    EXPECT_TRUE (dialog.isShowing());
    xdotool ("keyup Escape");
    EXPECT_TRUE (waitFor ([&] { return closed == 1; }));
    EXPECT_EQ (cancelled, 0) << "the cancel callback comes only with a cancel button";
    EXPECT_TRUE (dialog.wasCancelled);

    // Without the close button Escape does nothing.
    options.showCloseButton = false;
    // The dialog takes its options at set-up, so the changed flag needs a new call.
    dialog.setupDialog (options);
    dialog.showAnimated (400, 183);
    ASSERT_TRUE (waitFor ([&] { return dialog.isShowing(); }));
    xdotool ("key Escape");
    pump (300);
    EXPECT_TRUE (dialog.isShowing());
    EXPECT_EQ (closed, 1);
    // Escape has no effect on this dialog now, so the test takes it down itself.
    dialog.hideUnanimated();
}

// Moves a native window through its placemat by handing the events to it directly, then toggles
// full screen by double click.
TEST_F (DisplayTest, PlacematMovesTheWindowByTheMouseOffset)
{
    PanelPlacemat placemat;
    window.addAndMakeVisible (placemat);
    placemat.setBounds (0, 0, 1000, 40);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto before = peer->getBounds();

    placemat.mouseDown (mouseEventOn (placemat, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_TRUE (placemat.dragging);
    // The start bounds are kept at mouse down, and the move is expected relative to them: (40 -
    // 10, 30 - 10) = (30, 20).
    EXPECT_EQ (placemat.windowBoundsAtMouseDown, before);
    placemat.mouseDrag (mouseEventOn (placemat, { 40.0f, 30.0f }, { 10.0f, 10.0f }));
    placemat.mouseUp (mouseEventOn (placemat, { 40.0f, 30.0f }, { 10.0f, 10.0f }));
    EXPECT_FALSE (placemat.dragging);
    // The window manager carries out the move in its own time, so the position is awaited and not
    // read at once.
    EXPECT_TRUE (waitFor ([&] { return peer->getBounds().getPosition() == before.getPosition() + juce::Point<int> (30, 20); }));
    EXPECT_EQ (peer->getBounds().getWidth(), before.getWidth());

    // Compared with the state before the click, not with a fixed value, so the test holds for
    // either starting state.
    const bool fullBefore = peer->isFullScreen();
    placemat.mouseDoubleClick (mouseEventOn (placemat, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_TRUE (waitFor ([&] { return peer->isFullScreen() != fullBefore; }));
    placemat.mouseDoubleClick (mouseEventOn (placemat, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_TRUE (waitFor ([&] { return peer->isFullScreen() == fullBefore; }));
}

// Follows one hover through the whole chain: the Desktop reports mouse movement to the handler,
// the handler takes the help texts from the component under the pointer, and a change message
// brings them to the panel.
TEST_F (DisplayTest, HelpPanelFollowsTheHoveredElementAndFallsBack)
{
    struct Carrier : juce::Component, SettableHelpInfoClient
    {
    } carrier;
    carrier.helpId = HelpInfoText::BottomBar::StatusBarId;
    carrier.title = HelpInfoText::BottomBar::StatusBarTitle;
    carrier.description = HelpInfoText::BottomBar::StatusBarDescription;

    HelpInfoComponent panel;
    window.addAndMakeVisible (carrier);
    window.addAndMakeVisible (panel);
    carrier.setBounds (50, 50, 200, 100);
    panel.setBounds (500, 50, 300, 300);
    // Before anything is hovered the panel explains itself; this is also the text it must return
    // to.
    EXPECT_EQ (panel.descriptionLabel.text, HelpInfoText::HelpPanel::HelpPanelDescription);

    HelpInfoHandler handler;
    handler.addChangeListener (&panel);
    juce::Desktop::getInstance().addGlobalMouseListener (&handler);
    pump (50);

    // xdotool moves the pointer in screen coordinates, so the component's own bounds would not do.
    const auto centre = carrier.getScreenBounds().getCentre();
    xdotool ("mousemove " + juce::String (centre.x) + " " + juce::String (centre.y));
    EXPECT_TRUE (waitFor ([&] { return panel.titleLabel.getText() == "Status Bar"; }))
        << "pointer at " << juce::Desktop::getMousePosition().toString() << ", carrier at " << carrier.getScreenBounds().toString() << " asked for "
        << centre.toString() << ", window " << window.getPeer()->getBounds().toString() << ", under the pointer: "
        << (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == &carrier);
    EXPECT_EQ (panel.currentInfo.id, "06000");
    EXPECT_EQ (panel.descriptionLabel.text, HelpInfoText::BottomBar::StatusBarDescription);

    const auto away = panel.getScreenBounds().getCentre();
    xdotool ("mousemove " + juce::String (away.x) + " " + juce::String (away.y));
    // 200 ms is less than the half second hold, so the old text must still be there although the
    // pointer has left.
    pump (200);
    EXPECT_EQ (panel.titleLabel.getText(), "Status Bar") << "held for half a second";
    EXPECT_TRUE (waitFor ([&] { return panel.descriptionLabel.text == HelpInfoText::HelpPanel::HelpPanelDescription; }));

    // The Desktop outlives this local handler, so the registration must be undone before the
    // handler goes.
    juce::Desktop::getInstance().removeGlobalMouseListener (&handler);
    handler.removeChangeListener (&panel);
}

TEST_F (DisplayTest, HelpPanelOpensTheManualOnCtrlMOnly)
{
    HelpInfoComponent panel;
    juce::StringArray opened;
    // Replaces the opening of the link with a record of it, so no browser starts and the number of
    // calls can be checked.
    panel.openLink = [&opened] (const juce::String& link) { opened.add (link); return true; };
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    // Either letter case is accepted, but the modifiers must match exactly: adding Shift or
    // leaving out Ctrl makes the panel refuse the key, so two links are recorded.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress ('M', ctrl, 0)));
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress ('m', ctrl, 0)));
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('M', juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier), 0)));
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('M')));
    EXPECT_EQ (opened.size(), 2);
    EXPECT_TRUE (opened[0].startsWith ("https://"));

    // Margins of 20 on both sides need 40 pixels; at 30 the width is held at 0 and does not become
    // -10.
    panel.setSize (30, 30);
    EXPECT_EQ (panel.titleLabel.getWidth(), 0);
    panel.setSize (300, 200);
    EXPECT_EQ (panel.titleLabel.getBounds(), juce::Rectangle<int> (20, 20, 260, 20));
    EXPECT_EQ (panel.shortcutLabel.getBounds(), juce::Rectangle<int> (20, 160, 260, 20));
    // The title ends at 40 and the description starts 16 lower, at 56. It runs down to the
    // shortcut line at 200 - 20 - 20 = 160, which leaves 104.
    EXPECT_EQ (panel.descriptionLabel.getBounds(), juce::Rectangle<int> (20, 56, 260, 104));
}
