/*
 * Shows whether the user holds a licence for the selected cloud sound and, if not, the ways to get
 * one: buying it, visiting its website or subscribing to a library that includes it. setSound
 * copies the sound, subscribes to its purchase and, given a client, requests its full information;
 * both answers update boughtAsSingleSound and call updateUI. updateUI sets the visibility of the
 * parts, rebuilds the subscription cells and reports a changed height. Layout and getNeededHeight
 * read those visibility flags, so the flags must be set first.
 */
#include "LicenseInfoPanel.h"

#include "BuySoundController.h"

#include <DatabaseFieldNames.h>
#include <DesktopLauncher.h>
#include <HoltApiClient.h>
#include <LambdaListeners.h>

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
    // The width is read before removeFromLeft shrinks the area. Of 201 pixels inside the margins,
    // the caption gets 100 and the provider the remaining 101.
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
    // Must follow addAndMakeVisible, which would show the button again. While it is hidden,
    // resized leaves its 90 pixels to the name.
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
LicenseInfoPanel::SubscriptionPopup::SubscriptionPopup()
{
    // Mouse events pass through to whatever lies below, so the popup cannot take a click meant for
    // the window.
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    addAndMakeVisible (title);
    addAndMakeVisible (description);
    title.setFont (title.getFont().withHeight (15.0f).boldened());
    description.setJustificationType (juce::Justification::topLeft);
    setSize (width, 60);
}

void LicenseInfoPanel::SubscriptionPopup::showLibrary (const CollectionInfo& library)
{
    title.setText (library.name(), juce::dontSendNotification);
    const auto text = library.description().isNotEmpty() ? library.description()
                                                         : juce::String ("This subscription includes the sound.");
    description.setText (text, juce::dontSendNotification);
    const auto font = description.getFont();
    // An estimate: the text width over the usable width, rounded up, plus one line for the space
    // that word wrapping loses. Text 2.4 times as wide as a line gives 3 + 1 = 4 lines. Beyond
    // eight lines the popup grows no further.
    const int lines = juce::jlimit (1, 8, (int) std::ceil (font.getStringWidthFloat (text) / (float) (width - 3 * margin)) + 1);
    // The 22 is the title row that resized cuts off; the two must stay equal, or the description
    // loses height. Four lines of 17 pixels give 8 + 22 + 68 + 8 = 106.
    setSize (width, margin + 22 + lines * (int) std::ceil (font.getHeight()) + margin);
}

void LicenseInfoPanel::SubscriptionPopup::paint (juce::Graphics& g)
{
    // Half a pixel inwards keeps the outline, one pixel wide, wholly inside the bounds.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    // With true, the lookup goes on to the parents when the popup has no such colour itself, so it
    // follows the window it is shown in.
    g.setColour (findColour (0x2000149, true));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (0x2000150, true));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void LicenseInfoPanel::SubscriptionPopup::resized()
{
    auto area = getLocalBounds().reduced (margin);
    title.setBounds (area.removeFromTop (22));
    description.setBounds (area);
}

//==============================================================================
LicenseInfoPanel::AvailabilityContent::AvailabilityContent()
{
    // Added hidden, because updateUI decides which of them apply to the sound.
    addChildComponent (buyButton);
    addChildComponent (websiteButton);
    addChildComponent (subscriptionLabel);
    buyButton.setTooltip ("Buy Sound");
    websiteButton.setTooltip ("Open In Website");
}

void LicenseInfoPanel::AvailabilityContent::resized()
{
    auto area = getLocalBounds();
    // Each visible row takes its full height from the area, and reduced only insets the component
    // within that row. Rows and constants must match getNeededHeight, or the last cells get too
    // little room.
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

    openLink = [] (const juce::String& link) { DesktopLauncher::openLink (link); };
    buyListener = LambdaListeners::createButtonListener (
        availability.buyButton, [this] {
            // Buys the panel's own copy as it is at the time of the click. The result comes back
            // through purchaseSubscription.
            if (hasSound)
                BuySoundController::getInstance().buySound (sound);
        },
        nullptr);
    websiteListener = LambdaListeners::createButtonListener (
        availability.websiteButton, [this] {
            if (hasSound && openLink != nullptr)
                openLink (sound.getProperty (metadata::url).toString());
        },
        nullptr);
}

