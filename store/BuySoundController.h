#pragma once

#include <sound/MarlSound.h>
#include <sound/PurchaseResolutions.h>

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>

class HoltApiClient;

/** A subscription to purchase results; destroying it unregisters it. */
using BuySoundControllerListener = PurchaseResolutions::Listener;

/** Buys single cloud sounds with credits, and tells whoever waits for a
    sound when its purchase resolved.

    buySound does nothing for a sound that is not purchasable. Otherwise the
    purchase goes through the web API at once when the user chose to skip the
    popup ("purchaseSoundHidePopup"), or through the checkout page in the "Buy
    Sound" dialog. Every purchase started ends in exactly one resolution on
    the message thread, with the purchased flag and the credits left (-1 when
    unknown): bought, refused, not enough credits, page or network error,
    dialog closed, offline. While a purchase of a sound is pending, a second
    request for the same sound joins it.

    Message thread, except subscribing and unsubscribing, which any thread may
    do. */
class BuySoundController
{
public:
    using Callback = std::function<void (const MarlSound& sound, bool purchased, int creditsRemaining)>;
    /** Shows the checkout for the sound and calls `done` exactly once, on the
        message thread, with the result. */
    using CheckoutPresenter = std::function<void (const MarlSound& sound, std::function<void (bool purchased, int creditsRemaining)> done)>;

    /** The one controller of the process, made on first use. */
    static BuySoundController& getInstance();

    /** Registers a callback for purchases of that sound id, called last
        registered first with a copy of the sound. */
    std::unique_ptr<BuySoundControllerListener> onSoundPurchaseResolved (const juce::String& soundId, Callback callback);
    /** Registers a callback for the purchases of every sound. */
    std::unique_ptr<BuySoundControllerListener> onSoundPurchaseResolved (Callback callback);

    /** Starts the purchase of the sound (see the class note). */
    void buySound (const MarlSound& sound);
    /** Buys the sound through the web API without asking (Transfer and
        ForceUseCredit); resolves with the reply. */
    void purchaseSound (const MarlSound& sound);

    /** The web API client that purchases go through (the controller's). */
    void setApiClient (HoltApiClient* client) { apiClient = client; }
    HoltApiClient* getApiClient() const noexcept { return apiClient; }
    /** How the checkout page is shown; the "Buy Sound" dialog by default. */
    void setCheckoutPresenter (CheckoutPresenter presenter) { checkoutPresenter = std::move (presenter); }

    bool isPurchasePending (const juce::String& soundId) const { return pending.count (soundId) != 0; }

    /** Tells every callback for the sound (and those for every sound). */
    void resolve (const MarlSound& sound, bool purchased, int creditsRemaining);

private:
    BuySoundController() = default;

    /** Ends a pending purchase once; a second call for it does nothing. */
    void finish (const juce::String& soundId, const MarlSound& sound, bool purchased, int creditsRemaining);
    void showCheckout (const MarlSound& sound);

    struct Pending
    {
        /** The purchase request's reply guard, once one was sent; from then
            on only its reply resolves the purchase. */
        std::shared_ptr<void> requestGuard;
    };

    HoltApiClient* apiClient = nullptr;
    CheckoutPresenter checkoutPresenter;
    std::map<juce::String, Pending> pending;

    JUCE_DECLARE_NON_COPYABLE (BuySoundController)
};
