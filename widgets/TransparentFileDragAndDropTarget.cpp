/*
 * Forwards file drag enter, move and exit, asking for the listener anew at each event, so it may
 * change between two events or be null.
 */
#include "TransparentFileDragAndDropTarget.h"

void TransparentFileDragAndDropTarget::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    if (auto* listener = getFileDragListener())
        listener->fileDragEnter (files, x, y);
    // Runs with or without a listener, since only the forwarding depends on the pointer.
    transparentFileDragEnter (files, x, y);
}

void TransparentFileDragAndDropTarget::fileDragMove (const juce::StringArray& files, int x, int y)
{
    if (auto* listener = getFileDragListener())
        listener->fileDragMove (files, x, y);
    transparentFileDragMove (files, x, y);
}

void TransparentFileDragAndDropTarget::fileDragExit (const juce::StringArray& files)
{
    if (auto* listener = getFileDragListener())
        listener->fileDragExit (files);
    transparentFileDragExit (files);
}
