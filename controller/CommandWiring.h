#pragma once

#include <juce_core/juce_core.h>

class MarlComponent;

/** What each command of the command table does: the controller's perform
    hands every command id here. The speed, volume and view presets, the
    imports and the Send's targets, the maintenance commands, the clip's
    fades, selection, gain and playback position, the panels, the zoom, the
    search field and the help links.

    The controller makes it last in its wiring; it listens to nothing.
    Message thread only. */
class CommandWiring
{
public:
    explicit CommandWiring (MarlComponent& owner);

    /** Carries out one command id; true for every id of the command table,
        also when the action finds nothing to do; false for other ids. */
    bool perform (int commandId);

    /** One zoom step of the whole interface. */
    void incrementZoomLevel();
    void decrementZoomLevel();
    /** Moves the playback position by seconds, unclamped. */
    void adjustPlaybackPosition (double seconds);
    /** Removes the selection and fades of the ready clip. */
    void clearSelection();
    /** The preview gain (any thread); the audio callback applies it. */
    void setPlayerGain (float gain);

private:
    MarlComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (CommandWiring)
};
