/*
 * Draws a title with its wrapped value and turns mouse input into callbacks, a copy menu or a file
 * reveal. Painting and the double-click test take the top of the value from valueTop(), while
 * getNeededHeight() counts the same 14 + 2 pixels as a literal 16, so these numbers have to change
 * together.
 */
#include "MetadataEntry.h"

#include "ColourIds.h"
#include "DesktopLauncher.h"
#include "Fonts.h"

namespace
{
juce::Font valueFont()
{
    return Fonts::metadata().withHeight (17.0f);
}
} // namespace

// Title and gap are each cut to the room left, so the result never exceeds the height: 40 gives
// 16, 15 gives 15, 10 gives 10.
int MetadataEntry::valueTop (int height)
{
    const int titleHeight = juce::jmin (height, 14);
    return titleHeight + juce::jmin (height - titleHeight, 2);
}

void MetadataEntry::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    auto titleColour = findColour (::ColourIds::shade5);
    if (isFileMetadata)
        titleColour = titleColour.darker().darker();
    g.setColour (titleColour);
    g.setFont (Fonts::metadata().withHeight (13.0f));
    g.drawText (title.toUpperCase(), 2, 0, w - 4, juce::jmin (h, 14), juce::Justification::centredLeft, true);

    const auto font = valueFont();
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, value, 2.0f, (float) valueTop (h) + font.getAscent(), (float) (w - 4), juce::Justification::left);
    g.setColour (getLookAndFeel().findColour (::ColourIds::textC));
    glyphs.draw (g);
}

// Lays the value out with the font and the width - 4 that paint() uses, so both wrap alike; text
// 34 pixels high needs 16 + 37 = 53.
int MetadataEntry::getNeededHeight (int width) const
{
    if (width < 5)
        return 16;

    // 1.0 rules out squeezing text horizontally; this is a JUCE-wide default and outlasts the
    // call.
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
    const auto font = valueFont();
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, value.isEmpty() ? juce::String (" ") : value, 0.0f, font.getAscent(), (float) (width - 4),
                             juce::Justification::left);
    if (glyphs.getNumGlyphs() == 0)
        return 19;

    return 16 + (int) (glyphs.getBoundingBox (0, -1, true).getHeight() + 3.0f);
}

void MetadataEntry::copyValue() const
{
    juce::SystemClipboard::copyTextToClipboard (value);
}

void MetadataEntry::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;

    juce::PopupMenu menu;
    menu.addItem (1, "Copy Value");
    // The menu answers later, when the entry may already be deleted; the pointer is null by then.
    juce::Component::SafePointer<MetadataEntry> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self] (int result) {
        if (self != nullptr && result == 1)
            self->copyValue();
    });
}

void MetadataEntry::mouseUp (const juce::MouseEvent& e)
{
    // The second release of a double click has a count of 2 and is not reported here.
    if (e.getNumberOfClicks() == 1)
        entryWasSingleClicked (this);
}

void MetadataEntry::mouseDoubleClick (const juce::MouseEvent& e)
{
    const bool inValue = e.x >= 0 && e.x < getWidth() && e.y >= valueTop (getHeight()) && e.y < getHeight();

    // Editing wins over revealing; a double click on the title of an editable path still reveals
    // the file.
    if (isEditable && inValue)
    {
        entryWasDoubleClicked (this);
        return;
    }

    if (isFilePath && juce::File::isAbsolutePath (value) && juce::File (value).exists())
        DesktopLauncher::revealInFileManager (juce::File (value));
}
