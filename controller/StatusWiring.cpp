#include "StatusWiring.h"

#include "AudioConstants.h"
#include "Clip.h"
#include "CollectionCache.h"
#include "CollectionStates.h"
#include "OfflineMode.h"
#include "ResultsComponent.h"
#include "StatusBar.h"
#include "StatusHandler.h"

StatusWiring::StatusWiring (StatusBar& bar, CollectionCache& c, ResultsComponent& results, std::function<bool()> loaded)
    : statusBar (bar), cache (c), catalogueLoaded (std::move (loaded))
{
    // The sync status watches this run's cache; the hub passes its texts on
    // to the bar (the bar's own registration holds it first) and the bar's
    // retry back to it.
    auto* states = CollectionStates::getInstance();
    states->setCollectionCache (&cache);
    cache.addChangeListener (states);
    states->addStatusListener (StatusHandler::getInstance(), false);

    statusBar.setSelectionSource (&results.selectionBroadcaster, [&results] { return results.getSelectedRows().size(); });
    statusBar.isOffline = [] { return OfflineMode::isOffline(); };
}

StatusWiring::~StatusWiring()
{
    statusBar.setClipTree ({});
    statusBar.setSelectionSource (nullptr, {});
    statusBar.isOffline = [] { return false; };
    if (auto* states = CollectionStates::getInstanceWithoutCreating())
    {
        cache.removeChangeListener (states);
        states->setCollectionCache (nullptr);
    }
}

void StatusWiring::followCollectionTree()
{
    if (catalogueLoaded == nullptr || ! catalogueLoaded())
        return;
    if (auto* states = CollectionStates::getInstanceWithoutCreating())
        states->changeListenerCallback (&cache);
}

void StatusWiring::clipReady (Clip& clip)
{
    statusBar.setClipTree (clip.state);
    // A new clip has no selection yet: the bar stops showing the last one.
    clip.state.setProperty (ids::clip::selectionValid, 0, nullptr);
}

void StatusWiring::soundCleared()
{
    statusBar.setClipTree ({});
}
