/*
 * These tests pin down how the text of a CSV cell becomes a typed value, covering times, numbers,
 * booleans and lists. Expected times are computed in UTC and compared while the process runs under
 * several time zones in turn, so a conversion that leaned on local time would fail. The zone is
 * process-wide state, so the zone helper must not run beside other threads that read the
 * environment or local time.
 */
#include "CsvCellConverter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace
{
// timegm reads the fields as UTC whatever TZ says, which keeps the expected values fixed while the
// zone changes. Its years count from 1900 and its months from 0, so March 2024 is passed as 124
// and 2.
juce::int64 utcMillis (int y, int mo, int d, int h, int mi, int s)
{
    std::tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return (juce::int64) timegm (&t) * 1000;
}

/** Runs `fn` with the process's time zone set to `zone`. */
template <typename Fn>
void inZone (const char* zone, Fn fn)
{
    const char* old = std::getenv ("TZ");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old != nullptr ? old : "";
    setenv ("TZ", zone, 1);
    tzset();
    fn();
    // An unset TZ and an empty one mean different things to the C library, so an unset variable is
    // removed again and not set to empty text.
    if (old != nullptr)
        setenv ("TZ", saved.c_str(), 1);
    else
        unsetenv ("TZ");
    tzset();
}
} // namespace

TEST (CsvCellConverter, TimesHonourTheirOwnZoneWhateverTheMachineZone)
{
    struct Case
    {
        const char* cell;
        juce::int64 expected;
    };
    // An offset is taken off to reach UTC: 15:07 at +0200 is 13:07, and 15:07 at -05:30 is 20:37.
    // A time without an offset counts as UTC.
    const Case cases[] = {
        { "2024-03-05T15:07:09+0000", utcMillis (2024, 3, 5, 15, 7, 9) },
        { "2024-03-05T15:07:09Z", utcMillis (2024, 3, 5, 15, 7, 9) },
        { "2024-03-05T15:07:09", utcMillis (2024, 3, 5, 15, 7, 9) },
        { "2024-07-05T15:07:09+0200", utcMillis (2024, 7, 5, 13, 7, 9) },
        { "2024-07-05T15:07:09-05:30", utcMillis (2024, 7, 5, 20, 37, 9) },
        { "2024-07-05", utcMillis (2024, 7, 5, 0, 0, 0) },
        { "2024-07-05 10:00", utcMillis (2024, 7, 5, 0, 0, 0) }, // mismatch at the T: later fields zero
    };

    // A summer date, a winter date, in zones with and without daylight saving:
    // the stored time is the same everywhere.
    for (auto* zone : { "UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney" })
    {
        inZone (zone, [&] {
            for (auto& c : cases)
            {
                SCOPED_TRACE (std::string (zone) + " " + c.cell);
                EXPECT_EQ (CsvCellConverter::parseTime (c.cell), c.expected);
            }
        });
    }
}

TEST (CsvCellConverter, ValueTypes)
{
    // This value is expected back for an empty time cell, and also for a filled one when the flag
    // before it is true.
    const juce::int64 now = 1700000000000;
    // Numbers are read from the front: leading spaces are skipped and reading stops at the first
    // character that does not fit, so no digits at all gives 0.
    EXPECT_EQ ((juce::int64) CsvCellConverter::convert ("  -42abc", CsvCellConverter::int64Value, false, now), -42);
    EXPECT_EQ ((int) CsvCellConverter::convert ("4 stars", CsvCellConverter::int32Value, false, now), 4);
    EXPECT_EQ ((int) CsvCellConverter::convert ("stars", CsvCellConverter::int32Value, false, now), 0);
    EXPECT_DOUBLE_EQ ((double) CsvCellConverter::convert ("2.5s", CsvCellConverter::doubleValue, false, now), 2.5);
    EXPECT_DOUBLE_EQ ((double) CsvCellConverter::convert ("long", CsvCellConverter::doubleValue, false, now), 0.0);
    EXPECT_FALSE ((bool) CsvCellConverter::convert ("false", CsvCellConverter::boolValue, false, now));
    EXPECT_FALSE ((bool) CsvCellConverter::convert ("0", CsvCellConverter::boolValue, false, now));
    // The comparison with "false" minds case, so "False" counts as true.
    EXPECT_TRUE ((bool) CsvCellConverter::convert ("False", CsvCellConverter::boolValue, false, now));
    EXPECT_EQ ((juce::int64) CsvCellConverter::convert ("", CsvCellConverter::timeValue, false, now), now);
    EXPECT_EQ ((juce::int64) CsvCellConverter::convert ("2024-01-01T00:00:00Z", CsvCellConverter::timeValue, true, now), now);
    EXPECT_EQ (CsvCellConverter::convert ("as is ", CsvCellConverter::text, false, now).toString(), "as is ");
}

TEST (CsvCellConverter, Lists)
{
    struct Case
    {
        const char* cell;
        juce::StringArray expected;
    };
    // Spaces after a comma stay in the item, and a comma inside quotes does not split when the
    // items are joined by quote, comma, quote. With a space after the comma, the second item keeps
    // its opening quote.
    const Case cases[] = {
        { "[a.wav, b.wav]", { "a.wav", " b.wav" } },
        { "[\"a.wav\",\"b,c.wav\"]", { "a.wav", "b,c.wav" } },
        { "[\"a.wav\", \"b.wav\"]", { "a.wav", " \"b.wav" } },
        { "[]", {} },
        { "", {} },
        { "single", { "single" } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.cell);
        EXPECT_EQ (CsvCellConverter::parseList (c.cell), c.expected);
    }
    auto v = CsvCellConverter::convert ("[x,y]", CsvCellConverter::listValue, false, 0);
    // A fatal check, since the size below means nothing if the value is not an array.
    ASSERT_TRUE (v.isArray());
    EXPECT_EQ (v.size(), 2);
}
