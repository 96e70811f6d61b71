#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Factories that wrap callbacks into owned listener objects. Each adapter
    registers with its source when made and unregisters when destroyed, so the
    source must outlive it. Message thread only. */
namespace LambdaListeners
{
std::unique_ptr<juce::ChangeListener> createChangeListener (juce::ChangeBroadcaster& source,
                                                            std::function<void (juce::ChangeBroadcaster&)> callback);

std::unique_ptr<juce::ChangeListener> createChangeListener (juce::ChangeBroadcaster& source,
                                                            std::function<void()> callback);

std::unique_ptr<juce::Button::Listener> createButtonListener (juce::Button& button,
                                                              std::function<void (juce::Button&)> onClick,
                                                              std::function<void (juce::Button&)> onStateChange);

std::unique_ptr<juce::Button::Listener> createButtonListener (juce::Button& button,
                                                              std::function<void()> onClick,
                                                              std::function<void()> onStateChange);

/** Mouse-ups on the component and on all its nested children. */
std::unique_ptr<juce::MouseListener> createMouseUpListener (juce::Component& component,
                                                            std::function<void (const juce::MouseEvent&)> callback);

/** Calls onHover once the pointer has rested over the component (or its
    children) for delayMs, and onHoverEnd once it has left again (checked every
    100 ms) or on a click, drag, release, double click or wheel move, unless
    keepHovering returns true. A visit shorter than the delay ends silently. */
std::unique_ptr<juce::MouseListener> createLingeringHoverListener (juce::Component& component,
                                                                   int delayMs,
                                                                   std::function<void()> onHover,
                                                                   std::function<void()> onHoverEnd,
                                                                   std::function<bool()> keepHovering);
} // namespace LambdaListeners
