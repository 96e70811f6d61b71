// The results table's parts painted into images: icons, cells, the list
// box's paging and drop line, the column chooser and the empty-state view.

#include "ResultsTestSupport.h"

#include "ColourIds.h"
#include "ColumnViewPopup.h"
#include "MarlTableHeaderComponent.h"
#include "MarlUtility.h"
#include "NoResultsComponent.h"
#include "ResultsIconPainter.h"
#include "ResultsListCell.h"
#include "ResultsTableListBox.h"
#include "RoundedRectangleFill.h"

#include <gtest/gtest.h>

using namespace harkwell::test;

namespace
{
/** A look that records what a cell asks it to draw, with distinct colours
    for the ids the cells use. */
struct RecordingLook : juce::LookAndFeel_V4, ResultsListCell::LookAndFeelMethods
{
    RecordingLook()
    {
        // Each id gets a near-grey made from its low byte, with green one step higher: 0x2000210
        // becomes 0xff101110 and 0x2000212 becomes 0xff121312. Ids 0x100 apart share a colour, but
        // the four that the text cases compare, 0x2000210 to 0x2000213, all differ.
        for (int id = 0x2000000; id < 0x2000240; ++id)
            setColour (id, juce::Colour (0xff000000u | (juce::uint32) ((id & 0xff) * 0x010101u + 0x000100u)));
        // Set after the loop so that red stands even if the id lies in the loop's range. It is far
        // from the greys, which lets isStarColour tell a star from anything drawn in them.
        setColour (::ColourIds::dimText, juce::Colours::red);
    }

    void drawSearchTermHighlights (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, const juce::Colour& colour,
                                   bool selected) override
    {
        // Nothing is painted here, so a cell's text leaves no pixels in the image. The list grows
        // until a test clears it, while the last values below describe the latest call alone.
        texts.add (text);
        lastArea = area;
        lastColour = colour;
        lastSelected = selected;
    }

    juce::StringArray texts;
    juce::Rectangle<float> lastArea;
    juce::Colour lastColour;
    bool lastSelected = false;
};

// Paints one cell at a time without a window. A test builds a record, calls paintCell with a
// column id, and then checks either the pixels of the returned image or what the look has
// recorded.
struct CellTest : ::testing::Test
{
    CellTest() { controller.userId = "user1"; }

    /** Paints the cell of column for one record into an image. */
    juce::Image paintCell (int column, const MarlSound& record, bool selected = false, int width = 120)
    {
        // The previous record is dropped first, so the new one is at index 0, the row that the
        // cell is built for and that setRecord points to.
        results.clearQuick();
        results.add (record);
        results.getReference (0).resultFlags = record.resultFlags; // copies never take display flags
        ResultsListCell cell (0, column);
        cell.setLookAndFeel (&look);
        cell.setController (&controller);
        cell.setRecord (&results, 0);
        cell.setSelected (selected);
        // The cell reads the top of the popularity scale from its component properties, so it has
        // to be set before painting.
        cell.getProperties().set (ResultsListCell::propertyMaxPopularity, maxPopularity);
        cell.setBounds (0, 0, width, 32);
        // The image starts out transparent, so an alpha of 0 in a test means that the cell has
        // drawn nothing there.
        juce::Image image (juce::Image::ARGB, width, 32, true);
        {
            // The inner scope ends the graphics context before the image is handed out, so that
            // all drawing has reached the pixels by then.
            juce::Graphics g (image);
            cell.paintEntireComponent (g, false);
        }
        // The look belongs to the fixture and outlives the cell, so the cell lets go of it before
        // it is destroyed and the next paintCell can use it again.
        cell.setLookAndFeel (nullptr);
        return image;
    }

    static MarlSound record (std::initializer_list<std::pair<juce::Identifier, juce::var>> values, int flags = 0)
    {
        MarlSound s;
        for (const auto& [key, value] : values)
            s.setProperty (key, value);
        // The flags are a plain field, not a property, so they are set apart from the values.
        // paintCell has to carry them over once more after adding the record to its list.
        s.resultFlags = flags;
        return s;
    }

