// Headless component tests: the rectangles and calls of the widgets,
// checked against tables, each test with a fresh message manager.

#include "AccessoryPopup.h"
#include "ColourPicker.h"
#include "ColouredButton.h"
#include "LoadingBar.h"
#include "MessageDialog.h"
#include "NotificationPopup.h"
#include "RectangleContainer.h"
#include "SeparatorComponent.h"
#include "Spinner.h"
#include "StandardControls.h"
#include "TestLook.h"

#include <gtest/gtest.h>

namespace
{
// Fixture for components that need no window on the screen. The initialiser supplies the message
// manager for clicks, timers and animations, and the look writes down its drawing calls as text in
// calls. The initialiser is declared first so that the look is created after it and destroyed
// before it.
class WidgetTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    TestLook look;
};

// Gives "x y width height" as one string, so a failed comparison prints the whole rectangle.
juce::String boundsOf (const juce::Component& c)
{
    return c.getBounds().toString();
}
} // namespace

// Checks the plain dialog layout and the order of the colours passed to the look when the dialog
// is painted.
TEST_F (WidgetTest, DialogWithTitleAndMessageAt400By183)
{
    MessageDialog dialog;
    dialog.setLookAndFeel (&look);
    MessageDialog::Options options;
    options.title = "Database";
    options.message = "The catalogue could not be opened.";
    options.presentation = (MessageDialog::Presentation) 7; // no presenter: sizes only
    dialog.setupDialog (options);
    dialog.showAnimated (400, 183);

    ASSERT_NE (dialog.titleLabel, nullptr);
    ASSERT_NE (dialog.messageComponent, nullptr);
    // Margins of 24 leave 400 - 48 = 352 for the texts. The title ends at 48, the message starts
    // 12 lower at 60 and ends at 183 - 24 = 159, which makes it 99 high.
    EXPECT_EQ (boundsOf (*dialog.titleLabel), "24 24 352 24");
    EXPECT_EQ (boundsOf (*dialog.messageComponent), "24 60 352 99");
    // The close button keeps 16 pixels from the right edge: 368 + 16 + 16 = 400.
    EXPECT_EQ (boundsOf (dialog.closeButton), "368 16 16 16");
    // No button texts were given, so neither button is created; the close button is there
    // regardless.
    EXPECT_EQ (dialog.confirmButton, nullptr);
    EXPECT_EQ (dialog.cancelButton, nullptr);
    EXPECT_TRUE (dialog.closeButton.isVisible());

    paintInto (dialog);
    EXPECT_TRUE (look.calls.contains ("dialog 400 183 " + look.findColour (0x2000149).toString() + " " + look.findColour (0x2000150).toString()));
    dialog.setLookAndFeel (nullptr);
}

TEST_F (WidgetTest, ALongPathInADialogMessageWrapsInsideTheDialog)
{
    // The write-back's failure names each file by its whole path; the
    // library's layout wraps only at blanks.
    const juce::String path ("/home/editor/Libraries/Hydrogen Drumkits/GMRockKit/Kick-Hard-Long-Room-Overheads-Stereo_"
                             "final_master_version_2_approved.flac");
    MessageDialog dialog;
    dialog.setLookAndFeel (&look);
    MessageDialog::Options options;
    options.title = "Embed metadata";
    options.message = "Couldn't write metadata to 1 file:\n" + path + ": FLAC files cannot be written";
    options.presentation = (MessageDialog::Presentation) 7; // no presenter: sizes only
    dialog.setupDialog (options);
    dialog.showAnimated (400, 183);
    ASSERT_NE (dialog.messageComponent, nullptr);
    // Reads the lines as laid out, since the component's bounds alone would not show text that
    // runs past them.
    const auto& layout = dialog.messageComponent->getLayout();
    const auto width = (float) dialog.messageComponent->getWidth();
    // Each line may end at most half a pixel beyond the width, which allows for rounding in the
    // text measurement.
    for (int i = 0; i < layout.getNumLines(); ++i)
        EXPECT_LE (layout.getLine (i).getLineBoundsX().getEnd(), width + 0.5f) << "line " << i << " runs off the dialog";
    // The text as given is kept.
    EXPECT_GE (layout.getNumLines(), 3);
    // The wrapping lives in the layout only: the stored string still holds the path in one piece,
    // with no break put into it. Three lines are the least possible, one for the heading and two
    // for a path that had to wrap.
    EXPECT_TRUE (dialog.messageComponent->getString().getText().contains (path));
    dialog.setLookAndFeel (nullptr);
}

