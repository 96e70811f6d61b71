#pragma once

#include <sound/MarlSound.h>

#include <juce_core/juce_core.h>

class SearchSessionTracker;

/** The usage-event properties of a sound the user auditions ("Previewed
    Sound") or sends ("Spotted Sound"), in their order: the sound's id (cloud)
    or file name (local), its library, category and source, then, while a
    search session is open, the session's id, text and query count and the
    whole seconds from its last results to now (twice: as
    "timeBetweenSearchAndActionS" and as "Value"). */
namespace AuditionEvents
{
juce::StringPairArray properties (const MarlSound& sound, const SearchSessionTracker& session, juce::int64 nowSeconds);

/** Now in whole seconds since 1970. */
juce::int64 nowSeconds();
} // namespace AuditionEvents
