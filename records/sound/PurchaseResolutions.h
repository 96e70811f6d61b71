#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MarlSound;

/** The hub through which the purchase flow tells sound records that a
    purchase of their sound resolved.

    A record subscribes with onSoundPurchaseResolved and owns the returned
    listener; destroying the listener ends the subscription. The purchase
    controller of the store calls notifyPurchaseResolved on the message
    thread; the callbacks registered for that sound id run there, the last
    registered first, each with its own copy of the purchased sound.
    Subscribing and unsubscribing may happen on any thread. */
class PurchaseResolutions
{
public:
    using Callback = std::function<void (MarlSound, bool purchased, int remainingCredits)>;

    /** One subscription; the hub keeps no ownership of it. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void soundPurchaseResolved (const MarlSound& sound, bool purchased, int remainingCredits) = 0;
    };

    static PurchaseResolutions& getInstance();

    std::unique_ptr<Listener> onSoundPurchaseResolved (const juce::String& soundId, Callback callback);
    /** Registers a callback that hears the purchases of every sound. */
    std::unique_ptr<Listener> onAnySoundPurchaseResolved (Callback callback);

    /** Calls every callback registered for the sound's id or for every
        sound, the last registered first; a subscription ended during the walk
        (by a callback or another thread) is not called afterwards. */
    void notifyPurchaseResolved (const juce::String& soundId, const MarlSound& sound, bool purchased, int remainingCredits);

    int getNumListeners() const;

private:
    PurchaseResolutions() = default;

    class Registration;
    friend class Registration;

    void remove (Registration* registration);

    /** Held while a callback runs, so that a subscription ends either
        before its callback starts or after it has returned. */
    std::recursive_mutex callLock;
    mutable std::mutex lock;
    std::vector<Registration*> registrations;
};
