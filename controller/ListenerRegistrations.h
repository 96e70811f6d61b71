#pragma once

#include "MarlBroadcaster.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

/** The registrations one object made with others, each undone when the
    object goes: every add is made through this set, which keeps its remove
    and runs the removes, the last made first, when it is destroyed or
    cleared. An object holds its set as its last member, so the removes run
    before any of its other members goes.

    The broadcasters must outlive the set, or the closure given to add must
    look for them itself (a singleton already gone). Message thread only. */
class ListenerRegistrations
{
public:
    ListenerRegistrations() = default;
    ~ListenerRegistrations() { clear(); }

    /** Runs doAdd now and keeps undo for later. */
    void add (const std::function<void()>& doAdd, std::function<void()> undo)
    {
        doAdd();
        undos.push_back (std::move (undo));
    }

    /** Keeps a remove for a registration already made elsewhere. */
    void onClear (std::function<void()> undo) { undos.push_back (std::move (undo)); }

    void changes (juce::ChangeBroadcaster& broadcaster, juce::ChangeListener* listener)
    {
        add ([&broadcaster, listener] { broadcaster.addChangeListener (listener); },
             [&broadcaster, listener] { broadcaster.removeChangeListener (listener); });
    }

    void marl (MarlBroadcaster& broadcaster, MarlListener* listener)
    {
        add ([&broadcaster, listener] { broadcaster.addMarlListener (listener); },
             [&broadcaster, listener] { broadcaster.removeMarlListener (listener); });
    }

    /** Any source with addListener and removeListener for the listener type
        (buttons, value trees, text editors, the search manager...). */
    template <typename Source, typename Listener>
    void listen (Source& source, Listener* listener)
    {
        add ([&source, listener] { source.addListener (listener); },
             [&source, listener] { source.removeListener (listener); });
    }

    /** Runs every remove kept so far, the last first. */
    void clear()
    {
        while (! undos.empty())
        {
            auto undo = std::move (undos.back());
            undos.pop_back();
            if (undo != nullptr)
                undo();
        }
    }

    size_t size() const noexcept { return undos.size(); }

private:
    std::vector<std::function<void()>> undos;

    JUCE_DECLARE_NON_COPYABLE (ListenerRegistrations)
};