    RecordingLook look;
    ControllerDouble controller;
    ResultsListCell::Results results;
    // The default scale top of 1.0 suits tests that do not look at popularity; a test that does
    // sets its own before calling paintCell.
    juce::var maxPopularity { 1.0 };
};

// Uses thresholds instead of equality, so a pixel on a star's edge that is slightly blended still
// counts as red. A transparent pixel fails on its alpha.
bool isStarColour (juce::Colour c)
{
    return c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() < 60;
}
} // namespace

TEST_F (CellTest, RatingsShowThatManyFilledStarsOfFive)
{
    // Pairs of rating and filled stars. Ratings outside the range are held to its ends: 7 fills
    // five stars and -1 fills none, the same as 0.
    const std::pair<int, int> cases[] = { { 3, 3 }, { 7, 5 }, { -1, 0 }, { 0, 0 } };
    for (const auto& [rating, filled] : cases)
    {
        SCOPED_TRACE (rating);
        const auto image = paintCell (65, record ({ { metadata::ratingLocal, rating } }));
        for (int i = 1; i <= 5; ++i)
        {
            // The stars start at x 8, 20 apart, and their centres lie 8 further in, so the centres
            // are at 16, 36, 56, 76 and 96.
            const int cx = 8 + 20 * (i - 1) + 8;
            // The centre is filled only for a filled star; the tip of every
            // star is drawn.
            EXPECT_EQ (isStarColour (image.getPixelAt (cx, 16)), i <= filled) << "star " << i;
            EXPECT_TRUE (isStarColour (image.getPixelAt (cx, 10))) << "star " << i;
        }
    }
}

TEST_F (CellTest, PopularityFillsItsShareOfTheBar)
{
    // With 10 as the top of the scale, a popularity of 5 fills half the bar, to about x 60. The
    // probes at 40 and 80 therefore fall clearly on either side of the end of the fill.
    maxPopularity = 10;
    const auto full = paintCell (64, record ({ { metadata::popularityLocal, 10 } }));
    const auto half = paintCell (64, record ({ { metadata::popularityLocal, 5 } }));
    const auto none = paintCell (64, record ({ { metadata::popularityLocal, 0 } }));

    // inset 9: the bar spans x 9 to 110
    EXPECT_GT (full.getPixelAt (100, 16).getAlpha(), 200);
    EXPECT_GT (half.getPixelAt (40, 16).getAlpha(), 200);
    EXPECT_EQ (half.getPixelAt (80, 16).getAlpha(), 0);
    EXPECT_GT (half.getPixelAt (110, 16).getAlpha(), 0) << "the outline is drawn whole";
    // With a popularity of 0 the row at y 9 must stay untouched over the full width of 120, unlike
    // the half-filled bar, which keeps its outline to the right end.
    for (int x = 0; x < 120; ++x)
        EXPECT_EQ (none.getPixelAt (x, 9).getAlpha(), 0);
}

