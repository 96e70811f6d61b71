#pragma once

#include "ListenerRegistrations.h"
#include "MessageDialog.h"

#include <functional>

class UpdateChecker;

/** What the user sees when a version check ends: "Update available!" with
    an "Update" button that opens the product's download page, or, for a
    check the user asked for, "No update available" with the running version
    in the dimmed text colour. An automatic check without an update, and an
    update while the dialog shows something else, show nothing. Uses the
    controller's message dialog; message thread only. */
class UpdateNotices : private juce::ChangeListener
{
public:
    /** `colourOf` gives the controller's colour for a colour id. */
    UpdateNotices (MessageDialog& dialog, std::function<juce::Colour (int colourId)> colourOf);

    /** Follows the end of the checker's checks until this goes; the checker
        must outlive it. */
    void listenTo (UpdateChecker& checker);

    /** The end of a check, with the checker's two flags. */
    void checkFinished (bool updateAvailable, bool userInitiated);

    /** "You are already using ... Harkwell.\n" in the text colour, then "v"
        and the version in the dimmed colour, both 14 high. */
    static juce::AttributedString noUpdateMessage (const juce::String& version, juce::Colour text, juce::Colour dimmed);

    /** Opens a web page; the desktop launcher (no shell) unless a test
        answers it. */
    std::function<void (const juce::String& link)> openLink;

    static constexpr int textColourId = 0x2000005;
    static constexpr int dimmedTextColourId = 0x2000006;

private:
    MessageDialog& dialog;
    std::function<juce::Colour (int)> colourOf;
    UpdateChecker* checker = nullptr;
    ListenerRegistrations registrations;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE (UpdateNotices)
};
