#pragma once

#include <juce_core/juce_core.h>

/** Conversions of CSV cell texts into the value types of the sound field
    table, as the metadata import stores them. Pure functions; any thread. */
class CsvCellConverter
{
public:
    /** Value types of the field table. */
    enum ValueType
    {
        text = 0,
        int64Value = 1,
        int32Value = 2,
        doubleValue = 3,
        boolValue = 4,
        timeValue = 5,
        listValue = 6
    };

    /** The value a cell stores for a field of `type`. `nowMillis` is the
        current time, used for empty time cells and for `isTimeModified`. */
    static juce::var convert (const juce::String& cell, int type, bool isTimeModified, juce::int64 nowMillis);

    /** The decimal integer at the start of the text (white space, sign,
        digits); 0 when there is none. */
    static juce::int64 leadingInteger (const juce::String& cell);

    /** "[a, "b,c"]" -> a, " b", "b,c": brackets removed, split at commas
        outside double quotes, quotes at either end of an element removed. */
    static juce::StringArray parseList (const juce::String& cell);

    /** Milliseconds since 1970 of a time written as YYYY-MM-DDTHH:MM:SS with an
        optional zone ("Z", +HH, +HHMM or +HH:MM). The written zone is honoured;
        a time without one is read as UTC. The result never depends on the
        machine's zone or on daylight saving. Fields after the first mismatch
        are zero. */
    static juce::int64 parseTime (const juce::String& cell);
};
