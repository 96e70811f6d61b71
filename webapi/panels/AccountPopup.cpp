/*
 * Shows the signed-in account as a column of rows, with buttons for the account page, credits and
 * logging out, and a switch for automatic logout. updateUI reads MarlAuth and uses accountKind to
 * decide which rows are visible. Both areaHeightFor and resized then work from that visibility, so
 * the kind must be set before updateUI, and updateUI must run before the popup is sized. Pictures
 * come through a fetcher function and may arrive after the block that asked for them has gone.
 */
#include "AccountPopup.h"

#include "Fonts.h"
#include "HelpInfoText.h"
#include "HoltApiClient.h"
#include "Icon.h"
#include "MarlAuth.h"
#include "MessageDialog.h"
#include "Options.h"

#include <algorithm>

namespace
{
constexpr const char* externalLinkIcon = "icons/External_Link_Icon.svg";

void plainLabel (ColouredLabel& label, const juce::Font& font)
{
    label.setFont (font);
    label.setBorderSize ({});
    // A minimum scale of 1 keeps long text from being squeezed narrower to fit.
    label.setMinimumHorizontalScale (1.0f);
    label.setJustificationType (juce::Justification::centredLeft);
}
} // namespace

//==============================================================================
AccountPopup::LabelBlock::LabelBlock (const juce::String& caption, bool isHighlighted)
    : captionLabel (caption, 0x2000057),
      valueLabel ({}, isHighlighted ? 0x2000200 : 0x2000126),
      highlighted (isHighlighted)
{
    plainLabel (captionLabel, Fonts::baseLight().withHeight (13.0f));
    plainLabel (valueLabel, isHighlighted ? Fonts::baseMedium().withHeight (14.0f) : Fonts::baseLight().withHeight (13.0f));
    addAndMakeVisible (captionLabel);
    addAndMakeVisible (valueLabel);

    if (highlighted)
        setIconComponent (std::make_unique<Icon> ("icons/Credits_Icon.svg", 0x2000200));
}

// Takes ownership of the new icon. The old one leaves the child list before the assignment
// destroys it, and a null icon gives the value label the full width.
void AccountPopup::LabelBlock::setIconComponent (std::unique_ptr<juce::Component> newIcon)
{
    if (icon != nullptr)
        removeChildComponent (icon.get());
    icon = std::move (newIcon);
    if (icon != nullptr)
        addAndMakeVisible (*icon);
    resized();
}

void AccountPopup::LabelBlock::setIconUrl (const juce::String& url)
{
    // Clears the old picture first, so an empty address or a failed fetch leaves no icon instead
    // of the previous account's.
    setIconComponent (nullptr);
    if (url.isEmpty() || fetchArtwork == nullptr)
        return;

    // The picture may arrive after this block is deleted; the SafePointer then reads as null and
    // the picture is dropped.
    juce::Component::SafePointer<LabelBlock> block (this);
    fetchArtwork (url, [block] (juce::Image picture) {
        if (block == nullptr || ! picture.isValid())
            return;
        auto image = std::make_unique<juce::ImageComponent>();
        image->setImage (picture, juce::RectanglePlacement::centred);
        block->setIconComponent (std::move (image));
    });
}

void AccountPopup::LabelBlock::resized()
{
    const int W = getWidth(), H = getHeight();
    const int c = std::min (H, 24);
    const int r = H - c;
    captionLabel.setBounds (0, 0, W, c);

    if (icon == nullptr)
    {
        valueLabel.setBounds (0, c, W, r);
        return;
    }

    // For a block of 300 by 48 the caption takes 24 and 24 remain: the highlighted icon is 26 by
    // 14 at (-3, 29), a plain one 20 by 20 at (0, 26). The value label starts at x = 26 with a
    // width of 274. The min and max calls keep sizes from going negative in a very small block.
    const int i = std::min (W, 20);
    if (highlighted)
        icon->setBounds (-3, c + 5, std::max (0, i + 6), std::max (0, r - 10));
    else
        icon->setBounds (0, c + 2, std::max (0, i), std::max (0, r - 4));

    const int x = i + std::min (W - i, 6);
    valueLabel.setBounds (x, c, W - x, r);
}

