/*
 * Turns CSV cell texts into typed values for the metadata import. convert chooses by the field's
 * type number: numbers, booleans and plain text are handled on the spot, while lists and times go
 * through parseList and parseTime. Malformed input raises no error but gives a zero, partial or
 * empty value, so a caller cannot tell a bad cell from a real zero.
 */
#include "CsvCellConverter.h"

#include <ctime>

juce::int64 CsvCellConverter::leadingInteger (const juce::String& cell)
{
    return cell.getLargeIntValue();
}

juce::StringArray CsvCellConverter::parseList (const juce::String& cell)
{
    auto rest = cell;
    // All brackets at either end are removed, matched or not, so "[[a]]" and "[a" both give "a".
    while (rest.startsWithChar ('['))
        rest = rest.substring (1);
    while (rest.endsWithChar (']'))
        rest = rest.dropLastCharacters (1);

    juce::StringArray items;
    if (rest.isEmpty())
        return items;

    // The tokens keep their quotes, which is why the loop below strips them: ["a,b",c] gives "a,b"
    // and "c". Empty elements are kept too, so "a,,b" gives three items.
    items.addTokens (rest, ",", "\"");
    for (auto& item : items)
    {
        while (item.startsWithChar ('"'))
            item = item.substring (1);
        while (item.endsWithChar ('"'))
            item = item.dropLastCharacters (1);
    }
    return items;
}

juce::int64 CsvCellConverter::parseTime (const juce::String& cell)
{
    // Calendar fields in order; each must follow its separator.
    int fields[6] = { 0, 0, 0, 0, 0, 0 };
    const char separators[6] = { 0, '-', '-', 'T', ':', ':' };
    const int maxDigits[6] = { 4, 2, 2, 2, 2, 2 };

    auto p = cell.getCharPointer();
    int read = 0;
    // On a break, read is the index of the field that failed, so it reaches 6 just when all fields
    // were found. The end of the text matches neither a separator nor a digit and stops the loop
    // as well.
    for (; read < 6; ++read)
    {
        if (separators[read] != 0)
        {
            if (*p != (juce::juce_wchar) separators[read])
                break;
            ++p;
        }
        if (read == 0)
            while (juce::CharacterFunctions::isWhitespace (*p))
                ++p;

        // One digit is enough and maxDigits is the limit, so "2024-3-5" reads as month 3 and day
        // 5.
        int digits = 0, value = 0;
        while (digits < maxDigits[read] && juce::CharacterFunctions::isDigit (*p))
        {
            value = value * 10 + (int) (*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0)
            break;
        fields[read] = value;
    }

    int offsetSeconds = 0;
    // A zone counts only directly after complete seconds. Without a sign, as with "Z", the offset
    // stays 0.
    if (read == 6)
    {
        const auto sign = *p;
        if (sign == '+' || sign == '-')
        {
            ++p;
            int hh = 0, mm = 0, digits = 0;
            while (digits < 2 && juce::CharacterFunctions::isDigit (*p))
            {
                hh = hh * 10 + (int) (*p - '0');
                ++p;
                ++digits;
            }
            if (*p == ':')
                ++p;
            digits = 0;
            while (digits < 2 && juce::CharacterFunctions::isDigit (*p))
            {
                mm = mm * 10 + (int) (*p - '0');
                ++p;
                ++digits;
            }
            offsetSeconds = (hh * 3600 + mm * 60) * (sign == '-' ? -1 : 1);
        }
    }

    std::tm t {};
    t.tm_year = fields[0] - 1900;
    t.tm_mon = fields[1] - 1;
    t.tm_mday = fields[2];
    t.tm_hour = fields[3];
    t.tm_min = fields[4];
    t.tm_sec = fields[5];
    const auto utc = (juce::int64) timegm (&t);
    // Local time minus its offset gives UTC: 12:00 at +02:00 is 12:00 less 7200 seconds, 10:00.
    return (utc - offsetSeconds) * 1000;
}

juce::var CsvCellConverter::convert (const juce::String& cell, int type, bool isTimeModified, juce::int64 nowMillis)
{
    switch (type)
    {
        case int64Value: return juce::var (leadingInteger (cell));
        case int32Value: return juce::var ((int) cell.getIntValue());
        case doubleValue: return juce::var (cell.getDoubleValue());
        // The comparison is case sensitive: texts other than these three count as true.
        case boolValue: return juce::var (! (cell.isEmpty() || cell == "0" || cell == "false"));
        case timeValue:
            if (isTimeModified || cell.isEmpty())
                return juce::var (nowMillis);
            return juce::var (parseTime (cell));
        case listValue:
        {
            juce::Array<juce::var> array;
            for (auto& item : parseList (cell))
                array.add (item);
            return juce::var (array);
        }
        default:
            return juce::var (cell);
    }
}