TEST_F (CellTest, TextsColoursAndFontsFollowTheRecord)
{
    // Built with the same date-only call that the cell is expected to match, so the comparison
    // holds in whatever time zone the test runs.
    const auto zeroDate = juce::Time (0).toString (true, false);
    struct Case
    {
        const char* name;
        int column;
        MarlSound sound;
        bool selected;
        juce::String text;
        int colourId;
    };
    // The number after a record is its flags: 1 is played, 4 is missing, and 5 is both at once.
    // Selection wins over both, so the row with 5 expects 0x2000211. Column 37 shows a fixed
    // address for one publisher and the record's own URL for another. A missing added date reads
    // as time 0, while a modified time of 0 gives an empty text that is still passed to the look.
    const Case cases[] = {
        { "file name", 3, record ({ { metadata::filename, "door.wav" } }), false, "door.wav", 0x2000210 },
        { "played", 3, record ({ { metadata::filename, "door.wav" } }, 1), false, "door.wav", 0x2000212 },
        { "missing, unselected", 3, record ({ { metadata::filename, "gone.wav" } }, 4), false, "gone.wav", 0x2000213 },
        { "missing, selected", 3, record ({ { metadata::filename, "gone.wav" } }, 5), true, "gone.wav", 0x2000211 },
        { "selected", 7, record ({ { metadata::description, "rain" } }), true, "rain", 0x2000211 },
        { "duration", 9, record ({ { metadata::durationSeconds, 65.25 } }), false, MarlUtility::secondsToHMS (65.25), 0x2000210 },
        { "our publisher's URL", 37, record ({ { metadata::publisher, "Holtmark" }, { metadata::url, "https://example.com/rain" } }), false, "www.holtmark.com", 0x2000210 },
        { "another publisher's URL", 37, record ({ { metadata::publisher, "Other" }, { metadata::url, "https://example.com/rain" } }), false,
          "https://example.com/rain", 0x2000210 },
        { "publisher", 31, record ({ { metadata::publisher, "Other" }, { metadata::url, "https://example.com/rain" } }), false, "Other", 0x2000210 },
        { "our publisher's own column", 31, record ({ { metadata::publisher, "Holtmark" } }), false, "Holtmark", 0x2000210 },
        { "added at 0", 66, record ({ { metadata::timeAdded, (juce::int64) 0 } }), false, zeroDate, 0x2000210 },
        { "added missing", 66, record ({}), false, zeroDate, 0x2000210 },
        { "modified at 0", 67, record ({ { metadata::timeModified, (juce::int64) 0 } }), false, "", 0x2000210 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cleared for each case, so that a size of 1 shows that this one cell asked for exactly
        // one text, even where that text is empty.
        look.texts.clear();
        paintCell (c.column, c.sound, c.selected);
        ASSERT_EQ (look.texts.size(), 1);
        EXPECT_EQ (look.texts[0], c.text);
        // The expected colour is looked up in the same look that the cell paints with, so the case
        // needs to name just the id.
        EXPECT_EQ (look.lastColour, look.findColour (c.colourId));
        EXPECT_EQ (look.lastSelected, c.selected);
    }

    look.texts.clear();
    // An empty user id stands for signed out. The record is the one that drew "door.wav" in the
    // first case, so the missing text can come only from the user id.
    controller.userId = {};
    paintCell (3, record ({ { metadata::filename, "door.wav" } }));
    EXPECT_TRUE (look.texts.isEmpty()) << "signed out: blank cells";
}

TEST_F (CellTest, AMultimonoFileNameLeavesRoomForItsMarker)
{
    look.texts.clear();
    paintCell (3, record ({ { metadata::filename, "long name.wav" }, { metadata::multimono, true } }), false, 200);
    // In a cell 200 wide the text area ends at 195 with the marker and at 199 without it, so the
    // marker costs 4 pixels. The height is 31 in both cases, one less than the cell's.
    EXPECT_EQ (look.lastArea, juce::Rectangle<float> (0.0f, 0.0f, 195.0f, 31.0f));
    paintCell (3, record ({ { metadata::filename, "long name.wav" } }), false, 200);
    EXPECT_EQ (look.lastArea, juce::Rectangle<float> (0.0f, 0.0f, 199.0f, 31.0f));
}

TEST_F (CellTest, TargetMarkerFollowsTheRecordsCollections)
{
    CollectionsDouble collections;
    // The controller borrows the pointer to this local object. Each cell is destroyed inside
    // paintCell, so none is left to use it when the test body ends.
    controller.collections = &collections;
    juce::Array<juce::var> inC1 { "c1" };

    look.texts.clear();
    // The double's target still wraps an invalid tree here, so no marker may appear although the
    // record is in a collection.
    const auto noTarget = paintCell (86, record ({ { metadata::userLib, inC1 } }), false, 18);
    for (int x = 0; x < 18; ++x)
        EXPECT_EQ (noTarget.getPixelAt (x, 16).getAlpha(), 0);

    // The record stays in c1 while the target moves from c1 to c2, so any difference between the
    // two images comes from membership in the target.
    collections.target = CollectionsDouble::make ("c1", "One", 3);
    const auto member = paintCell (86, record ({ { metadata::userLib, inC1 } }), false, 18);
    collections.target = CollectionsDouble::make ("c2", "Two", 3);
    const auto other = paintCell (86, record ({ { metadata::userLib, inC1 } }), false, 18);

    // The same picture: full opacity for a member, 30 % otherwise.
    EXPECT_GT (member.getPixelAt (9, 16).getAlpha(), 200);
    // 30 % of 255 is about 77, which lies between the two limits. The lower one makes sure that
    // the marker is faded and not left out.
    EXPECT_LT (other.getPixelAt (9, 16).getAlpha(), 100);
    EXPECT_GT (other.getPixelAt (9, 16).getAlpha(), 30);
}

//==============================================================================
// The location and target icons are copied from pictures rendered once per
// area; they must look as drawn directly (which an area left of the context's
// origin still is), at every area and opacity, however often and in whatever
// order they are drawn.
TEST (ResultsIconPainter, IconsCopiedFromTheirPicturesLookAsDrawnDirectly)
{
    // The painter is one shared instance, so pictures made by one test or one pass of the loop may
    // be used again by a later one.
    auto* painter = ResultsIconPainter::getInstance();
    const auto paint = [painter] (int type, juce::Rectangle<float> area, bool direct) {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff162229));
        if (direct)
        {
            // Moving the origin by 30 and the area back by 30 leaves the icon on the same pixels
            // but gives the area a negative x. An area at (3, 10) becomes (-27, -20), left of the
            // origin, which is the case drawn without a picture.
            g.setOrigin (30, 30);
            area = area.translated (-30.0f, -30.0f);
        }
        painter->paintIcon (g, type, area);
        return image;
    };

    // The first type and the first area come back at the end of their lists, so they are drawn
    // again after others have been. The areas also include one that is not square and one at a
    // fractional position, where a picture made for another area would show up as differing
    // pixels.
    for (int type : { ResultsIconPainter::targetOff, ResultsIconPainter::targetOn, ResultsIconPainter::localFile,
                      ResultsIconPainter::cloudCredit, ResultsIconPainter::targetOff })
        for (auto area : { juce::Rectangle<float> (3.0f, 10.0f, 12.0f, 12.0f), juce::Rectangle<float> (6.0f, 11.0f, 20.0f, 10.0f),
                           juce::Rectangle<float> (2.5f, 4.25f, 30.0f, 30.0f), juce::Rectangle<float> (3.0f, 10.0f, 12.0f, 12.0f) })
        {
            SCOPED_TRACE (juce::String (type) + " " + area.toString());
            const auto copied = paint (type, area, false);
            const auto direct = paint (type, area, true);
            // The count of drawn pixels guards the comparison: two images with nothing but
            // background would have no differing pixels either.
            int differing = 0, drawn = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                {
                    const auto a = copied.getPixelAt (x, y), b = direct.getPixelAt (x, y);
                    drawn += b != juce::Colour (0xff162229) ? 1 : 0;
                    // The same shapes at another offset: edge pixels may round one level apart.
                    differing += std::abs (a.getRed() - b.getRed()) > 1 || std::abs (a.getGreen() - b.getGreen()) > 1
                                         || std::abs (a.getBlue() - b.getBlue()) > 1
                                     ? 1
                                     : 0;
                }
            EXPECT_GT (drawn, 10);
            EXPECT_EQ (differing, 0);
        }
}