// Repeats the same checks for several dialog sizes and states positions relative to the right and
// bottom edges, because the button row hangs from that corner.
TEST_F (WidgetTest, DialogButtonRowAtListedSizes)
{
    struct Size
    {
        int w, h;
    };
    for (const auto size : { Size { 400, 183 }, Size { 400, 234 }, Size { 400, 250 }, Size { 400, 310 }, Size { 400, 360 },
                             Size { 600, 296 }, Size { 308, 208 } })
    {
        SCOPED_TRACE (juce::String (size.w) + "x" + juce::String (size.h));
        MessageDialog dialog;
        auto options = MessageDialog::Options().withConfirmButton ("OK").withCancelButton ("Cancel");
        options.title = "Title";
        options.message = "Message";
        options.checkboxText = "Don't ask again";
        options.presentation = (MessageDialog::Presentation) 7;
        dialog.setupDialog (options);
        dialog.showAnimated (size.w, size.h);

        ASSERT_NE (dialog.confirmButton, nullptr);
        ASSERT_NE (dialog.cancelButton, nullptr);
        EXPECT_EQ (dialog.confirmButton->getButtonText(), "OK");
        // The cancel text was given as "Cancel"; the dialog shows it in capitals.
        EXPECT_EQ (dialog.cancelButton->getButtonText(), "CANCEL");

        const auto confirm = dialog.confirmButton->getBounds();
        const auto cancel = dialog.cancelButton->getBounds();
        EXPECT_EQ (confirm.getRight(), size.w - 24);
        EXPECT_EQ (confirm.getBottom(), size.h - 24);
        EXPECT_EQ (confirm.getHeight(), 24);
        // 67 is the least width a button may have. Only the lower bound is checked, as the real
        // width may depend on the text and font.
        EXPECT_GE (confirm.getWidth(), 67);
        EXPECT_GE (cancel.getWidth(), 67);
        EXPECT_EQ (confirm.getX() - cancel.getRight(), 10);
        EXPECT_EQ (cancel.getY(), confirm.getY());

        ASSERT_NE (dialog.checkbox, nullptr);
        // The box is 12 high in a row of 24, so it is moved down by 6 to share the row's centre;
        // at height 183 that gives y = 141. Its width ends 10 pixels before the cancel button.
        EXPECT_EQ (dialog.checkbox->getBounds(), juce::Rectangle<int> (24, size.h - 24 - 24 + 6, cancel.getX() - 10 - 24, 12));
        // The message ends 24 pixels above the button row.
        EXPECT_EQ (dialog.messageComponent->getBottom(), size.h - 24 - 24 - 24);
        EXPECT_FALSE (dialog.isCheckboxTicked());
    }
}

// The first half drives the progress row, the second sets up the same dialog again to prove that
// nothing of the first set-up remains.
TEST_F (WidgetTest, DialogProgressRowAndAttributedMessage)
{
    MessageDialog dialog;
    MessageDialog::Options options;
    options.title = "Migrating";
    options.progressMessage = "Step 1 of 3";
    options.presentation = (MessageDialog::Presentation) 7;
    dialog.setupDialog (options);
    dialog.showAnimated (400, 183);
    ASSERT_NE (dialog.loadingBar, nullptr);
    ASSERT_NE (dialog.progressMessageLabel, nullptr);
    // The label takes the place of the message at 60. It is 14 high and ends at 74, and the bar
    // follows 6 pixels lower at 80.
    EXPECT_EQ (dialog.progressMessageLabel->getY(), 60);
    EXPECT_EQ (dialog.progressMessageLabel->getHeight(), 14);
    EXPECT_EQ (boundsOf (*dialog.loadingBar), "24 80 352 5");
    // The bar sweeps from the start, before any progress has been reported.
    EXPECT_TRUE (dialog.loadingBar->getAnimation().isAnimationRunning());

    // A progress of 0 stops the sweep, and the positive value that follows starts it again.
    dialog.updateLoadingBar ("Step 2 of 3", 0.0f);
    EXPECT_FALSE (dialog.loadingBar->getAnimation().isAnimationRunning());
    dialog.updateLoadingBar ("Step 3 of 3", 0.5f);
    EXPECT_TRUE (dialog.loadingBar->getAnimation().isAnimationRunning());
    // 0.5 has an exact value both as float and as double, so the comparison needs no tolerance.
    EXPECT_DOUBLE_EQ (dialog.progress, 0.5);
    EXPECT_EQ (dialog.progressMessageLabel->getText(), "Step 3 of 3");

    // An attributed message wins over a plain one; the dialog keeps its own spacing.
    juce::AttributedString styled;
    styled.append ("Styled", juce::Font (20.0f), juce::Colours::red);
    // A spacing far from the dialog's own 3, so a value merely passed through would be noticed
    // below.
    styled.setLineSpacing (40.0f);
    auto second = MessageDialog::Options().withAttributedMessage (styled);
    second.message = "Plain";
    second.presentation = (MessageDialog::Presentation) 7;
    dialog.setupDialog (second);
    ASSERT_NE (dialog.messageComponent, nullptr);
    EXPECT_EQ (dialog.messageComponent->getString().getText(), "Styled");
    EXPECT_FLOAT_EQ (dialog.messageComponent->getString().getLineSpacing(), 3.0f);
    EXPECT_EQ (dialog.loadingBar, nullptr) << "a second set-up shows only its own children";
    EXPECT_EQ (dialog.titleLabel, nullptr);
}