LicenseInfoPanel::~LicenseInfoPanel()
{
    hidePopup();
}

void LicenseInfoPanel::showPopupFor (SubscriptionCell& cell)
{
    auto* top = getTopLevelComponent();
    // The popup is placed on the top-level component, outside the panel's own bounds. Without a
    // separate one there is nowhere to put it, and nothing is shown.
    if (top == nullptr || top == this)
        return;
    // Filled before it is placed, because showLibrary sets the height that the limit for y depends
    // on.
    subscriptionPopup.showLibrary (cell.library);
    const auto cellArea = top->getLocalArea (&cell, cell.getLocalBounds());
    // Beside the cell, on the side with room (the inspector is on the right).
    int x = cellArea.getX() - SubscriptionPopup::width - 4;
    // With a popup 240 wide, a cell starting at 200 would put it at 200 - 240 - 4 = -44, so it
    // moves to the right of the cell instead.
    if (x < 0)
        x = cellArea.getRight() + 4;
    // In a window 600 high, a popup of 100 starts at 500 at the lowest. The inner jmax keeps the
    // upper limit at zero or more when the window is lower than the popup, as jlimit needs ordered
    // limits.
    const int y = juce::jlimit (0, juce::jmax (0, top->getHeight() - subscriptionPopup.getHeight()), cellArea.getY());
    top->addAndMakeVisible (subscriptionPopup);
    subscriptionPopup.setTopLeftPosition (x, y);
    subscriptionPopup.toFront (false);
}

void LicenseInfoPanel::openSubscription (const SubscriptionCell& cell)
{
    // A cell without an openable address still receives clicks, but they do nothing.
    if (openLink != nullptr && DesktopLauncher::isOpenableLink (cell.library.url()))
        openLink (cell.library.url());
}

void LicenseInfoPanel::hidePopup()
{
    subscriptionPopup.setVisible (false);
    // showPopupFor made the popup a child of the top-level component, so it is detached there as
    // well, and the window does not keep a child that belongs to this panel.
    if (auto* parent = subscriptionPopup.getParentComponent())
        parent->removeChildComponent (&subscriptionPopup);
}

void LicenseInfoPanel::setSound (MarlSound* newSound)
{
    // A sound that is not a cloud sound is treated like no sound, which hides both parts of the
    // panel.
    hasSound = newSound != nullptr && newSound->isCloudSound();
    sound = hasSound ? *newSound : MarlSound();
    // A first answer from the sound's own metadata; the reply to requestSoundInfo replaces it, and
    // a purchase sets it to true.
    boughtAsSingleSound = hasSound && (bool) sound.getProperty (metadata::isSingleSoundEntitlement);
    // Guard and subscription belong to the previous sound. Destroying the subscription unregisters
    // it, so a later purchase of that sound no longer marks the new one as bought.
    soundInfoGuard.reset();
    purchaseSubscription.reset();

    if (hasSound)
    {
        // A purchase of the shown sound makes it licensed.
        juce::WeakReference<LicenseInfoPanel> self (this);
        purchaseSubscription = BuySoundController::getInstance().onSoundPurchaseResolved (
            sound.getSoundId(), [self] (const MarlSound&, bool purchased, int) {
                if (self != nullptr && purchased)
                {
                    self->boughtAsSingleSound = true;
                    self->updateUI();
                }
            });
        requestSoundInfo();
    }
    // Does not wait for the web API: the panel first shows what the sound itself tells, and the
    // reply updates it again.
    updateUI();
}

void LicenseInfoPanel::requestSoundInfo()
{
    auto* client = host.getApiClient();
    // Without a client, the answer from the sound's own metadata stands.
    if (client == nullptr)
        return;

    // Only the latest request may answer; the web API says whether the user
    // bought this sound on its own.
    juce::WeakReference<LicenseInfoPanel> self (this);
    const auto soundId = sound.getSoundId();
    soundInfoGuard = client->getFullSoundInfo (sound, [self, soundId] (MarlSound info, int, int, juce::String, HOLT::APIClient::ResponseStatus) {
        // The panel may be gone or may show another sound by now. A reply without metadata is
        // dropped as well, since its missing flag would read as false and wipe out a known
        // purchase.
        if (self == nullptr || ! self->hasSound || self->sound.getSoundId() != soundId || info.getMetadataTree().getNumProperties() == 0)
            return;
        self->boughtAsSingleSound = (bool) info.getProperty (metadata::isSingleSoundEntitlement);
        self->updateUI();
    });
}

