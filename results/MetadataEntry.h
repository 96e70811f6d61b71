#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One field of the metadata panel: a small upper-case title and the value
    wrapped below it. Reports clicks to the panel, copies its value on a
    right click, and reveals the file when the path is double-clicked. */
class MetadataEntry : public juce::Component
{
public:
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override {}
    void paint (juce::Graphics& g) override;
    void resized() override {}

    /** The height the entry needs at that width. */
    int getNeededHeight (int width) const;
    /** Top of the value area for a height. */
    static int valueTop (int height);
    /** Puts the value on the clipboard (the right-click menu's item). */
    void copyValue() const;

    std::function<void (MetadataEntry*)> entryWasSingleClicked = [] (MetadataEntry*) {};
    std::function<void (MetadataEntry*)> entryWasDoubleClicked = [] (MetadataEntry*) {};
    bool isFileMetadata = false;
    bool isEditable = false;
    bool isFilePath = false;
    int fieldId = 0;
    juce::String title;
    juce::String value;
};