// The dialog is narrow on purpose: with margins of 24 only 308 - 48 = 260 pixels remain for a long
// title.
TEST_F (WidgetTest, DialogWrappingTitleWraps)
{
    MessageDialog dialog;
    MessageDialog::Options options;
    options.title = "A rather long title that cannot possibly fit on one line of this dialog";
    options.useMultilineTitle = true;
    options.message = "Body";
    options.presentation = (MessageDialog::Presentation) 7;
    dialog.setupDialog (options);
    dialog.showAnimated (308, 208);

    ASSERT_NE (dialog.multilineTitleLabel, nullptr);
    const auto& title = *dialog.multilineTitleLabel;
    // Both the permitted number of lines and the real height are checked, since permission for two
    // lines does not prove that the text used them.
    EXPECT_GE (title.maximumLines, 2);
    EXPECT_GT (title.getHeight(), (int) title.font.getHeight());
    // The message starts after the top margin, the title's measured height and a gap of 24. The
    // gap below a one-line title is 12.
    EXPECT_EQ (dialog.messageComponent->getY(), 24 + 24 + title.getHeight());
}

// Records the callbacks of each button in one list. No presenter is involved, so the dialog stays
// usable between the clicks.
TEST_F (WidgetTest, DialogButtonsAnswerThenClose)
{
    MessageDialog dialog;
    juce::StringArray order;
    auto options = MessageDialog::Options()
                       .withConfirmButton ("Yes", [&order] { order.add ("confirm"); })
                       .withCancelButton ("No", [&order] { order.add ("cancel"); });
    options.closeCallback = [&order] { order.add ("close"); };
    options.checkboxText = "Remember";
    options.presentation = (MessageDialog::Presentation) 7;

    dialog.setupDialog (options);
    // Ticking the checkbox is no answer: it changes only its own state and calls neither a button
    // callback nor the close callback.
    dialog.checkbox->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (order.isEmpty());
    EXPECT_TRUE (dialog.isCheckboxTicked());

    // The three clicks are only queued here and handled in this order during the pump. Each one
    // adds its answer and then "close"; the close button answers as cancel.
    dialog.cancelButton->triggerClick();
    dialog.confirmButton->triggerClick();
    dialog.closeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (order.joinIntoString (","), "cancel,close,confirm,close,cancel,close");
    EXPECT_TRUE (dialog.wasCancelled);

    // Showing the dialog again clears the mark that the last answer left.
    dialog.showAnimated (400, 183);
    EXPECT_FALSE (dialog.wasCancelled);

    // Set up again: the first set-up's callbacks are gone.
    order.clear();
    auto plain = MessageDialog::Options().withConfirmButton ("OK");
    plain.presentation = (MessageDialog::Presentation) 7;
    // The new options have no callbacks, so an entry in the list could only come from the first
    // set-up.
    dialog.setupDialog (plain);
    dialog.confirmButton->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (order.isEmpty());
}

// Traces one placement by numbers: a target at (50, 50) of 100 x 20, a body of 200 x 100 and a
// triangle pointing up at the target.
TEST_F (WidgetTest, AccessoryPopupWorkedExample)
{
    juce::Component window;
    window.setBounds (0, 0, 1000, 600);
    juce::Component target;
    window.addAndMakeVisible (target);
    target.setBounds (50, 50, 100, 20);
    juce::Component content;
    content.setSize (200, 100);

    AccessoryPopup::Options options;
    options.indicatorStyle = AccessoryPopup::Triangle;
    AccessoryPopup popup (&content, &target, options);
    const auto placement = popup.getProspectivePlacement (&window, 200, 100, AccessoryPopup::TopCentre);
    EXPECT_EQ (placement.width, 200);
    // The triangle adds 8 to the height, and the body therefore starts at y = 8 inside the popup.
    EXPECT_EQ (placement.height, 108);
    EXPECT_EQ (placement.bodyBounds, juce::Rectangle<int> (0, 8, 200, 100));
    // The target's centre is x = 100, so a popup 200 wide starts at 0; its top touches the
    // target's bottom edge at 50 + 20 = 70.
    EXPECT_EQ (placement.position, juce::Point<int> (0, 70));
    // The indicator's bounds are relative to the popup, so its position is added to compare the
    // tip with the target's centre.
    EXPECT_EQ (placement.indicatorBounds.getCentreX() + placement.position.x, 100);
    // The area runs from 95 to 105, centred on 100, and from 7 to 12, which takes in the body's
    // top edge at 8.
    EXPECT_EQ (placement.exclusionArea, juce::Rectangle<int> (94 + 1, 8 - 1, 10, 5));

    // Sizes of each side with a triangle: 200 x 108 above or below, 208 x 100 beside.
    const std::pair<AccessoryPopup::Attachment, juce::Point<int>> sizes[] = {
        { AccessoryPopup::TopLeft, { 200, 108 } },
        { AccessoryPopup::BottomRight, { 200, 108 } },
        { AccessoryPopup::LeftTop, { 208, 100 } },
        { AccessoryPopup::RightBottom, { 208, 100 } },
    };
    // The triangle adds its 8 pixels on the axis that points to the target: height above and
    // below, width at the sides.
    for (const auto& [attachment, size] : sizes)
    {
        const auto p = popup.getProspectivePlacement (&window, 200, 100, attachment);
        EXPECT_EQ (juce::Point<int> (p.width, p.height), size) << attachment;
    }
}

