#include "LicenseInfoPanel.h"

#include "BuySoundController.h"

#include <DatabaseFieldNames.h>
#include <DesktopLauncher.h>
#include <HoltApiClient.h>

namespace
{
constexpr int margin = 8;
} // namespace

//==============================================================================
LicenseInfoPanel::LicenseProvidedContent::LicenseProvidedContent()
{
    addAndMakeVisible (caption);
    addAndMakeVisible (provider);
    provider.setJustificationType (juce::Justification::centredRight);
}

void LicenseInfoPanel::LicenseProvidedContent::resized()
{
    auto area = getLocalBounds().reduced (margin, 0);
    caption.setBounds (area.removeFromLeft (area.getWidth() / 2));
    provider.setBounds (area);
}

//==============================================================================
LicenseInfoPanel::SubscriptionCell::SubscriptionCell (const CollectionInfo& l)
    : library (l), name (l.name(), 0x2000005)
{
    addAndMakeVisible (icon);
    addAndMakeVisible (name);
    addAndMakeVisible (learnMore);
    learnMore.setTooltip ("Open In Website");
    learnMore.onClick = [this] { DesktopLauncher::openLink (library.url()); };
    learnMore.setVisible (DesktopLauncher::isOpenableLink (library.url()));
}

void LicenseInfoPanel::SubscriptionCell::resized()
{
    auto area = getLocalBounds().reduced (margin, 5);
    icon.setBounds (area.removeFromLeft (20).withSizeKeepingCentre (20, 20));
    area.removeFromLeft (6);
    if (learnMore.isVisible())
        learnMore.setBounds (area.removeFromRight (90));
    name.setBounds (area);
}

//==============================================================================
LicenseInfoPanel::AvailabilityContent::AvailabilityContent()
{
    addChildComponent (buyButton);
    addChildComponent (websiteButton);
    addChildComponent (subscriptionLabel);
    buyButton.setTooltip ("Buy Sound");
    websiteButton.setTooltip ("Open In Website");
}

void LicenseInfoPanel::AvailabilityContent::resized()
{
    auto area = getLocalBounds();
    if (buyButton.isVisible())
        buyButton.setBounds (area.removeFromTop (buyButtonHeight).reduced (margin, 4));
    if (websiteButton.isVisible())
        websiteButton.setBounds (area.removeFromTop (websiteButtonHeight).reduced (margin, 6));
    if (subscriptionLabel.isVisible())
        subscriptionLabel.setBounds (area.removeFromTop (subscriptionLabelHeight).reduced (margin, 0));
    for (auto* cell : cells)
        if (cell->isVisible())
            cell->setBounds (area.removeFromTop (subscriptionCellHeight));
}

//==============================================================================
LicenseInfoPanel::LicenseInfoPanel (Host& h, std::function<void()> layoutChanged)
    : host (h), onLayoutChanged (std::move (layoutChanged))
{
    addChildComponent (licenseProvided);
    addChildComponent (availability);

    availability.buyButton.onClick = [this]
    {
        if (hasSound)
            BuySoundController::getInstance().buySound (sound);
    };
    availability.websiteButton.onClick = [this]
    {
        if (hasSound)
            DesktopLauncher::openLink (sound.getProperty (metadata::url).toString());
    };
}

LicenseInfoPanel::~LicenseInfoPanel() = default;

void LicenseInfoPanel::setSound (MarlSound* newSound)
{
    hasSound = newSound != nullptr && newSound->isCloudSound();
    sound = hasSound ? *newSound : MarlSound();
    boughtAsSingleSound = hasSound && (bool) sound.getProperty (metadata::isSingleSoundEntitlement);
    soundInfoGuard.reset();
    purchaseSubscription.reset();

    if (hasSound)
    {
        // A purchase of the shown sound makes it licensed.
        juce::WeakReference<LicenseInfoPanel> self (this);
        purchaseSubscription = BuySoundController::getInstance().onSoundPurchaseResolved (
            sound.getSoundId(), [self] (const MarlSound&, bool purchased, int)
            {
                if (self != nullptr && purchased)
                {
                    self->boughtAsSingleSound = true;
                    self->updateUI();
                }
            });
        requestSoundInfo();
    }
    updateUI();
}

