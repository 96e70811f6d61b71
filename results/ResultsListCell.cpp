/*
 * Paints one cell of the results table straight from the shared result array, keeping only a row
 * number and a column and no copy of the record. paint() checks the sign-in, takes the array's
 * lock, picks colour and font from the row's state and passes the record to paintRecord(), which
 * either draws a graphic column or hands a text to the look. During a paint of the whole table,
 * sign-in and target come from one shared reading; otherwise the controller is asked. Everything
 * that touches the record runs inside paint()'s lock.
 */
#include "ResultsListCell.h"

#include "ColourIds.h"
#include "DatabaseFieldNames.h"
#include "Fonts.h"
#include "HelpInfoText.h"
#include "MarlDatabase.h"
#include "MarlUtility.h"
#include "ResultsCloudLookups.h"
#include "ResultsCollections.h"
#include "ResultsController.h"
#include "ResultsIconPainter.h"
#include "metadata/MarlMetadata.h"
#include "sound/MarlSound.h"

namespace
{
// Columns with a treatment of their own; others show the field held in columnField. The filename,
// URL, target and tag ids must equal the matching constants in ResultsComponent.
enum ColumnIds
{
    filenameColumn = 3,
    durationColumn = 9,
    urlColumn = 37,
    popularityColumn = 64,
    ratingColumn = 65,
    timeAddedColumn = 66,
    timeModifiedColumn = 67,
    targetColumn = 86,
    tagColumn = 88
};

// Takes milliseconds since 1970 and gives the date without the time. A missing value converts to
// 0, which gives an empty text only when zeroIsEmpty is set and the epoch's date otherwise.
juce::String dateText (const juce::var& value, bool zeroIsEmpty)
{
    const auto millis = static_cast<juce::int64> (value);
    if (millis == 0 && zeroIsEmpty)
        return {};
    return juce::Time (millis).toString (true, false);
}
} // namespace

const juce::Identifier ResultsListCell::maxPopularityId { ResultsListCell::propertyMaxPopularity };
const juce::String ResultsListCell::makerPublisher { "Holtmark" };
const juce::String ResultsListCell::makerWebsiteText { "www.holtmark.com" };

ResultsListCell::ResultsListCell (int row, int column)
    : juce::Label ({}, {}),
      iconPainter (ResultsIconPainter::getInstance()),
      rowNumber (row),
      columnId (column),
      columnField (MarlMetadata::identifierFromEnum (column))
{
    helpId = HelpInfoText::ResultsList::ResultsMainId;
    title = HelpInfoText::ResultsList::ResultsMainTitle;
    description = HelpInfoText::ResultsList::ResultsMainDescription;
    // Clicks pass through to the table behind, which handles selection and cell clicks.
    setInterceptsMouseClicks (false, false);
}

// Repaints even for the same row, because the record at that position may have changed. The array
// is not copied, so it must stay alive as long as the cell points to it.
void ResultsListCell::setRecord (Results* newResults, int row)
{
    results = newResults;
    rowNumber = row;
    repaint();
}

void ResultsListCell::setColumn (int newColumnId)
{
    if (columnId != newColumnId)
    {
        columnId = newColumnId;
        columnField = juce::Identifier (MarlMetadata::identifierFromEnum (newColumnId));
    }
    repaint();
}

// Forgets the cached cast. Comparing addresses in paintRecord would not notice a new look created
// where a deleted one had been.
void ResultsListCell::lookAndFeelChanged()
{
    juce::Label::lookAndFeelChanged();
    methodsLook = nullptr;
    lookMethods = nullptr;
}

void ResultsListCell::setSelected (bool selected)
{
    if (isSelected != selected)
    {
        isSelected = selected;
        repaint();
    }
}

void ResultsListCell::setHovered (bool hovered)
{
    if (isHovered != hovered)
    {
        isHovered = hovered;
        repaint();
    }
}

