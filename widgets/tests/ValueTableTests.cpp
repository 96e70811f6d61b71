// Value tables of the widgets that compute something without a window:
// easing curves, duration texts, slider texts and centre mapping, the
// tooltip table.

#include "MarlUtility.h"
#include "PropertyAnimation.h"
#include "SSlider.h"
#include "Tooltip.h"
#include "HelpInfoText.h"

#include <gtest/gtest.h>

TEST (EasingCurve, ValuesAtQuarterPoints)
{
    struct Row
    {
        EasingCurve::Type type;
        double t, expected;
    };
    // With start 0 and change 10: ease-in at 0.5 is 10 x 0.25 = 2.5 and ease-out is 10 x 0.75 =
    // 7.5. The in-out curve joins the two halves at 5, so 0.25 gives 10 x 2 x 0.0625 = 1.25 and
    // 0.75 mirrors it at 8.75. A type outside the enum jumps to the end value whatever the time.
    const Row rows[] = {
        { EasingCurve::linear, 0.25, 2.5 },
        { EasingCurve::easeInQuad, 0.5, 2.5 },
        { EasingCurve::easeOutQuad, 0.5, 7.5 },
        { EasingCurve::easeInOutQuad, 0.25, 1.25 },
        { EasingCurve::easeInOutQuad, 0.5, 5.0 },
        { EasingCurve::easeInOutQuad, 0.75, 8.75 },
        { (EasingCurve::Type) 9, 0.3, 10.0 },
    };
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ (EasingCurve::apply (row.type, 0.0, 10.0, row.t), row.expected) << row.type << " at " << row.t;

    for (auto type : { EasingCurve::linear, EasingCurve::easeInQuad, EasingCurve::easeOutQuad, EasingCurve::easeInOutQuad })
    {
        EXPECT_DOUBLE_EQ (EasingCurve::apply (type, 3.0, 7.0, 0.0), 3.0);
        // The third argument is the change, not the end value: 3 + 7 = 10.
        EXPECT_DOUBLE_EQ (EasingCurve::apply (type, 3.0, 7.0, 1.0), 10.0);
    }
}

TEST (PropertyAnimation, ArraysEaseElementWiseAsDoubles)
{
    // Start and end arrays are paired by index. No curve is chosen, and a quarter of the time
    // gives a quarter of the way, so the default is linear: 0 to 10 gives 2.5 and 10 to 0 gives
    // 7.5.
    PropertyAnimation animation (juce::Array<juce::var> { 0, 10 }, juce::Array<juce::var> { 10, 0 }, 1000);
    juce::var last;
    animation.setPropertyCallback ([&last] (juce::var v) { last = v; });
    // Calling this directly sets the progress by hand, so no timer has to run.
    animation.performEasing (0.25);
    ASSERT_TRUE (last.isArray());
    ASSERT_EQ (last.size(), 2);
    EXPECT_TRUE (last[0].isDouble());
    EXPECT_DOUBLE_EQ ((double) last[0], 2.5);
    EXPECT_DOUBLE_EQ ((double) last[1], 7.5);

    PropertyAnimation scalar (1, 3, 100);
    scalar.setPropertyCallback ([&last] (juce::var v) { last = v; });
    scalar.performEasing (1.0);
    // The ends were given as ints, yet the callback gets a double even when the value is whole.
    EXPECT_TRUE (last.isDouble());
    EXPECT_DOUBLE_EQ ((double) last, 3.0);
}

TEST (MarlUtility, DurationTexts)
{
    struct Row
    {
        double seconds;
        const char* hms;
        const char* pretty;
    };
    // Times are rounded to the millisecond before they are split, so a carry reaches the larger
    // units: 59.9996 s becomes 60000 ms and reads 00:01:00.000, not 59 seconds and 1000. Hours do
    // not wrap at 24 and may take three digits. The short form drops leading parts that are zero,
    // down to ".000".
    const Row rows[] = {
        { 0.0, "00:00:00.000", ".000" },
        { 0.5, "00:00:00.500", ".500" },
        { 5.25, "00:00:05.250", "5.250" },
        { 65.25, "00:01:05.250", "1:05.250" },
        { 3725.5, "01:02:05.500", "1:02:05.500" },
        { 0.9996, "00:00:01.000", "1.000" },
        { 59.9996, "00:01:00.000", "1:00.000" },
        { 9 * 3600 - 0.001, "08:59:59.999", "8:59:59.999" },
        { 25 * 3600, "25:00:00.000", "25:00:00.000" },
        { 100 * 3600 + 1, "100:00:01.000", "100:00:01.000" },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (MarlUtility::secondsToHMS (row.seconds), row.hms) << row.seconds;
        EXPECT_EQ (MarlUtility::secondsToHMS_Pretty (row.seconds), row.pretty) << row.seconds;
    }
}