void LicenseInfoPanel::requestSoundInfo()
{
    auto* client = host.getApiClient();
    if (client == nullptr)
        return;

    // Only the latest request may answer; the web API says whether the user
    // bought this sound on its own.
    juce::WeakReference<LicenseInfoPanel> self (this);
    const auto soundId = sound.getSoundId();
    soundInfoGuard = client->getFullSoundInfo (sound, [self, soundId] (MarlSound info, int, int, juce::String, HOLT::APIClient::ResponseStatus)
    {
        if (self == nullptr || ! self->hasSound || self->sound.getSoundId() != soundId || info.getMetadataTree().getNumProperties() == 0)
            return;
        self->boughtAsSingleSound = (bool) info.getProperty (metadata::isSingleSoundEntitlement);
        self->updateUI();
    });
}

bool LicenseInfoPanel::userHoldsLicence() const
{
    return hasSound && (boughtAsSingleSound || sound.isOwnedSound());
}

juce::Array<CollectionInfo> LicenseInfoPanel::subscriptionsIncludingSound()
{
    juce::Array<CollectionInfo> found;
    const auto libraryId = sound.getProperty (metadata::libraryId).toString();
    const auto contained = sound.getProperty (metadata::containedInLibraries);
    for (const auto& library : host.getCloudLibraries())
    {
        if (! library.isSubscriptionProduct())
            continue;
        bool includes = library.collectionId() == libraryId;
        if (auto* list = contained.getArray())
            for (const auto& id : *list)
                includes = includes || id.toString() == library.collectionId();
        if (includes)
            found.add (library);
    }
    return found;
}

void LicenseInfoPanel::updateUI()
{
    const bool licensed = userHoldsLicence();
    licenseProvided.setVisible (hasSound && licensed);
    if (licensed)
        licenseProvided.provider.setText (boughtAsSingleSound ? juce::String ("Single Sound Purchase")
                                                              : sound.getProperty (metadata::library).toString(),
                                          juce::dontSendNotification);

    const bool offer = hasSound && ! licensed;
    availability.setVisible (offer);
    availability.buyButton.setVisible (offer && sound.isPurchasable());
    availability.websiteButton.setVisible (offer && DesktopLauncher::isOpenableLink (sound.getProperty (metadata::url).toString()));

    availability.cells.clear();
    const auto subscriptions = offer ? subscriptionsIncludingSound() : juce::Array<CollectionInfo>();
    availability.subscriptionLabel.setVisible (! subscriptions.isEmpty());
    auto* client = host.getApiClient();
    for (const auto& library : subscriptions)
    {
        auto* cell = availability.cells.add (new SubscriptionCell (library));
        availability.addAndMakeVisible (cell);
        if (client != nullptr && library.iconUrl().isNotEmpty())
        {
            juce::Component::SafePointer<SubscriptionCell> safe (cell);
            const auto address = library.iconUrl();
            cell->artworkGuard = client->getScaledArtwork (address, 40, 40, [safe, address] (juce::Image image, juce::String, HOLT::APIClient::ResponseStatus)
            {
                if (safe != nullptr && image.isValid())
                    safe->icon.setImage (image, address);
            });
        }
    }

    resized();
    const auto height = getNeededHeight();
    if (height != lastHeight)
    {
        lastHeight = height;
        if (onLayoutChanged != nullptr)
            onLayoutChanged();
    }
}

int LicenseInfoPanel::getNeededHeight() const
{
    int height = licenseProvided.isVisible() ? licenseProvidedHeight : 0;
    if (availability.isVisible())
    {
        height += availability.buyButton.isVisible() ? buyButtonHeight : 0;
        height += availability.websiteButton.isVisible() ? websiteButtonHeight : 0;
        height += availability.subscriptionLabel.isVisible() ? subscriptionLabelHeight : 0;
        for (auto* cell : availability.cells)
            height += cell->isVisible() ? subscriptionCellHeight : 0;
    }
    return height;
}

void LicenseInfoPanel::resized()
{
    auto area = getLocalBounds();
    if (licenseProvided.isVisible())
        licenseProvided.setBounds (area.removeFromTop (licenseProvidedHeight));
    if (availability.isVisible())
        availability.setBounds (area);
}
