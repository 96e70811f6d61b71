#pragma once

#include "HoltWebView.h"
#include "PageStatusCheck.h"

#include <Checkbox.h>
#include <ColouredLabel.h>
#include <sound/MarlSound.h>
#include <sound/PurchaseResolutions.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The "Buy Sound" dialog: the checkout page of one sound in a web view and
    the check box that skips the dialog from then on. The page's "buy"
    command buys the sound through the purchase controller; "cancel" and
    closing the window end the checkout without a purchase; a page that does
    not load ends it too, with its error shown; so does an error status of
    the page's server, which the web view shows as a page. The dialog closes itself once
    the purchase resolved.

    One at a time: a checkout of another sound replaces it (ending the old
    one without a purchase). Message thread. */
class BuySoundDialog : public juce::DocumentWindow
{
public:
    using Done = std::function<void (bool purchased, int creditsRemaining)>;

    /** Opens the dialog for the sound; `done` is called exactly once. */
    static void show (const MarlSound& sound, Done done);
    /** The open dialog, or null. */
    static BuySoundDialog* getCurrent();
    /** Closes the open dialog, if any (as the close button does). */
    static void closeCurrent();

    /** The checkout page's address for the sound. */
    static juce::URL checkoutUrlFor (const MarlSound& sound);

    ~BuySoundDialog() override;

    void closeButtonPressed() override;

    HoltWebView* getWebView() const noexcept { return webView.get(); }
    const MarlSound& getSound() const noexcept { return sound; }
    juce::String getStatusText() const { return status.getText(); }
    bool hasPageLoaded() const noexcept { return pageLoaded; }

    Checkbox skipCheckbox { "Don't show this again" };

private:
    BuySoundDialog (const MarlSound& sound, Done done);

    void handleCommand (const juce::String& command);
    void end (bool purchased, int credits);
    void pageFailedToLoad (const juce::String& error);

    class Content;
    MarlSound sound;
    Done done;
    std::unique_ptr<HoltWebView> webView;
    std::unique_ptr<PageStatusCheck> statusCheck;
    ColouredLabel status { {}, 0x2000005 };
    std::unique_ptr<PurchaseResolutions::Listener> resolution;
    bool ended = false;
    bool pageLoaded = false;
    bool pageFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuySoundDialog)
};
