// The Send bar, its drag handle, the first-use tip and the accessibility
// instructions, painted headless with the main look.

#include "ExportTestSupport.h"

#include "AccessibilityPermissionsPopup.h"
#include "ExportComponent.h"
#include "MainLookAndFeel.h"
#include "SendTipPopup.h"

using namespace exporttest;

namespace
{
// Runs a real ExportComponent over the engine fixture, but swaps its presentDialog for a recorder:
// a test reads from `shown` which dialog would have opened and at what size, with no window
// needed.
struct BarFixture
{
    BarFixture()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        bar = std::make_unique<ExportComponent> (fx.engine.get());
        // Only the address tells the two dialogs apart: whatever is not dragAndDropDialog is noted
        // as "prepare", so a 400 by 183 clip dialog becomes "prepare 400x183".
        bar->presentDialog = [this] (MessageDialog& d, int w, int h) {
            shown.add ((&d == &bar->dragAndDropDialog ? "drag " : "prepare ") + juce::String (w) + "x" + juce::String (h));
        };
        bar->setBounds (0, 0, 286, 32);
    }
    ~BarFixture()
    {
        // The bar must go while the engine it was built on, the look and `shown`, which its
        // presentDialog writes to, still exist. Members would otherwise be destroyed in reverse
        // order, `shown` before the bar.
        bar.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Paints the whole bar into a fresh transparent image on every call, so the colour reflects
    // the state at that moment. The point is in the bar's own coordinates.
    juce::Colour pixelAt (juce::Point<int> p)
    {
        juce::Image image (juce::Image::ARGB, bar->getWidth(), bar->getHeight(), true);
        juce::Graphics g (image);
        bar->paintEntireComponent (g, true);
        return image.getPixelAt (p.x, p.y);
    }

    MainLookAndFeel look;
    EngineFixture fx;
    std::unique_ptr<ExportComponent> bar;
    juce::StringArray shown;
};
} // namespace

TEST (SendBar, PercentagesRoundHalvesToEven)
{
    // 0.125 is exact in binary, so 12.5 is a true half and goes to the even 12, where rounding
    // halves up would give 13. 0.256 is 25.6 and rounds to 26 as usual.
    const std::pair<float, const char*> rows[] = { { 1.0f, "100%" }, { 0.256f, "26%" }, { 0.125f, "12%" }, { 0.0f, "0%" }, { 0.5f, "50%" } };
    for (const auto& [value, text] : rows)
        EXPECT_EQ (ExportComponent::percentText (value), text) << value;
}

TEST (SendBar, LayoutAndTargetFollowTheController)
{
    BarFixture b;
    auto& bar = *b.bar;
    // The bar is laid out from its right edge: Send ends at 232 + 38 = 270, 16 short of 286; the
    // target button ends 8 before Send, at 224; the caption ends 8 before the target button,
    // wherever that begins.
    EXPECT_EQ (bar.sendButton.getBounds(), juce::Rectangle<int> (232, 6, 38, 20));
    EXPECT_EQ (bar.targetButton.getButtonText(), ExportLocations::Folder);
    EXPECT_EQ (bar.targetButton.getRight(), 224);
    EXPECT_EQ (bar.caption.getBounds().getRight(), bar.targetButton.getX() - 8);
    EXPECT_EQ (bar.caption.getHeight(), 15);

    // Every target recolours and re-labels the button once the change arrives.
    juce::Array<juce::Colour> colours;
    for (const auto& target : { ExportLocations::ProTools, ExportLocations::Reaper, ExportLocations::Premiere, ExportLocations::MediaComposer,
                                ExportLocations::Folder, ExportLocations::DragNDrop })
    {
        b.fx.engine->setLocation (target);
        // The button learns of the new target through the message loop, so it has to run before
        // the label and colour are read.
        pump (30);
        EXPECT_EQ (bar.targetButton.getButtonText(), target);
        EXPECT_EQ ((int) bar.targetButton.getProperties()["backgroundOnColourId"], ExportButton::colourIdFor (target));
        // Four pixels in from the left edge at half height, to sample the button's fill and not
        // its label.
        const auto centre = bar.targetButton.getBounds().getCentre().withX (bar.targetButton.getX() + 4);
        colours.addIfNotAlreadyThere (b.pixelAt (centre));
        EXPECT_EQ (bar.targetButton.getRight(), 224);
    }
    // Duplicates were dropped while collecting, so six entries mean that no two targets share a
    // colour; one shared pair would leave five.
    EXPECT_EQ (colours.size(), 6);
}

