// The main look's drawing of the program's own components, through the
// drawing interfaces those components declare.
#include "MainLookAndFeel.h"

#include "ColourIds.h"
#include "Fonts.h"
#include "SearchTermHighlighter.h"

void MainLookAndFeel::drawSearchTermHighlights (juce::Graphics& g, const juce::String& text,
                                                juce::Rectangle<float> area, const juce::Colour& textColour, bool)
{
    // Stays open until the method returns, because the terms and options handed to draw are
    // reached through it.
    const SearchTermHighlighter::ScopedReading scope;
    const auto& reading = scope.get();
    // Without search terms the text is drawn as a plain line in textColour; the highlight colours
    // are not used.
    if (! reading.terms.has_value())
    {
        g.setColour (textColour);
        SearchTermHighlighter::drawLine (g, text, area, juce::Justification::left, true);
        return;
    }
    SearchTermHighlighter::draw (g, text, area, textColour, *reading.terms, reading.options,
                                 colourOrBlack (ColourIds::searchTermText), colourOrBlack (ColourIds::searchTermBackground));
}

void MainLookAndFeel::drawWaveformThumbnailBackground (juce::Graphics& g, juce::Component&, int, int, int, int)
{
    g.fillAll (colourOrBlack (ColourIds::thumbnailBackground));
}

void MainLookAndFeel::drawWaveformThumbnailErrorText (juce::Graphics& g, juce::Component& thumbnail, int x, int y,
                                                      int width, int height)
{
    g.setColour (componentColour (thumbnail, ColourIds::thumbnailErrorText));
    // Changes just the height, so the typeface the caller has set in the graphics context is kept.
    g.setFont (g.getCurrentFont().withHeight (14.0f));
    g.drawFittedText ("(No audio file selected)", x, y, width, height, juce::Justification::centred, 2);
}

void MainLookAndFeel::drawWaveformMissingFileText (juce::Graphics& g, juce::Component& waveform, const juce::String& title,
                                                   const juce::String& detail)
{
    // The two lines meet at the middle: in a component 100 high the title takes y 28 to 50 and the
    // detail y 50 to 70.
    const int w = waveform.getWidth(), hh = waveform.getHeight() / 2;
    g.setColour (colourOrBlack (ColourIds::missingFileTitleText));
    g.setFont (Fonts::baseRegular().withHeight (16.0f));
    g.drawFittedText (title, 0, hh - 22, w, 22, juce::Justification::centred, 1);
    g.setColour (colourOrBlack (ColourIds::missingFileDetailText));
    g.setFont (juce::Font (14.0f));
    g.drawFittedText (detail, 0, hh, w, 20, juce::Justification::centred, 1);
}
