/*
 * Takes the purchase of a cloud sound from the request to its result. buySound enters the sound id
 * in pending, then sends the request directly or opens the checkout; replies, dialog results and
 * the offline path meet in finish, which removes the entry and passes the result to
 * PurchaseResolutions through resolve. The pending map is the shared state: an entry means the
 * purchase is still open, and its requestGuard tells whether a request was sent. The map has no
 * lock, so it is used on the message thread.
 */
#include "BuySoundController.h"

#include "BuySoundDialog.h"

#include <HoltApiClient.h>
#include <MarlLogger.h>
#include <OfflineMode.h>
#include <Options.h>

namespace
{
constexpr const char* source = "BuySoundController:";

/** Outcomes of the purchase request that leave the user owning the sound. */
bool ownsAfter (HOLT::APIClient::ResponseStatus status)
{
    const auto code = (int) status;
    // Any other code counts as not owned. The caller also asks for metadata in the reply, so a
    // code from this list does not make a purchase by itself.
    return code == 0 || code == -1 || code == -3;
}
} // namespace

BuySoundController& BuySoundController::getInstance()
{
    // A function-local static is made once, under the compiler's lock.
    static BuySoundController instance;
    return instance;
}

std::unique_ptr<BuySoundControllerListener> BuySoundController::onSoundPurchaseResolved (const juce::String& soundId, Callback callback)
{
    // The test inside the lambda allows an empty Callback: the caller still gets a listener, and a
    // resolution then does nothing instead of throwing std::bad_function_call.
    return PurchaseResolutions::getInstance().onSoundPurchaseResolved (
        soundId, [callback] (MarlSound sound, bool purchased, int credits) { if (callback) callback (sound, purchased, credits); });
}

std::unique_ptr<BuySoundControllerListener> BuySoundController::onSoundPurchaseResolved (Callback callback)
{
    return PurchaseResolutions::getInstance().onAnySoundPurchaseResolved (
        [callback] (MarlSound sound, bool purchased, int credits) { if (callback) callback (sound, purchased, credits); });
}

void BuySoundController::resolve (const MarlSound& sound, bool purchased, int creditsRemaining)
{
    JUCE_ASSERT_MESSAGE_THREAD
    MarlLogger::getInstance().logVerbose (source, "purchase of " + sound.getSoundId() + (purchased ? " done" : " not done")
                                                      + ", credits left: " + juce::String (creditsRemaining));
    PurchaseResolutions::getInstance().notifyPurchaseResolved (sound.getSoundId(), sound, purchased, creditsRemaining);
}

void BuySoundController::finish (const juce::String& soundId, const MarlSound& sound, bool purchased, int creditsRemaining)
{
    const auto found = pending.find (soundId);
    if (found == pending.end())
        return;
    // Erased before resolve, so a callback that asks isPurchasePending already gets false and may
    // buy the same sound again.
    pending.erase (found);
    resolve (sound, purchased, creditsRemaining);
}

void BuySoundController::buySound (const MarlSound& sound)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! sound.isPurchasable())
        return;

    const auto soundId = sound.getSoundId();
    if (isPurchasePending (soundId))
    {
        MarlLogger::getInstance().logVerbose (source, "purchase of " + soundId + " already under way");
        return;
    }
    // Entered before the paths below, because finish ignores an id that is not in the map.
    pending[soundId] = {};

    if (OfflineMode::isOffline() || apiClient == nullptr)
    {
        MarlLogger::getInstance().logWarning (source, apiClient == nullptr ? "no web API client for purchases" : "offline: no purchase");
        // Resolved after the caller has returned, as every other outcome is.
        juce::MessageManager::callAsync ([this, soundId, sound] { finish (soundId, sound, false, -1); });
        return;
    }

    if (Options::hideBuySoundPopup())
        purchaseSound (sound);
    else
        showCheckout (sound);
}

void BuySoundController::purchaseSound (const MarlSound& sound)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto soundId = sound.getSoundId();
    // operator[] adds the entry when the call did not come through buySound, and leaves an
    // existing entry as it is.
    pending[soundId];

    if (apiClient == nullptr)
    {
        juce::MessageManager::callAsync ([this, soundId, sound] { finish (soundId, sound, false, -1); });
        return;
    }

    auto guard = apiClient->purchaseSound (sound, true, [this, soundId, sound] (MarlSound bought, int, int credits, juce::String, HOLT::APIClient::ResponseStatus status) {
        // With status 0 but a reply without metadata, purchased stays false and the callbacks get
        // the sound that was asked for, not the empty one.
        const bool purchased = ownsAfter (status) && bought.getMetadataTree().getNumProperties() > 0;
        if (! purchased)
            MarlLogger::getInstance().logWarning (source, "purchase of " + soundId + " failed with status " + juce::String ((int) status));
        finish (soundId, purchased ? bought : sound, purchased, credits);
    });
    // Held in the entry, so finish releases the guard together with the purchase.
    pending[soundId].requestGuard = guard;
}

void BuySoundController::showCheckout (const MarlSound& sound)
{
    const auto soundId = sound.getSoundId();
    auto done = [this, soundId, sound] (bool purchased, int credits) {
        // Once the page has asked to buy, the request's reply resolves the
        // purchase, whether or not the dialog is still open.
        const auto found = pending.find (soundId);
        if (found != pending.end() && found->second.requestGuard != nullptr)
            return;
        // Reached when the dialog ends before any request, for instance with (false, -1) on
        // cancel. If the purchase has already resolved, its entry is gone and finish returns.
        finish (soundId, sound, purchased, credits);
    };

    if (checkoutPresenter != nullptr)
        checkoutPresenter (sound, done);
    else
        BuySoundDialog::show (sound, done);
}