TEST (SendBar, ExportDialogsAndListenerRegistration)
{
    BarFixture b;
    auto& bar = *b.bar;
    b.fx.setTarget (ExportLocations::Folder);
    pump (20);
    b.fx.load (localSound (makeSource (b.fx.folder.getChildFile ("src/a.wav"), 0.5, 1, 48000, 16), "a.wav"));

    bar.buttonClicked (&bar.sendButton);
    ASSERT_TRUE (b.fx.waitForEnd());
    // An export to a folder opens the clip dialog alone; the drag dialog would have added a second
    // entry.
    EXPECT_EQ (b.shown, juce::StringArray ("prepare 400x183"));
    EXPECT_EQ (bar.percentage, "100%");
    EXPECT_EQ (bar.clipPrepareDialog.progress, 1.0);
    // The bar under "Preparing your clip..." is the determinate one, which
    // shows the percentage (the sweeping loading bar shows none).
    EXPECT_NE (bar.clipPrepareDialog.progressBar, nullptr);

    // Progress outside [0, 1] changes nothing.
    bar.exportProgressUpdated (1.2f, 1.0f);
    // Let through, these two values would have replaced the finished export's text with "120%" and
    // "-10%".
    bar.exportProgressUpdated (-0.1f, 1.0f);
    EXPECT_EQ (bar.percentage, "100%");

    // Drag & Drop: the drag dialog shows with the engine's files.
    b.shown.clear();
    b.fx.setTarget (ExportLocations::DragNDrop);
    int drags = 0;
    // Replaces the system drag with a counter. The incremented count is above 0, so it always
    // reports that a drag started.
    bar.dragContent.startDrag = [&] (const juce::StringArray&, juce::Component*) { return ++drags > 0; };
    // Registered twice on purpose: the single entry expected in `shown` below proves that one
    // completion still reaches the bar only once.
    b.fx.engine->addListener (&bar);
    b.fx.engine->addListener (&bar);
    // The completion is raised by hand, without a render, so the listener calls can be checked on
    // their own.
    b.fx.engine->exportCompleted();
    EXPECT_EQ (b.shown, juce::StringArray ("drag 308x208"));
    EXPECT_EQ (bar.dragContent.files, b.fx.engine->getExportedFiles());
    // With an empty list the handle drags nothing.
    bar.dragContent.files.clear();
    // A single-click press with the handle as both the event's component and the original one,
    // passed straight to mouseDown in place of a real pointer.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bar.dragContent.handle,
                                  &bar.dragContent.handle, juce::Time(), {}, juce::Time(), 1, false);
    bar.dragContent.mouseDown (press);
    EXPECT_EQ (drags, 0);
    // The bar removed itself: a second completion does not reach it.
    b.shown.clear();
    b.fx.engine->exportCompleted();
    EXPECT_TRUE (b.shown.isEmpty());

    // With files, the press starts a drag of exactly those files.
    bar.dragContent.files = { "/tmp/a.wav" };
    bar.dragContent.mouseDown (press);
    // The press with the empty list left the counter at 0, so this 1 comes from the second press
    // alone.
    EXPECT_EQ (drags, 1);
}