bool LicenseInfoPanel::userHoldsLicence() const
{
    // Either ground is enough. If both hold, updateUI names the single purchase rather than the
    // library as the provider.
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
        // getArray gives null when the property is missing or is not a list; then only the
        // comparison with the sound's own library counts. A library matching both ways is still
        // added once.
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

    // Offer and licence exclude each other, and without a sound both are false.
    const bool offer = hasSound && ! licensed;
    availability.setVisible (offer);
    availability.buyButton.setVisible (offer && sound.isPurchasable());
    availability.websiteButton.setVisible (offer && DesktopLauncher::isOpenableLink (sound.getProperty (metadata::url).toString()));

    // The cell that the popup describes is about to be replaced and could no longer report the end
    // of the hover, so the popup is hidden first.
    hidePopup();
    availability.cells.clear();
    const auto subscriptions = offer ? subscriptionsIncludingSound() : juce::Array<CollectionInfo>();
    availability.subscriptionLabel.setVisible (! subscriptions.isEmpty());
    auto* client = host.getApiClient();
    for (const auto& library : subscriptions)
    {
        auto* cell = availability.cells.add (new SubscriptionCell (library));
        availability.addAndMakeVisible (cell);
        // A click on the cell (its button opens the page itself) leads to the
        // subscription's page; resting on it tells what the subscription is.
        cell->learnMore.onClick = [this, cell] { openSubscription (*cell); };
        // This listener and the next are stored in the cell they capture, so the plain pointer
        // lasts as long as they do.
        cell->clickListener = LambdaListeners::createMouseUpListener (*cell, [this, cell] (const juce::MouseEvent& e) {
            // The event may come from a child such as the name, so its position is converted to
            // the cell's coordinates. Releasing outside the cell cancels the click, and leaving
            // out the button keeps the page from opening twice.
            if (e.eventComponent != &cell->learnMore && cell->getLocalBounds().contains (e.getEventRelativeTo (cell).getPosition()))
                openSubscription (*cell);
        });
        cell->hoverListener = LambdaListeners::createLingeringHoverListener (
            *cell, hoverDelayMs, [this, cell] { showPopupFor (*cell); }, [this] { hidePopup(); }, nullptr);
        if (client != nullptr && library.iconUrl().isNotEmpty())
        {
            // The image arrives later, when another updateUI may have replaced the cell; the
            // pointer is then null and the image is dropped.
            juce::Component::SafePointer<SubscriptionCell> safe (cell);
            const auto address = library.iconUrl();
            cell->artworkGuard = client->getScaledArtwork (address, 40, 40, [safe, address] (juce::Image image, juce::String, HOLT::APIClient::ResponseStatus) {
                if (safe != nullptr && image.isValid())
                    safe->icon.setImage (image, address);
            });
        }
    }

    // JUCE calls resized by itself only when the size changes, and here perhaps only the
    // visibility did.
    resized();
    // The new cells take their places even when the part kept its size.
    availability.resized();
    const auto height = getNeededHeight();
    if (height != lastHeight)
    {
        // Stored before the callback, so that if the new layout leads back here with the same
        // height, it is not reported again.
        lastHeight = height;
        if (onLayoutChanged != nullptr)
            onLayoutChanged();
    }
}

// Adds up the rows that are switched on. A buy button and two subscriptions give buyButtonHeight +
// subscriptionLabelHeight + 2 * subscriptionCellHeight; with neither part visible the result is 0.
// isVisible is each component's own flag, so the sum is right even while the panel itself is
// hidden.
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
    // Takes all the remaining space. As updateUI shows only one of the two parts at a time, this
    // one then starts at the top.
    if (availability.isVisible())
        availability.setBounds (area);
}
