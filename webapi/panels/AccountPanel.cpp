/*
 * Draws the account icon with its initials and connection dot, and opens the account popup on a
 * click. updateAuthInfo carries the signed-in user and team from MarlAuth into both, and has to be
 * called again after the account changes. The kind of account is worked out here and handed to the
 * popup, which chooses its rows by it.
 */
#include "AccountPanel.h"

#include "Fonts.h"
#include "HelpInfoText.h"
#include "MarlAuth.h"

#include <cmath>

namespace
{
void setAccountHelp (SettableHelpInfoClient& client)
{
    client.helpId = HelpInfoText::AccountPanel::AccountPanelId;
    client.title = HelpInfoText::AccountPanel::AccountPanelTitle;
    client.description = HelpInfoText::AccountPanel::AccountPanelDescription;
}
} // namespace

//==============================================================================
AccountNotification::AccountNotification()
{
    // Lets clicks on the dot fall through to the icon beneath it.
    setInterceptsMouseClicks (false, false);
}

void AccountNotification::paint (juce::Graphics& g)
{
    g.setColour (findColour (online ? 0x2000110 : 0x2000123));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), (float) getWidth() / 2.0f);
}

//==============================================================================
AccountIcon::AccountIcon()
{
    setAccountHelp (*this);
    addAndMakeVisible (notification);
}

juce::String AccountIcon::initialsOf (const juce::String& displayName)
{
    // Every separator ends a word, so two in a row give an empty word and a
    // separator at either end an empty first or last word.
    juce::StringArray words;
    juce::String word;
    for (auto c : displayName)
    {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
        {
            words.add (word);
            word.clear();
        }
        else
        {
            word += juce::String::charToString (c);
        }
    }
    // Added even when empty, so the list has at least one entry and the last-word lookup below
    // stays in range.
    words.add (word);

    if (displayName.isEmpty())
        return {};

    // "Ada Lovelace" gives "AL". A single word is both first and last, so "Ada" gives "AA", while
    // "Ada " with a trailing space gives "A".
    auto first = words[0].substring (0, 1);
    auto last = words[words.size() - 1].substring (0, 1);
    return (first + last).toUpperCase();
}

void AccountIcon::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
    g.fillRoundedRectangle (bounds, bounds.getHeight() / 2.0f);

    if (initials.isNotEmpty())
    {
        g.setFont (Fonts::baseRegular().withHeight (16.0f));
        g.setColour (findColour (0x2000004));
        g.drawText (initials.toUpperCase(), getLocalBounds(), juce::Justification::centred, true);
    }
}

void AccountIcon::resized()
{
    // A quarter of the width: an icon 32 wide gets a dot of 8 at x = 23, one pixel in from the top
    // and right edges.
    const int s = (int) (getWidth() * 0.25);
    notification.setBounds (getWidth() - s - 1, 1, s, s);
}

void AccountIcon::mouseUp (const juce::MouseEvent&)
{
    if (onClicked)
        onClicked();
}

//==============================================================================
AccountPanel::AccountPanel (AccountPopup::ArtworkFetcher fetchArtwork)
    : popup (std::move (fetchArtwork))
{
    setAccountHelp (*this);
    addAndMakeVisible (icon);
    icon.onClicked = [this] {
        const auto bounds = getBoundsInParent();
        popup.show (bounds.getRight(), bounds.getBottom());
    };
}

int AccountPanel::accountKindFor (const Auth::User& user, const Auth::Team& team, juce::int64 nowSeconds)
{
    // Team membership is decided first, so a team member's own subscription is not looked at.
    if (team.id.isNotEmpty())
        return team.isRestrictedToOwnedLibraries ? 2 : 3;

    // A subscription counts until two days after its expiry, from the start
    // of the current day.
    const auto expiry = user.subscription.expirationTime;
    const auto startOfToday = nowSeconds - (nowSeconds % 86400);
    // With an expiry of 1000000 the limit is 1172800: the day starting at 1123200 still counts,
    // the next one at 1209600 does not. An expiry of 0 or less means no subscription.
    return expiry >= 1 && startOfToday < expiry + 172800 ? 1 : 0;
}

void AccountPanel::updateAuthInfo()
{
    auto& auth = *MarlAuth::getInstance();
    const auto user = auth.getUser();
    const auto team = auth.getTeam();

    icon.initials = AccountIcon::initialsOf (user.displayName);
    icon.repaint();

    // Must be set before updateUI, which picks the visible rows from it. The clock gives
    // milliseconds, and accountKindFor expects seconds.
    popup.accountKind = accountKindFor (user, team, juce::Time::currentTimeMillis() / 1000);
    popup.updateUI();
}

void AccountPanel::resized()
{
    // floor rounds downwards even when the panel is smaller than the icon: a width of 31 gives x =
    // -1, where a plain cast would give 0.
    icon.setBounds ((int) std::floor ((getWidth() - 32) * 0.5), (int) std::floor ((getHeight() - 32) * 0.5), 32, 32);
}