TEST (SSlider, TextsFollowTheDecimalPlacesAndSuffix)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SSlider slider;
    // An interval of 0 makes the slider continuous, so the decimal settings decide the text.
    slider.setRange (-24.0, 24.0, 0.0);
    slider.setTextValueSuffix (" st");
    slider.numDecimalPlaces = 1;
    slider.numDecimalPlacesBelowOne = 2;

    // The size of the value without its sign picks the setting: 12.345 uses one place, while 0.5
    // and -0.5 are below one and use two.
    EXPECT_EQ (slider.getTextFromValue (12.345), "12.3 st");
    EXPECT_EQ (slider.getTextFromValue (0.5), "0.50 st");
    EXPECT_EQ (slider.getTextFromValue (-0.5), "-0.50 st");

    slider.numDecimalPlaces = 0;
    // Without decimals the fraction is cut off towards zero, so -3.7 reads -3, not -4. The
    // whole-number interval below does the same with 12.9.
    EXPECT_EQ (slider.getTextFromValue (-3.7), "-3 st");

    slider.setRange (-24.0, 24.0, 1.0);
    EXPECT_EQ (slider.getTextFromValue (12.9), "12 st");
}

TEST (SSlider, TypedTextIsReadLeniently)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SSlider slider;
    // Reading stops at the first character that cannot continue the number: the comma in "1,5",
    // the second point in "1.2.3", or a unit. Text with no number at the front gives 0 instead of
    // an error.
    const std::pair<const char*, double> rows[] = {
        { "12.5 st", 12.5 },
        { "1,5", 1.0 },
        { "abc", 0.0 },
        { "-3.25dB", -3.25 },
        { "", 0.0 },
        { "1.2.3", 1.2 },
    };
    for (const auto& [text, value] : rows)
        EXPECT_DOUBLE_EQ (slider.getValueFromText (text), value) << text;
}

TEST (SSlider, CentreMappingPutsTheCentreMidTrack)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SSlider slider;
    slider.setRange (0.1, 400.0, 0.0);
    slider.centreValue = 100.0;
    slider.mapAroundCentre = true;

    // Each half of the track is linear on its own side of the centre. A quarter along is halfway
    // from 0.1 to 100, which is 50.05; three quarters along is halfway from 100 to 400, which is
    // 250.
    EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (0.5), 100.0);
    EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (0.25), 50.05);
    EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (0.75), 250.0);
    // The two mappings must undo each other at both ends, at the centre and within each half, or
    // the thumb would not stay where it was dragged.
    for (const double v : { 0.1, 50.05, 100.0, 250.0, 400.0 })
        EXPECT_NEAR (slider.proportionOfLengthToValue (slider.valueToProportionOfLength (v)), v, 1e-9);

    // With the flag off centreValue is ignored, although still set, and mid-track is the plain
    // middle of the range, 200.05.
    slider.mapAroundCentre = false;
    EXPECT_NEAR (slider.proportionOfLengthToValue (0.5), (0.1 + 400.0) / 2.0, 1e-9);
}

TEST (Tooltip, TableEdgesAndExactTexts)
{
    EXPECT_EQ (Tooltip::getTooltipText (0), "Lock Filter");
    EXPECT_EQ (Tooltip::getTooltipText (14), "Show User Info");
    EXPECT_EQ (Tooltip::getTooltipText (27), "Enable Clip Selectors");
    // 27 is the last id with a text. One past it and -1 both give an empty string, so callers need
    // no range check.
    EXPECT_EQ (Tooltip::getTooltipText (28), juce::String());
    EXPECT_EQ (Tooltip::getTooltipText (-1), juce::String());
    EXPECT_EQ (Tooltip::getTooltipText (25), HelpInfoText::Collections::WatchedFolderCollectionDescription);
    EXPECT_EQ (Tooltip::getTooltipText (26), "You must select a single folder that is not already\ncontained within an existing Watched Folder");

    // Line ends and tabs are part of these texts, so tidying the white space in the table breaks
    // these checks.
    EXPECT_TRUE (Tooltip::getTooltipText (17).endsWith ("\n\n"));
    EXPECT_TRUE (Tooltip::getTooltipText (19).endsWith (".\n"));
    EXPECT_TRUE (Tooltip::getTooltipText (21).endsWith ("-Default on Windows\n"));
    EXPECT_TRUE (Tooltip::getTooltipText (21).contains ("  *\tSoftware Renderer:\t(Windows and Macintosh)\n"));
    EXPECT_TRUE (Tooltip::getTooltipText (17).contains ("search term \"whoosh\" will"));

    for (const int id : { 16, 17, 19, 20, 21, 22 })
    {
        const auto text = Tooltip::getTooltipText (id);
        // These texts are a heading and a body joined by a single bar. A second bar in the body
        // would make the split ambiguous, so the next check rules it out.
        EXPECT_EQ (text.upToFirstOccurrenceOf ("|", false, false), "How does it work?") << id;
        EXPECT_FALSE (text.fromFirstOccurrenceOf ("|", false, false).containsChar ('|')) << id;
    }
}