// With no indicator the popup is exactly as large as the size passed in. The content has no size
// here because the placement works from the arguments alone.
TEST_F (WidgetTest, AccessoryPopupWithoutPointerHangsUnderTheGrownTarget)
{
    juce::Component window;
    window.setBounds (0, 0, 1000, 600);
    juce::Component target;
    window.addAndMakeVisible (target);
    target.setBounds (300, 200, 80, 30);
    juce::Component content;

    AccessoryPopup::Options options;
    options.targetGap = 4;
    AccessoryPopup popup (&content, &target, options);
    const auto p = popup.getProspectivePlacement (&window, 150, 60, AccessoryPopup::TopLeft);
    // A gap of 4 grows the target from (300, 200, 80, 30) to (296, 196, 88, 38). Its bottom is
    // 234, and the left edge moves out further by the inset.
    EXPECT_EQ (p.position, juce::Point<int> (296 - options.edgeInset, 234));
    EXPECT_EQ (p.width, 150);
    EXPECT_EQ (p.height, 60);
    EXPECT_TRUE (p.exclusionArea.isEmpty());

    // Beside the target on the right: the popup's left edge meets the grown target's right edge.
    const auto right = popup.getProspectivePlacement (&window, 150, 60, AccessoryPopup::LeftTop);
    // The grown target ends at 296 + 88 = 384.
    EXPECT_EQ (right.position.x, 384);
}

// Both components lay themselves out in setSize(), so no parent and no painting are needed.
TEST_F (WidgetTest, ToastAndCalloutLayout)
{
    NotificationPopup toast;
    toast.setSize (300, 60);
    EXPECT_EQ (boundsOf (toast.icon), "17 17 24 24");
    // The texts start at 17 + 24 + 17 = 58 and end at 283, again 17 from the right edge. The
    // message begins where the title ends, at 15 + 12 = 27.
    EXPECT_EQ (boundsOf (toast.titleLabel), "58 15 225 12");
    EXPECT_EQ (boundsOf (toast.messageLabel), "58 27 225 22");

    SimpleCallout callout;
    callout.setSize (300, 120);
    // The button keeps 16 pixels from the right, 224 + 60 = 284, and 12 from the bottom, 84 + 24 =
    // 108.
    EXPECT_EQ (boundsOf (callout.closeButton), "224 84 60 24");
    EXPECT_EQ (boundsOf (callout.label), "16 12 268 84");
    EXPECT_EQ (callout.closeButton.getButtonText(), "Close");
}

TEST_F (WidgetTest, LoadingBarSweep)
{
    LoadingBar bar;
    bar.setLookAndFeel (&look);
    bar.setSize (400, 10);
    // The bar grows to a quarter of the width at half time and shrinks to nothing at both ends.
    // The sweep is symmetric: 37 pixels lie left of it at 0.25, and 400 - 362 = 38 right of it at
    // 0.75, equal but for rounding down.
    const std::tuple<double, int, int> rows[] = { { 0.0, 0, 0 }, { 0.25, 37, 50 }, { 0.5, 150, 100 }, { 0.75, 312, 50 }, { 1.0, 400, 0 } };
    for (const auto& [x, barX, barWidth] : rows)
    {
        bar.updateFromAnimation (x);
        EXPECT_EQ (bar.getBarX(), barX) << x;
        EXPECT_EQ (bar.getBarWidth(), barWidth) << x;
    }
    // The loop ended at 1.0, where the bar has no width, so it is put back to the middle before
    // painting.
    bar.updateFromAnimation (0.5);
    paintInto (bar);
    EXPECT_EQ (look.calls.joinIntoString (";"), "barBackground 0 0 400 10;bar 150 0 100 10");
    bar.setLookAndFeel (nullptr);
}

