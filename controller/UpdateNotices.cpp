/*
 * Turns the end of a version check into what the message dialog says. The checker's change message
 * carries no data, so the callback reads both flags from the checker itself and passes them to
 * checkFinished, which picks the offer, the plain answer or silence. The link opener and the
 * colour lookup are plain functions, so nothing here depends on a browser or on the component that
 * owns the colours.
 */
#include "UpdateNotices.h"

#include "ApiConstants.h"
#include "UpdateChecker.h"
#include "DesktopLauncher.h"
#include "VersionUtilities.h"

UpdateNotices::UpdateNotices (MessageDialog& d, std::function<juce::Colour (int)> colours)
    : openLink ([] (const juce::String& link) { DesktopLauncher::openLink (link); }), dialog (d), colourOf (std::move (colours))
{
}

void UpdateNotices::listenTo (UpdateChecker& c)
{
    // Set before registering, because the callback reads the flags through this pointer and
    // ignores its source argument.
    checker = &c;
    registrations.changes (c.changes, this);
}

void UpdateNotices::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (checker != nullptr)
        checkFinished (checker->updateAvailable, checker->userInitiated);
}

juce::AttributedString UpdateNotices::noUpdateMessage (const juce::String& version, juce::Colour text, juce::Colour dimmed)
{
    juce::AttributedString message;
    message.setJustification (juce::Justification::left);
    message.setWordWrap (juce::AttributedString::byWord);
    message.append ("You are already using the latest and greatest version of Harkwell.\n", juce::Font (14.0f), text);
    message.append ("v" + version, juce::Font (14.0f), dimmed);
    return message;
}

void UpdateNotices::checkFinished (bool updateAvailable, bool userInitiated)
{
    if (updateAvailable)
    {
        // An offer never replaces what the dialog shows now.
        if (dialog.isShowing())
            return;
        MessageDialog::Options options;
        options.title = "Update available!";
        options.message = "A new version of Harkwell is available! Download now to get the latest features and improvements.";
        // The link is fetched and openLink is looked up when the button is pressed, so a function
        // assigned while the dialog is open is the one called.
        dialog.setupDialog (options.withCancelButton ("Cancel").withConfirmButton ("Update", [this] {
            openLink (HOLT::APIClient::Constants::downloadPageUrl.get());
        }));
        dialog.showAnimated (400, 183);
        return;
    }
    if (! userInitiated)
        return;

    // Unlike the offer, this answer does not look at isShowing: someone who asked for a check gets
    // a reply even while the dialog is up.
    MessageDialog::Options options;
    options.title = "No update available";
    dialog.setupDialog (options
                            .withAttributedMessage (noUpdateMessage (VersionUtilities::getVersionString(), colourOf (textColourId),
                                                                     colourOf (dimmedTextColourId)))
                            .withConfirmButton ("Got it"));
    dialog.showAnimated (400, 183);
}
