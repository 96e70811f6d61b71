#pragma once

#include <TransparentFileDragAndDropTarget.h>

#include <functional>

/** The listener behind the main window's file-drop target: shows the import
    panel at the first enter of a file drag and hides it again when the drag
    leaves every component that keeps it open without a drop. It is never a
    drop target itself. */
class ImportFileDragHandler : public juce::Component,
                              public TransparentFileDragAndDropListener
{
public:
    ImportFileDragHandler();

    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    std::function<void()> showImportPanel = [] {};
    std::function<void()> hideImportPanel = [] {};
    bool panelShown = false;
    juce::Array<juce::Component*> keepOpenComponents;
    /** The mouse position on the screen; a seam for tests. */
    std::function<juce::Point<int>()> mousePosition = [] {
        return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    };
};
