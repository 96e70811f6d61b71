#include "SendWiring.h"

#include "AuditionEvents.h"
#include "MarlComponent.h"

#include "DatabaseFieldNames.h"

SendWiring::SendWiring (MarlComponent& o) : owner (o) {}

SendWiring::~SendWiring()
{
    registrations.clear();
}

void SendWiring::connect()
{
    auto& engine = owner.exportController;
    registrations.changes (engine, this);
    registrations.add ([this, &engine] { engine.addListener (this); }, [this, &engine] { engine.removeListener (this); });
}

void SendWiring::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto& o = owner;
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
        const juce::ScopedLock lock (o.audioLock);
        if (o.audio.transport->isPlaying())
            o.audio.transport->stop();
    }
    o.transportComponent.updateUI();
    if (! o.soundLoader.getHasSound() || o.logEvent == nullptr)
        return;
    auto properties = AuditionEvents::properties (o.soundLoader.getCurrentSound(), o.searchSessionTracker, AuditionEvents::nowSeconds());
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
    const auto highest = o.database.getHighestPopularity();
    o.database.setPopularity (uuid, count);
    if (o.database.getHighestPopularity() != highest)
        o.resultsComponent.updateUI();
}

void SendWiring::soundPurchased (MarlSound, int creditCost, int creditsRemaining)
{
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