void ResultsListCell::paint (juce::Graphics& g)
{
    if (results == nullptr || controller == nullptr)
        return;
    if (! (sharedReading() != nullptr ? sharedReading()->signedIn : controller->getSignedInUserId().isNotEmpty()))
        return;

    // The path remapper rewrites records under this lock on its own thread.
    const juce::ScopedLock sl (results->getLock());
    // The array may have shrunk since setRecord(), so the row is tested here, under the lock. The
    // reference taken next is valid only while that lock is held.
    if (! juce::isPositiveAndBelow (rowNumber, results->size()))
        return;

    auto& sound = results->getReference (rowNumber);
    const int rowFlags = sound.resultFlags;
    juce::Colour colour;

    // Bit 4 wins over the selection, and the selection wins over bit 1. Flags 5 on an unselected
    // row give italics with colour +3, while flags 1 on a selected row give bold with colour +1.
    // Each font is built at its first use and kept.
    if ((rowFlags & 4) != 0)
    {
        colour = colourOf (isSelected ? ::ColourIds::resultsCellText + 1 : ::ColourIds::resultsCellText + 3);
        if (! missingFont)
            missingFont = Fonts::getBaseFontWithStyle ("Italic", 0).withHeight (16.0f);
        g.setFont (*missingFont);
    }
    else if (isSelected)
    {
        colour = colourOf (::ColourIds::resultsCellText + 1);
        if (! selectedFont)
            selectedFont = Fonts::getBaseFontWithStyle ("Bold", 0).withHeight (16.0f).withExtraKerningFactor (0.02f);
        g.setFont (*selectedFont);
    }
    else
    {
        colour = colourOf ((rowFlags & 1) != 0 ? ::ColourIds::resultsCellText + 2 : ::ColourIds::resultsCellText);
        if (! plainFont)
            plainFont = Fonts::control();
        g.setFont (*plainFont);
    }

    // The popularity bar is drawn in this colour; the stars and the tag dot set their own.
    g.setColour (colour);
    paintRecord (g, sound, colour);
}

void ResultsListCell::paintRecord (juce::Graphics& g, MarlSound& sound, juce::Colour textColour)
{
    switch (columnId)
    {
        case popularityColumn: paintPopularity (g, sound); return;
        case ratingColumn: paintRating (g, sound); return;
        case targetColumn: paintTarget (g, sound); return;
        case tagColumn: paintColourTag (g, sound); return;
        default: break;
    }

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    juce::Rectangle<float> area (0.0f, 0.0f, w - 1.0f, h - 1.0f);

    // In a 200 x 32 cell d is 6.2, so the marker lies at (175.2, 6.2) and measures 17.6 x 18.6. It
    // is drawn before the text, whose area reaches across it to 5 pixels from the right edge.
    if (columnId == filenameColumn && static_cast<bool> (sound.getProperty (metadata::multimono)))
    {
        const float d = 0.2f * (h - 1.0f);
        juce::Rectangle<float> marker (w - 31.0f + d, d, juce::jmax (0.0f, 30.0f - 2.0f * d), juce::jmax (0.0f, h - 1.0f - 2.0f * d));
        g.setOpacity (0.4f);
        iconPainter->paintIcon (g, ResultsIconPainter::multimonoMarker, marker);
        g.setOpacity (1.0f);
        // setOpacity() altered the current fill, so the text colour is set again.
        g.setColour (textColour);
        area = { 0.0f, 0.0f, w - 5.0f, h - 1.0f };
    }

    auto& look = getLookAndFeel();
    // The cast is repeated only when the look changes, not at every paint. A look without these
    // methods leaves the cell without text.
    if (methodsLook != &look)
    {
        methodsLook = &look;
        lookMethods = dynamic_cast<LookAndFeelMethods*> (&look);
    }
    if (lookMethods != nullptr)
        lookMethods->drawSearchTermHighlights (g, textFor (sound), area, textColour, isSelected);
}

juce::String ResultsListCell::textFor (MarlSound& sound) const
{
    switch (columnId)
    {
        case filenameColumn: return sound.displayStringForProperty (metadata::filename);
        case durationColumn: return MarlUtility::secondsToHMS (static_cast<double> (sound.getProperty (metadata::durationSeconds)));
        case urlColumn:
            // The maker's own sounds show its web site, whatever address they store.
            if (sound.getProperty (metadata::publisher).toString() == makerPublisher)
                return makerWebsiteText;
            return sound.displayStringForProperty (metadata::url);
        case timeAddedColumn: return dateText (sound.getProperty (metadata::timeAdded), false);
        case timeModifiedColumn: return dateText (sound.getProperty (metadata::timeModified), true);
        default: return sound.displayStringForProperty (columnField);
    }
}

// Draws a frame filled in proportion to the sound's count over the maximum set as a property of
// the cell (1 when unset). The negated tests also turn away NaN.
void ResultsListCell::paintPopularity (juce::Graphics& g, MarlSound& sound)
{
    const auto maxValue = getProperties().getWithDefault (maxPopularityId, 1.0);
    const double max = static_cast<double> (maxValue);
    if (! (max > 0.0))
        return;

    const double ratio = static_cast<double> (sound.getProperty (metadata::popularityLocal)) / max;
    if (! (ratio > 0.0))
        return;

    // The inset comes from the height and applies to all four sides. A 100 x 32 cell has inset 9
    // and a bar of 82 x 14; a count of 3 with maximum 12 fills 20 pixels of it.
    const int inset = (int) (0.3 * getHeight());
    const auto bar = getLocalBounds().reduced (inset);
    if (bar.isEmpty())
        return;

    g.drawRect (bar.toFloat(), 1.0f);
    g.fillRect (juce::Rectangle<int> (inset, inset, (int) (ratio * bar.getWidth()), bar.getHeight()));
}

