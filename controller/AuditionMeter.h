#pragma once

#include "LevelMeterPanel.h"
#include "LevelMeterSource.h"

/** The level meter's part of the audition: its help texts, the source it
    draws, and what each load does to it (the scale and channel numbers
    appear with the first loaded sound, the channel count follows the load,
    the mono switch and the channel picker, and levels held from the previous
    sound fall at once). Holds references only; the controller owns the
    panel and the source and keeps them longer than this object. Message
    thread only. */
class AuditionMeter
{
public:
    AuditionMeter (LevelMeterPanel& panel, FFAU::LevelMeterSource& source);
    ~AuditionMeter();

    /** A sound's files reached the playback chain: the meter shows its scale
        and `channels` channels, and the previous sound's levels decay. */
    void soundLoaded (int channels);
    /** The mono switch or the channel picker changed how many channels play. */
    void channelsChanged (int channels);

    /** Whether the meter's look shows the scale and the channel numbers
        (false when the meter has not the level-meter look). */
    bool isScaleVisible() const;

private:
    LevelMeterPanel& panel;
    FFAU::LevelMeterSource& source;

    JUCE_DECLARE_NON_COPYABLE (AuditionMeter)
};