TEST (SendBar, DisablingKeepsTheTargetButtonActive)
{
    BarFixture b;
    auto& bar = *b.bar;
    bar.exportEnabled (false);
    EXPECT_FALSE (bar.sendButton.isEnabled());
    EXPECT_FALSE (bar.caption.isEnabled());
    EXPECT_TRUE (bar.targetButton.isEnabled());
    // Disabling is a state and not a count: after two calls with false, one call with true has to
    // enable Send again.
    bar.exportEnabled (false);
    bar.exportEnabled (true);
    EXPECT_TRUE (bar.sendButton.isEnabled());

    // The target button opens the menu over itself, in window coordinates.
    juce::Component window;
    // Declared after the fixture and so destroyed before it; a juce::Component lets go of its
    // children without deleting them, so the fixture still owns the bar.
    window.setBounds (0, 0, 800, 600);
    window.addAndMakeVisible (bar);
    bar.setTopLeftPosition (500, 560);
    juce::Rectangle<int> opened;
    bar.showMenu = [&] (juce::Rectangle<int> r) { opened = r; };
    bar.buttonClicked (&bar.targetButton);
    // The bar is a direct child of the window, so its position is the whole offset: the button's
    // right edge, 224 in the bar, becomes 724 in the window. The size is unchanged.
    EXPECT_EQ (opened, bar.targetButton.getBounds() + juce::Point<int> (500, 560));
}

