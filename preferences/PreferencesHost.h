#pragma once

#include <juce_events/juce_events.h>

/** What the preferences window needs of the application controller. */
struct PreferencesHost
{
    virtual ~PreferencesHost() = default;

    /** The database repair with its backup (the advanced page's button). */
    virtual void performDatabaseRepair() {}
    /** Removes every colour tag of the catalogue. */
    virtual void resetAllColourTags() {}
    /** The collections panel's tree: a change message asks it for a new
        search (after the remapping table changed). May be null. */
    virtual juce::ChangeBroadcaster* getCollectionsTreeBroadcaster() { return nullptr; }

    /** The main window's rendering engines; empty without a main window. */
    virtual juce::StringArray getRenderingEngines() { return {}; }
    virtual int getCurrentRenderingEngine() { return -1; }
    virtual void updateRenderingEngine (int /*index*/) {}
};