// The colour-tag dot (fill and ring) is copied from pictures too; every pixel
// must equal a direct fillEllipse or drawEllipse, opaque and translucent,
// the first time (picture made) and from the kept picture, and a ring drawn
// over a fill must look as the two drawn directly one over the other.
TEST (ResultsIconPainter, TagDotsCopiedFromPicturesEqualEllipsesDrawnDirectly)
{
    auto* painter = ResultsIconPainter::getInstance();
    const juce::Colour background (0xff222d34);
    const auto paint = [&] (juce::Rectangle<float> square, juce::Colour fill, juce::Colour ring, bool copied) {
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setOrigin (7, 3); // as a cell's context, moved by whole pixels
        if (copied)
        {
            // The fill goes first and the ring over it, in the same order as the direct drawing
            // below. With translucent colours the other order would blend to different pixels.
            painter->paintTagDot (g, square, fill, false);
            painter->paintTagDot (g, square, ring, true);
        }
        else
        {
            g.setColour (fill);
            g.fillEllipse (square);
            g.setColour (ring);
            g.drawEllipse (square, 1.0f);
        }
        return image;
    };

    // One square sits on whole pixels and the other at a fractional position, where the edges fall
    // differently. The colours are an opaque pair and a translucent one, with a fill alpha of 0x80
    // and a ring alpha of 0xb2.
    for (auto square : { juce::Rectangle<float> (13.0f, 10.0f, 12.0f, 12.0f), juce::Rectangle<float> (2.5f, 4.25f, 11.0f, 11.0f) })
        for (auto colours : { std::pair<juce::uint32, juce::uint32> { 0xffe5484d, 0xff54a8ff },
                              std::pair<juce::uint32, juce::uint32> { 0x80ffd04a, 0xb2ffffff } })
            for (int round = 0; round < 2; ++round)
            {
                SCOPED_TRACE (square.toString() + " " + juce::String::toHexString ((int) colours.first) + " round " + juce::String (round));
                const auto copied = paint (square, juce::Colour (colours.first), juce::Colour (colours.second), true);
                const auto direct = paint (square, juce::Colour (colours.first), juce::Colour (colours.second), false);
                int differing = 0, drawn = 0;
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 40; ++x)
                    {
                        // Compared exactly, without the one level of slack that the icons get,
                        // because here both ways of drawing use the same origin and the same
                        // square.
                        differing += copied.getPixelAt (x, y) != direct.getPixelAt (x, y) ? 1 : 0;
                        drawn += direct.getPixelAt (x, y) != background ? 1 : 0;
                    }
                // The smaller dot is 11 across and covers about 95 pixels, so more than 60 must
                // differ from the background even where the edges are faint.
                EXPECT_GT (drawn, 60);
                EXPECT_EQ (differing, 0);
            }
}