AccountPopup::ArtworkFetcher AccountPopup::artworkFrom (HoltApiClient& client)
{
    // The client is captured by reference, so it must outlive the returned function and every
    // popup that holds it.
    return [&client] (const juce::String& url, std::function<void (juce::Image)> done) {
        const auto* job = client.getArtwork (url, [done] (juce::Image picture, juce::String, HOLT::APIClient::ResponseStatus) {
            // The receiver builds and adds components, which belongs on the message thread. A
            // reply on another thread is therefore posted there. The status is not passed on, so
            // receivers judge by whether the picture is valid.
            if (juce::MessageManager::existsAndIsCurrentThread())
                done (picture);
            else
                juce::MessageManager::callAsync ([done, picture] { done (picture); });
        });
        juce::ignoreUnused (job);
    };
}

//==============================================================================
AccountPopup::AccountPopup (ArtworkFetcher fetchArtwork)
    : accountButton (StandardControls::CallToActionButton::Small, StandardControls::CallToActionButton::Secondary,
                     "OPEN MY ACCOUNT", externalLinkIcon),
      creditsButton (StandardControls::CallToActionButton::Small, StandardControls::CallToActionButton::Primary,
                     "ADD CREDITS", externalLinkIcon)
{
    helpId = HelpInfoText::AccountPanel::AccountPanelId;
    title = HelpInfoText::AccountPanel::AccountPanelTitle;
    description = HelpInfoText::AccountPanel::AccountPanelDescription;

    closeButton.setButtonIcon ("icons/Window_Close_Icon.svg", true);
    closeButton.setButtonIconHeight (16, ColouredButton::All);

    nameLabel.font = Fonts::baseRegular().withHeight (20.0f);
    nameLabel.overrideColour (0x2000003);
    nameLabel.maximumLines = 2;

    plainLabel (emailLabel, Fonts::baseLight().withHeight (13.0f));

    teamNote.text = "Please contact your team admin or account manager for changes to your plan.";
    teamNote.font = Fonts::baseLight().withHeight (13.0f);
    teamNote.overrideColour (0x2000005);
    teamNote.justification = juce::Justification::centredLeft;
    teamNote.maximumLines = 2;

    separator.setFill (juce::Colours::darkgrey);

    logOutButton.setButtonIcon ("icons/Logout_Icon.svg", false);
    logOutButton.setButtonIconHeight (12, ColouredButton::All);
    logOutButton.setButtonType ("AccountPopupFlatButton");
    logOutButton.setIconJustification (juce::Justification::centredLeft);
    logOutButton.setTextJustification (juce::Justification::centredLeft, true);
    logOutButton.setTextXOffset (6);
    logOutButton.overrideBackgroundColour (0x2000042, ColouredButton::All);
    logOutButton.overrideContentColour (0x2000057, ColouredButton::All);
    logOutButton.setToggleState (true, juce::dontSendNotification);

    // Has to be in place before updateUI below, because setIconUrl gives up when there is no
    // fetcher.
    subscriptionBlock.fetchArtwork = std::move (fetchArtwork);

    for (auto* child : std::initializer_list<juce::Component*> { &closeButton, &nameLabel, &emailLabel, &accountButton,
                                                                 &subscriptionBlock, &planBlock, &creditsBlock, &teamNote,
                                                                 &creditsButton, &separator, &autoLogoutSwitch, &logOutButton })
        addAndMakeVisible (child);

    for (auto* button : std::initializer_list<juce::Button*> { &closeButton, &accountButton, &creditsButton, &autoLogoutSwitch, &logOutButton })
        button->addListener (this);

    lookAndFeelChanged();
    Options::getInstance()->addOptionListener (this);
    // Sets the row visibility and name text that getIdealHeight measures, so it comes before
    // setSize.
    updateUI();
    setSize (popupWidth, getIdealHeight());
}

