#pragma once

#include "AccountPopup.h"
#include "SettableHelpInfoClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The connection mark on the account icon: a round dot, in the "online"
    colour while the web API is reachable. The controller sets `online` from
    the connection tracker and repaints. */
class AccountNotification : public juce::Component
{
public:
    AccountNotification();
    void paint (juce::Graphics& g) override;

    bool online = false;
};

/** The round icon with the user's initials; a click runs onClicked. */
class AccountIcon : public juce::Component,
                    public SettableHelpInfoClient
{
public:
    AccountIcon();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The first character of the first word of a display name followed by
        that of the last word, upper-cased; words are split at every space,
        line feed, carriage return and tab, and an empty word gives nothing. */
    static juce::String initialsOf (const juce::String& displayName);

    std::function<void()> onClicked = [] {};
    juce::String initials;
    AccountNotification notification;
};

/** The account area of the main window: the icon, and the popup it opens. */
class AccountPanel : public juce::Component,
                     public SettableHelpInfoClient
{
public:
    explicit AccountPanel (AccountPopup::ArtworkFetcher fetchArtwork = {});

    /** Refreshes the icon and the popup from the signed-in account. */
    void updateAuthInfo();

    /** The kind of account the popup shows (see AccountPopup::accountKind)
        for an account as MarlAuth holds it, on the day of nowSeconds. */
    static int accountKindFor (const Auth::User& user, const Auth::Team& team, juce::int64 nowSeconds);

    void resized() override;

    AccountIcon icon;
    AccountPopup popup;
};