// The panel and row backgrounds: the ends as the shape, the rest as a plain
// rectangle, equal in every pixel to the shape filled whole, on a patterned
// background, in a clip that ends before, at and beyond the shape's right
// edge, one with holes (the rows the panel leaves out) and one whose end
// bands stop short of the rest.
TEST (RoundedRectangleFill, EqualsTheWholeShapeInEveryPixelWhateverTheClip)
{
    // One shape with its clip. The area, the clip and the holes share the same coordinates, since
    // all of them are applied after the origin has been moved.
    struct Case
    {
        juce::Rectangle<int> area;
        float corner;
        juce::Rectangle<int> clip;
        std::vector<juce::Rectangle<int>> holes;
    };
    // The sizes are chosen around the corner ends. In an area 50 high with corner 8, the ends
    // cover y 0 to 8 and 42 to 50, so the hole at y 8 with height 34 takes the last column exactly
    // between them. An area 12 high cannot hold two ends of 8, and corner 0 has no ends at all.
    // The pair of holes 72 wide leaves 4 pixels free on each side.
    const Case cases[] = {
        { { 0, 0, 80, 50 }, 8.0f, { 0, 0, 80, 50 }, {} },  // the clip ends at the right edge
        { { 0, 0, 64, 32 }, 4.0f, { 0, 0, 80, 50 }, {} },  // a row: the clip goes on
        { { 3, 2, 70, 40 }, 4.0f, { 0, 0, 50, 50 }, {} },  // the shape runs past the clip
        { { 3, 2, 70, 40 }, 4.5f, { 10, 5, 70, 30 }, {} }, // fractional corners, clip inside
        { { 0, 0, 80, 50 }, 8.0f, { 0, 0, 80, 50 }, { { 4, 12, 72, 10 }, { 4, 30, 72, 10 } } },
        { { 0, 0, 80, 50 }, 8.0f, { 0, 0, 80, 50 }, { { 60, 0, 20, 6 } } }, // top band stops short
        { { 0, 0, 80, 50 }, 8.0f, { 0, 0, 80, 50 }, { { 79, 8, 1, 34 } } }, // last column left out between the ends
        { { 5, 5, 40, 12 }, 8.0f, { 0, 0, 80, 50 }, {} },                   // too low for two ends
        { { 5, 5, 40, 30 }, 0.0f, { 0, 0, 80, 50 }, {} },
    };
    // Each case runs with an opaque and a half-transparent colour. With the second, parts that
    // overlap would blend twice and show as a darker or lighter seam that the opaque colour would
    // hide.
    for (const auto& c : cases)
        for (const auto colour : { 0xff162229u, 0x80e0e4e6u })
        {
            SCOPED_TRACE (c.area.toString() + " corner " + juce::String (c.corner) + " clip " + c.clip.toString() + " holes "
                          + juce::String ((int) c.holes.size()) + " colour " + juce::String::toHexString ((int) colour));
            const auto paint = [&] (bool byParts) {
                juce::Image image (juce::Image::ARGB, 90, 60, true);
                juce::Graphics g (image);
                // Neighbouring pixels get different colours, so a fill that blends wrongly or
                // misses a pixel cannot vanish into an even background. The casts wrap at 256, as
                // x 86 gives 258 and so 2, but both images get the same pattern.
                for (int y = 0; y < 60; ++y)
                    for (int x = 0; x < 90; ++x)
                        image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 3), (juce::uint8) (y * 4), (juce::uint8) ((x + y) * 2)));
                g.setOrigin (2, 3); // as a component's context, moved by whole pixels
                // Applied after the origin is moved, so the largest clip, 80 by 50, covers x 2 to
                // 82 and y 3 to 53 and stays inside the 90 by 60 image. The holes are then cut out
                // of this clip.
                g.reduceClipRegion (c.clip);
                for (const auto& hole : c.holes)
                    g.excludeClipRegion (hole);
                g.setColour (juce::Colour (colour));
                if (byParts)
                    RoundedRectangleFill::fill (g, c.area, c.corner);
                else
                    g.fillRoundedRectangle (c.area.toFloat(), c.corner);
                return image;
            };
            const auto parts = paint (true), whole = paint (false);
            int differing = 0;
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 90; ++x)
                    differing += parts.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0);
        }
}