// Covers the grid, the callback on a click and the treatment of an index outside the range.
TEST_F (WidgetTest, ColourPickerSizesAndSelection)
{
    ColourPicker picker;
    EXPECT_EQ (picker.getWidth(), 225);
    EXPECT_EQ (picker.getHeight(), 50);
    EXPECT_EQ (picker.buttons.size(), 18);
    // Nine buttons fit into 225 pixels at 25 each, so index 10 is the second button of the second
    // row. Each is 20 wide, which leaves 5 between neighbours.
    EXPECT_EQ (boundsOf (*picker.buttons[10]), "25 25 20 20");
    EXPECT_EQ (picker.noColourIcon.getBounds(), picker.buttons[0]->getBounds());

    // No button has the index -2, so a callback that never ran cannot pass for index 0.
    int reported = -2;
    picker.onColourChanged = [&reported] (int index, juce::Colour) { reported = index; };
    picker.buttons[0]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (reported, 0);
    EXPECT_EQ (picker.selectedColour, picker.colours[0]);

    // A negative index is raised to 0, and the button shows it too.
    picker.selectIndex (-5);
    EXPECT_EQ (picker.selectedIndex, 0);
    EXPECT_TRUE (picker.buttons[0]->getToggleState());
    // 18 is one past the last button; it gives transparent black and does not read beyond the
    // list.
    picker.selectIndex (18);
    EXPECT_EQ (picker.selectedColour, juce::Colours::transparentBlack);
}

