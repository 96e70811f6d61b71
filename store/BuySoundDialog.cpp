/*
 * Shows the checkout page of one sound and reports how the checkout ended. The constructor builds
 * the window, subscribes to the sound's resolution and starts both the page load and a separate
 * check of the HTTP status. Cancelling, a failed page and the close button lead to end, which
 * calls done at most once; a resolved purchase sets ended itself and then closes the window. The
 * slot behind currentDialog owns the dialog, so emptying it is what closes the window.
 */
#include "BuySoundDialog.h"

#include "BuySoundController.h"
#include "FirstFrame.h"

#include <ApiConstants.h>
#include <MarlLogger.h>
#include <Options.h>

namespace
{
// Resetting this slot deletes the dialog, so a method of the dialog that does so must not touch
// its members afterwards.
std::unique_ptr<BuySoundDialog>& currentDialog()
{
    static std::unique_ptr<BuySoundDialog> dialog;
    return dialog;
}
} // namespace

class BuySoundDialog::Content : public juce::Component
{
public:
    explicit Content (BuySoundDialog& o) : owner (o)
    {
        // These three are members of the dialog and only become children here, which is why the
        // destructor removes this component before it deletes the web view.
        addAndMakeVisible (*owner.webView);
        addAndMakeVisible (owner.status);
        addAndMakeVisible (owner.skipCheckbox);
        setSize (520, 640);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        // Of the 36 pixel strip, 24 remain after the inset of 6 above and below, enough for the 18
        // pixel check box.
        auto bottom = area.removeFromBottom (36).reduced (10, 6);
        // The check box as wide as its box, gap and label in the label's size.
        auto& box = owner.skipCheckbox;
        const int labelWidth = juce::Font (labelSize).getStringWidth (box.getText());
        // A label measuring 150 pixels gives 18 + 6 + 150 + 4 = 178. The status text gets what is
        // left of the strip after a gap of 12.
        box.setBounds (bottom.removeFromLeft (checkboxSize + 6 + labelWidth + 4).withSizeKeepingCentre (checkboxSize + 6 + labelWidth + 4, checkboxSize));
        bottom.removeFromLeft (12);
        owner.status.setBounds (bottom);
        owner.webView->setBounds (area);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1e1f22)); }

    BuySoundDialog& owner;
    static constexpr int checkboxSize = 18;
    static constexpr float labelSize = 15.0f;
};

juce::URL BuySoundDialog::checkoutUrlFor (const MarlSound& sound)
{
    // The ids are query parameters, so they appear in the text of the address only with toString
    // (true), as the constructor calls it.
    return juce::URL (Options::internalCheckoutUrl())
        .withParameter ("soundId", sound.getSoundId())
        .withParameter ("libraryId", sound.getProperty ("libraryId").toString());
}

BuySoundDialog* BuySoundDialog::getCurrent()
{
    return currentDialog().get();
}

void BuySoundDialog::closeCurrent()
{
    if (auto* dialog = getCurrent())
        dialog->closeButtonPressed();
}

void BuySoundDialog::show (const MarlSound& sound, Done done)
{
    // Emptying the slot first ends the old checkout before the new one starts. With reset alone,
    // the new dialog and its web view would be built while the old one still existed.
    closeCurrent();
    currentDialog().reset (new BuySoundDialog (sound, std::move (done)));
}

BuySoundDialog::BuySoundDialog (const MarlSound& s, Done d)
    : juce::DocumentWindow ("Buy Sound", juce::Colour (0xff1e1f22), juce::DocumentWindow::closeButton),
      sound (s),
      done (std::move (d))
{
    const auto url = checkoutUrlFor (sound);
    webView = std::make_unique<HoltWebView> (url);
    webView->onCommand = [this] (const juce::String& command) { handleCommand (command); };
    webView->onPageLoaded = [this] (const juce::String&) { pageLoaded = true; };
    webView->onPageError = [this] (const juce::String& error) { pageFailedToLoad (error); };

    skipCheckbox.setClickingTogglesState (true);
    skipCheckbox.getProperties().set ("fontSize", 15.0);
    // Set without notification and before onClick is attached, so showing the saved choice does
    // not write it back to the options.
    skipCheckbox.setToggleState (Options::hideBuySoundPopup(), juce::dontSendNotification);
    skipCheckbox.onClick = [this] { Options::getInstance()->setHideBuySoundPopup (skipCheckbox.getToggleState()); };

    // The purchase, whichever way it resolved, ends the checkout.
    juce::Component::SafePointer<BuySoundDialog> self (this);
    resolution = PurchaseResolutions::getInstance().onSoundPurchaseResolved (sound.getSoundId(), [self] (MarlSound, bool purchased, int) {
        if (self == nullptr)
            return;
        // The purchase has its result now, so this keeps the destructor's call of end from
        // reporting another one.
        self->ended = true;
        if (self->pageFailed)
            return; // the error stays on screen until the user closes
        self->status.setText (purchased ? "Purchased." : "The purchase did not go through.", juce::dontSendNotification);
        // Deleted in a later message, because this callback belongs to resolution, a member of the
        // dialog. Another dialog may have taken the slot by then, hence the comparison.
        juce::MessageManager::callAsync ([self] { if (self != nullptr && self == getCurrent()) currentDialog().reset(); });
    });

    setUsingNativeTitleBar (true);
    setContentOwned (new Content (*this), true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    paintFirstFrameNow (*this);
    toFront (true);
    webView->goToURL (url.toString (true));
    // An error reply such as 404 or 500 can come with a page of its own and load normally, so the
    // status is checked apart from the web view. Codes below 400 change nothing.
    statusCheck = std::make_unique<PageStatusCheck> (url, [this] (int httpStatus) {
        if (httpStatus >= 400)
            pageFailedToLoad ("HTTP status " + juce::String (httpStatus));
    });
}

void BuySoundDialog::pageFailedToLoad (const juce::String& error)
{
    if (pageFailed)
        return;
    pageFailed = true;
    status.setText ("The checkout page could not be loaded.", juce::dontSendNotification);
    MarlLogger::getInstance().logError ("BuySoundDialog:", "checkout page failed: " + error);
    // pageFailed has to be set before this call: done can resolve the purchase and so run the
    // resolution callback, which leaves the window open only if it sees the flag.
    end (false, -1);
}

// The order matters. The subscription goes first, so that a resolution caused by end does not
// reach a dialog being destroyed, and the content goes before the web view it has as a child.
BuySoundDialog::~BuySoundDialog()
{
    // The web engine's process goes with the view.
    resolution.reset();
    statusCheck.reset();
    clearContentComponent();
    webView.reset();
    end (false, -1);
}

void BuySoundDialog::handleCommand (const juce::String& command)
{
    if (command == "buy")
    {
        status.setText ("Purchasing...", juce::dontSendNotification);
        // The dialog stays open during the request and learns the result through resolution, not
        // through done.
        BuySoundController::getInstance().purchaseSound (sound);
    }
    else if (command == "cancel")
    {
        closeButtonPressed();
    }
    else
    {
        MarlLogger::getInstance().logWarning ("BuySoundDialog:", "unknown command of the checkout page: " + command);
    }
}

void BuySoundDialog::end (bool purchased, int credits)
{
    if (ended)
        return;
    ended = true;
    // ended is set and done moved out before the call, so a call that leads back here returns at
    // once. An empty done is skipped.
    if (auto call = std::move (done))
        call (purchased, credits);
}

void BuySoundDialog::closeButtonPressed()
{
    // Deleting the dialog ends the checkout (once) and stops the web engine.
    if (this == getCurrent())
        currentDialog().reset();
}