TEST (ResultsIconPainter, StarsTakeTheContextColourAndUnknownTypesDrawNothing)
{
    auto* painter = ResultsIconPainter::getInstance();
    juce::Image image (juce::Image::ARGB, 16, 16, true);
    {
        juce::Graphics g (image);
        // The star has to take this colour from the context, as paintIcon is given none.
        g.setColour (juce::Colours::red);
        painter->paintIcon (g, ResultsIconPainter::starFilled, { 0.0f, 0.0f, 16.0f, 16.0f });
    }
    EXPECT_EQ (image.getPixelAt (8, 8), juce::Colours::red);
    // The two lower corners of the square lie outside the star, so they show that a shape was
    // drawn and not a filled square.
    EXPECT_EQ (image.getPixelAt (0, 15).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (15, 15).getAlpha(), 0);

    juce::Image blank (juce::Image::ARGB, 16, 16, true);
    {
        juce::Graphics g (blank);
        g.setColour (juce::Colours::red);
        // Neither 12 nor -1 is a known type. Red is set beforehand, so even a shape that merely
        // used the context's colour would show in the blank image.
        painter->paintIcon (g, 12, { 0.0f, 0.0f, 16.0f, 16.0f });
        painter->paintIcon (g, -1, { 0.0f, 0.0f, 16.0f, 16.0f });
    }
    // The fatal assertion stops at the first drawn pixel, where a plain expectation could report
    // up to 256 failures.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ (blank.getPixelAt (x, y).getAlpha(), 0);

    // Every location icon and the multi-mono marker load and draw.
    for (int type : { 2, 3, 5, 7, 9, 10 })
    {
        SCOPED_TRACE (type);
        juce::Image icon (juce::Image::ARGB, 32, 32, true);
        juce::Graphics g (icon);
        painter->paintIcon (g, type, { 0.0f, 0.0f, 32.0f, 32.0f });
        // Counts covered pixels without looking at their colour, so that an icon may change its
        // look but not come out empty.
        int drawn = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                drawn += icon.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT (drawn, 20);
    }
}

//==============================================================================
namespace
{
// Supplies just a number of rows and paints nothing, since the list box tests look at selection,
// scrolling and the insertion index.
struct RowsModel : juce::TableListBoxModel
{
    int getNumRows() override { return rows; }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    int rows = 100;
};

// A list box showing exactly 20 of its 100 rows, driven by direct calls to its handlers, so no
// window, focus or mouse is needed.
struct ListBoxTest : ::testing::Test
{
    ListBoxTest()
    {
        box.getHeader().addColumn ("A", 3, 300);
        box.setHeaderHeight (30);
        box.setRowHeight (32);
        box.setMultipleSelectionEnabled (true);
        // 30 for the header and 20 rows of 32 make 670, which leaves a view 640 high. The column's
        // 300 fits well inside the width of 400, so no horizontal scroll bar takes height from the
        // rows.
        box.setBounds (0, 0, 400, 30 + 20 * 32);
        box.updateContent();
    }

