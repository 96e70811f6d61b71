// Windows uncovered on the private display repaint what they show, even when
// the X server's Expose reached the process during a round trip (a pointer
// query here) and so waits in Xlib's queue instead of on the socket.

#include "ScreenTestSupport.h"

#include "ModalPresenter.h"
#include "QueuedXEventDispatcher.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

using namespace screentest;

namespace
{
class UncoveredWindow : public PlainWindowTest
{
protected:
    /** The Expose the server sends once it has removed what covered the
        window is read off the socket by a round trip of ours (a pointer
        query), made after the server has had time to send it and before the
        message loop runs again. */
    static void readTheExposeDuringARoundTrip()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        juce::Desktop::getMousePosition();
    }

    /** Whether something other than the window's colour covers the area on
        the screen within three seconds (a busy machine paints late). */
    bool appearsOnScreen (juce::Rectangle<int> area, const juce::String& name)
    {
        for (int attempt = 0; attempt < 15; ++attempt, pump (200))
            if (shareNotNear (screenshot (name), area.reduced (4), content.colour, 3) > 0.99)
                return true;
        return false;
    }

    /** The share of the area that is not the window's colour on the screen,
        after the message loop has had a second. */
    double leftOver (juce::Rectangle<int> area, const juce::String& name)
    {
        pump (1000);
        return shareNotNear (screenshot (name), area.reduced (4), content.colour, 3);
    }
};

/** A black window of another program, over ours without the window
    manager's frame. */
struct OtherProgramsWindow
{
    explicit OtherProgramsWindow (juce::Rectangle<int> area) : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel (display, DefaultScreen (display));
        window = XCreateWindow (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                (unsigned) area.getHeight(), 0, CopyFromParent, InputOutput, nullptr /* CopyFromParent */,
                                CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised (display, window);
        XSync (display, False);
    }

    ~OtherProgramsWindow()
    {
        close();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void close()
    {
        if (display == nullptr || window == 0)
            return;
        XDestroyWindow (display, window);
        XSync (display, False);
        window = 0;
    }

    Display* display;
    Window window = 0;
};
} // namespace

TEST_F (UncoveredWindow, RepaintsWhatAnotherProgramsWindowCovered)
{
    juce::SharedResourcePointer<QueuedXEventDispatcher> dispatcher;
    ASSERT_EQ (serverGeometry ("Harkwell"), content.getScreenBounds()) << "the server and the window disagree on where it is";
    const auto covered = content.getScreenBounds().withSizeKeepingCentre (300, 200);

    OtherProgramsWindow other (covered);
    ASSERT_NE (other.display, nullptr);
    pump (300);
    ASSERT_TRUE (appearsOnScreen (covered, "covered")) << "the other window is not on the screen";

    other.close();
    readTheExposeDuringARoundTrip();
    EXPECT_LT (leftOver (covered, "uncovered"), 0.01) << "the other window's pixels stayed on ours";
}

// The presenter keeps the dispatcher alive while it exists: the window under
// a closed dialog repaints the area by itself.
TEST_F (UncoveredWindow, RepaintsWhatAClosedDialogCovered)
{
    struct Dark : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    } dark;

    ModalPresenter presenter;
    presenter.showAnimated (&dark, 400, 183);
    for (int i = 0; i < 100 && presenter.getAlpha() < 1.0f; ++i)
        pump (20);
    pump (300);
    const auto covered = presenter.getScreenBounds();
    ASSERT_TRUE (appearsOnScreen (covered, "dialog")) << "the dialog is not on the screen";

    presenter.hideUnanimated();
    pump (100); // the dialog window is deleted
    readTheExposeDuringARoundTrip();
    EXPECT_LT (leftOver (covered, "dialog-closed"), 0.01) << "the dialog's last frame stayed on the window";
}