TEST (SendTip, ClosingIsRemembered)
{
    MainLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        // shouldShow() is static and its answer outlives the popup, so this first check needs
        // settings in which no tip has been closed yet.
        EXPECT_TRUE (SendTipPopup::shouldShow());
        juce::Component parent;
        SendTipPopup tip;
        parent.addAndMakeVisible (tip);
        tip.setBounds (0, 0, 350, 200);
        // The close button keeps 16 pixels to the top and right edges (310 + 24 = 334 of 350). The
        // icon below is centred: (350 - 64) / 2 = 143.
        EXPECT_EQ (tip.closeButton.getBounds(), juce::Rectangle<int> (310, 16, 24, 24));
        EXPECT_EQ (tip.sendIcon.getBounds(), juce::Rectangle<int> (143, 102, 64, 24));
        EXPECT_FALSE (tip.sendIcon.isEnabled());
        juce::Image image (juce::Image::ARGB, 350, 200, true);
        juce::Graphics g (image);
        tip.paintEntireComponent (g, true);
        EXPECT_EQ (image.getPixelAt (175, 30), look.findColour (0x2000000));

        tip.buttonClicked (&tip.closeButton);
        EXPECT_FALSE (tip.isVisible());
        EXPECT_FALSE (SendTipPopup::shouldShow());
    }
    // The inner block has already destroyed the popup, and `look` dies at the end of the test, so
    // the default must stop pointing to it here, after the one and before the other.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (SendTip, KeyIconShowsItsGlyphOnTheKey)
{
    // The tip's Send key is a disabled button that keeps its off-state icon,
    // and a button recolours every shape of its icon to one colour: an icon
    // drawn as a filled box with an arrow of another colour became a plain
    // grey box. The glyph must cover only part of its bounds, with the key's
    // own colour around it.
    MainLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        juce::Component parent;
        SendTipPopup tip;
        parent.addAndMakeVisible (tip);
        tip.setBounds (0, 0, 350, 200);
        ASSERT_NE (tip.sendIcon.getCurrentIcon(), nullptr) << "the icon file did not load";
        juce::Image image (juce::Image::ARGB, 350, 200, true);
        {
            juce::Graphics g (image);
            tip.paintEntireComponent (g, true);
        }
        // The icon's bounds are relative to its button, so they are rounded out to whole pixels
        // and then moved by the button's position to match the image, which was painted from the
        // tip's origin.
        const auto area = tip.sendIcon.getCurrentIconBounds().getSmallestIntegerContainer() + tip.sendIcon.getPosition();
        ASSERT_GT (area.getWidth(), 8);
        ASSERT_EQ (area.getHeight(), 16);
        const auto key = look.findColour (0x2000053);
        // Each channel may differ by up to 9 from the key's colour. Blended pixels on the glyph's
        // edge that differ more count as glyph.
        auto near = [] (juce::Colour a, juce::Colour b) {
            return std::abs (a.getRed() - b.getRed()) < 10 && std::abs (a.getGreen() - b.getGreen()) < 10
                   && std::abs (a.getBlue() - b.getBlue()) < 10;
        };
        int glyphPixels = 0, keyPixels = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                (near (p, key) ? keyPixels : glyphPixels) += 1;
            }
        // The two limits catch opposite failures: an icon that was not drawn leaves no glyph
        // pixels, a solid box leaves no key pixels. In an area 24 by 16, 384 pixels, more than 64
        // must be glyph and more than 96 key.
        const int all = area.getWidth() * area.getHeight();
        EXPECT_GT (glyphPixels, all / 6) << "the glyph is drawn";
        EXPECT_GT (keyPixels, all / 4) << "the key shows around the glyph, not a solid box";
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (AccessibilityPopup, ButtonsCloseAndAnswer)
{
    MainLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        AccessibilityPermissionsPopup popup;
        popup.setSize (790, 425);
        // The buttons are placed from the bottom right: Okay ends at 760, 30 short of 790, and
        // Cancel ends at 688, 8 before Okay. Both end at 409, 16 above the bottom edge.
        EXPECT_EQ (popup.okayButton.getBounds(), juce::Rectangle<int> (696, 385, 64, 24));
        EXPECT_EQ (popup.cancelButton.getBounds(), juce::Rectangle<int> (624, 385, 64, 24));
        EXPECT_EQ (popup.title.getText(), "Permission Required");
        EXPECT_EQ (AccessibilityPermissionsPopup::steps.size(), 7);
        EXPECT_TRUE (popup.screenshot.isNull() || popup.screenshot.getWidth() > 0);
        juce::Image image (juce::Image::ARGB, 790, 425, true);
        juce::Graphics g (image);
        // No pixel is read afterwards; this only runs the paint code at the real size.
        popup.paintEntireComponent (g, true);

        int okays = 0, cancels = 0;
        popup.onOkay = [&] { ++okays; };
        popup.onCancel = [&] { ++cancels; };
        // Both buttons are pressed on the same popup, so Okay has to answer even after Cancel, and
        // each press must run its own callback once and not the other's.
        popup.buttonClicked (&popup.cancelButton);
        popup.buttonClicked (&popup.okayButton);
        EXPECT_EQ (okays, 1);
        EXPECT_EQ (cancels, 1);
        EXPECT_FALSE (popup.isVisible());
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (SendBar, TargetArrowFollowsTheLookItIsShownWith)
{
    // The arrow's colour comes from the look of the window the button ends up
    // in, and follows when that look changes after the button was made.
    struct Look : juce::LookAndFeel_V4
    {
        // Sets nothing but the arrow's colour, so the looks used here differ in that alone.
        explicit Look (juce::Colour arrow) { setColour (ExportButton::arrowColourId, arrow); }
    };
    Look red (juce::Colours::red), green (juce::Colours::lime);
    juce::Component window;
    window.setSize (120, 20);
    ExportButton button (false);
    button.setButtonText ("Reaper");
    button.setBounds (0, 0, 120, 20);

    // Counts the nearly opaque pixels within 40 of the expected colour on each channel, in a strip
    // 8 columns wide near the button's right end. The tolerance takes in slightly blended edges,
    // yet red, lime and blue lie too far apart to be mistaken for one another.
    auto arrowPixels = [&] (juce::Colour expected) {
        juce::Image image (juce::Image::ARGB, 120, 20, true);
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
        int count = 0;
        for (int x = 104; x < 112; ++x)
            for (int y = 0; y < 20; ++y)
            {
                const auto p = image.getPixelAt (x, y);
                count += p.getAlpha() > 200 && std::abs (p.getRed() - expected.getRed()) < 40 && std::abs (p.getGreen() - expected.getGreen()) < 40
                         && std::abs (p.getBlue() - expected.getBlue()) < 40;
            }
        return count;
    };

    // The window has its look before the button joins it, so the button, made without a parent,
    // must pick up the colour on being added.
    window.setLookAndFeel (&red);
    window.addAndMakeVisible (button);
    EXPECT_GT (arrowPixels (juce::Colours::red), 4);
    window.setLookAndFeel (&green);
    EXPECT_GT (arrowPixels (juce::Colours::lime), 4);
    EXPECT_EQ (arrowPixels (juce::Colours::red), 0);
    green.setColour (ExportButton::arrowColourId, juce::Colours::blue);
    // Changing a colour inside a look notifies no component; this call makes the window pass the
    // change on to the button.
    window.sendLookAndFeelChange();
    EXPECT_GT (arrowPixels (juce::Colours::blue), 4);
    window.removeChildComponent (&button);
    window.setLookAndFeel (nullptr);
}
