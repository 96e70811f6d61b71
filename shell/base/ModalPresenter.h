#pragma once

#include "QueuedXEventDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows one component as a real modal dialog: a borderless, fixed-size
    desktop window that blocks the rest of the application until it is
    closed, fading the content in. At most one such dialog is open at a time:
    showing one closes every other presenter's dialog at once first.

    The presenter is the dialog window's (not owned) content; the presented
    component is its only child and is not owned either. Message thread only. */
class ModalPresenter : public juce::Component, public juce::ChangeListener
{
public:
    ModalPresenter();
    ~ModalPresenter() override;

    /** Presents `component` (may be null) in a new modal dialog of exactly
        width × height, centred on the application's first top-level window. */
    void showAnimated (juce::Component* component, int width, int height);

    /** Fades out over 200 ms, then closes the dialog. */
    void hideAnimated();

    /** Closes the dialog at once and lets go of the content. */
    void hideUnanimated();

    /** Closes this presenter and every other open one at once. */
    void closeExistingModals();

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::Component* getContent() const noexcept { return content; }
    bool isHiding() const noexcept { return hiding; }

    static constexpr int fadeInMs = 100;
    static constexpr int fadeOutMs = 200;

private:
    void close();

    juce::Component* content = nullptr;
    juce::ComponentAnimator animator;
    bool hiding = false;
    // The window under a closed dialog repaints on the X server's Expose; an
    // Expose that waits in Xlib's queue is handed on from there.
    juce::SharedResourcePointer<QueuedXEventDispatcher> queuedXEvents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalPresenter)
};