void ResultsListCell::paintRating (juce::Graphics& g, MarlSound& sound)
{
    const int rating = static_cast<int> (sound.getProperty (metadata::ratingLocal));
    // Centres the 16-pixel stars: a height of 32 gives 1 + 7 = 8. They start at x = 8, 28, 48, 68
    // and 88. An unset rating reads as 0 and shows five empty stars.
    const int top = 1 + (int) std::floor ((juce::jmax (getHeight() - 2, 0) - 16) / 2.0);

    for (int i = 1; i <= 5; ++i)
    {
        g.setColour (colourOf (::ColourIds::dimText));
        iconPainter->paintIcon (g, i <= rating ? ResultsIconPainter::starFilled : ResultsIconPainter::starEmpty,
                                juce::Rectangle<float> ((float) (8 + 20 * (i - 1)), (float) top, 16.0f, 16.0f));
    }
}

// Centres a 12-pixel square on whole pixels: a width of 41 gives x = 14, not 14.5. A cell narrower
// than 12 gives a negative x, which the icon painter draws without its cache.
juce::Rectangle<float> ResultsListCell::markerSquare() const
{
    return { (float) std::floor ((getWidth() - 12) / 2.0), (float) std::floor ((getHeight() - 12) / 2.0), 12.0f, 12.0f };
}

void ResultsListCell::paintTarget (juce::Graphics& g, MarlSound& sound)
{
    juce::String id;
    if (const auto* reading = sharedReading())
    {
        if (! reading->hasTarget)
            return;
        id = reading->targetId;
    }
    else
    {
        auto* collections = controller->getCollections();
        if (collections == nullptr)
            return;

        const auto target = collections->getCurrentTarget();
        if (! target.isValid())
            return;
        id = target.id();
    }

    bool member = false;
    const auto userLib = sound.getProperty (metadata::userLib);

    // A stored array decides alone, even when it is empty. Only a cloud sound without one is
    // looked up: through the shared lookups if set, otherwise by a database query for this cell,
    // where a document with at least one property counts as membership.
    if (userLib.isArray())
    {
        for (const auto& element : *userLib.getArray())
            if (element.toString() == id)
                member = true;
    }
    else if (sound.isCloudSound())
    {
        if (cloudLookups != nullptr)
            member = cloudLookups->belongsTo (controller->getDatabase(), *results, rowNumber, id);
        else if (auto* database = controller->getDatabase())
            member = database->findUserDocumentById (sound.getSoundId(), id).getMetadataTree().getNumProperties() > 0;
    }

    iconPainter->paintIcon (g, member ? ResultsIconPainter::targetOn : ResultsIconPainter::targetOff, markerSquare());
}

void ResultsListCell::paintColourTag (juce::Graphics& g, MarlSound& sound)
{
    auto* database = controller->getDatabase();
    int n = -1;
    if (cloudLookups == nullptr)
    {
        n = database != nullptr ? database->getUserFlagIndex (&sound) : -1;
    }
    else
    {
        // The record's own tag first; a cloud record without one has it
        // only in its stored document.
        const auto stored = sound.getProperty (metadata::userFlagIndex);
        // A void value would convert to 0, which is a real tag index, so it is mapped to -1 first.
        n = stored.isVoid() ? -1 : static_cast<int> (stored);
        if (n < 0 && sound.isCloudSound())
            n = cloudLookups->colourTagOf (database, *results, rowNumber);
    }
    const auto square = markerSquare();

    // Tag colours have consecutive ids, so tag 2 uses colourTag0 + 2.
    if (n >= 0)
        iconPainter->paintTagDot (g, square, colourOf (::ColourIds::colourTag0 + n), false);

    // The selected ring needs a tag above 0; with tag 0 or none, a selected cell gets the hover
    // ring or the plain one. A selected cell with tag 2 keeps the selected ring even while
    // hovered. The ring is painted last so that it lies over the fill.
    int outline = ::ColourIds::colourTagOutlineSelected + 2;
    if (n > 0 && isSelected)
        outline = ::ColourIds::colourTagOutlineSelected;
    else if (isHovered)
        outline = ::ColourIds::colourTagOutlineSelected + 1;

    iconPainter->paintTagDot (g, square, colourOf (outline), true);
}