    bool press (int code, juce::ModifierKeys mods = {}) { return box.keyPressed (juce::KeyPress (code, mods, 0)); }
    int viewY() { return box.getViewport()->getViewPositionY(); }

    // Declared before the box, which keeps its address: the model is built first and destroyed
    // last, so the box does not outlive it.
    RowsModel model;
    ResultsTableListBox box { {}, &model };
};
} // namespace

TEST_F (ListBoxTest, PageKeysMoveByWholeViews)
{
    // The row numbers below depend on a view of exactly 20 rows, so the test stops here if the
    // layout gives another height.
    ASSERT_EQ (box.getViewport()->getHeight(), 20 * 32);
    EXPECT_TRUE (press (juce::KeyPress::pageDownKey));
    EXPECT_TRUE (box.isRowSelected (20));
    EXPECT_EQ (box.getNumSelectedRows(), 1);
    // 19 rows of 32 plus the header's 30 make 638, two pixels short of the top of row 20 at 640.
    // From there the view ends at 1278, inside row 39, which is why that row counts as the last
    // visible one in the next step.
    EXPECT_EQ (viewY(), 19 * 32 + 30);

    // Shift extends from the last selected row (20) to the last visible one (39).
    EXPECT_TRUE (press (juce::KeyPress::pageDownKey, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (box.getNumSelectedRows(), 20);
    EXPECT_TRUE (box.isRowSelected (20));
    EXPECT_TRUE (box.isRowSelected (39));

    // The request for 3200 is past the end, so the viewport stops at 3200 - 640 = 2560, where row
    // 80 is at the top. Paging down then has no full page left and lands on the last row, 99.
    box.getViewport()->setViewPosition (0, 100 * 32);
    EXPECT_TRUE (press (juce::KeyPress::pageDownKey));
    EXPECT_TRUE (box.isRowSelected (99));
    EXPECT_TRUE (press (juce::KeyPress::pageUpKey));
    EXPECT_TRUE (box.isRowSelected (59)) << "two pages above the last row";

    // At the very top a page up must stop at row 0 and not reach a negative row.
    box.getViewport()->setViewPosition (0, 0);
    EXPECT_TRUE (press (juce::KeyPress::pageUpKey));
    EXPECT_TRUE (box.isRowSelected (0));

    for (int code : { juce::KeyPress::returnKey, juce::KeyPress::backspaceKey, juce::KeyPress::deleteKey })
        EXPECT_FALSE (press (code)) << "left to the panel and the controller";
}

TEST_F (ListBoxTest, DragsShowTheInsertionLineAndAreNeverTaken)
{
    juce::Component source;
    // The header's 30 and five rows of 32 put the top of row 5 at 190. A drag 5 below that is in
    // the row's upper half and gives index 5; one 20 below is past the middle at 16 and gives 6,
    // the gap after the row.
    const int rowTop = 30 + 5 * 32;
    box.itemDragMove ({ "x", &source, { 50, rowTop + 5 } });
    EXPECT_EQ (box.insertIndex, 5);
    box.itemDragMove ({ "x", &source, { 50, rowTop + 20 } });
    EXPECT_EQ (box.insertIndex, 6);
    box.itemDropped ({ "x", &source, { 50, rowTop + 20 } });
    EXPECT_EQ (box.insertIndex, -1);
    EXPECT_EQ (model.rows, 100);
    // The index is already -1 from the drop, so a new drag enters first and the check after the
    // exit covers the exit as well.
    box.itemDragEnter ({ "x", &source, { 50, rowTop + 5 } });
    box.itemDragExit ({ "x", &source, { 50, rowTop + 5 } });
    EXPECT_EQ (box.insertIndex, -1);
    // The description here is a number, where the drags above used a string, so interest does not
    // hang on the kind of description.
    EXPECT_TRUE (box.isInterestedInDragSource ({ 5, &source, {} }));
}

//==============================================================================
TEST (ColumnViewPopup, NineItemsPerColumnInTheChoosersSize)
{
    MarlTableHeaderComponent header;
    // This first column has no name and is not offered in the chooser, which is why 36 columns
    // give 35 items below.
    header.addResultsColumn ({}, 1, 30, 30, -1, 3);
    // The lowest flag bit makes a column visible, and it is set for even i alone. Item 0 is column
    // 100 and starts ticked, while item 1 is column 101 and starts unticked.
    for (int i = 0; i < 35; ++i)
        header.addResultsColumn ("Field " + juce::String (i), 100 + i, 100, 20, -1, 30 | (i % 2 == 0 ? 1 : 0));

    ColumnViewPopup popup;
    popup.setHeaderComponent (&header);
    popup.setSize (645, 277);
    ASSERT_EQ (popup.items.size(), 35);

    // Items run down first: x is 16 + 164 * (index / 9) and y is 38 + 25 * (index % 9). Item 34 is
    // in the fourth column at place 7, so it sits at x 508 and y 213. That column is narrower
    // because it ends 16 before the right edge: 645 - 16 - 508 = 121.
    const std::tuple<int, int, int, int> cases[] = {
        // item, x, y, width
        { 0, 16, 38, 164 },
        { 8, 16, 38 + 8 * 25, 164 },
        { 9, 180, 38, 164 },
        { 18, 344, 38, 164 },
        { 27, 508, 38, 121 },
        { 34, 508, 38 + 7 * 25, 121 },
    };
    for (const auto& [index, x, y, width] : cases)
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (popup.items[index]->getBounds(), juce::Rectangle<int> (x, y, width, 25));
    }
    EXPECT_EQ (popup.items[0]->checkbox.getBounds().getY(), 6);

    // Ticks follow visibility and change it at once.
    EXPECT_TRUE (popup.items[0]->checkbox.getToggleState());
    EXPECT_FALSE (popup.items[1]->checkbox.getToggleState());
    // The synchronous notification runs the checkbox's handler before this call returns, so the
    // header can be checked on the next line without a message loop.
    popup.items[1]->checkbox.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (header.isColumnVisible (101));

    // Showing and hiding the popup is what sets and clears the header's flag; the test does not
    // touch the flag itself.
    popup.setVisible (true);
    EXPECT_TRUE (header.chooserShowing);
    popup.setVisible (false);
    EXPECT_FALSE (header.chooserShowing);
}

TEST (NoResultsComponent, ContentIsCentredAsOneBlock)
{
    NoResultsComponent view;
    view.setBounds (0, 0, 600, 400);
    // The positions fit a block 198 high: (400 - 198) / 2 = 101 for the icon's top. Across, (600 -
    // 87) / 2 is 256.5, which is rounded down to 256.
    EXPECT_EQ (view.icon.getBounds(), juce::Rectangle<int> (256, 101, 87, 87));
    EXPECT_EQ (view.titleLabel.getY(), 206);
    EXPECT_EQ (view.messageLabel.getY(), 234);
    EXPECT_EQ (view.clearFiltersButton.getY(), 274);
    // The title's width depends on the font, so centring is checked without a fixed number. A
    // width of 101 would leave 499, put x at 249 and give 2 * 249 + 101 = 599, which is the 600
    // less the odd pixel.
    EXPECT_EQ (view.titleLabel.getX() * 2 + view.titleLabel.getWidth(), 600 - (600 - view.titleLabel.getWidth()) % 2);

    view.setBounds (0, 0, 600, 100);
    // The same block of 198 in a height of 100 starts at (100 - 198) / 2 = -49, so it is not
    // pushed down to 0 when it does not fit.
    EXPECT_EQ (view.icon.getY(), -49) << "cut off above and below alike";

    view.clearFiltersButton.triggerClick(); // no handler yet: nothing happens
    int clicks = 0;
    view.onClearFilters = [&] { ++clicks; };
    // Calls the button handler directly, so onClearFilters runs before the next line and the count
    // can be checked at once.
    view.buttonClicked (&view.clearFiltersButton);
    EXPECT_EQ (clicks, 1);
}
