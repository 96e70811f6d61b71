#pragma once

#include "AuthRecords.h"
#include "Checkbox.h"
#include "ColouredButton.h"
#include "ColouredLabel.h"
#include "MultilineLabel.h"
#include "OptionListener.h"
#include "PseudoModalPresenter.h"
#include "SettableHelpInfoClient.h"
#include "StandardControls.h"

#include <functional>
#include <memory>

class HoltApiClient;

/** The popup of the account area: name and e-mail, the subscription or team
    plan, the credit balance, links to the account pages, the auto-logout
    switch and the log-out button. Shown over the main window through its
    own presenter. */
class AccountPopup : public juce::Component,
                     public juce::Button::Listener,
                     public SettableHelpInfoClient,
                     public OptionListener
{
public:
    /** Asks for the picture at an address; the callback gets it (invalid
        when none arrived), on the message thread. */
    using ArtworkFetcher = std::function<void (const juce::String& url, std::function<void (juce::Image)> callback)>;

    /** Pictures through the web API client's artwork requests (and cache);
        the client must outlive the popup. */
    static ArtworkFetcher artworkFrom (HoltApiClient& client);

    /** A caption above a value, with an optional icon before the value. */
    class LabelBlock : public juce::Component
    {
    public:
        LabelBlock (const juce::String& caption, bool highlighted);

        /** Replaces the icon by the picture at the address, when one arrives;
            an empty address or no picture leaves the block without an icon. */
        void setIconUrl (const juce::String& url);

        /** Puts an icon component in place of the current one. */
        void setIconComponent (std::unique_ptr<juce::Component> newIcon);

        void resized() override;

        ColouredLabel captionLabel, valueLabel;
        std::unique_ptr<juce::Component> icon;
        const bool highlighted;
        ArtworkFetcher fetchArtwork;
    };

    explicit AccountPopup (ArtworkFetcher fetchArtwork = {});
    ~AccountPopup() override;

    /** Fills the parts from the signed-in account and shows or hides them. */
    void updateUI();

    /** Shows the popup with its top-right corner at (x, y + 4). */
    void show (int x, int y);

    /** The popup's height at its width of 260 for what is shown now. */
    int getIdealHeight() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void buttonClicked (juce::Button* button) override;
    void optionChanged (OptionBroadcaster* source, const juce::Identifier& key) override;

    /** 0: no team, no live subscription; 1: no team, live subscription;
        2: team restricted to owned libraries; 3: any other team. */
    int accountKind = 0;

    ColouredButton closeButton;
    MultilineLabel nameLabel;
    ColouredLabel emailLabel;
    StandardControls::CallToActionButton accountButton;
    LabelBlock subscriptionBlock { "Subscription:", false };
    LabelBlock planBlock { "Plan:", false };
    LabelBlock creditsBlock { "My Credits:", true };
    MultilineLabel teamNote;
    StandardControls::CallToActionButton creditsButton;
    juce::DrawablePath separator;
    Checkbox autoLogoutSwitch { "Auto-logout on shutdown" };
    ColouredButton logOutButton { "Log out" };
    PseudoModalPresenter presenter;

    static constexpr int popupWidth = 260;

private:
    int areaHeightFor (int contentWidth) const;
    static int linesOf (const MultilineLabel& label, int width);
    void closePopup();

    JUCE_DECLARE_NON_COPYABLE (AccountPopup)
};
