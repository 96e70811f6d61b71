/*
 * Keeps a list of live purchase subscriptions and calls the matching ones when a purchase
 * resolves. A Registration enters the list when made and leaves it in its destructor, so the raw
 * pointers in the list are never owned here. One mutex guards the list for short moments; a
 * second, recursive one is held while a callback runs and is taken before the first wherever both
 * are needed.
 */
#include "PurchaseResolutions.h"

#include "MarlSound.h"

class PurchaseResolutions::Registration : public PurchaseResolutions::Listener
{
public:
    Registration (PurchaseResolutions& h, juce::String id, bool all, Callback cb)
        : hub (h), soundId (std::move (id)), anySound (all), callback (std::move (cb)) {}

    ~Registration() override { hub.remove (this); }

    void soundPurchaseResolved (const MarlSound& sound, bool purchased, int credits) override
    {
        // A copy: the callback may end this very subscription.
        if (auto call = callback)
            call (MarlSound (sound), purchased, credits);
    }

    PurchaseResolutions& hub;
    const juce::String soundId;
    const bool anySound;
    Callback callback;
};

PurchaseResolutions& PurchaseResolutions::getInstance()
{
    static PurchaseResolutions instance;
    return instance;
}

std::unique_ptr<PurchaseResolutions::Listener> PurchaseResolutions::onSoundPurchaseResolved (const juce::String& soundId, Callback callback)
{
    // Declared before the guard so that, should push_back throw, the guard lets go of the lock
    // before the destructor calls remove, which takes it again.
    auto registration = std::make_unique<Registration> (*this, soundId, false, std::move (callback));
    std::lock_guard<std::mutex> guard (lock);
    registrations.push_back (registration.get());
    return registration;
}

std::unique_ptr<PurchaseResolutions::Listener> PurchaseResolutions::onAnySoundPurchaseResolved (Callback callback)
{
    // The flag, not the empty id, makes this entry match whatever sound is reported.
    auto registration = std::make_unique<Registration> (*this, juce::String(), true, std::move (callback));
    std::lock_guard<std::mutex> guard (lock);
    registrations.push_back (registration.get());
    return registration;
}

void PurchaseResolutions::remove (Registration* registration)
{
    // Waits for a callback running on another thread. On the thread that runs the callback the
    // recursive mutex lets this through, so a callback can end its own subscription.
    std::lock_guard<std::recursive_mutex> calling (callLock);
    std::lock_guard<std::mutex> guard (lock);
    registrations.erase (std::remove (registrations.begin(), registrations.end(), registration), registrations.end());
}

int PurchaseResolutions::getNumListeners() const
{
    std::lock_guard<std::mutex> guard (lock);
    return (int) registrations.size();
}

void PurchaseResolutions::notifyPurchaseResolved (const juce::String& soundId, const MarlSound& sound, bool purchased, int credits)
{
    std::vector<Registration*> matching;
    {
        // Only pointers are gathered under the list lock; calling from here would deadlock as soon
        // as a callback subscribed or unsubscribed.
        std::lock_guard<std::mutex> guard (lock);
        for (auto it = registrations.rbegin(); it != registrations.rend(); ++it)
            if ((*it)->anySound || (*it)->soundId == soundId)
                matching.push_back (*it);
    }

    // A callback may end its own subscription (a successful purchase does);
    // later entries are checked again before they are called.
    for (auto* registration : matching)
    {
        // Taken before the check and kept through the call, so the entry cannot be destroyed by
        // another thread between the two.
        std::lock_guard<std::recursive_mutex> calling (callLock);
        {
            std::lock_guard<std::mutex> guard (lock);
            if (std::find (registrations.begin(), registrations.end(), registration) == registrations.end())
                continue;
        }
        registration->soundPurchaseResolved (sound, purchased, credits);
    }
}