// The reported size is that of the region beyond the separator. It is measured from the start of
// the drag and follows only the axis on which the separator moves.
TEST_F (WidgetTest, SeparatorReportsTheFarRegionsSize)
{
    struct Listener : SeparatorListener
    {
        void separatorDragged (SeparatorComponent*, int size) override { sizes.add (size); }
        juce::Array<int> sizes;
    } listener;

    juce::Component parent;
    parent.setSize (1200, 800);
    SeparatorComponent separator;
    parent.addAndMakeVisible (separator);
    separator.setBounds (300, 0, 4, 800);
    separator.addListener (&listener);
    // Added twice on purpose: the list below holds one size per drag, so a second registration has
    // no effect.
    separator.addListener (&listener);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Offsets are relative to the press at (2, 10), so event (10, 40) means 10 to the right and 40
    // down.
    auto event = [&] (float dx, float dy) {
        return juce::MouseEvent (source, { 2.0f + dx, 10.0f + dy }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &separator, &separator,
                                 juce::Time::getCurrentTime(), { 2.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
    };
    separator.mouseDown (event (0, 0));
    // The separator ends at 300 + 4 = 304, and 1200 - 304 - 1 = 895.
    EXPECT_EQ (separator.getSizeAtDragStart(), 895);
    separator.mouseDrag (event (10, 40));
    separator.mouseDrag (event (-10, 0));
    // 10 to the right makes the far region smaller, 895 - 10 = 885, and the 40 down is ignored.
    // The second drag gives 895 + 10 = 905; counted from the previous event it would have been 905
    // only after 20 pixels.
    EXPECT_EQ (listener.sizes, juce::Array<int> ({ 885, 905 }));

    SeparatorComponent horizontal (true);
    parent.addAndMakeVisible (horizontal);
    horizontal.setBounds (0, 500, 1200, 6);
    horizontal.addListener (&listener);
    listener.sizes.clear();
    auto hevent = [&] (float dx, float dy) {
        return juce::MouseEvent (source, { 20.0f + dx, 3.0f + dy }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &horizontal, &horizontal,
                                 juce::Time::getCurrentTime(), { 20.0f, 3.0f }, juce::Time::getCurrentTime(), 1, false);
    };
    horizontal.mouseDown (hevent (0, 0));
    horizontal.mouseDrag (hevent (50, -20));
    // Here 800 - 506 - 1 = 293 lie below the separator. Moving it up by 20 adds 20, and the 50
    // sideways are ignored.
    EXPECT_EQ (listener.sizes, juce::Array<int> ({ 293 + 20 }));
    EXPECT_EQ (horizontal.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
}

// Goes from the look's colours to overrides by id and then by text, and afterwards checks how the
// other settings are stored as properties.
TEST_F (WidgetTest, ButtonColourFallbacks)
{
    ColouredButton button ("Go");
    look.setColour (0x2000052, juce::Colours::red);
    look.setColour (0x2000056, juce::Colours::green);
    look.setColour (0x2000057, juce::Colours::blue);
    look.setColour (0x2000055, juce::Colours::grey);
    look.setColour (0x2000099, juce::Colours::yellow);
    button.setLookAndFeel (&look);

    struct Row
    {
        const char* state;
        juce::Colour expected;
    };
    // onHover comes out in the colour of on, while offHover has a colour of its own. An unknown
    // state name falls back to the off colour.
    for (const auto& row : { Row { "on", juce::Colours::red }, Row { "onHover", juce::Colours::red }, Row { "off", juce::Colours::green },
                             Row { "offHover", juce::Colours::blue }, Row { "disabled", juce::Colours::grey }, Row { "other", juce::Colours::green } })
        EXPECT_EQ (ColouredButton::getContentColourForButtonWithState (button, row.state), row.expected) << row.state;

    button.overrideContentColour (0x2000099, ColouredButton::Off);
    EXPECT_EQ (ColouredButton::getContentColourForButtonWithState (button, "off"), juce::Colours::yellow);
    button.getProperties().set ("contentOffColour", "ff123456");
    EXPECT_EQ (ColouredButton::getContentColourForButtonWithState (button, "off"), juce::Colour (0xff123456)) << "text beats id";

    EXPECT_EQ (ColouredButton::getCurrentButtonState (button), "off");
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (ColouredButton::getCurrentButtonState (button), "on");
    // The button itself stays enabled and is even toggled on; the disabled parent outweighs both.
    juce::Component parent;
    parent.addAndMakeVisible (button);
    parent.setEnabled (false);
    EXPECT_EQ (ColouredButton::getCurrentButtonState (button), "disabled") << "a disabled ancestor disables";

    button.overrideBackgroundColour (juce::Colours::red, ColouredButton::All);
    EXPECT_EQ (button.getProperties()["backgroundOnColour"].toString(), "ffff0000");
    // Colours are stored as hexadecimal text without leading zeros, so transparent black becomes a
    // single "0".
    button.overrideBackgroundColour (juce::Colours::transparentBlack, ColouredButton::Off);
    EXPECT_EQ (button.getProperties()["backgroundOffColour"].toString(), "0");
    // One side leaves the other without a property; Both then writes the two and replaces the 7 on
    // the left.
    button.overrideCornerRadius (ColouredButton::Left, 7);
    EXPECT_FALSE (button.getProperties().contains ("overrideRightRadius"));
    button.overrideCornerRadius (ColouredButton::Both, 3);
    EXPECT_EQ ((int) button.getProperties()["overrideLeftRadius"], 3);
    EXPECT_EQ ((int) button.getProperties()["overrideRightRadius"], 3);
    // The height is stored under one name although a single state was passed.
    button.setButtonIconHeight (12, ColouredButton::OffHover);
    EXPECT_EQ ((int) button.getProperties()["iconHeight"], 12);
    button.setTextJustification (juce::Justification::centred, true);
    EXPECT_EQ (button.getProperties()["pinTextToIcon"].toString(), "0 0 0 0") << "no icon, nothing to pin to";
    button.setLookAndFeel (nullptr);
}

TEST_F (WidgetTest, ButtonIconsFollowStateAndSkin)
{
    ColouredButton button;
    button.setLookAndFeel (&look);
    look.setColour (0x2000008, juce::Colours::red);
    look.setColour (0x2000056, juce::Colours::green);
    look.setColour (0x2000054, juce::Colours::grey);
    button.setSize (40, 20);
    button.setButtonIcon ("icons/Three_Dot_Icon.svg", true);
    ASSERT_NE (button.getCurrentIcon(), nullptr) << "the bundle's icon loads";

    // Reads the fill of one named shape inside the icon. If the shape is absent it returns a
    // default colour, so the comparison fails without a null pointer being used.
    auto colourOf = [] (juce::Drawable* d) {
        auto* shape = dynamic_cast<juce::DrawableShape*> (SvgImageProvider::findDrawableWithId ("dot1", d));
        return shape != nullptr ? shape->getFill().colour : juce::Colour();
    };
    EXPECT_EQ (colourOf (button.getCurrentIcon()), juce::Colours::green);
    button.setToggleState (true, juce::dontSendNotification);
    button.buttonStateChanged();
    EXPECT_EQ (colourOf (button.getCurrentIcon()), juce::Colours::red);
    button.setEnabled (false);
    EXPECT_EQ (colourOf (button.getCurrentIcon()), juce::Colours::grey);
    // A plain field, so changing it does nothing by itself; buttonStateChanged() makes the button
    // choose its icon again.
    button.useDisabledIcon = false;
    button.buttonStateChanged();
    EXPECT_EQ (colourOf (button.getCurrentIcon()), juce::Colours::green) << "the off icon, whatever the toggle";

    // A skin change recolours without the owner's help.
    TestLook other;
    other.setColour (0x2000056, juce::Colours::orange);
    // The button is still disabled and toggled, so the new look's off colour is the one expected.
    button.setLookAndFeel (&other);
    EXPECT_EQ (colourOf (button.getCurrentIcon()), juce::Colours::orange);

    ColouredButton missing;
    // An icon that cannot be found leaves the button without one and is no error.
    missing.setButtonIcon ("icons/No_Such_Icon.svg", true);
    EXPECT_EQ (missing.getCurrentIcon(), nullptr);
    // The second look was declared after the button and is destroyed before it, so the button must
    // let go of it first.
    button.setLookAndFeel (nullptr);
}

// These controls differ from a plain button in their properties, so the test reads those. Colours
// are kept as ids and not as values, which leaves the actual colour to the look in use.
TEST_F (WidgetTest, StandardControlKinds)
{
    StandardControls::CallToActionButton small (StandardControls::CallToActionButton::Small, StandardControls::CallToActionButton::Primary, "Buy");
    EXPECT_EQ (small.getProperties()["buttonType"].toString(), "CallToAction_Small");
    EXPECT_EQ ((int) small.getProperties()["backgroundOnColourId"], 0x2000217);
    EXPECT_EQ ((int) small.getProperties()["contentOffColourId"], 0x2000218);
    // A button without an icon carries no icon height, which differs from carrying a height of 0.
    EXPECT_FALSE (small.getProperties().contains ("iconHeight"));
    EXPECT_FALSE (small.useHoverIcons);

    StandardControls::DropDownButtonItem item ("Rename", StandardControls::BundledIcons::threeDotIconSvg);
    EXPECT_EQ ((int) item.getProperties()["iconOffHoverColourId"], 0x2000223);
    EXPECT_EQ ((int) item.getProperties()["contentOnColourId"], 0x2000224);
    EXPECT_EQ ((int) item.getProperties()["backgroundOffColourId"], 0x2000225);
    EXPECT_EQ ((int) item.getProperties()["backgroundOffHoverColourId"], 0x2000226);

    StandardControls::FlatButton flat ("LEARN MORE");
    EXPECT_EQ (flat.getProperties()["buttonType"].toString(), "FlatButton");
    EXPECT_EQ ((int) flat.getProperties()["textJustification"], juce::Justification::centredLeft);
}

TEST_F (WidgetTest, ComponentsDrawNothingWithoutTheirInterface)
{
    // The library's own look has none of the program's drawing interfaces:
    // every component must paint without touching a missing one.
    juce::LookAndFeel_V4 plain;
    Checkbox checkbox ("Tick");
    LoadingBar bar;
    RectangleContainer container;
    SeparatorComponent separator;
    PopoutButton popout ("More");
    MultilineLabel label;
    MessageDialog dialog;
    TextLink link ("Manual");
    juce::Component* all[] = { &checkbox, &bar, &container, &separator, &popout, &label, &dialog, &link };
    // The common base class is enough to size and paint them. Each gets a real area, so that its
    // paint code has something to draw in.
    for (auto* c : all)
    {
        c->setLookAndFeel (&plain);
        c->setSize (120, 30);
        paintInto (*c);
        c->setLookAndFeel (nullptr);
    }

    checkbox.setLookAndFeel (&look);
    paintInto (checkbox);
    checkbox.setToggleState (true, juce::dontSendNotification);
    paintInto (checkbox);
    // The first three calls come from the unticked box and the last three from the ticked one,
    // which adds the icon between background and text.
    EXPECT_EQ (look.calls.joinIntoString (";"), "checkboxBackground;checkboxText Tick;checkboxBackground;checkboxIcon;checkboxText Tick");
    checkbox.setLookAndFeel (nullptr);

    // The look goes on collecting, so the checkbox's calls are removed before the next comparison.
    look.calls.clear();
    popout.setLookAndFeel (&look);
    popout.setEnabled (false);
    paintInto (popout);
    EXPECT_EQ (look.calls.joinIntoString (";"), "popoutText") << "a disabled pop-out button draws no arrow";
    popout.setLookAndFeel (nullptr);
}

TEST_F (WidgetTest, ContainerColourTextAndShadowOpacity)
{
    RectangleContainer container;
    container.setBackgroundDefaultColour (juce::Colours::red);
    EXPECT_EQ (container.getProperties()["backgroundColour"].toString(), "ffff0000");
    container.setBackgroundDefaultColour (juce::Colours::transparentBlack);
    EXPECT_EQ (container.getProperties()["backgroundColour"].toString(), "0");
    // Both start as true, so the false values checked below must come from the container: clicks
    // pass through it and its children.
    bool self = true, children = true;
    container.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    look.setColour (0x2000002, juce::Colours::black);
    // The shadow is densest at the edge it is named after and fades towards the opposite one.
    ShadowComponent shadow (ShadowComponent::Bottom, 0x2000002, 1.0f, 0);
    shadow.setLookAndFeel (&look);
    shadow.setSize (20, 100);
    auto image = shadow.createComponentSnapshot (shadow.getLocalBounds());
    // The last and first rows are tested against limits and not exact values, because a pixel
    // samples the gradient slightly inside its ends.
    EXPECT_GT (image.getPixelAt (10, 99).getAlpha(), 240);
    EXPECT_LT (image.getPixelAt (10, 0).getAlpha(), 10);
    shadow.setLookAndFeel (nullptr);
}

TEST_F (WidgetTest, ToastHidesOnceAfterItsDelay)
{
    juce::Component parent;
    parent.setSize (1000, 200);
    NotificationPopup toast;
    parent.addAndMakeVisible (toast);
    toast.setBounds (100, 10, 300, 60);
    toast.hideStyle = NotificationPopup::SlideRight;
    toast.autoHideDelay = 40;

    // The owner animates it in; the delay counts from the end of that.
    toast.animator.animateComponent (&toast, toast.getBounds(), 1.0f, 20, false, 1.0, 1.0);
    // About 800 ms in all: 20 for the entrance, 40 for the delay, and then enough for the slide
    // and for a second one, should the timer fire again.
    for (int i = 0; i < 40; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // One width to the right is 100 + 300 = 400; a second slide would have ended at 700.
    EXPECT_EQ (toast.getX(), 400) << "slid by one width, and only once";
    EXPECT_FALSE (toast.isTimerRunning());

    NotificationPopup never;
    parent.addAndMakeVisible (never);
    never.setBounds (100, 100, 300, 60);
    // A negative delay turns the automatic hiding off, so the end of the entrance starts no timer.
    never.autoHideDelay = -1;
    never.animator.animateComponent (&never, never.getBounds(), 1.0f, 20, false, 1.0, 1.0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (never.isVisible());
    EXPECT_FALSE (never.isTimerRunning());
}

TEST_F (WidgetTest, SpinnerShowsItsDrawingAtWholeMultiples)
{
    Spinner spinner;
    spinner.setLookAndFeel (&look);
    spinner.setVisible (true);
    // An ASSERT, because the table below is worked out for a drawing of 16 x 16.
    ASSERT_EQ (spinner.drawingBounds, juce::Rectangle<int> (0, 0, 16, 16)) << "Mini_Spinner.svg from the bundle";
    EXPECT_FALSE (spinner.outerPath.isEmpty());
    EXPECT_FALSE (spinner.innerPath.isEmpty());

    struct Row
    {
        int size;
        float scale, offset;
    };
    // The scale is the size divided by 16, rounded down: 24 gives 1 and not 1.5, and 12 gives 0,
    // so a spinner smaller than its drawing shows nothing.
    for (const auto row : { Row { 12, 0.0f, -2.0f }, Row { 32, 2.0f, 8.0f }, Row { 24, 1.0f, 4.0f }, Row { 48, 3.0f, 16.0f } })
    {
        spinner.setSize (row.size, row.size);
        juce::AffineTransform transform;
        spinner.transformUpdated (transform, 0.0);
        // Two opposite corners of the drawing are sent through the transform: their distance gives
        // the scale and their midpoint the position.
        const auto corner = juce::Point<float> (0.0f, 0.0f).transformedBy (transform);
        const auto far = juce::Point<float> (16.0f, 16.0f).transformedBy (transform);
        EXPECT_NEAR (far.x - corner.x, 16.0f * row.scale, 1e-3) << row.size;
        const float centre = (float) row.size / 2.0f;
        // At scale 0 both corners fall on one point and nothing is visible, so the centre is not
        // checked.
        if (row.scale > 0.0f)
        {
            EXPECT_NEAR ((far.x + corner.x) / 2.0f, centre, 1e-3) << row.size;
        }
    }

    // Hidden: the transform is left as it was.
    spinner.setVisible (false);
    // A shift of 5 is easy to recognise, so a transform that had been overwritten would show.
    juce::AffineTransform untouched = juce::AffineTransform::translation (5.0f, 5.0f);
    spinner.transformUpdated (untouched, 1.0);
    EXPECT_EQ (untouched.getTranslationX(), 5.0f);

    spinner.setVisible (true);
    paintInto (spinner);
    // The order counts, because the outer path is drawn over the inner one.
    EXPECT_EQ (look.calls.joinIntoString (";"), "spinnerInner;spinnerOuter");
    spinner.setLookAndFeel (nullptr);
}
