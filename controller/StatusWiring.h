#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

class Clip;
class CollectionCache;
class ResultsComponent;
class StatusBar;

/** What the status bar shows, connected to where it comes from: the sync
    status of the collections (the CollectionStates singleton attached to the
    collection cache and heard by the status hub, which hands the bar's
    "Try Again" back to it), the result rows selected, offline mode, and the
    clip of the loaded sound whose selection it measures.

    The controller makes it after its members and it goes before them. It
    borrows everything it is given. Message thread only. */
class StatusWiring
{
public:
    /** catalogueLoaded: whether the catalogue the collection tree is built
        from can be read yet. */
    StatusWiring (StatusBar& statusBar, CollectionCache& cache, ResultsComponent& results, std::function<bool()> catalogueLoaded);
    ~StatusWiring();

    /** Attaches the sync status to the cache's collection tree now, as the
        cache's next change message would. The cache tells its listeners only
        once a sync pass has started its collections, so the controller calls
        this before it starts a pass: the pass's first states are then heard
        too. Does nothing while the catalogue is not loaded. */
    void followCollectionTree();

    /** A sound's clip is ready: the bar measures its selection, which starts
        out invalid. */
    void clipReady (Clip& clip);
    /** The loaded sound was cleared: the bar lets its clip go. */
    void soundCleared();

private:
    StatusBar& statusBar;
    CollectionCache& cache;
    std::function<bool()> catalogueLoaded;

    JUCE_DECLARE_NON_COPYABLE (StatusWiring)
};