AccountPopup::~AccountPopup()
{
    // Avoids creating the options object anew if it has already gone when the popup is destroyed,
    // as can happen at shutdown.
    if (auto* options = Options::getInstanceWithoutCreating())
        options->removeOptionListener (this);
}

void AccountPopup::lookAndFeelChanged()
{
    // The colour is stored in the switch as a fixed value, so it has to be looked up again
    // whenever the look and feel changes.
    autoLogoutSwitch.setColour (0x2000047, findColour (0x2000057));
}

void AccountPopup::updateUI()
{
    auto& auth = *MarlAuth::getInstance();
    const auto user = auth.getUser();
    const auto team = auth.getTeam();
    // Kinds 2 and 3 are teams: they show the team name, the plan row and the note. Kind 1 adds the
    // subscription row. Credits show for every kind but 2, and the button to add credits only for
    // 0 and 1.
    const bool isTeam = accountKind == 2 || accountKind == 3;

    nameLabel.text = isTeam ? team.name : user.displayName;
    nameLabel.repaint();
    emailLabel.setText (user.email, juce::dontSendNotification);

    subscriptionBlock.setVisible (accountKind == 1);
    if (accountKind == 1)
    {
        subscriptionBlock.valueLabel.setText (user.subscription.name, juce::dontSendNotification);
        subscriptionBlock.setIconUrl (user.subscription.iconUrl);
        subscriptionBlock.resized();
    }

    planBlock.setVisible (isTeam);
    if (isTeam)
        planBlock.valueLabel.setText ("HOLT Teams", juce::dontSendNotification);

    // A negative balance is shown as "Unlimited", while 0 is shown as a number. For kind 2 the
    // text is left alone, since the row is hidden.
    if (accountKind != 2)
        creditsBlock.valueLabel.setText (user.creditsRemaining < 0 ? juce::String ("Unlimited") : juce::String (user.creditsRemaining),
                                         juce::dontSendNotification);

    creditsBlock.setVisible (accountKind != 2);
    creditsButton.setVisible (accountKind == 0 || accountKind == 1);
    teamNote.setVisible (isTeam);

    autoLogoutSwitch.setToggleState (Options::autoLogoutOnShutdown(), juce::dontSendNotification);
    // Moves the rows to match the new visibility but keeps the popup's size; show() works out the
    // height afresh.
    resized();
}

int AccountPopup::linesOf (const MultilineLabel& label, int width)
{
    const auto fontHeight = label.font.getHeight();
    if (fontHeight <= 0.0f)
        return 0;
    // Line count from the preferred height, rounded down: a height of 40 with a 20-pixel font
    // gives 2. The check above avoids dividing by zero.
    return (int) ((float) label.getPreferedHeightForContent (width) / fontHeight);
}

int AccountPopup::areaHeightFor (int contentWidth) const
{
    // Must match the rows and gaps in resized(). Besides the name lines these are 10 after the
    // name, then 29, 34, 34, 34 and 24 for email, account button, separator, switch and logout:
    // 165, which is 52 + 113. A one-line name with account kind 0 gives 165 + 24 + 58 + 34 = 281.
    int height = 52 + linesOf (nameLabel, contentWidth) * 24 + 113;
    for (auto* block : { &subscriptionBlock, &planBlock, &creditsBlock })
        if (block->isVisible())
            height += 58;
    if (teamNote.isVisible())
        height += linesOf (teamNote, contentWidth) * 24 + 10;
    if (creditsButton.isVisible())
        height += 34;
    return height;
}

