#pragma once

#include "MarlSound.h"

#include <juce_core/juce_core.h>

/** The current search results: the search manager's `results`, whose own
    lock guards every append, read and rewrite, as the path remapper, the
    results panel and the batch operations read them. */
using SoundResultList = juce::Array<MarlSound, juce::CriticalSection>;
