#pragma once

#include "sound/MarlSound.h"

#include <juce_core/juce_core.h>

/** The current search results as the path remapper walks them: the records
    and the lock under which the message thread appends and reads them and
    the remapper rewrites them. Owned by the search manager. */
struct SoundResultList
{
    juce::CriticalSection lock;
    juce::Array<MarlSound> sounds;
};
