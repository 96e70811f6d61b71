#pragma once

#include "sound/MarlSound.h"

#include <juce_core/juce_core.h>

/** The current search results as the path remapper walks them: the search
    manager's `results`, whose own lock guards every append, read and rewrite. */
using SoundResultList = juce::Array<MarlSound, juce::CriticalSection>;
