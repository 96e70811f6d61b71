/*
 * Turns a sound and the current search session into the text pairs of a usage event. The caller
 * passes the time in, so the result depends on the arguments alone.
 */
#include "AuditionEvents.h"

#include <DatabaseFieldNames.h>
#include <SearchSessionTracker.h>

namespace AuditionEvents
{
juce::StringPairArray properties (const MarlSound& sound, const SearchSessionTracker& session, juce::int64 now)
{
    juce::StringPairArray p;
    if (sound.isCloudSound())
        p.set ("soundId", sound.getSoundId());
    else
        p.set ("filename", sound.getProperty (metadata::filename).toString());
    p.set ("library", sound.getProperty (metadata::library).toString());
    p.set ("libraryId", sound.getProperty (metadata::libraryId).toString());
    p.set ("category", sound.getProperty (metadata::category).toString());
    p.set ("subCategory", sound.getProperty (metadata::subcategory).toString());
    p.set ("soundSource", sound.getProperty (metadata::sourceId).toString());

    // Without a search id the five search keys are left out, not set to empty.
    if (session.searchId.isNotEmpty())
    {
        // Both times are in seconds: a search at 1000 and an action at 1045 give "45".
        const auto elapsed = juce::String (now - session.searchTimestampEpochS);
        p.set ("searchId", session.searchId);
        p.set ("searchPhrase", session.searchPhrase);
        p.set ("numSearchQueries", juce::String (session.numSearchQueries));
        p.set ("timeBetweenSearchAndActionS", elapsed);
        p.set ("Value", elapsed);
    }
    return p;
}

juce::int64 nowSeconds()
{
    // The division drops the fraction, so 1999 ms gives 1.
    return juce::Time::currentTimeMillis() / 1000;
}
} // namespace AuditionEvents
