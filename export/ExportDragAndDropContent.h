#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The drag handle of a finished Drag & Drop send: pressing it drags the
    rendered files into another application. */
class ExportDragAndDropContent : public juce::Component
{
public:
    ExportDragAndDropContent();
    ~ExportDragAndDropContent() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::StringArray files;
    bool hover = false;
    /** True from the start of an external drag until it ends. */
    bool dragInProgress = false;

    /** Starts the drag (performExternalDragDropOfFiles); replaced by tests. */
    std::function<bool (const juce::StringArray&, juce::Component*)> startDrag;

    juce::Component handle;

private:
    juce::Image normalImage, hoverImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportDragAndDropContent)
};
