#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Receives the drag movements a TransparentFileDragAndDropTarget passes
    on; it never accepts a drop itself unless a subclass says so. */
class TransparentFileDragAndDropListener : public juce::FileDragAndDropTarget
{
public:
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray&, int, int) override {}
};

/** A file drop target that passes every drag enter, move and exit to its
    listener first and then to its own transparent hooks, so one component
    can accept drops while another reacts to files passing over it. */
class TransparentFileDragAndDropTarget : public juce::FileDragAndDropTarget
{
public:
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    /** Must outlive the target. */
    virtual TransparentFileDragAndDropListener* getFileDragListener() = 0;

    virtual void transparentFileDragEnter (const juce::StringArray&, int, int) {}
    virtual void transparentFileDragMove (const juce::StringArray&, int, int) {}
    virtual void transparentFileDragExit (const juce::StringArray&) {}
    virtual void transparentFilesDropped (const juce::StringArray&, int, int) {}
};