int AccountPopup::getIdealHeight() const
{
    // The 40 is the margin of 20 on each side, taken off the width before measuring and added back
    // to the height.
    return areaHeightFor (popupWidth - 40) + 40;
}

void AccountPopup::resized()
{
    const int cw = getWidth() - 40;
    closeButton.setBounds (getWidth() - 28, 10, 16, 16);

    juce::Rectangle<int> area (20, 20, cw, areaHeightFor (cw));
    // Cuts the next row off the top of the area, then the gap below it. The order of the calls is
    // therefore the order on screen, and a hidden row that is skipped leaves no hole.
    auto row = [&area] (int height, int gap) {
        auto r = area.removeFromTop (height);
        area.removeFromTop (gap);
        return r;
    };

    nameLabel.setBounds (row (linesOf (nameLabel, cw) * 24, 10));
    emailLabel.setBounds (row (24, 5));
    accountButton.setBounds (row (24, 10));
    for (auto* block : { &subscriptionBlock, &planBlock, &creditsBlock })
        if (block->isVisible())
            block->setBounds (row (48, 10));
    if (teamNote.isVisible())
        teamNote.setBounds (row (linesOf (teamNote, cw) * 24, 10));
    if (creditsButton.isVisible())
        creditsButton.setBounds (row (24, 10));

    const auto separatorRow = row (24, 10);
    juce::Path line;
    line.addRectangle ((float) separatorRow.getX(), (float) separatorRow.getCentreY(), (float) separatorRow.getWidth(), 1.0f);
    separator.setPath (line);

    const auto switchRow = row (24, 10);
    // Centres the switch, 12 high, in its row of 24.
    autoLogoutSwitch.setBounds (switchRow.getX(), switchRow.getY() + 6, switchRow.getWidth(), 12);
    logOutButton.setBounds (row (24, 0));
}

void AccountPopup::paint (juce::Graphics& g)
{
    // A look and feel without the message dialog methods draws no background here.
    if (auto* look = dynamic_cast<MessageDialog::LookAndFeelMethods*> (&getLookAndFeel()))
        look->drawMessageDialogBackground (g, getWidth(), getHeight(), findColour (0x2000149), findColour (0x2000150));
}

void AccountPopup::show (int x, int y)
{
    // The height is measured again because the rows may have changed since the last showing. x is
    // the right edge to align with, so the popup extends to the left of it and starts 4 pixels
    // below y.
    setSize (popupWidth, getIdealHeight());
    presenter.showTopLevel (this, juce::Rectangle<int> (x - popupWidth, y + 4, popupWidth, getHeight()), false);
}

void AccountPopup::closePopup()
{
    presenter.hide();
    presenter.finishHiding();
    // Runs last, once the presenter has finished hiding.
    if (presenter.onHide)
        presenter.onHide();
}

void AccountPopup::buttonClicked (juce::Button* button)
{
    if (button == &autoLogoutSwitch)
    {
        // Returns early so that flipping the switch leaves the popup open; the other buttons go on
        // to close it.
        Options::getInstance()->writeBoolOption (Options::optionAutoLogoutOnShutdown, autoLogoutSwitch.getToggleState());
        return;
    }

    auto& auth = *MarlAuth::getInstance();
    if (button == &accountButton)
        auth.launchUrlInBrowser (auth.getRoutes().accountDashboardUrl);
    else if (button == &creditsButton)
        auth.launchUrlInBrowser (auth.getRoutes().creditsUrl);
    else if (button == &logOutButton)
        auth.logOut (false);

    // The close button matches none of the branches above and simply ends up here.
    closePopup();
}

void AccountPopup::optionChanged (OptionBroadcaster*, const juce::Identifier& key)
{
    // Follows changes made elsewhere. Without dontSendNotification the switch could report a click
    // and write the option back.
    if (key == Options::optionAutoLogoutOnShutdown)
        autoLogoutSwitch.setToggleState (Options::autoLogoutOnShutdown(), juce::dontSendNotification);
}
