#pragma once

#include <CollectionCount.h>
#include <ColouredLabel.h>
#include <StandardControls.h>
#include <collections/CollectionInfo.h>
#include <sound/MarlSound.h>
#include <sound/PurchaseResolutions.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class HoltApiClient;

/** The licence of the cloud sound selected in the inspector: who licenses it
    to the user, and, while the user holds no licence, the ways to get one
    (buy it with credits, open it on the web site, the subscriptions that
    include it).

    Its height follows what it shows (getNeededHeight); whenever that changes
    it calls the layout callback it was given (the inspector's resized).
    Message thread. */
class LicenseInfoPanel : public juce::Component
{
public:
    /** What the panel needs of the application controller. */
    struct Host
    {
        virtual ~Host() = default;
        /** The cloud libraries of the web API's library list. */
        virtual juce::Array<CollectionInfo> getCloudLibraries() = 0;
        /** The web API client for sound information and artwork; may be null. */
        virtual HoltApiClient* getApiClient() = 0;
    };

    /** "Licence provided by ..." while the user holds a licence. */
    class LicenseProvidedContent : public juce::Component
    {
    public:
        LicenseProvidedContent();
        void resized() override;
        ColouredLabel caption { "LICENSE PROVIDED BY", 0x2000006 };
        ColouredLabel provider { {}, 0x2000005 };
    };

    /** One subscription that includes the sound: its icon, its name and a
        link to learn more about it. A click anywhere on the cell opens the
        link too; resting the pointer on it shows the subscription's pop-up. */
    class SubscriptionCell : public juce::Component
    {
    public:
        explicit SubscriptionCell (const CollectionInfo& library);
        void resized() override;
        const CollectionInfo library;
        /** The library's downloaded picture, as the collections panel shows it. */
        CustomCollectionIcon icon { false };
        ColouredLabel name;
        StandardControls::FlatButton learnMore { "LEARN MORE" };
        std::shared_ptr<void> artworkGuard;
        std::unique_ptr<juce::MouseListener> clickListener;
        std::unique_ptr<juce::MouseListener> hoverListener;
    };

    /** What a subscription offers, beside its cell while the pointer rests
        there: its name and description. It takes no clicks. */
    class SubscriptionPopup : public juce::Component
    {
    public:
        SubscriptionPopup();
        /** Fills in the library and takes the height its texts need. */
        void showLibrary (const CollectionInfo& library);
        void paint (juce::Graphics& g) override;
        void resized() override;
        ColouredLabel title { {}, 0x2000005 };
        ColouredLabel description { {}, 0x2000006 };
        static constexpr int width = 240;
    };

    /** The ways to a licence while the user holds none. */
    class AvailabilityContent : public juce::Component
    {
    public:
        AvailabilityContent();
        void resized() override;
        StandardControls::CallToActionButton buyButton { StandardControls::CallToActionButton::Medium,
                                                         StandardControls::CallToActionButton::Primary, "BUY SOUND" };
        StandardControls::CallToActionButton websiteButton { StandardControls::CallToActionButton::Medium,
                                                             StandardControls::CallToActionButton::Secondary, "OPEN IN WEBSITE" };
        ColouredLabel subscriptionLabel { "SUBSCRIPTION OPTIONS", 0x2000006 };
        juce::OwnedArray<SubscriptionCell> cells;
    };

    /** How long the pointer rests on a subscription cell before its pop-up
        shows. */
    static constexpr int hoverDelayMs = 250;

    LicenseInfoPanel (Host& host, std::function<void()> onLayoutChanged);
    ~LicenseInfoPanel() override;

    /** The sound whose licence is shown; null for no sound or several. */
    void setSound (MarlSound* sound);
    /** Shows the current sound's state again and lays the panel out. */
    void updateUI();

    /** 32 for the licence line, plus, for the availability part, 40 for the
        buy button, 44 for the web site button, 16 for the subscription label
        and 30 for each subscription cell, counting only what is visible. */
    int getNeededHeight() const;

    void resized() override;

    LicenseProvidedContent licenseProvided;
    AvailabilityContent availability;
    /** Shown in the panel's window, beside the cell it tells of; hidden
        when the pointer leaves that cell. */
    SubscriptionPopup subscriptionPopup;

    /** Opens a web page (the sound's, a subscription's); the desktop's
        browser by default. */
    std::function<void (const juce::String& link)> openLink;

    /** Heights of the parts, as the inspector's layout counts them. */
    static constexpr int licenseProvidedHeight = 32, buyButtonHeight = 40, websiteButtonHeight = 44,
                         subscriptionLabelHeight = 16, subscriptionCellHeight = 30;

private:
    bool userHoldsLicence() const;
    void showPopupFor (SubscriptionCell& cell);
    void openSubscription (const SubscriptionCell& cell);
    void hidePopup();
    void requestSoundInfo();
    juce::Array<CollectionInfo> subscriptionsIncludingSound();

    Host& host;
    std::function<void()> onLayoutChanged;
    MarlSound sound;
    bool hasSound = false;
    bool boughtAsSingleSound = false;
    int lastHeight = -1;
    std::shared_ptr<void> soundInfoGuard;
    std::unique_ptr<PurchaseResolutions::Listener> purchaseSubscription;
    std::unique_ptr<juce::Button::Listener> buyListener, websiteListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LicenseInfoPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LicenseInfoPanel)
};
