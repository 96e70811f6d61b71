/*
 * Shows numbered instructions beside a screenshot in a modal popup and reports the user's choice
 * through a callback. The constructor prepares texts, image and buttons; show() sets the size,
 * which makes resized() lay out the texts, and then lets the presenter bring the component up. The
 * title and the buttons are child components, while paint() draws the texts and the screenshot
 * itself.
 */
#include "AccessibilityPermissionsPopup.h"

#include "Fonts.h"
#include "MessageDialog.h"
#include "ModalPresenter.h"
#include "ResourceUtilities.h"

const juce::String AccessibilityPermissionsPopup::mainMessage {
    "Accessibility permission must be enabled to allow Spot to Pro Tools. To enable accessibility permission:"
};

const juce::StringArray AccessibilityPermissionsPopup::steps {
    "1. Open System Preferences > Security and Privacy",
    "2. Click the Privacy tab.",
    "3. Select Accessibility from the list.",
    "4. Click the lock icon to make changes.",
    "5. Enter your user password when prompted.",
    "6. Check the box next to Harkwell.",
    "7. Try the Spot to Pro Tools command again.",
};

AccessibilityPermissionsPopup::AccessibilityPermissionsPopup() : presenter (std::make_unique<ModalPresenter>())
{
    title.setText ("Permission Required", juce::dontSendNotification);
    title.setFont (Fonts::baseRegular().withHeight (20.0f));
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);

    // The colour becomes part of both texts here; paint() does not look it up again.
    const auto colour = findColour (0x2000004, true);
    mainText.append (mainMessage, juce::Font (16.0f), colour);
    mainText.setLineSpacing (6.0f);
    listText.append (steps.joinIntoString ("\n") + "\n", juce::Font (16.0f), colour);
    listText.setLineSpacing (14.0f);

    // A file that can't be loaded gives an invalid image, and paint() then leaves the picture out.
    screenshot = juce::ImageFileFormat::loadFrom (ResourceUtilities::getImagesFolder().getChildFile ("Accessibility_Permissions_Screenshot.png"));

    okayButton.setButtonType ("MessageDialog");
    okayButton.setToggleState (true, juce::dontSendNotification);
    okayButton.overrideBackgroundColour (0x2000152, ColouredButton::All);
    okayButton.overrideContentColour (0x2000001, ColouredButton::All);
    cancelButton.setButtonType ("MessageDialog");
    cancelButton.overrideBackgroundColour (0x2000151, ColouredButton::All);
    cancelButton.overrideContentColour (0x2000005, ColouredButton::All);
    for (auto* b : { &okayButton, &cancelButton })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }
}

// Defined here because the header just forward-declares ModalPresenter, and unique_ptr needs the
// complete type to delete it.
AccessibilityPermissionsPopup::~AccessibilityPermissionsPopup() = default;

void AccessibilityPermissionsPopup::show()
{
    setSize (790, 425);
    presenter->showAnimated (this, 790, 425);
}

void AccessibilityPermissionsPopup::paint (juce::Graphics& g)
{
    if (auto* methods = dynamic_cast<MessageDialog::LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawMessageDialogBackground (g, getWidth(), getHeight(), findColour (0x2000149, true), findColour (0x2000150, true));

    if (screenshot.isValid() && screenshot.getWidth() > 0 && screenshot.getHeight() > 0)
    {
        const auto area = juce::Rectangle<float> ((float) getWidth() - 410.0f, 40.0f, 410.0f, 360.0f);
        // The larger scale fills the whole area and lets the other dimension spill over evenly. An
        // 820 by 600 image has the scales 0.5 and 0.6; with 0.6 it becomes 492 by 360, 41 pixels
        // too wide on each side. The texts are drawn afterwards and so stay on top.
        const auto scale = juce::jmax (410.0f / (float) screenshot.getWidth(), 360.0f / (float) screenshot.getHeight());
        const auto w = (float) screenshot.getWidth() * scale, h = (float) screenshot.getHeight() * scale;
        g.drawImage (screenshot, juce::Rectangle<float> (w, h).withCentre (area.getCentre()));
    }

    // At a width of 790 this gives 356, so the text column from x 24 ends at 380, where the
    // screenshot's area begins.
    const auto width = (float) juce::jmin (getWidth() - 434, 360);
    mainLayout.draw (g, { 24.0f, 72.0f, width, 42.0f });
    listLayout.draw (g, { 40.0f, 130.0f, width - 16.0f, 270.0f });
}

void AccessibilityPermissionsPopup::resized()
{
    mainLayout.createLayout (mainText, 360.0f);
    listLayout.createLayout (listText, 340.0f);
    title.setBounds (24, 16, getWidth() - 48, 27);
    okayButton.setBounds (getWidth() - 30 - 64, getHeight() - 16 - 24, 64, 24);
    cancelButton.setBounds (okayButton.getX() - 8 - 64, okayButton.getY(), 64, 24);
}

void AccessibilityPermissionsPopup::close()
{
    if (presenter != nullptr && presenter->isShowing())
        presenter->hideAnimated();
    setVisible (false);
}

void AccessibilityPermissionsPopup::buttonClicked (juce::Button* button)
{
    if (button == &okayButton)
    {
        // The popup is closed before the callback runs. Both callbacks must hold something
        // callable, since an empty std::function throws when called.
        close();
        onOkay();
    }
    else if (button == &cancelButton)
    {
        close();
        onCancel();
    }
}
