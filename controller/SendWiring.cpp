/*
 * Joins the export engine and the sound store to the rest of the program. connect gives the engine
 * functions that look up the session, the sound's format and the store at the moment of asking,
 * and subscribes to purchase results. From then on the engine calls back here: a changed target is
 * passed to the spotting object, an export about to start stops playback, an exported sound gains
 * popularity and a purchase updates the credits. What is registered with an undo step is taken
 * back when the registrations are cleared in the destructor.
 */
#include "SendWiring.h"

#include "AuditionEvents.h"
#include "MarlComponent.h"

#include "BuySoundController.h"
#include "DatabaseFieldNames.h"
#include "ExportProviders.h"

SendWiring::SendWiring (MarlComponent& o) : owner (o) {}

SendWiring::~SendWiring()
{
    registrations.clear();
}

void SendWiring::connect()
{
    auto& engine = owner.exportController;
    // Listening starts before the functions are installed, so the change messages sent below reach
    // changeListenerCallback and the spotting target is set without waiting for the user to change
    // it.
    registrations.changes (engine, this);
    registrations.add ([this, &engine] { engine.addListener (this); }, [this, &engine] { engine.removeListener (this); });

    // What the engine asks of the program: the session and the sound's format.
    auto& o = owner;
    engine.getProToolsSampleRate = [] { return 48000; };
    // JUCE delivers change messages later and merges those still waiting, so the repeated calls
    // here do not each cause a callback.
    engine.sendChangeMessage();
    engine.getSessionPath = [&o] { return o.getSessionPath(); };
    engine.sendChangeMessage();
    engine.getSoundSampleRate = [&o] {
        return ExportProviders::soundSampleRate (o.soundLoader.getHasSound(), o.soundLoader.getCurrentSound().getProperty (metadata::sampleRate));
    };
    engine.sendChangeMessage();
    engine.getSoundBitDepth = [&o] {
        // The open reader's bit depth is passed on beside the stored metadata value; 0 stands for
        // no reader.
        const int readerBits = ! o.audio.collection.readers.empty() && o.audio.collection.readers.front() != nullptr
                                   ? (int) o.audio.collection.readers.front()->bitsPerSample
                                   : 0;
        return ExportProviders::soundBitDepth (readerBits, o.soundLoader.getHasSound(),
                                               o.soundLoader.getCurrentSound().getProperty (metadata::bitDepth));
    };
    engine.sendChangeMessage();
    // "Focus file/folder after export" shows the file, or its path.
    engine.revealFile = [&o] (const juce::File& file) {
        o.desktopHandOffs.reveal (file);
        return true;
    };

    // The store buys through this run's web API client; its results reach
    // the rows and the account's credits.
    registrations.add (
        [&o, &engine] {
            auto& store = BuySoundController::getInstance();
            // The client is set before the engine receives its buying function, so a purchase
            // cannot start without one.
            store.setApiClient (&o.apiClient);
            engine.buySound = [] (const MarlSound& sound) { BuySoundController::getInstance().buySound (sound); };
        },
        [&engine] {
            // Undone in reverse order for the same reason: the engine loses its way to buy before
            // the store loses its client.
            engine.buySound = nullptr;
            BuySoundController::getInstance().setApiClient (nullptr);
        });
    engine.logEvent = AnalyticsSession::eventSink();
    // The store is a shared instance that does not belong to the controller, so the callback holds
    // a SafePointer and does nothing once the controller has gone.
    purchaseSubscription = BuySoundController::getInstance().onSoundPurchaseResolved (
        [safe = juce::Component::SafePointer<MarlComponent> (&o)] (const MarlSound&, bool purchased, int creditsRemaining) {
            if (safe == nullptr)
                return;
            if (purchased)
                safe->resultsComponent.updateUI();
            // A negative number leaves the balance as it is, while 0 is a real balance and is
            // stored.
            if (creditsRemaining >= 0)
            {
                if (auto* auth = MarlAuth::getInstanceWithoutCreating())
                {
                    // Held just for the write; the account panel is refreshed after the lock is
                    // released.
                    const std::lock_guard<std::recursive_mutex> lock (auth->mutex);
                    auth->user.creditsRemaining = creditsRemaining;
                }
                safe->accountPanel.updateAuthInfo();
            }
        });
    // Ties the subscription to the registrations, so one clear ends both.
    registrations.onClear ([this] { purchaseSubscription.reset(); });
}

void SendWiring::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto& o = owner;
    // A location other than the three named below leaves the spotting target at its previous
    // value.
    const auto target = o.exportController.getLocation ({});
    if (target == "Pro Tools")
        o.spotting.target = MarlSpotting::proTools;
    else if (target == "Reaper")
        o.spotting.target = MarlSpotting::reaper;
    else if (target == "Adobe Premiere")
        o.spotting.target = MarlSpotting::premiere;
    if (o.targetMono != nullptr)
        o.targetMono->follow();
}

void SendWiring::willStartExport (const juce::String& target)
{
    auto& o = owner;
    {
        // The lock covers the check and the stop together, so the transport cannot change in
        // between under the same lock. It is released before the interface is updated.
        const juce::ScopedLock lock (o.audioLock);
        if (o.audio.transport->isPlaying())
            o.audio.transport->stop();
    }
    o.transportComponent.updateUI();
    // Playback has been stopped by now in any case; without a sound or an event sink, just the
    // event is left out.
    if (! o.soundLoader.getHasSound() || o.logEvent == nullptr)
        return;
    auto properties = AuditionEvents::properties (o.soundLoader.getCurrentSound(), o.searchSessionTracker, AuditionEvents::nowSeconds());
    // Lower case, so "Pro Tools" is recorded as "pro tools".
    properties.set ("destination", target.toLowerCase());
    o.logEvent ("Spotted Sound", properties, 0);
}

void SendWiring::soundWillBeExported (bool)
{
    auto& o = owner;
    if (! o.soundLoader.getHasSound())
        return;
    const auto uuid = o.soundLoader.getCurrentSound().getProperty (metadata::uuid).toString();
    const auto count = o.soundLoader.incrementPopularity();
    // Read before the new count is stored, to tell whether this export raises the maximum. With a
    // highest of 7, a count of 8 changes it and the table is refreshed; a count of 4 does not, and
    // the refresh is saved.
    const auto highest = o.database.getHighestPopularity();
    o.database.setPopularity (uuid, count);
    if (o.database.getHighestPopularity() != highest)
        o.resultsComponent.updateUI();
}

void SendWiring::soundPurchased (MarlSound, int creditCost, int creditsRemaining)
{
    // A purchase that cost nothing does not refresh the results table, but the credits below are
    // still updated.
    if (creditCost > 0)
        owner.resultsComponent.updateUI();
    if (auto* auth = MarlAuth::getInstanceWithoutCreating())
    {
        const std::lock_guard<std::recursive_mutex> lock (auth->mutex);
        auth->user.creditsRemaining = creditsRemaining;
    }
    owner.accountPanel.updateAuthInfo();
}

void SendWiring::setExportEnabled (bool enabled)
{
    // This and the two methods below pass the engine's requests straight to the controller, which
    // holds the state.
    owner.setExportEnabled (enabled);
}

bool SendWiring::isExportEnabled() const
{
    return owner.isExportEnabled();
}

bool SendWiring::perform (int commandId)
{
    return owner.perform (commandId);
}
