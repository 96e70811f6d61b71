#pragma once

#include "ResultsCellLook.h"
#include "SettableHelpInfoClient.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class MarlSound;
class ResultsCloudLookups;
class ResultsController;
class ResultsIconPainter;

/** A cell of the results table (every column but the status icon): the
    metadata text with the search terms marked, the popularity bar, the
    rating stars, the target marker or the colour-tag dot.

    The cell never keeps a record: it holds the search results' array and
    its row, and reads the record under the array's lock at every paint, so
    an array that moved while a block was appended is never read through a
    stale pointer. Clicks pass through to the row. Message thread only. */
class ResultsListCell : public juce::Label,
                        public SettableHelpInfoClient
{
public:
    /** The look's search-term drawing, implemented by the main look. */
    using LookAndFeelMethods = ResultsCellLook;

    /** What the cells of one paint of the panel share, read once at the
        start of that paint: whether someone is signed in, and the target
        collection. Without an active reading a cell asks the controller
        itself (the controller's answers walk the collection tree). */
    struct PaintReading
    {
        bool active = false;
        bool signedIn = false;
        bool hasTarget = false;
        juce::String targetId;
    };

    /** The results' array the cell reads its row from. */
    using Results = juce::Array<MarlSound, juce::CriticalSection>;

    static constexpr const char* propertyMaxPopularity = "maxPopularity";
    /** propertyMaxPopularity, made once. */
    static const juce::Identifier maxPopularityId;

    ResultsListCell (int rowNumber, int columnId);

    /** Points the cell at row of the results (null: nothing to draw). */
    void setRecord (Results* results, int row);
    void setColumn (int newColumnId);
    void setSelected (bool selected);
    void setHovered (bool hovered);
    void setController (ResultsController* newController) noexcept { controller = newController; }
    /** Where the colour tag and collections of cloud rows are read (not
        owned; the panel's). Without it they are asked of the database. */
    void setCloudLookups (ResultsCloudLookups* newLookups) noexcept { cloudLookups = newLookups; }
    /** The panel's reading of the current paint (not owned; the panel's). */
    void setPaintReading (const PaintReading* newReading) noexcept { paintReading = newReading; }

    int getRow() const noexcept { return rowNumber; }
    int getColumnId() const noexcept { return columnId; }
    bool getSelected() const noexcept { return isSelected; }
    bool getHovered() const noexcept { return isHovered; }
    Results* getResults() const noexcept { return results; }

    void paint (juce::Graphics& g) override;
    void lookAndFeelChanged() override;

    /** The maker's own publisher name, and the address its sounds show in the
        URL column. */
    static const juce::String makerPublisher;
    static const juce::String makerWebsiteText;

private:
    void paintRecord (juce::Graphics& g, MarlSound& sound, juce::Colour textColour);
    void paintPopularity (juce::Graphics& g, MarlSound& sound);
    void paintRating (juce::Graphics& g, MarlSound& sound);
    void paintTarget (juce::Graphics& g, MarlSound& sound);
    void paintColourTag (juce::Graphics& g, MarlSound& sound);
    juce::String textFor (MarlSound& sound) const;
    juce::Rectangle<float> markerSquare() const;
    const PaintReading* sharedReading() const noexcept { return paintReading != nullptr && paintReading->active ? paintReading : nullptr; }
    /** The look's colour: nothing sets colours of our ids on a cell, and
        Component::findColour would make an Identifier from text per call. */
    juce::Colour colourOf (int colourId) { return getLookAndFeel().findColour (colourId); }

    ResultsIconPainter* iconPainter;
    ResultsController* controller = nullptr;
    ResultsCloudLookups* cloudLookups = nullptr;
    const PaintReading* paintReading = nullptr;
    bool isSelected = false;
    bool isHovered = false;
    Results* results = nullptr;
    int rowNumber;
    int columnId;
    /** The field of a plain text column. */
    juce::Identifier columnField;

    // Made at the first paint that needs them and kept with the cell (the
    // fonts are looked up by name and style; the look is asked by its type).
    std::optional<juce::Font> plainFont, selectedFont, missingFont;
    juce::LookAndFeel* methodsLook = nullptr;
    LookAndFeelMethods* lookMethods = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultsListCell)
};
