#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace filedrag
{
/** Starts a drag of files from `source` into other applications, as
    juce::DragAndDropContainer::performExternalDragDropOfFiles does, and
    keeps X events flowing while it runs (see QueuedXEventDispatcher), so that its
    end (dropped, refused or let go over nothing) is always reported.

    Call it on the message thread, from a mouse-down or mouse-drag of
    `source`. `onEnd` is called at most once, on the message thread, when
    the drag ends; never when false is returned (the drag did not start). */
bool startExternalFileDrag (const juce::StringArray& files, bool canMoveFiles, juce::Component* source,
                            std::function<void()> onEnd);
} // namespace filedrag
